#pragma once

#include "core/settings/IniFile.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <QVector>
#include <array>

// One FTP server as the Options dialog edits it. Texts hold at most 255 characters;
// PassWord is the password in clear text (only the settings file holds it protected).
struct FtpServerRecord {
    QString Alias;
    quint8 FTPType = 0;
    QString IPAddress;
    quint16 Port = 0;
    QString UserName;
    QString PassWord;
    QString Path;
    bool Passive = false;
    bool BackupXBE = false;
    bool DefaultFTP = false;
    bool ShowLog = false;
    QUuid GUID; // the server's ServerId

    bool operator==(const FtpServerRecord& other) const;
    bool operator!=(const FtpServerRecord& other) const { return !(*this == other); }
};

struct ListStyleEntry {
    int value;
    QString text;
};

struct ServerTypeEntry {
    quint8 value;
    QString text;
};

// Every setting of the program, held in memory. Read from the settings file once, when
// made, and written back only by SaveSettings.
class Settings
{
public:
    static constexpr int MaxServers = 255;
    static constexpr int MaxTextLength = 255;

    // Reads the settings file at path (a missing file gives every default). Throws
    // AppError when the file exists but cannot be read.
    explicit Settings(const QString& path);

    QString path() const { return m_ini.path(); }
    const IniFile& iniFile() const { return m_ini; }

    // The password an FTP server of a console uses unless set otherwise (a build setting).
    static QString defaultConsolePassword();
    // A ServerId as the settings file and the title list write it: braces, capitals.
    static QString guidText(const QUuid& guid);
    // The list styles the main window offers, in menu order.
    static const QVector<ListStyleEntry>& listStyles();
    static const QVector<ServerTypeEntry>& serverTypes();

    // Takes every value from the in-memory copy of the file again (Cancel in the
    // Options dialog). Scan depth and list style keep their current value when the file
    // holds one they do not accept; everything else is exactly what the file says.
    void LoadSettings();
    // Reads server i from the in-memory copy: section "FTP<i>", or "FTP" itself while
    // the server count is 0.
    void LoadServer(quint8 i);
    // Puts every value into the in-memory copy and writes the whole file. Throws
    // AppError naming the file (or the password key file) on failure; the values held
    // here stay in effect.
    void SaveSettings();

    bool GetBackupXbeHdd() const { return m_backupXbeHdd; }
    void SetBackupXbeHdd(bool value) { m_backupXbeHdd = value; }
    bool GetScanHiddenFilesHdd() const { return m_scanHiddenFilesHdd; }
    void SetScanHiddenFilesHdd(bool value) { m_scanHiddenFilesHdd = value; }
    bool GetScanOnlyDefaultXbeHdd() const { return m_scanOnlyDefaultXbeHdd; }
    void SetScanOnlyDefaultXbeHdd(bool value) { m_scanOnlyDefaultXbeHdd = value; }

    quint8 GetFtpCount() const { return m_ftpCount; }
    void SetFtpCount(quint8 value) { m_ftpCount = value; }
    int GetScanDepthFtp() const { return m_scanDepthFtp; }
    // A depth outside 0..9 leaves the depth as it was.
    void SetScanDepthFtp(int value);
    bool GetScanOnlyDefaultXbeFtp() const { return m_scanOnlyDefaultXbeFtp; }
    void SetScanOnlyDefaultXbeFtp(bool value) { m_scanOnlyDefaultXbeFtp = value; }

    bool GetExportIncludePath() const { return m_exportIncludePath; }
    void SetExportIncludePath(bool value) { m_exportIncludePath = value; }

    // The optional columns of the Details style the user shows, by their names in the
    // file: "TitleID", "Region", "Version", in that order.
    static const QStringList& listColumnNames();
    QStringList GetListColumns() const { return m_listColumns; }
    // Keeps the names of listColumnNames() only.
    void SetListColumns(const QStringList& names);

    int GetListViewStyle() const { return m_listViewStyle; }
    // A value that is not one of listStyles() leaves the style as it was.
    void SetListViewStyle(int value);

    // Server i of the table (0..254; entries 0..count-1 are in use). Index 255 is outside
    // the table: it reads as an empty record and setting it does nothing.
    FtpServerRecord server(quint8 i) const;
    void setServer(quint8 i, const FtpServerRecord& record);

    QString GetServerAlias(quint8 i) const { return at(i).Alias; }
    quint8 GetServerFtpType(quint8 i) const { return at(i).FTPType; }
    QString GetServerIpAddress(quint8 i) const { return at(i).IPAddress; }
    quint16 GetServerPort(quint8 i) const { return at(i).Port; }
    QString GetServerUserName(quint8 i) const { return at(i).UserName; }
    QString GetServerPassword(quint8 i) const { return at(i).PassWord; }
    QString GetServerPath(quint8 i) const { return at(i).Path; }
    bool GetServerPassive(quint8 i) const { return at(i).Passive; }
    bool GetServerBackupXbe(quint8 i) const { return at(i).BackupXBE; }
    bool GetServerDefault(quint8 i) const { return at(i).DefaultFTP; }
    bool GetServerShowLog(quint8 i) const { return at(i).ShowLog; }
    QUuid GetServerGuid(quint8 i) const { return at(i).GUID; }

    void SetServerAlias(quint8 i, const QString& value);
    void SetServerFtpType(quint8 i, quint8 value);
    void SetServerIpAddress(quint8 i, const QString& value);
    void SetServerPort(quint8 i, quint16 value);
    void SetServerUserName(quint8 i, const QString& value);
    void SetServerPassword(quint8 i, const QString& value);
    void SetServerPath(quint8 i, const QString& value);
    void SetServerPassive(quint8 i, bool value);
    void SetServerBackupXbe(quint8 i, bool value);
    void SetServerDefault(quint8 i, bool value);
    void SetServerShowLog(quint8 i, bool value);
    void SetServerGuid(quint8 i, const QUuid& value);

    // Empties server i: texts empty, type 0, port 0, flags off. The GUID stays.
    void ClearServer(quint8 i);
    // Adds a cleared server with a fresh GUID and the alias "FTP<index + 1>" at the end
    // and returns its index; -1 (and nothing added) when the table is full.
    int NewServer();
    // Removes server k, moving the servers after it down one place. Returns the index to
    // show afterwards; -1 (and nothing removed) when k is not a server in use.
    int DeleteServer(quint8 k);
    // Makes server i the only default server.
    void ClearDefaultExcept(quint8 i);
    // The index of the server in use with this GUID, or -1.
    int FindServerIndex(const QUuid& guid) const;
    // The index of the first server in use called alias (exactly), or -1.
    int FindServerAlias(const QString& alias) const;

private:
    const FtpServerRecord& at(quint8 i) const;
    FtpServerRecord* slot(quint8 i);
    QUuid generatedGuid(const QString& section);

    IniFile m_ini;

    bool m_backupXbeHdd = false;
    bool m_scanHiddenFilesHdd = false;
    bool m_scanOnlyDefaultXbeHdd = true;
    quint8 m_ftpCount = 0;
    int m_scanDepthFtp = 3;
    bool m_scanOnlyDefaultXbeFtp = true;
    bool m_exportIncludePath = false;
    int m_listViewStyle = 3;
    QStringList m_listColumns;

    std::array<FtpServerRecord, MaxServers> m_servers;
    // GUIDs made up for sections that hold none, so loading again gives the same ones.
    QHash<QString, QUuid> m_generatedGuids;
};
