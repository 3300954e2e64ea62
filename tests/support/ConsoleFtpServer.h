// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// A console's FTP server for the tests: console_ftp_server.py (pyftpdlib) serving a
// temporary folder on a free loopback port, with the console's drive folders in it.
// The process ends with the object.
class ConsoleFtpServer
{
public:
    struct Options {
        // 0: drives show as /C/, /E/ ...; 1: as /C:/, /E:/ ...
        int type = 0;
        QString user = QStringLiteral("xbox");
        QString password = QStringLiteral("xbox");
        // Commands the server answers with 550: "STOR", "RNFR" (refuses RNTO too), "DELE".
        QStringList refuse;
        // Drop the whole connection after sending this many bytes of a RETR.
        qint64 dropRetrAfter = -1;
        // Send file data no faster than this many bytes a second (0: no limit).
        qint64 rate = 0;
        // Accept TCP connections and never send anything, not even a greeting.
        bool silent = false;
        // Send every reply on the control connection, the greeting too, this many
        // milliseconds late (0: at once), as a slow console does.
        int replyDelayMs = 0;
        // Scripted faults, each "VERB[#N]:ACTION[=ARG]" ("RNFR#1:refuse=550", "STOR:cut-data=4096",
        // see console_ftp_server.py --help); one it does not know keeps the server from starting.
        // "VERB#N:hold" holds that command until release(): the log's "FAULT VERB#N:hold"
        // tells that the client waits there.
        QStringList faults;
        // The console dashboard whose own server it plays: "nevolutionx", "lithiumx",
        // "unleashx", "emulator" or "standard" (empty: standard), each a set of quirks.
        QString profile;
        // Quirks of consoles' servers beside the profile's, each "NAME[=VALUE]"
        // ("no-size", "pasv-ports=3", see console_ftp_server.py --help).
        QStringList quirks;
    };

    // The profiles, standard first.
    static const QStringList Profiles;

    static const QStringList Drives; // C, E, F, X, Y, Z

    ConsoleFtpServer();
    explicit ConsoleFtpServer(const Options& options);
    ~ConsoleFtpServer();
    ConsoleFtpServer(const ConsoleFtpServer&) = delete;
    ConsoleFtpServer& operator=(const ConsoleFtpServer&) = delete;

    // The console stops answering as one that hangs does (freeze: its port still takes
    // connections, nothing is said on them), goes on again (thaw), or is switched off
    // (switchOff: connections are refused from then on).
    void freeze();
    void thaw();
    void switchOff();

    // False, with errorString(), when the server did not start.
    bool isRunning() const { return m_port != 0; }
    QString errorString() const { return m_error; }

    quint16 port() const { return m_port; }
    // The local folder served as "/".
    QString root() const { return m_root.path(); }
    // Local folder of a drive ("E"), and the remote name of the folder ("/E/" or "/E:/").
    QString drivePath(const QString& drive) const;
    QString remoteDrive(const QString& drive) const;
    // Writes bytes to the file at a path under the root ("E/games/default.xbe") or at
    // an absolute local path, creating folders as needed; gives the local path.
    QString writeFile(const QString& relativePath, const QByteArray& bytes) const;

    // Lets the commands held by a hold fault go on, and every later one at once.
    void release() const;
    // The file whose coming does that, for a shell to make.
    QString releasePath() const;

    // What the server logged so far: "CMD <command line>" for each command,
    // "SENT <path> <bytes>" / "RECV <path> <bytes>" for each finished transfer (with
    // " incomplete" appended when it ended early), "EXECUTE <name>", "FAULT <fault>"
    // when one of Options::faults fired.
    QStringList commandLog() const;
    // The log lines that start with prefix ("CMD USER", "SENT /E/a.xbe").
    QStringList commandLog(const QString& prefix) const;

private:
    Options m_options;
    QTemporaryDir m_root;
    QTemporaryDir m_work;
    QProcess m_process;
    quint16 m_port = 0;
    QString m_error;
};

// One console of a settings file that a test writes.
struct TestConsole {
    QString alias;
    int type = 0; // 0: drives as /C/, 1: as /C:/
    quint16 port = 21;
    QString path = QStringLiteral("/E/");
    bool showLog = false;
    bool backup = false;
    bool isDefault = false;
    QString password = QStringLiteral("xbox");
    bool passive = false;
};

// The console the server plays: its port and type, drive E as the start folder.
TestConsole consoleOf(const QString& alias, const ConsoleFtpServer& server);

// A settings file naming the consoles in order (on 127.0.0.1, user xbox); ftpKeys go
// into [FTP] as they are ("ScanDepth=1\r\n").
QByteArray consoleSettings(const QList<TestConsole>& consoles, const QString& ftpKeys = QString());
