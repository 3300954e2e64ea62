// SPDX-License-Identifier: GPL-3.0-or-later
#include "ConsoleFtpServer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <csignal>

#ifndef VARNELLE_TEST_SUPPORT_DIR
#error "VARNELLE_TEST_SUPPORT_DIR must name tests/support"
#endif

// Runs a Python FTP server as a child process on temporary folders, lets a test steer it and reads
// back what it logged. The constructor turns Options into a command line and takes the port from
// the first line the child prints; a port of 0 marks a failed start. Later exchange goes through
// signals and through files in the work folder. consoleOf and consoleSettings turn a server into
// the settings text that leads a client to it.
const QStringList ConsoleFtpServer::Drives = {QStringLiteral("C"), QStringLiteral("E"),
                                              QStringLiteral("F"), QStringLiteral("X"),
                                              QStringLiteral("Y"), QStringLiteral("Z")};

const QStringList ConsoleFtpServer::Profiles = {
    QStringLiteral("standard"), QStringLiteral("nevolutionx"), QStringLiteral("lithiumx"),
    QStringLiteral("unleashx"), QStringLiteral("emulator")};

ConsoleFtpServer::ConsoleFtpServer() : ConsoleFtpServer(Options()) {}

// Does not throw: each failure leaves m_port at 0 and a text in m_error, so callers check
// isRunning() first.
ConsoleFtpServer::ConsoleFtpServer(const Options& options) : m_options(options)
{
    if (!m_root.isValid() || !m_work.isValid()) {
        m_error = QStringLiteral("no temporary folder");
        return;
    }
    for (const QString& drive : Drives)
        QDir().mkpath(drivePath(drive));

    QStringList args{QStringLiteral(VARNELLE_TEST_SUPPORT_DIR "/console_ftp_server.py")};
    // A silent server gets no other argument, so the remaining options have no effect on it.
    if (options.silent) {
        args << QStringLiteral("--silent");
    } else {
        args << QStringLiteral("--root") << root() << QStringLiteral("--user") << options.user
             << QStringLiteral("--password") << options.password << QStringLiteral("--log")
             << m_work.filePath(QStringLiteral("commands.log")) << QStringLiteral("--release")
             << releasePath();
        if (!options.refuse.isEmpty())
            args << QStringLiteral("--refuse") << options.refuse.join(QLatin1Char(','));
        // Here 0 is a real value, dropping before any byte, so only a negative number means off.
        if (options.dropRetrAfter >= 0)
            args << QStringLiteral("--drop-retr-after") << QString::number(options.dropRetrAfter);
        if (options.rate > 0)
            args << QStringLiteral("--rate") << QString::number(options.rate);
        if (options.replyDelayMs > 0)
            args << QStringLiteral("--reply-delay-ms") << QString::number(options.replyDelayMs);
        for (const QString& fault : options.faults)
            args << QStringLiteral("--fault") << fault;
        if (!options.profile.isEmpty())
            args << QStringLiteral("--profile") << options.profile;
        for (const QString& quirk : options.quirks)
            args << QStringLiteral("--quirk") << quirk;
    }
    // Kept out of standard output, where the port line is awaited, and read back below if that
    // line does not come.
    m_process.setStandardErrorFile(m_work.filePath(QStringLiteral("server.err")));
    m_process.start(QStringLiteral("/usr/bin/python3"), args);
    if (!m_process.waitForStarted(10000)) {
        m_error = m_process.errorString();
        return;
    }
    // The ten seconds apply to each wait, which also fails when the child exits early.
    while (!m_process.canReadLine()) {
        if (!m_process.waitForReadyRead(10000)) {
            QFile err(m_work.filePath(QStringLiteral("server.err")));
            err.open(QIODevice::ReadOnly);
            m_error =
                QStringLiteral("the server gave no port: ") + QString::fromUtf8(err.readAll());
            return;
        }
    }
    bool ok = false;
    const uint port = m_process.readLine().trimmed().toUInt(&ok);
    // The range is checked before narrowing: 70000 would otherwise become port 4464.
    if (ok && port > 0 && port < 65536)
        m_port = quint16(port);
    else
        m_error = QStringLiteral("the server gave no port");
}

ConsoleFtpServer::~ConsoleFtpServer()
{
    // processId() is 0 once the child has ended, and kill() with 0 would signal the test's own
    // process group.
    if (m_process.state() != QProcess::NotRunning) {
        thaw();
        m_process.kill();
        m_process.waitForFinished(10000);
    }
}

// SIGSTOP halts the process while the system keeps its listening socket open, so connections still
// succeed without a reply.
void ConsoleFtpServer::freeze()
{
    ::kill(pid_t(m_process.processId()), SIGSTOP);
}

void ConsoleFtpServer::thaw()
{
    ::kill(pid_t(m_process.processId()), SIGCONT);
}

void ConsoleFtpServer::switchOff()
{
    // Waiting lets the child's socket close before this returns; port() keeps its value, so a test
    // can still try to connect.
    m_process.kill();
    m_process.waitForFinished(10000);
}

QString ConsoleFtpServer::drivePath(const QString& drive) const
{
    // Drive "E" gives the folder "E:" below the root for type 1, and "E" otherwise.
    return m_root.filePath(m_options.type == 1 ? drive + QLatin1Char(':') : drive);
}

QString ConsoleFtpServer::remoteDrive(const QString& drive) const
{
    return QLatin1Char('/') + (m_options.type == 1 ? drive + QLatin1Char(':') : drive) +
           QLatin1Char('/');
}

QString ConsoleFtpServer::writeFile(const QString& relativePath, const QByteArray& bytes) const
{
    // filePath() returns an absolute path unchanged, which is how files outside the root can be
    // written.
    const QString path = QDir(root()).filePath(relativePath);
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

void ConsoleFtpServer::release() const
{
    // Opening for writing creates the empty file, and its presence is the signal. It is not
    // removed here, so later holds pass too.
    QFile file(releasePath());
    if (!file.open(QIODevice::WriteOnly))
        qFatal("cannot write %s", qPrintable(releasePath()));
}

QString ConsoleFtpServer::releasePath() const
{
    return m_work.filePath(QStringLiteral("release"));
}

QStringList ConsoleFtpServer::commandLog() const
{
    // The whole log is read anew on each call, and one that does not exist yet counts as empty.
    QFile file(m_work.filePath(QStringLiteral("commands.log")));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// The match is case-sensitive and by prefix alone: "SENT /E/a" also finds "SENT /E/a.xbe".
QStringList ConsoleFtpServer::commandLog(const QString& prefix) const
{
    QStringList lines;
    for (const QString& line : commandLog())
        if (line.startsWith(prefix))
            lines << line;
    return lines;
}

TestConsole consoleOf(const QString& alias, const ConsoleFtpServer& server)
{
    TestConsole console;
    console.alias = alias;
    console.path = server.remoteDrive(QStringLiteral("E"));
    // The type follows from the path: "/E:/" gives 1, "/E/" gives 0. The password stays at
    // TestConsole's default, so a server with another one needs it set by the caller.
    console.type = console.path.contains(QLatin1Char(':')) ? 1 : 0;
    console.port = server.port();
    return console;
}

QByteArray consoleSettings(const QList<TestConsole>& consoles, const QString& ftpKeys)
{
    // The count is filled in before ftpKeys is added, so a percent sign in those keys stays as it
    // is.
    QString text = QStringLiteral("[FTP]\r\nNumberOfFTPs=%1\r\n").arg(consoles.size()) + ftpKeys +
                   QStringLiteral("\r\n");
    for (int i = 0; i < consoles.size(); ++i) {
        const TestConsole& c = consoles.at(i);
        // Sections count from 0, so two consoles give [FTP0] and [FTP1]. Each arg() fills the
        // lowest marker left, so the values must stay in the order of their numbers.
        text +=
            QStringLiteral("[FTP%1]\r\nAlias=%2\r\nFTPType=%3\r\nIPAddress=127.0.0.1\r\nPort=%4\r\n"
                           "UserName=xbox\r\nPassWord=%5\r\nPath=%6\r\nBackupXBE=%7\r\n"
                           "DefaultFTP=%8\r\nShowLog=%9\r\nPassive=%10\r\n\r\n")
                .arg(i)
                .arg(c.alias)
                .arg(c.type)
                .arg(c.port)
                .arg(c.password, c.path)
                .arg(c.backup ? 1 : 0)
                .arg(c.isDefault ? 1 : 0)
                .arg(c.showLog ? 1 : 0)
                .arg(c.passive ? 1 : 0);
    }
    return text.toUtf8();
}
