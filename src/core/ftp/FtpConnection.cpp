// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/ftp/FtpConnection.h"

#include "core/base/AppError.h"
#include "core/base/Closing.h"
#include "core/base/OutsideText.h"
#include "core/ftp/FtpNames.h"
#include "core/ftp/FtpSession.h"

#include <Poco/Exception.h>
#include <Poco/Net/NetException.h>
#include <Poco/Net/SocketAddress.h>
#include <Poco/Net/StreamSocket.h>
#include <Poco/Timespan.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QScopeGuard>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <fcntl.h>
#include <mutex>
#include <stdexcept>
#include <sys/stat.h>
#include <type_traits>
#include <unistd.h>
#include <vector>

using Poco::Net::SocketAddress;
using Poco::Net::StreamSocket;

namespace
{

int s_timeoutMs = FtpConnection::DefaultTimeout;

const char* const BusyText = "The FTP connection is busy.";
const char* const TimedOutText = "Connection timed-out!";
const char* const TooManyUsersText =
    "The console accepts no more connections. Close other FTP programs connected to it.";
const char* const ClosedText = "The console closed the connection.";
const char* const DataFailedText = "The data connection to the console could not be opened.";
const char* const NotDoneText = "The console did not confirm the command.";

// A server's reply as a sentence of a message: ending in a full stop.
QString sentence(const QString& reply)
{
    const QString text = reply.trimmed();
    return text.endsWith(QLatin1Char('.')) || text.endsWith(QLatin1Char('!'))
               ? text
               : text + QLatin1Char('.');
}

// Paths go out as the server holds them (FtpNames); what comes back is read so too.
std::string encode(const QString& path)
{
    return FtpNames::encodePath(path).toStdString();
}

QString decode(const std::string& bytes)
{
    return FtpNames::decodePath(QByteArrayView(bytes));
}

std::string utf8(const QString& text)
{
    return text.toUtf8().toStdString();
}

// A reply, or other text of the server's, as it may be shown.
QString shownText(const std::string& bytes)
{
    return OutsideText::shown(FtpNames::decode(QByteArrayView(bytes)));
}

// A reply that refuses: 4xx or 5xx.
bool isRefusal(const QString& reply)
{
    return reply.size() >= 3 && (reply[0] == QLatin1Char('4') || reply[0] == QLatin1Char('5')) &&
           reply[1].isDigit() && reply[2].isDigit();
}

Poco::Timespan timespan(int ms)
{
    return Poco::Timespan(ms / 1000, (ms % 1000) * 1000);
}

QString describe(const std::exception& error)
{
    if (const auto* poco = dynamic_cast<const Poco::Exception*>(&error))
        return OutsideText::shown(QString::fromStdString(poco->displayText()));
    return OutsideText::shown(QString::fromUtf8(error.what()));
}

QString noAnswerText()
{
    return QString::fromStdString(FtpSession::noAnswerText(timespan(s_timeoutMs)));
}

// Why the connection went, as a sentence for the user.
QString lostReason(const std::exception& error)
{
    if (dynamic_cast<const ConnectionLost*>(&error))
        return describe(error);
    if (dynamic_cast<const DataBroken*>(&error))
        return QStringLiteral("The data connection broke off (%1).").arg(describe(error));
    if (dynamic_cast<const Poco::TimeoutException*>(&error))
        return noAnswerText();
    if (dynamic_cast<const Poco::Net::ConnectionResetException*>(&error))
        return QString::fromLatin1(ClosedText);
    return QStringLiteral("The connection was lost (%1).").arg(describe(error));
}

QString clockText(qint64 seconds)
{
    return QStringLiteral("%1:%2:%3")
        .arg(seconds / 3600)
        .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

// A local file read by upload: opened before anything is sent to the server.
class LocalSource
{
public:
    explicit LocalSource(const QString& path) : m_path(path)
    {
        const QByteArray name = QFile::encodeName(path);
        m_fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (m_fd < 0)
            throw AppError::fromErrno(QStringLiteral("Cannot open"), path, errno);
        struct stat st {
        };
        if (::fstat(m_fd, &st) != 0) {
            const int error = errno;
            ::close(m_fd);
            throw AppError::fromErrno(QStringLiteral("Cannot open"), path, error);
        }
        if (!S_ISREG(st.st_mode)) {
            ::close(m_fd);
            if (S_ISDIR(st.st_mode))
                throw AppError::fromErrno(QStringLiteral("Cannot open"), path, EISDIR);
            throw AppError(QStringLiteral("Cannot open \"%1\": Not a regular file").arg(path));
        }
        m_size = st.st_size;
    }
    ~LocalSource() { ::close(m_fd); }
    LocalSource(const LocalSource&) = delete;
    LocalSource& operator=(const LocalSource&) = delete;

    qint64 size() const { return m_size; }

    // Up to length bytes; 0 at the end of the file.
    int read(char* buffer, int length)
    {
        for (;;) {
            const ssize_t n = ::read(m_fd, buffer, size_t(length));
            if (n >= 0)
                return int(n);
            if (errno != EINTR)
                throw AppError::fromErrno(QStringLiteral("Cannot read"), m_path, errno);
        }
    }

private:
    QString m_path;
    int m_fd = -1;
    qint64 m_size = 0;
};

} // namespace

// Marks the connection as in use for the length of one public call.
class FtpConnection::BusyGuard
{
public:
    explicit BusyGuard(FtpConnection& connection) : m_connection(connection)
    {
        if (connection.m_busy)
            throw AppError(QString::fromLatin1(BusyText));
        connection.m_busy = true;
        connection.m_failure.clear();
        emit connection.busyChanged(true);
    }
    ~BusyGuard()
    {
        m_connection.m_lastUse.start();
        m_connection.m_busy = false;
        emit m_connection.busyChanged(false);
    }
    BusyGuard(const BusyGuard&) = delete;
    BusyGuard& operator=(const BusyGuard&) = delete;

private:
    FtpConnection& m_connection;
};

struct FtpConnection::Transfer {
    QElapsedTimer clock;
    qint64 total = -1;
    qint64 lastLineAt = 0;
};

// One job handed to the worker, and how the waiting thread learns that it ended.
struct FtpConnection::WorkerJob {
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
    std::exception_ptr error;

    bool isDone()
    {
        const std::lock_guard<std::mutex> lock(mutex);
        return done;
    }
    // Waits until the job has ended or the deadline (steady clock, ms) has passed.
    bool waitUntil(qint64 deadlineMs)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return ended.wait_until(
            lock, std::chrono::steady_clock::time_point(std::chrono::milliseconds(deadlineMs)),
            [this]() { return done; });
    }
    void wait()
    {
        std::unique_lock<std::mutex> lock(mutex);
        ended.wait(lock, [this]() { return done; });
    }
};

namespace
{
qint64 steadyNowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
} // namespace

FtpConnection::Uninterrupted::Uninterrupted(FtpConnection& connection) : m_connection(connection)
{
    ++m_connection.m_uninterrupted;
}

FtpConnection::Uninterrupted::~Uninterrupted()
{
    --m_connection.m_uninterrupted;
}

// ---------------------------------------------------------------------------------------

FtpConnection::FtpConnection(QObject* parent)
    : QObject(parent), m_interrupter(std::make_shared<SocketInterrupter>())
{
    m_thread = new QThread(this);
    m_thread->setObjectName(QStringLiteral("FTP connection"));
    m_context = new QObject;
    m_context->moveToThread(m_thread);
    m_thread->start();
    // Called on the closing thread, which may not be this object's.
    connect(
        &Closing::instance(), &Closing::started, this, [this]() { closingStarted(); },
        Qt::DirectConnection);
}

FtpConnection::~FtpConnection()
{
    m_thread->quit();
    m_thread->wait();
    delete m_context;
    m_session.reset();
}

void FtpConnection::setTimeout(int ms)
{
    s_timeoutMs = std::max(1, ms);
}

int FtpConnection::timeout()
{
    return s_timeoutMs;
}

bool FtpConnection::isConnected() const
{
    return m_session != nullptr;
}

void FtpConnection::closingStarted()
{
    m_graceEnd = steadyNowMs() + ClosingGraceMs;
    if (m_uninterrupted == 0)
        m_interrupter->fire();
    // Wakes a call waiting on this object's thread, which then sees the program close.
    QMetaObject::invokeMethod(
        this, []() {}, Qt::QueuedConnection);
}

bool FtpConnection::mayGoOnAfterClosing() const
{
    return m_uninterrupted > 0 && steadyNowMs() < m_graceEnd;
}

// Runs job on the worker thread; meanwhile this thread delivers its events. Exceptions
// of the job are thrown here. Never returns before the job has ended: the job may use
// the caller's variables.
void FtpConnection::runOnWorker(const std::function<void()>& job)
{
    if (Closing::requested() && !mayGoOnAfterClosing())
        abandon();
    auto state = std::make_shared<WorkerJob>();
    QMetaObject::invokeMethod(
        m_context,
        [this, state, &job]() {
            try {
                job();
            } catch (...) {
                state->error = std::current_exception();
            }
            {
                const std::lock_guard<std::mutex> lock(state->mutex);
                state->done = true;
            }
            state->ended.notify_all();
            QMetaObject::invokeMethod(
                this, []() {}, Qt::QueuedConnection);
        },
        Qt::QueuedConnection);

    // Not a nested QEventLoop: once the application has been asked to quit, every new
    // exec() returns at once, and waiting in one would spin.
    while (!state->isDone()) {
        if (Closing::requested()) {
            waitAfterClosing(*state);
            break;
        }
        try {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        } catch (...) {
            // An event handler let an error through: it goes on up once the job, which
            // may use this frame's callers' variables, has ended.
            state->wait();
            throw;
        }
    }
    noteReply();
    if (Closing::requested() && (m_interrupter->fired() || !mayGoOnAfterClosing()))
        abandon();
    if (state->error)
        std::rethrow_exception(state->error);
}

// The program closes while a job runs. Without an Uninterrupted scope its sockets are
// shut down at once; within one it may finish during the grace time, and is cut off
// after it.
void FtpConnection::waitAfterClosing(WorkerJob& job)
{
    if (m_uninterrupted > 0 && job.waitUntil(m_graceEnd))
        return;
    m_interrupter->fire();
    job.wait();
}

void FtpConnection::abandon()
{
    m_interrupter->fire();
    // The worker is idle here: the session can go on this thread.
    m_session.reset();
    emit closed();
    throw Abandoned();
}

template <typename Result, typename Job> Result FtpConnection::onWorker(Job job)
{
    FtpSession* session = m_session.get();
    const Poco::Timespan limit = timespan(s_timeoutMs);
    if constexpr (std::is_void_v<Result>) {
        runOnWorker([&]() {
            if (session)
                session->useTimeout(limit);
            job();
        });
    } else {
        Result result{};
        runOnWorker([&]() {
            if (session)
                session->useTimeout(limit);
            result = job();
        });
        return result;
    }
}

void FtpConnection::noteReply()
{
    if (m_session)
        noteSession(*m_session);
}

void FtpConnection::noteSession(FtpSession& session)
{
    if (session.hasReply())
        m_lastReply = shownText(session.lastLine());
    for (const std::string& text : session.takeLogLines())
        emit logLine(shownText(text));
    for (const std::string& text : session.takeNotices()) {
        emit logLine(QString::fromStdString(text));
        emit notice(QString::fromStdString(text));
    }
    m_mostHeld = std::max(m_mostHeld, session.mostHeld());
}

// A call the server refused: the reason is its reply to the refused step, unless an
// earlier step of the call already gave one. A reply that does not refuse (the 229 of a
// data port nobody listens on, a 3xx to a command of the console's own) explains no
// failure.
bool FtpConnection::refused()
{
    if (m_failure.isEmpty())
        m_failure = isRefusal(m_lastReply) ? m_lastReply
                    : m_session && m_session->dataConnectionFailed()
                        ? QString::fromLatin1(DataFailedText)
                        : QString::fromLatin1(NotDoneText);
    return false;
}

// The folder's listing was cut off at a bound: told, and the reason of the failure.
bool FtpConnection::tooLarge(const QString& dir)
{
    if (!m_session || m_session->listingBound() == FtpSession::ListingBound::None)
        return false;
    const QString told = QStringLiteral("The listing of %1 is too large: more than %2.")
                             .arg(OutsideText::shown(dir),
                                  m_session->listingBound() == FtpSession::ListingBound::Bytes
                                      ? QStringLiteral("64 MiB")
                                      : QStringLiteral("a million entries"));
    m_listingCut = true;
    if (m_failure.isEmpty())
        m_failure = told;
    if (m_toldTooLarge == dir)
        return true;
    m_toldTooLarge = dir;
    emit logLine(told);
    emit notice(told);
    return true;
}

// A sentence about "The console" made about the console by its name and address.
QString FtpConnection::aboutConsole(const QString& sentence) const
{
    const QString subject = QStringLiteral("The console ");
    if (sentence.startsWith(subject))
        return consoleLabel() + sentence.mid(subject.size() - 1);
    return QStringLiteral("%1: %2").arg(consoleLabel(), sentence);
}

// The server has no file at the path: its reply says so, or the folder's listing does.
bool FtpConnection::noSuchFile()
{
    if (m_failure.isEmpty())
        m_failure =
            m_lastReply.startsWith(QLatin1Char('5')) || m_lastReply.startsWith(QLatin1Char('4'))
                ? m_lastReply
                : QStringLiteral("The console has no such file.");
    return false;
}

// The connection can no longer be trusted (time-out, connection closed or reset,
// replies out of step): it is dropped without a word to the server. reason is a
// sentence for the user.
void FtpConnection::connectionLost(const QString& reason)
{
    emit logLine(reason);
    if (m_failure.isEmpty())
        m_failure = reason;
    if (m_session) {
        closeSession(false);
        emit logLine(QStringLiteral("%1 disconnected from %2").arg(m_loginName, m_hostName));
    }
    emit closed();
}

// Runs job on the worker; a failure of the network drops the connection. False when
// the connection is (now) closed.
bool FtpConnection::connectedOrLost(const std::function<void()>& job)
{
    if (!m_session)
        return false;
    try {
        onWorker<void>(job);
        return true;
    } catch (const AppError&) {
        throw;
    } catch (const std::exception& error) {
        connectionLost(lostReason(error));
        return false;
    }
}

void FtpConnection::disconnectWithLog()
{
    emit logLine(QStringLiteral("Disconnecting from %1").arg(m_hostName));
    closeSession(true);
    emit logLine(QStringLiteral("%1 disconnected from %2").arg(m_loginName, m_hostName));
}

void FtpConnection::closeSession(bool sayGoodbye)
{
    if (!m_session)
        return;
    noteReply();
    std::unique_ptr<FtpSession> session = std::move(m_session);
    if (!sayGoodbye || Closing::requested()) {
        // Nothing to wait for: the sockets close here.
        session.reset();
        return;
    }
    FtpSession* s = session.get();
    const Poco::Timespan limit = timespan(s_timeoutMs);
    // The answer to QUIT is not kept: lastReply() stays the answer to the last request
    // the program made, which is what a failed Connect reports.
    try {
        runOnWorker([&]() {
            try {
                s->useTimeout(limit);
                s->quit();
            } catch (const std::exception&) {
            }
            session.reset();
        });
    } catch (const std::exception&) {
    }
}

// Opens the control connection and logs in. With report, a failure is told to the
// user (failed) in the words of the step that failed.
void FtpConnection::cancelConnecting()
{
    m_connectCancelled = true;
    if (m_connecting)
        m_interrupter->fire();
}

void FtpConnection::allowConnecting()
{
    m_connectCancelled = false;
}

bool FtpConnection::openSession(bool report)
{
    if (m_connectCancelled)
        return connectFailed(QStringLiteral("Connecting was cancelled."), false);
    if (!Closing::requested())
        m_interrupter->rearm();
    const std::string host = utf8(m_hostName);
    const int port = m_port;
    const std::string user = utf8(m_loginName);
    const std::string password = utf8(m_password);
    const bool passive = m_passive;
    const Poco::Timespan limit = timespan(s_timeoutMs);
    const std::shared_ptr<SocketInterrupter> interrupter = m_interrupter;

    std::unique_ptr<FtpSession> opened;
    bool loggedIn = false;
    bool greeted = false;
    QString problem; // what the network said when no console answered
    QString lost;    // why the session that had begun went
    bool timedOut = false;
    m_connecting = true;
    auto connecting = qScopeGuard([this]() { m_connecting = false; });
    try {
        runOnWorker([&]() {
            if (port < 1 || port > 65535)
                throw Poco::InvalidArgumentException("port out of range");
            const SocketAddress address(host, Poco::UInt16(port));
            StreamSocket socket(address.family());
            {
                const SocketInterrupter::Registration connecting(*interrupter, socket);
                socket.connect(address, limit);
            }
            socket.setSendTimeout(limit);
            socket.setReceiveTimeout(limit);
            opened = std::make_unique<FtpSession>(socket, passive, *interrupter);
            opened->useTimeout(limit);
            greeted = opened->greet();
            loggedIn = greeted && opened->logIn(user, password);
        });
    } catch (const ReplyTimedOut& error) {
        emit logLine(describe(error));
        timedOut = true;
    } catch (const Poco::TimeoutException& error) {
        emit logLine(describe(error));
        timedOut = true;
    } catch (const ConnectionLost& error) {
        lost = lostReason(error);
        emit logLine(lost);
    } catch (const Poco::Net::ConnectionResetException& error) {
        lost = lostReason(error);
        emit logLine(lost);
    } catch (const Poco::Exception& error) {
        emit logLine(describe(error));
        problem = OutsideText::shown(QString::fromStdString(error.name()));
    } catch (const std::exception& error) {
        emit logLine(describe(error));
        problem = describe(error);
    }
    connecting.dismiss();
    m_connecting = false;
    if (m_connectCancelled) {
        if (opened)
            runOnWorker([&]() { opened.reset(); });
        m_interrupter->rearm();
        return connectFailed(QStringLiteral("Connecting was cancelled."), false);
    }
    if (opened)
        noteSession(*opened);
    const bool answered = opened && opened->hasReply() && !timedOut;
    const int lastStatus = opened ? opened->lastStatus() : 0;
    if (opened && !loggedIn)
        runOnWorker([&]() { opened.reset(); });
    if (loggedIn) {
        m_session = std::move(opened);
        return true;
    }
    // A server that answered and turned us away is quoted; silence is a time-out.
    const QString isItOn = QStringLiteral(" Is the console on and its FTP server running?");
    if (timedOut)
        return connectFailed(QStringLiteral("%1 does not answer: %2")
                                     .arg(consoleLabel(), QString::fromLatin1(TimedOutText)) +
                                 isItOn,
                             report);
    if (!lost.isEmpty())
        return connectFailed(aboutConsole(lost), report);
    if (answered && m_lastReply.startsWith(QLatin1String("421")))
        return connectFailed(
            (m_consoleName.isEmpty() ? QString() : m_consoleName + QStringLiteral(": ")) +
                QString::fromLatin1(TooManyUsersText),
            report);
    // A reply that does not refuse (331 to PASS, a greeting of 3xx) explains nothing.
    const bool refusal = isRefusal(m_lastReply);
    if (answered && greeted)
        return connectFailed(
            QStringLiteral("%1 refused the login%2 Check the user name and password in Options.")
                .arg(consoleLabel(),
                     refusal ? QStringLiteral(": ") + sentence(m_lastReply) : QStringLiteral(".")),
            report);
    // A greeting that is no reply at all is quoted.
    if (answered)
        return connectFailed(
            QStringLiteral("%1 refused the connection%2")
                .arg(consoleLabel(), refusal || lastStatus == 0
                                         ? QStringLiteral(": ") + sentence(m_lastReply)
                                         : QStringLiteral(".")),
            report);
    return connectFailed(QStringLiteral("%1 does not answer%2.")
                                 .arg(consoleLabel(), problem.isEmpty()
                                                          ? QString()
                                                          : QStringLiteral(": ") + problem) +
                             isItOn,
                         report);
}

QString FtpConnection::consoleLabel() const
{
    const QString address = QStringLiteral("%1:%2").arg(m_hostName).arg(m_port);
    return m_consoleName.isEmpty()
               ? QStringLiteral("The console at %1").arg(address)
               : QStringLiteral("Console \"%1\" (%2)").arg(m_consoleName, address);
}

bool FtpConnection::connectFailed(const QString& message, bool report)
{
    m_lastError = message;
    m_failure = message;
    emit closed();
    if (report)
        emit failed(message);
    return false;
}

bool FtpConnection::connectToHost(bool report)
{
    BusyGuard busy(*this);
    if (m_session) {
        disconnectWithLog();
    }
    emit connecting();
    m_lastError.clear();
    m_lastReply.clear();

    emit logLine(QStringLiteral("Connecting to %1 as %2").arg(m_hostName, m_loginName));
    if (!openSession(report))
        return false;

    // Settling in: a refusal now is reported with the server's own words.
    bool settled = false;
    const char type = m_transferType == TransferType::Ascii    ? 'A'
                      : m_transferType == TransferType::Binary ? 'I'
                                                               : 0;
    const std::string remoteDir = encode(m_remoteDir);
    connectedOrLost([&]() {
        FtpSession& s = *m_session;
        settled =
            (type == 0 || s.setType(type)) && (remoteDir.empty() || s.changeDirectory(remoteDir));
    });
    m_workingDir = decode(FtpSession::folderArgument(remoteDir));
    if (m_session && settled) {
        emit logLine(QStringLiteral("%1 connected to %2").arg(m_loginName, m_hostName));
        QString dir;
        Listing listing;
        if (listWorkingDir(dir, listing))
            emit connected(dir, listing);
    } else if (m_session) {
        refused();
        closeSession(true);
    }
    if (!m_session)
        return connectFailed(
            aboutConsole(!m_failure.isEmpty() ? m_failure : QString::fromLatin1(ClosedText)),
            report);
    return true;
}

bool FtpConnection::reconnect()
{
    BusyGuard busy(*this);
    if (m_session)
        closeSession(false);
    emit logLine(QStringLiteral("Connecting to %1 as %2").arg(m_hostName, m_loginName));
    if (!openSession(false))
        return false;
    const char type = m_transferType == TransferType::Ascii    ? 'A'
                      : m_transferType == TransferType::Binary ? 'I'
                                                               : 0;
    bool settled = false;
    connectedOrLost([&]() { settled = type == 0 || m_session->setType(type); });
    if (!m_session)
        return false;
    if (!settled) {
        refused();
        closeSession(true);
        return false;
    }
    emit logLine(QStringLiteral("%1 connected to %2").arg(m_loginName, m_hostName));
    return true;
}

void FtpConnection::disconnectFromHost(int delayMs)
{
    BusyGuard busy(*this);
    if (delayMs > 0) {
        // The events run on meanwhile; a timer wakes the wait at its end, and the
        // program closing ends it early. The timer is set again for what is left each
        // time: it may fire a little early, and then nothing else might wake the wait.
        const QDeadlineTimer deadline(delayMs, Qt::PreciseTimer);
        QTimer wake;
        wake.setSingleShot(true);
        wake.setTimerType(Qt::PreciseTimer);
        while (!deadline.hasExpired()) {
            if (Closing::requested())
                abandon();
            wake.start(int(std::max<qint64>(1, deadline.remainingTime())));
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
    }
    if (m_session) {
        disconnectWithLog();
    }
    emit closed();
}

bool FtpConnection::changeDir(const QString& path)
{
    BusyGuard busy(*this);
    const QString folder = resolve(path);
    const std::string arg = encode(folder);
    bool ok = false;
    if (!connectedOrLost([&]() { ok = m_session->changeDirectory(arg); }))
        return false;
    if (!ok)
        return refused();
    m_workingDir = decode(FtpSession::folderArgument(arg));
    return true;
}

QString FtpConnection::resolve(const QString& path) const
{
    const QString trimmed = path.trimmed();
    const QString base = !m_workingDir.isEmpty() ? m_workingDir : m_currentRemoteDir;
    if (trimmed.startsWith(QLatin1Char('/')) || base.isEmpty() || trimmed.isEmpty())
        return trimmed;
    QStringList parts = base.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString& part : trimmed.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (part == QLatin1String("..")) {
            if (!parts.isEmpty())
                parts.removeLast();
        } else if (part != QLatin1String("."))
            parts << part;
    }
    return QLatin1Char('/') + parts.join(QLatin1Char('/'));
}

bool FtpConnection::fetchCurrentDir(QString& dir)
{
    BusyGuard busy(*this);
    std::optional<std::string> found;
    if (!connectedOrLost([&]() { found = m_session->workingDirectory(); }))
        return false;
    if (!found)
        return refused();
    dir = decode(*found);
    return true;
}

bool FtpConnection::listFolder(QString& dir, Listing& listing)
{
    BusyGuard busy(*this);
    m_listingCut = false;
    return listWorkingDir(dir, listing);
}

bool FtpConnection::listWorkingDir(QString& dir, Listing& listing)
{
    if (!m_session)
        return false;
    std::optional<std::string> found;
    std::string text;
    bool listed = false;
    const std::string folder = encode(m_workingDir);
    const bool stillConnected = connectedOrLost([&]() {
        FtpSession& s = *m_session;
        // The server may have moved since (some do after a command with a path, or a
        // failed change of folder).
        if (!folder.empty() && s.knownFolder() != folder)
            s.changeDirectory(folder);
        found = s.workingDirectory();
        if (found)
            listed = s.listHere(text);
    });
    if (!stillConnected)
        return false;
    if (!found) {
        emit logLine(QStringLiteral("Could not get current directory"));
        refused();
        disconnectWithLog();
        emit closed();
        return false;
    }
    m_currentRemoteDir = decode(*found);
    m_workingDir = m_currentRemoteDir;
    emit logLine(
        QStringLiteral("Remote directory: %1").arg(OutsideText::shown(m_currentRemoteDir)));
    // A folder the server will not list, or whose listing is too large, shows empty.
    if (!listed)
        tooLarge(m_currentRemoteDir);
    listing = listingOf(listed ? text : std::string(), m_currentRemoteDir);
    dir = m_currentRemoteDir;
    return true;
}

FtpConnection::Listing FtpConnection::listingOf(const std::string& text, const QString& dir)
{
    int unreadable = 0;
    Listing listing = FtpList::buildListing(FtpList::splitLines(QByteArray::fromStdString(text)),
                                            dir, QString(), QDate::currentDate(), &unreadable);
    if (unreadable > 0) {
        const QString told = unreadable == 1
                                 ? QStringLiteral("1 line of the listing of %1 could not be read")
                                       .arg(OutsideText::shown(dir))
                                 : QStringLiteral("%1 lines of the listing of %2 could not be read")
                                       .arg(unreadable)
                                       .arg(OutsideText::shown(dir));
        emit logLine(told);
        emit notice(told);
    }
    return listing;
}

bool FtpConnection::listFolder(const QString& path, bool isLink, Listing& listing)
{
    BusyGuard busy(*this);
    m_listingCut = false;
    const std::string dir = encode(resolve(path));
    bool listed = false;
    std::string text;
    if (!connectedOrLost([&]() {
            FtpSession& s = *m_session;
            listed = isLink ? s.changeDirectory(dir) && s.listHere(text) : s.listFolder(dir, text);
        }))
        return false;
    if (!listed) {
        tooLarge(path);
        return refused();
    }
    listing = listingOf(text, path);
    return true;
}

bool FtpConnection::keepAlive()
{
    BusyGuard busy(*this);
    int status = 0;
    if (!connectedOrLost([&]() { status = m_session->command("NOOP"); }))
        return false;
    if (status != 421)
        return true;
    connectionLost(m_lastReply);
    return false;
}

bool FtpConnection::simpleCommand(const QString& command, const QString& argument)
{
    const std::string verb = command.toStdString();
    const std::string arg = encode(resolve(argument));
    bool ok = false;
    if (!connectedOrLost([&]() { ok = m_session->command(verb, arg) / 100 == 2; }))
        return false;
    return ok ? true : refused();
}

bool FtpConnection::deleteFile(const QString& remote)
{
    BusyGuard busy(*this);
    return simpleCommand(QStringLiteral("DELE"), remote);
}

bool FtpConnection::makeDir(const QString& name)
{
    BusyGuard busy(*this);
    return simpleCommand(QStringLiteral("MKD"), name);
}

bool FtpConnection::removeDir(const QString& name)
{
    BusyGuard busy(*this);
    return simpleCommand(QStringLiteral("RMD"), name);
}

bool FtpConnection::renameFile(const QString& oldPath, const QString& newPath)
{
    BusyGuard busy(*this);
    const std::string from = encode(resolve(oldPath));
    const std::string to = encode(resolve(newPath));
    bool ok = false;
    if (!connectedOrLost([&]() {
            FtpSession& s = *m_session;
            // RNTO only after RNFR's 350: a server may end the session on RNTO alone.
            ok = s.command("RNFR", from) == 350 && s.command("RNTO", to) / 100 == 2;
        }))
        return false;
    return ok ? true : refused();
}

FtpConnection::RemoteFile FtpConnection::remoteFile(const QString& path)
{
    return remoteFiles({path}).front();
}

QVector<FtpConnection::RemoteFile> FtpConnection::remoteFiles(const QStringList& paths)
{
    BusyGuard busy(*this);
    std::vector<std::string> names;
    for (const QString& path : paths)
        names.push_back(encode(resolve(path)));
    std::vector<FtpSession::FileState> states;
    QVector<RemoteFile> files(paths.size());
    if (!connectedOrLost([&]() { states = m_session->fileStates(names); }))
        return files;
    for (size_t i = 0; i < states.size(); ++i)
        files[qsizetype(i)] = RemoteFile{RemoteFile::Presence(states[i].presence), states[i].size};
    return files;
}

qint64 FtpConnection::remoteSize(const QString& path)
{
    const RemoteFile file = remoteFile(path);
    return file.presence == RemoteFile::Present ? file.size : -1;
}

bool FtpConnection::sendCommand(const QString& line)
{
    BusyGuard busy(*this);
    if (!m_session)
        return false;
    emit logLine(line);
    const std::string raw = utf8(line);
    bool ok = false;
    if (!connectedOrLost([&]() { ok = m_session->raw(raw) / 100 == 2; }))
        return false;
    if (!ok)
        return refused();
    emit logLine(QStringLiteral("Command executed with success"));
    return true;
}

// Reads the reply that ends a transfer whose data connection is done with, broken
// (why, when it broke off) or not. True when the server confirmed a whole transfer.
bool FtpConnection::finishTransfer(const QString& broken)
{
    bool ok = false;
    if (!connectedOrLost([&]() { ok = m_session->finishData(); }))
        return false;
    if (!ok)
        return refused();
    if (!broken.isEmpty()) {
        m_failure = QStringLiteral("The data connection broke off (%1).").arg(broken);
        return false;
    }
    return true;
}

// Ends a transfer early, keeping the control connection usable. False when the
// connection was lost.
bool FtpConnection::abandonTransfer()
{
    return connectedOrLost([&]() { m_session->abortTransfer(); });
}

// Reads up to length bytes of the open download into buffer, fewer only at its end;
// received tells how many. When the data connection broke off, broken says why. False
// when the connection was lost.
bool FtpConnection::receive(char* buffer, int length, int& received, QString& broken)
{
    received = 0;
    return connectedOrLost([&]() {
        try {
            received = m_session->readData(buffer, length);
        } catch (const DataBroken& error) {
            broken = QString::fromLocal8Bit(error.what());
        }
    });
}

void FtpConnection::progress(Transfer& transfer, qint64 done)
{
    const qint64 elapsed = transfer.clock.elapsed();
    if (transfer.total <= 0 || elapsed - transfer.lastLineAt < 1000 || done <= 0)
        return;
    transfer.lastLineAt = elapsed;
    const double seconds = double(elapsed) / 1000.0;
    const double rate = double(done) / 1024.0 / seconds;
    QString rateText = QString::number(rate, 'f', 1);
    if (rateText.endsWith(QLatin1String(".0")))
        rateText.chop(2);
    const qint64 percent = std::min<qint64>(100, done * 100 / transfer.total);
    const qint64 left = std::max<qint64>(0, transfer.total - done);
    const qint64 remaining = qint64(double(left) / (double(done) / seconds) + 0.5);
    emit logLine(QStringLiteral("%1% at %2 kb/sec. (remaining time: %3)")
                     .arg(QString::number(percent), rateText, clockText(remaining)));
}

bool FtpConnection::download(const QString& remote, const QString& local, qint64 limit,
                             bool* lengthKnown)
{
    if (lengthKnown)
        *lengthKnown = true;
    BusyGuard busy(*this);
    if (!m_session)
        return false;
    const std::string path = encode(resolve(remote));
    emit logLine(QStringLiteral("Transferring data for %1").arg(remote));

    Transfer transfer;
    bool accepted = false;
    bool absent = false;
    if (!connectedOrLost([&]() {
            FtpSession& s = *m_session;
            // A whole file is checked against its size, asked first (SIZE, or the file's
            // line in the listing): the transfer's final reply alone is not trusted.
            if (limit < 0) {
                const FtpSession::FileState state = s.fileState(path);
                absent = state.presence == FtpSession::FileState::Absent;
                transfer.total = state.size;
                if (absent)
                    return;
            }
            accepted = s.ensureBinary() && s.openData("RETR", path);
            if (accepted && transfer.total < 0)
                transfer.total = s.announcedSize();
        }))
        return false;
    if (absent)
        return noSuchFile();
    if (!accepted)
        return refused();

    QFile file(local);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        abandonTransfer();
        throw AppError(QStringLiteral("Cannot create \"%1\": %2").arg(local, file.errorString()));
    }
    auto writeFailed = [&]() {
        const QString reason = file.errorString();
        abandonTransfer();
        file.close();
        return AppError(QStringLiteral("Cannot write \"%1\": %2").arg(local, reason));
    };

    transfer.clock.start();
    char block[BlockSize];
    qint64 written = 0;
    qint64 afterFirst = 0;
    bool first = true;
    bool ended = false;
    QString broken;
    for (;;) {
        int n = 0;
        if (!receive(block, BlockSize, n, broken))
            return false;
        if (n == 0 || !broken.isEmpty()) {
            ended = true;
            break;
        }
        if (!first) {
            afterFirst += n;
            if (limit >= 0 && afterFirst >= limit)
                break;
        }
        first = false;
        // A whole file stops at its length: what comes after it is no part of it.
        const qint64 bound = transfer.total >= 0 ? transfer.total : MaxUnknownLength;
        if (limit < 0 && written + n > bound) {
            file.close();
            if (!abandonTransfer())
                return false;
            m_failure =
                transfer.total >= 0
                    ? QStringLiteral("The console sent more than the %1 bytes of the file.")
                          .arg(transfer.total)
                    : QStringLiteral("The console sent more than %1 MiB without telling the "
                                     "file's size.")
                          .arg(MaxUnknownLength / (1024 * 1024));
            return false;
        }
        if (file.write(block, n) != n)
            throw writeFailed();
        written += n;
        progress(transfer, written);
        QCoreApplication::processEvents();
    }
    if (!file.flush())
        throw writeFailed();
    file.close();

    if (ended) {
        const bool finished = finishTransfer(broken);
        // A server may answer the transfer of a file it does not have with no data (or
        // a data connection it drops) and 226: nothing came, so was anything there?
        if (written == 0 && transfer.total < 0 && m_session) {
            FtpSession::FileState state;
            if (!connectedOrLost([&]() { state = m_session->fileState(path); }))
                return false;
            if (state.presence == FtpSession::FileState::Absent) {
                m_failure.clear();
                return noSuchFile();
            }
        }
        if (!finished)
            return false;
        // A server may end a transfer early and still call it complete.
        if (limit < 0 && transfer.total >= 0 && written != transfer.total) {
            m_failure =
                QStringLiteral("Only %1 of %2 bytes arrived.").arg(written).arg(transfer.total);
            return false;
        }
        if (limit < 0 && transfer.total < 0 && lengthKnown)
            *lengthKnown = false;
    } else if (!abandonTransfer()) {
        return false;
    }
    emit logLine(QStringLiteral("Transfer completed (%1 bytes in 1 files)").arg(written));
    return true;
}

bool FtpConnection::downloadRange(const QString& remote, qint64 offset, qint64 length,
                                  QByteArray& bytes)
{
    BusyGuard busy(*this);
    bytes.clear();
    if (!m_session)
        return false;
    const std::string path = encode(resolve(remote));
    bool accepted = false;
    if (!connectedOrLost([&]() {
            FtpSession& s = *m_session;
            accepted = s.ensureBinary() && s.openData("RETR", path, offset);
        }))
        return false;
    if (!accepted)
        return refused();

    QString broken;
    while (bytes.size() < length) {
        const qsizetype at = bytes.size();
        const int wanted = int(std::min<qint64>(RangeBlockSize, length - at));
        bytes.resize(at + wanted);
        int n = 0;
        if (!receive(bytes.data() + at, wanted, n, broken))
            return false;
        bytes.resize(at + n);
        // The file ended first: the server's reply closes the transfer.
        if (n < wanted || !broken.isEmpty())
            return finishTransfer(broken);
    }
    return abandonTransfer();
}

bool FtpConnection::upload(const QString& local, const QString& remote)
{
    BusyGuard busy(*this);
    LocalSource source(local);
    if (!m_session)
        return false;
    const std::string path = encode(resolve(remote));
    emit logLine(QStringLiteral("Transferring data for %1").arg(remote));

    bool accepted = false;
    if (!connectedOrLost([&]() {
            FtpSession& s = *m_session;
            accepted = s.ensureBinary() && s.openData("STOR", path);
        }))
        return false;
    if (!accepted)
        return refused();

    Transfer transfer;
    transfer.total = source.size();
    transfer.clock.start();
    char block[BlockSize];
    qint64 sent = 0;
    QString broken;
    for (;;) {
        int n = 0;
        try {
            n = source.read(block, BlockSize);
        } catch (const AppError&) {
            abandonTransfer();
            throw;
        }
        if (n == 0)
            break;
        if (!connectedOrLost([&]() {
                try {
                    m_session->writeData(block, n);
                } catch (const DataBroken& error) {
                    broken = QString::fromLocal8Bit(error.what());
                }
            }))
            return false;
        // The server's reply tells why it closed the data connection.
        if (!broken.isEmpty())
            break;
        sent += n;
        progress(transfer, sent);
        QCoreApplication::processEvents();
    }
    if (!finishTransfer(broken))
        return false;
    emit logLine(QStringLiteral("Transfer completed (%1 bytes in 1 files)").arg(sent));
    return true;
}
