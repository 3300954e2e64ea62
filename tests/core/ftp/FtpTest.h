// SPDX-License-Identifier: GPL-3.0-or-later
// What the FTP test classes share: the test console server set up for a connection, the
// bytes of the files they write and read, and a local folder for each class's files.
#pragma once

#include "ConsoleFtpServer.h"
#include "core/ftp/FtpConnection.h"

#include <QFile>
#include <QObject>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <memory>

namespace FtpTest
{

using Options = ConsoleFtpServer::Options;

const QString Localhost = QStringLiteral("127.0.0.1");
const QString TimedOut = QStringLiteral("Connection timed-out!");
// The file the range reads take their bytes from.
constexpr qint64 RangeFileSize = 1 << 20;

inline QByteArray bytes(qint64 size, quint32 seed = 1)
{
    QByteArray data(size, Qt::Uninitialized);
    QRandomGenerator random(seed);
    for (qint64 i = 0; i < size; ++i)
        data[i] = char(random.bounded(256));
    return data;
}

inline QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

inline QStringList names(const FtpConnection::Listing& listing)
{
    QStringList list;
    for (const FtpListEntry& entry : listing)
        list << entry.name;
    return list;
}

inline void useServer(FtpConnection& connection, const ConsoleFtpServer& server)
{
    connection.setHostName(Localhost);
    connection.setPort(server.port());
    connection.setLoginName(QStringLiteral("xbox"));
    connection.setPassword(QStringLiteral("xbox"));
    connection.setTransferType(FtpConnection::TransferType::Binary);
}

// A console server with those quirks and faults, sending file data at rate bytes a second
// (0: no limit); one that does not start ends the test program.
inline std::unique_ptr<ConsoleFtpServer>
serverWith(const QStringList& quirks, const QStringList& faults = QStringList(), qint64 rate = 0)
{
    ConsoleFtpServer::Options options;
    options.quirks = quirks;
    options.faults = faults;
    options.rate = rate;
    auto server = std::make_unique<ConsoleFtpServer>(options);
    if (!server->isRunning())
        qFatal("server: %s", qPrintable(server->errorString()));
    return server;
}

// The base of the test classes that talk to a console: a temporary folder of its own for
// their local files, and the connections' time-out back at its default after each test.
class Case : public QObject
{
    Q_OBJECT

protected:
    QString local(const QString& name) const { return m_local.filePath(name); }

private slots:
    void cleanup() { FtpConnection::setTimeout(FtpConnection::DefaultTimeout); }

private:
    QTemporaryDir m_local;
};

} // namespace FtpTest
