// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/shell/OneInstance.h"

#include "core/base/AppError.h"
#include "core/base/AppInfo.h"
#include "core/base/AppPaths.h"
#include "core/base/Utf8Text.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <QTimer>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// How long the check waits for a running copy to accept the connection.
const int ConnectTimeoutMs = 1000;
// How long a starting copy waits for another one that is taking the lock right now.
const int LockWaitMs = 10000;
// How long asking the running copy to come to the front may hold up the start.
const int RaiseTimeoutMs = 3000;

const QString CheckFailed = QStringLiteral("Unable to verify that Mutex already exists!");
const QString CreateFailed = QStringLiteral("Unable to create Mutex!");
const QString CloseFailed = QStringLiteral("Unable to close Mutex!");
// Follows the reason why the socket folder was refused.
const QString RunsAlone = QStringLiteral(" Each copy of the program runs on its own.");

QString failure(const QString& first, const QString& error)
{
    return first + QStringLiteral(" An Exception was raised ") +
           QStringLiteral("with the message : ") + error;
}

QObject* checkedOwner(QObject* owner)
{
    if (owner && owner->findChild<OneInstance*>(QString(), Qt::FindDirectChildrenOnly))
        throw AppError(QStringLiteral("OneInstance component duplicated in ") +
                       owner->objectName());
    return owner;
}

// An exclusive flock() on a file next to the socket, held while a copy checks for a
// running copy and starts listening, so two copies started together take turns.
class LockFile
{
public:
    LockFile() = default;
    LockFile(const LockFile&) = delete;
    LockFile& operator=(const LockFile&) = delete;
    ~LockFile()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }

    bool lock(const QString& path, QString* error)
    {
        m_fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (m_fd < 0) {
            *error = AppError::fromErrno(QStringLiteral("Cannot open"), path, errno).message();
            return false;
        }
        const QDeadlineTimer deadline(LockWaitMs);
        while (::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
            const int code = errno;
            if (code == EINTR)
                continue;
            if (code != EWOULDBLOCK || deadline.hasExpired()) {
                *error = AppError::fromErrno(QStringLiteral("Cannot lock"), path, code).message();
                return false;
            }
            QThread::msleep(10);
        }
        return true;
    }

private:
    int m_fd = -1;
};

enum class Probe { Nobody, Answered, Failed };

// Whether a copy listens on name: a refused connection or a missing socket file means
// nobody; any other error means we cannot tell.
Probe probe(const QString& name, QString* error)
{
    QLocalSocket socket;
    socket.connectToServer(name);
    if (socket.waitForConnected(ConnectTimeoutMs)) {
        socket.abort();
        return Probe::Answered;
    }
    switch (socket.error()) {
    case QLocalSocket::ServerNotFoundError:
    case QLocalSocket::ConnectionRefusedError:
        return Probe::Nobody;
    default:
        *error = socket.errorString();
        return Probe::Failed;
    }
}

int remaining(const QDeadlineTimer& deadline)
{
    const qint64 left = deadline.remainingTime();
    return left < 0 ? -1 : int(left);
}

} // namespace

// What the running copy knows about one connected later copy.
struct OneInstance::Client {
    bool handling = false; // pathReceived is being emitted for it
    bool done = false;     // its block has been read
};

OneInstance::OneInstance(QObject* owner)
    : QObject(checkedOwner(owner)), m_quit([] {
          if (QCoreApplication* app = QCoreApplication::instance())
              QMetaObject::invokeMethod(app, "quit", Qt::QueuedConnection);
      })
{
}

OneInstance::~OneInstance()
{
    if (!m_server) {
        if (m_otherCopy && !m_recordedTitle.isEmpty())
            sendToRunningCopy(QString(), RaiseTimeoutMs);
        return;
    }
    const QString path = m_server->fullServerName();
    m_server->close();
    // The server takes its connected clients with it while this object is still whole.
    delete m_server.data();
    QFile file(path);
    if (QFileInfo(path).exists() && !file.remove())
        emit message(failure(CloseFailed, file.errorString()));
}

QString OneInstance::privateFolder()
{
    return QDir(QDir::tempPath())
        .filePath(QStringLiteral("varnelle-%1").arg(qulonglong(::getuid())));
}

QString OneInstance::privateFolderProblem(const QString& folder)
{
    // lstat: a link is refused as it stands, whatever it points to, since whoever may
    // change the link could point it elsewhere later.
    struct stat info = {};
    if (::lstat(QFile::encodeName(folder).constData(), &info) != 0)
        return AppError::fromErrno(QStringLiteral("Cannot read"), folder, errno).message() +
               QLatin1Char('.');
    if (S_ISLNK(info.st_mode))
        return QStringLiteral("The socket folder \"%1\" is a symbolic link.").arg(folder);
    if (!S_ISDIR(info.st_mode))
        return QStringLiteral("The socket folder \"%1\" is not a folder.").arg(folder);
    if (info.st_uid != ::geteuid())
        return QStringLiteral("The socket folder \"%1\" belongs to another user.").arg(folder);
    if ((info.st_mode & (S_IRWXG | S_IRWXO)) != 0)
        return QStringLiteral("The socket folder \"%1\" is open to other users.").arg(folder);
    return QString();
}

std::optional<uint> OneInstance::peerUserId(qintptr socketDescriptor)
{
    ucred credentials{};
    socklen_t size = sizeof(credentials);
    if (socketDescriptor < 0 ||
        ::getsockopt(int(socketDescriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 ||
        size != sizeof(credentials))
        return std::nullopt;
    return uint(credentials.uid);
}

QString OneInstance::socketFolder() const
{
    // $XDG_RUNTIME_DIR is the user's own folder, when it is what it should be: nobody
    // else can put a socket there, nor reach one.
    const QString runtime =
        m_runtimeFolder.isEmpty() ? qEnvironmentVariable("XDG_RUNTIME_DIR") : m_runtimeFolder;
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime) &&
        privateFolderProblem(runtime).isEmpty())
        return runtime;
    return privateFolder();
}

QString OneInstance::socketFileName() const
{
    const QString program = m_programFileName.isEmpty()
                                ? QFileInfo(AppPaths::programPath()).fileName()
                                : m_programFileName;
    QString name = QStringLiteral("varnelle-%1-%2").arg(qulonglong(::getuid())).arg(program);
    const QString settings = AppPaths::ownSettingsFile();
    if (!settings.isEmpty())
        name += QLatin1Char('-') +
                QString::fromLatin1(
                    QCryptographicHash::hash(QFile::encodeName(settings), QCryptographicHash::Sha1)
                        .toHex()
                        .left(16));
    return name;
}

QString OneInstance::serverName() const
{
    return QDir(socketFolder()).filePath(socketFileName());
}

void OneInstance::load()
{
    if (m_loaded)
        return;
    m_loaded = true;
    m_recordedTitle = AppInfo::title();
    LockResult result = LockResult::NoLock;
    QString problem;
    try {
        result = takeLock(&problem);
    } catch (const std::exception& e) {
        problem = failure(CreateFailed, QString::fromLocal8Bit(e.what()));
    }
    // Reported only now that the lock file is free again: a message box must not keep
    // other starting copies waiting.
    if (!problem.isEmpty())
        emit message(problem);
    if (result != LockResult::OtherCopy)
        return;
    try {
        anotherCopyRuns();
    } catch (const std::exception& e) {
        emit message(QString::fromLocal8Bit(e.what()));
    }
}

OneInstance::LockResult OneInstance::takeLock(QString* problem)
{
    const QString folder = socketFolder();
    const QString name = QDir(folder).filePath(socketFileName());
    // The private folder is made here when missing; what is there already, or was put
    // there meanwhile, has to pass the checks before anything goes into it.
    QString refused;
    if (::mkdir(QFile::encodeName(folder).constData(), 0700) != 0 && errno != EEXIST)
        refused = AppError::fromErrno(QStringLiteral("Cannot create"), folder, errno).message() +
                  QLatin1Char('.');
    else
        refused = privateFolderProblem(folder);
    if (!refused.isEmpty()) {
        *problem = failure(CreateFailed, refused + RunsAlone);
        return LockResult::NoLock;
    }

    LockFile lock;
    QString error;
    if (!lock.lock(name + QStringLiteral(".lock"), &error)) {
        *problem = failure(CreateFailed, error);
        return LockResult::NoLock;
    }
    switch (probe(name, &error)) {
    case Probe::Answered:
        return LockResult::OtherCopy;
    case Probe::Failed:
        *problem = failure(CheckFailed, error);
        return LockResult::OtherCopy;
    case Probe::Nobody:
        break;
    }

    auto server = std::make_unique<QLocalServer>();
    server->setSocketOptions(QLocalServer::UserAccessOption);
    bool listening = server->listen(name);
    if (!listening && server->serverError() == QAbstractSocket::AddressInUseError) {
        // A copy that died left its socket file behind: if nobody answers there, it
        // is stale and goes.
        switch (probe(name, &error)) {
        case Probe::Answered:
            return LockResult::OtherCopy;
        case Probe::Nobody:
            QLocalServer::removeServer(name);
            listening = server->listen(name);
            break;
        case Probe::Failed:
            break;
        }
    }
    if (!listening) {
        *problem = failure(CreateFailed, server->errorString());
        return LockResult::NoLock;
    }
    m_server = server.release();
    m_server->setParent(this);
    connect(m_server, &QLocalServer::newConnection, this, &OneInstance::acceptClients);
    m_owner = true;
    return LockResult::Owner;
}

void OneInstance::anotherCopyRuns()
{
    m_owner = false;
    m_otherCopy = true;
    if (m_applicationExists)
        m_applicationExists(this);
    if (m_quit)
        m_quit();
}

void OneInstance::acceptClients()
{
    while (m_server) {
        QLocalSocket* socket = m_server->nextPendingConnection();
        if (!socket)
            break;
        // A program of another user (or one the system cannot name) gets no answer, and
        // nothing it sent is read.
        const std::optional<uint> peer = m_peerUserId(socket->socketDescriptor());
        if (!peer || *peer != uint(::geteuid())) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        auto client = std::make_shared<Client>();
        auto* timer = new QTimer(socket);
        timer->setSingleShot(true);
        connect(timer, &QTimer::timeout, socket, [socket] {
            socket->abort();
            socket->deleteLater();
        });
        connect(socket, &QLocalSocket::disconnected, socket, [socket, client] {
            if (!client->handling)
                socket->deleteLater();
        });
        connect(socket, &QLocalSocket::readyRead, this,
                [this, socket, client] { readBlock(socket, client); });
        timer->start(m_clientTimeoutMs);
        // The block may have come with the connection.
        readBlock(socket, client);
    }
}

void OneInstance::readBlock(QLocalSocket* socket, std::shared_ptr<Client> client)
{
    if (client->done || socket->bytesAvailable() < BlockSize)
        return;
    client->done = true;
    if (QTimer* timer = socket->findChild<QTimer*>())
        timer->stop();
    const std::optional<QString> path = parseHandOverBlock(socket->read(BlockSize));
    if (!path) {
        socket->abort();
        socket->deleteLater();
        return;
    }
    // The slots may run a nested event loop (a message box): the socket must outlive it,
    // and the answer waits until they return.
    const QPointer<QLocalSocket> alive(socket);
    client->handling = true;
    emit pathReceived(*path);
    if (!alive)
        return;
    client->handling = false;
    if (socket->state() == QLocalSocket::ConnectedState) {
        socket->write(QByteArray(1, '\0'));
        socket->disconnectFromServer(); // sends the answer first
    }
    if (socket->state() == QLocalSocket::UnconnectedState)
        socket->deleteLater();
}

bool OneInstance::sendToRunningCopy(const QString& path, int timeoutMs)
{
    if (m_owner)
        return false; // it would wait for itself
    const QString folder = socketFolder();
    // A copy of this user's can only run in a folder that passes the checks.
    if (!privateFolderProblem(folder).isEmpty())
        return false;
    const QDeadlineTimer deadline(timeoutMs);
    QLocalSocket socket;
    socket.connectToServer(QDir(folder).filePath(socketFileName()));
    if (!socket.waitForConnected(remaining(deadline)))
        return false;
    socket.write(handOverBlock(path));
    while (socket.bytesToWrite() > 0) {
        if (deadline.hasExpired() || !socket.waitForBytesWritten(remaining(deadline)))
            return false;
    }
    while (socket.bytesAvailable() < 1) {
        if (deadline.hasExpired() || !socket.waitForReadyRead(remaining(deadline)))
            return false;
    }
    char answer = 1;
    return socket.getChar(&answer) && answer == 0;
}

QByteArray OneInstance::handOverBlock(const QString& path)
{
    QByteArray utf8 = path.toUtf8();
    if (utf8.size() > BlockSize - 1) {
        // Cut before the character that would not fit whole: back over its
        // continuation bytes (10xxxxxx) to its first byte.
        qsizetype cut = BlockSize - 1;
        while (cut > 0 && (uchar(utf8.at(cut)) & 0xC0) == 0x80)
            --cut;
        utf8.truncate(cut);
    }
    QByteArray block(BlockSize, '\0');
    block[0] = char(uchar(utf8.size()));
    std::copy(utf8.cbegin(), utf8.cend(), block.begin() + 1);
    return block;
}

std::optional<QString> OneInstance::parseHandOverBlock(const QByteArray& block)
{
    if (block.size() < BlockSize)
        return std::nullopt;
    const int length = uchar(block.at(0));
    if (1 + length > block.size())
        return std::nullopt;
    const QByteArray utf8 = block.mid(1, length);
    if (utf8.contains('\0'))
        return std::nullopt;
    bool valid = false;
    const QString path = utf8Text(utf8, &valid);
    if (!valid)
        return std::nullopt;
    return path;
}
