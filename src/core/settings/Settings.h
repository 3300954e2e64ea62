// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/settings/IniFile.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <QVector>
#include <array>

// The kind of FTP server a console runs; the settings file keeps it as a number
// (FTPType), and keeps a number no kind has as it is.
enum class ConsoleType : quint8 {
    EvolutionX = 0, // drives as /C, /E, ...
    FileZilla = 1,  // FileZilla or Xbox Media Player: drives as /C:, /E:, ...
};

// One FTP server of a console as the Options dialog edits it. Texts hold at most 255
// characters; password is the password in clear text (only the settings file holds it
// protected).
struct FtpServerRecord {
    QString alias;
    ConsoleType type = ConsoleType::EvolutionX;
    QString host; // IPAddress
    quint16 port = 0;
    QString userName;
    QString password;
    QString path;
    bool passive = false;
    bool backupXbe = false;
    bool isDefault = false; // DefaultFTP
    bool showLog = false;
    QUuid id; // the file's GUID, the title list's ServerId
    // The file's protected password when it could not be opened (no key, another key):
    // written back as it was while password stays empty, so that a start without the
    // key never loses the password. Not compared.
    QString sealedPassword;

    bool operator==(const FtpServerRecord& other) const;
    bool operator!=(const FtpServerRecord& other) const { return !(*this == other); }
};

// The styles of the title list: large icons, a list of small ones, or details in
// columns.
enum class ListStyle { Icons, List, Details };

struct ListStyleEntry {
    ListStyle value;
    QString text;
};

struct ServerTypeEntry {
    ConsoleType value;
    QString text;
};

// Every setting of the program, held in memory. Read from the settings file once, when
// made, and written back only by save.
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
    void reload();
    // Reads server i from the in-memory copy: section "FTP<i>", or "FTP" itself while
    // the server count is 0.
    void loadServer(quint8 i);
    // Puts every value into the in-memory copy and writes the whole file. Throws
    // AppError naming the file (or the password key file) on failure; the values held
    // here stay in effect.
    void save();

    bool backupXbeHdd() const { return m_backupXbeHdd; }
    void setBackupXbeHdd(bool value) { m_backupXbeHdd = value; }
    bool scanHiddenFilesHdd() const { return m_scanHiddenFilesHdd; }
    void setScanHiddenFilesHdd(bool value) { m_scanHiddenFilesHdd = value; }
    bool scanOnlyDefaultXbeHdd() const { return m_scanOnlyDefaultXbeHdd; }
    void setScanOnlyDefaultXbeHdd(bool value) { m_scanOnlyDefaultXbeHdd = value; }

    quint8 serverCount() const { return m_ftpCount; }
    void setServerCount(quint8 value) { m_ftpCount = value; }
    int scanDepthFtp() const { return m_scanDepthFtp; }
    // A depth outside 0..9 leaves the depth as it was.
    void setScanDepthFtp(int value);
    bool scanOnlyDefaultXbeFtp() const { return m_scanOnlyDefaultXbeFtp; }
    void setScanOnlyDefaultXbeFtp(bool value) { m_scanOnlyDefaultXbeFtp = value; }

    bool exportIncludePath() const { return m_exportIncludePath; }
    void setExportIncludePath(bool value) { m_exportIncludePath = value; }

    // The optional columns of the Details style the user shows, by the names the file
    // gives them (TitleColumns::Column::settingsName), as the file has them.
    QStringList listColumns() const { return m_listColumns; }
    void setListColumns(const QStringList& names) { m_listColumns = names; }

    // Whether a title written into an XBE is also written into the game folder's
    // _resources/default.xml (DashboardXml), locally and on consoles. On unless the file
    // says otherwise.
    bool updateDashboardXml() const { return m_updateDashboardXml; }
    void setUpdateDashboardXml(bool value) { m_updateDashboardXml = value; }

    // [Environment] ListViewStyle: 0 Icons, 2 List, 3 Details in the file; any other
    // number there leaves the style as it was.
    ListStyle listViewStyle() const { return m_listViewStyle; }
    void setListViewStyle(ListStyle value) { m_listViewStyle = value; }

    // Server i of the table (0..254; entries 0..count-1 are in use). Index 255 is outside
    // the table: it reads as an empty record and setting it does nothing.
    const FtpServerRecord& server(quint8 i) const { return at(i); }
    void setServer(quint8 i, const FtpServerRecord& record);

    // Empties server i: texts empty, type 0, port 0, flags off. The GUID stays.
    void clearServer(quint8 i);
    // Adds a cleared server with a fresh GUID and the alias "FTP<index + 1>" at the end
    // and returns its index; -1 (and nothing added) when the table is full.
    int newServer();
    // Removes server k, moving the servers after it down one place. Returns the index to
    // show afterwards; -1 (and nothing removed) when k is not a server in use.
    int deleteServer(quint8 k);
    // Makes server i the only default server.
    void clearDefaultExcept(quint8 i);
    // The index of the server in use with this GUID, or -1.
    int indexOfServer(const QUuid& guid) const;
    // The console in use with this id (its GUID); null when there is none.
    const FtpServerRecord* console(const QUuid& id) const;
    // The first console in use called alias (exactly); null when there is none.
    const FtpServerRecord* consoleNamed(const QString& alias) const;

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
    ListStyle m_listViewStyle = ListStyle::Details;
    QStringList m_listColumns;
    bool m_updateDashboardXml = true;

    std::array<FtpServerRecord, MaxServers> m_servers;
    // GUIDs made up for sections that hold none, so loading again gives the same ones.
    QHash<QString, QUuid> m_generatedGuids;
};
