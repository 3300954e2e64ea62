/*
 * Keeps one FTP control connection and does its blocking socket work on a worker thread, while the
 * calling thread waits in a nested event loop. A public operation takes a BusyGuard and hands a
 * job to connectedOrLost, which passes it through onWorker and runOnWorker to the Session. A
 * refusal by the server leaves the connection open, while a network failure drops the session and
 * clears the listing. Each operation has to read the replies that belong to it, or the next one
 * would take them for its own. The end of the code turns LIST output into a sorted listing.
 */
#include "ftp/FtpConnection.h"

#include "app/AppError.h"

#include <Poco/Exception.h>
#include <Poco/Net/DialogSocket.h>
#include <Poco/Net/FTPClientSession.h>
#include <Poco/Net/NetException.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/SocketAddress.h>
#include <Poco/Net/SocketStream.h>
#include <Poco/Net/StreamSocket.h>
#include <Poco/Timespan.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QRegularExpression>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <exception>
#include <fcntl.h>
#include <mutex>
#include <stdexcept>
#include <sys/stat.h>
#include <type_traits>
#include <unistd.h>

using Poco::Net::DialogSocket;
using Poco::Net::ServerSocket;
using Poco::Net::Socket;
using Poco::Net::SocketAddress;
using Poco::Net::StreamSocket;

namespace
{

// Shared by all connections. It is read on the calling thread as a job is prepared, so a change
// during a job counts from the next one on.
int s_timeoutMs = TBTFTPConnection::DefaultTimeout;

const char* const BusyText = "The FTP connection is busy.";
const char* const TimedOutText = "Connection timed-out!";

// Fills in the "%0:s", "%1:s" ... places of a log or message pattern.
QString format(const QString& pattern, const QStringList& args)
{
    static const QRegularExpression place(QStringLiteral("%(\\d+):s"));
    QString out;
    qsizetype from = 0;
    auto it = place.globalMatch(pattern);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        out += pattern.mid(from, m.capturedStart() - from);
        const int index = m.captured(1).toInt();
        // A place without an argument stays as it is written. Inserted text is not searched again,
        // so a path that itself contains "%0:s" comes out unchanged.
        out += index < args.size() ? args.at(index) : m.captured();
        from = m.capturedEnd();
    }
    return out + pattern.mid(from);
}

// Names go out as UTF-8; what comes back is read as UTF-8 when it is valid UTF-8 and
// as Latin-1 otherwise (older console servers send the bytes of the FATX name as is).
std::string encode(const QString& text)
{
    return text.toUtf8().toStdString();
}

QString decode(const std::string& bytes)
{
    const QByteArray raw = QByteArray::fromStdString(bytes);
    const QString text = QString::fromUtf8(raw);
    // fromUtf8 puts U+FFFD where bytes are not valid UTF-8, so that character marks text to be
    // read again. A name with the single byte E9 (hex) for "é" takes this way.
    if (text.contains(QChar::ReplacementCharacter))
        return QString::fromLatin1(raw);
    return text;
}

Poco::Timespan timespan(int ms)
{
    // Poco takes seconds and microseconds: 2500 ms becomes 2 s and 500000 µs.
    return Poco::Timespan(ms / 1000, (ms % 1000) * 1000);
}

// The control connection ended (the server closed it or sent nonsense).
class ConnectionLost : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

QString describe(const std::exception& error)
{
    // For a Poco exception what() gives only the general name of the error; displayText() adds the
    // message with the details.
    if (const auto* poco = dynamic_cast<const Poco::Exception*>(&error))
        return QString::fromStdString(poco->displayText());
    return QString::fromLocal8Bit(error.what());
}

// The text of a reply line after its status code.
QByteArray replyText(const std::string& line)
{
    // "213 1048576" gives "1048576". A line with nothing after the code and its separator gives an
    // empty text.
    return line.size() > 4 ? QByteArray::fromStdString(line.substr(4)).trimmed() : QByteArray();
}

QString clockText(qint64 seconds)
{
    // 3725 seconds give "1:02:05"; the hours are not padded.
    return QStringLiteral("%1:%2:%3")
        .arg(seconds / 3600)
        .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

// A local file read by PutFile: opened before anything is sent to the server.
class LocalSource
{
public:
    explicit LocalSource(const QString& path) : m_path(path)
    {
        const QByteArray name = QFile::encodeName(path);
        // Without O_NONBLOCK, opening a FIFO would wait until someone writes to it. The type is
        // then checked with fstat on the open descriptor, so the check is about the very file that
        // will be read.
        m_fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (m_fd < 0)
            throw AppError::fromErrno(QStringLiteral("Cannot open"), path, errno);
        struct stat st {
        };
        if (::fstat(m_fd, &st) != 0) {
            // close may change errno, so it is saved first. The destructor does not run when a
            // constructor throws, which is why each refusal here closes the descriptor itself.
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
            // A signal that interrupts the read before any byte has arrived is no error of the
            // file, so the read is tried again.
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

// ---------------------------------------------------------------------------------------
// The Poco session, used on the worker thread only.
//
// Replies are read here rather than through FTPClientSession's command helpers so that
// each one is kept (lastReply) and so that data connections get the time-out too. The
// data connection is this class's own socket, not FTPClientSession's _pDataStream:
// after FTPClientSession::abort() that stream stays set, and the next close() or
// endTransfer() then waits a full time-out for a reply the server has already sent.
class TBTFTPConnection::Session : public Poco::Net::FTPClientSession
{
public:
    // The false keeps the base class from reading the greeting. greet reads it instead, so that it
    // goes through reply and is kept like the other replies.
    Session(const StreamSocket& socket, bool passive) : Poco::Net::FTPClientSession(socket, false)
    {
        setPassive(passive);
    }

    ~Session() override
    {
        closeData();
        delete _pDataStream;
        _pDataStream = nullptr;
    }

    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    void useTimeout(const Poco::Timespan& timeout)
    {
        // Runs before each job on an open session, so an unchanged limit skips the socket calls. A
        // new limit reaches the control connection at once and the data connections opened from
        // then on.
        if (timeout == m_timeout)
            return;
        m_timeout = timeout;
        setTimeout(timeout);
        _pControlSocket->setSendTimeout(timeout);
        _pControlSocket->setReceiveTimeout(timeout);
    }

    // One whole reply, multi-line replies included; its status code, 0 for a line
    // that is no reply.
    int reply()
    {
        std::string line;
        if (!_pControlSocket->receiveMessage(line))
            throw ConnectionLost("The server closed the connection.");
        m_lastText = line;
        const int status = statusOf(line);
        // A "-" after the code opens a reply of several lines, which ends at a line with the same
        // code and a space: "230-Welcome" runs on until "230 Logged in". The lines between may
        // start with anything, so only that exact prefix ends the loop.
        if (status > 0 && line.size() > 3 && line[3] == '-') {
            const std::string end = line.substr(0, 3) + ' ';
            do {
                if (!_pControlSocket->receiveMessage(line))
                    throw ConnectionLost("The server closed the connection.");
                m_lastText += '\n';
                m_lastText += line;
            } while (line.compare(0, 4, end) != 0);
        }
        // Set once the reply is whole. If the connection breaks inside a reply of several lines,
        // lastLine still gives the reply before it.
        m_lastLine = line;
        m_hasReply = true;
        return status;
    }

    int command(const std::string& verb)
    {
        _pControlSocket->sendMessage(verb);
        return reply();
    }

    int command(const std::string& verb, const std::string& argument)
    {
        _pControlSocket->sendMessage(verb, argument);
        return reply();
    }

    // A line sent as it is.
    int raw(const std::string& line)
    {
        // sendString adds no line end, unlike sendMessage, so it is put on here.
        _pControlSocket->sendString(line + "\r\n");
        return reply();
    }

    // The greeting; 1xx replies ("ready in n minutes") are followed by the real one.
    bool greet()
    {
        int status = 0;
        do
            status = reply();
        while (status / 100 == 1);
        return status / 100 == 2;
    }

    bool logIn(const std::string& user, const std::string& password)
    {
        int status = command("USER", user);
        // A server may let the user in on the name alone with a 2xx reply; the password goes out
        // only when the server asks for it with a 3xx one.
        if (status / 100 == 3)
            status = command("PASS", password);
        return status / 100 == 2;
    }

    bool setType(char type)
    {
        if (command("TYPE", std::string(1, type)) / 100 != 2)
            return false;
        // Kept only after the server has agreed, because ensureBinary relies on it to leave out a
        // TYPE that is not needed.
        m_type = type;
        return true;
    }

    bool ensureBinary() { return m_type == 'I' || setType('I'); }

    std::optional<std::string> workingDirectory()
    {
        // PWD answers with 257 and the path in double quotes, which extractPath takes out. Any
        // other code gives no folder.
        if (command("PWD") != 257)
            return std::nullopt;
        return extractPath(lastLine());
    }

    // Opens the data connection for verb (RETR, STOR, LIST). False when the server
    // refuses it.
    bool openData(const std::string& verb, const std::string& argument)
    {
        closeData();
        if (getPassive()) {
            SocketAddress address;
            if (!passiveAddress(address))
                return false;
            // The connection is made before the verb is sent, because a server may hold back its
            // 1xx reply until the data connection stands. m_data is set only after that reply, so
            // a refusal just drops this local socket.
            StreamSocket socket;
            socket.connect(address, m_timeout);
            applyTimeouts(socket);
            if (command(verb, argument) / 100 != 1)
                return false;
            m_data = socket;
        } else {
            // Listens on the local address that the control connection already uses. Port 0 lets
            // the system pick a free port, which portCommand then tells the server.
            ServerSocket server(SocketAddress(_pControlSocket->address().host(), 0));
            if (!portCommand(server.address()))
                return false;
            if (command(verb, argument) / 100 != 1)
                return false;
            // Accepting a connection would wait without a limit if the server never came; the poll
            // bounds that wait by the time-out.
            if (!server.poll(m_timeout, Socket::SELECT_READ))
                throw Poco::TimeoutException("The server did not open the data connection");
            m_data = server.acceptConnection();
            applyTimeouts(m_data);
        }
        m_hasData = true;
        return true;
    }

    // Up to length bytes, fewer only at the end of the data.
    int readData(char* buffer, int length)
    {
        // A receive may give fewer bytes than asked for while more are on their way, so the loop
        // goes on until the block is full or the server closes. A result of 0 therefore tells the
        // callers that the transfer is over.
        int done = 0;
        while (done < length) {
            const int n = m_data.receiveBytes(buffer + done, length - done);
            if (n <= 0)
                break;
            done += n;
        }
        return done;
    }

    void writeData(const char* buffer, int length)
    {
        int done = 0;
        while (done < length) {
            const int n = m_data.sendBytes(buffer + done, length - done);
            if (n <= 0)
                throw Poco::Net::ConnectionResetException("The data connection was closed");
            done += n;
        }
    }

    // Closes the data connection after the last byte and reads the transfer's reply.
    bool finishData()
    {
        // The close has to come before the wait for the reply. For an upload it is what marks the
        // end of the file, and a server still waiting for more bytes would not answer.
        closeData();
        return reply() / 100 == 2;
    }

    // Gives up a transfer before its end. The data connection is closed, then the
    // server is told (Telnet IP and Synch, ABOR) and the replies belonging to the
    // transfer are read. How many come depends on how far the server got: 426 and
    // 226 for a transfer it was still sending, 225 or 226 when it had finished, and
    // possibly a 426 of its own for the closed data connection. A NOOP sent right
    // after ABOR marks the end: everything before its 200 belongs to the transfer.
    void abortTransfer()
    {
        // Closing the data connection already ends the server's side of the transfer;
        // no Telnet interrupt is sent before ABOR (some servers handle urgent data
        // slowly, and it buys nothing once the data connection is gone).
        closeData();
        _pControlSocket->sendMessage("ABOR");
        _pControlSocket->sendMessage("NOOP");
        // If the server closes the connection or stays silent past the time-out, reply throws and
        // connectedOrLost drops the session, so the loop does not wait forever on a dead
        // connection.
        while (reply() != 200) {
        }
    }

    void quit()
    {
        closeData();
        _pControlSocket->sendMessage("QUIT");
        reply();
    }

    void closeData()
    {
        if (m_hasData) {
            // Cleared before the close, so a close that throws is not tried again. Its error is
            // ignored because the connection is being given up anyway.
            m_hasData = false;
            try {
                m_data.close();
            } catch (const Poco::Exception&) {
            }
        }
    }

    bool hasReply() const { return m_hasReply; }
    const std::string& lastLine() const { return m_lastLine; }

private:
    static int statusOf(const std::string& line)
    {
        // "226 Done" gives 226. The 0 for other text belongs to no class of replies, so tests such
        // as status / 100 == 2 fail for it.
        if (line.size() < 3)
            return 0;
        for (int i = 0; i < 3; ++i)
            if (line[size_t(i)] < '0' || line[size_t(i)] > '9')
                return 0;
        return std::stoi(line.substr(0, 3));
    }

    void applyTimeouts(StreamSocket& socket) const
    {
        socket.setSendTimeout(m_timeout);
        socket.setReceiveTimeout(m_timeout);
    }

    bool passiveAddress(SocketAddress& address)
    {
        // A 5xx reply means that the server does not know EPSV, so PASV is used for the rest of
        // the session. Another refusal fails only this transfer and leaves EPSV in use.
        // portCommand shares the flag, so a refused EPRT turns EPSV off too.
        if (m_extended) {
            const int status = command("EPSV");
            if (status / 100 == 2) {
                parseExtAddress(m_lastText, address);
                return true;
            }
            if (status / 100 != 5)
                return false;
            m_extended = false;
        }
        if (command("PASV") / 100 != 2)
            return false;
        parseAddress(m_lastText, address);
        return true;
    }

    bool portCommand(const SocketAddress& address)
    {
        if (m_extended) {
            const std::string arg = std::string("|") + (address.af() == AF_INET ? "1" : "2") + "|" +
                                    address.host().toString() + "|" +
                                    std::to_string(address.port()) + "|";
            const int status = command("EPRT", arg);
            if (status / 100 == 2)
                return true;
            if (status / 100 != 5)
                return false;
            m_extended = false;
        }
        std::string host = address.host().toString();
        std::replace(host.begin(), host.end(), '.', ',');
        // PORT carries the port as two numbers, the high byte first: 50000 goes out as "195,80",
        // since 195 * 256 + 80 = 50000.
        const int port = address.port();
        const std::string arg =
            host + "," + std::to_string(port / 256) + "," + std::to_string(port % 256);
        return command("PORT", arg) / 100 == 2;
    }

    Poco::Timespan m_timeout;
    // Holds an open data connection only while m_hasData is true.
    StreamSocket m_data;
    bool m_hasData = false;
    bool m_extended = true; // EPSV/EPRT until the server turns them down
    // The type the server last agreed to; 0 until then, so the first ensureBinary sends a TYPE.
    char m_type = 0;
    std::string m_lastText;
    std::string m_lastLine;
    bool m_hasReply = false;
};

// Marks the connection as in use for the length of one public call.
class TBTFTPConnection::BusyGuard
{
public:
    explicit BusyGuard(TBTFTPConnection& connection) : m_connection(connection)
    {
        // Waiting for the worker delivers events, so a click or timer can call in again in the
        // middle of an operation. Throwing here keeps the commands and replies of two calls from
        // mixing. The private helpers take no guard, because it would throw inside the public call
        // that already holds one.
        if (connection.m_busy)
            throw AppError(QString::fromLatin1(BusyText));
        connection.m_busy = true;
        emit connection.busyChanged(true);
    }
    ~BusyGuard()
    {
        // Cleared before the signal, so a slot connected to busyChanged can start the next
        // operation.
        m_connection.m_busy = false;
        emit m_connection.busyChanged(false);
    }
    BusyGuard(const BusyGuard&) = delete;
    BusyGuard& operator=(const BusyGuard&) = delete;

private:
    TBTFTPConnection& m_connection;
};

// What progress needs to know about one transfer. total stays -1 while the size is unknown, and
// then no progress is logged. lastLineAt is in milliseconds on clock.
struct TBTFTPConnection::Transfer {
    QElapsedTimer clock;
    qint64 total = -1;
    qint64 lastLineAt = 0;
};

// ---------------------------------------------------------------------------------------

TBTFTPConnection::TBTFTPConnection(QObject* parent) : QObject(parent)
{
    // A write to a connection the server has closed must fail, not end the program.
    static std::once_flag ignorePipe;
    std::call_once(ignorePipe, [] { std::signal(SIGPIPE, SIG_IGN); });

    m_thread = new QThread(this);
    m_thread->setObjectName(QStringLiteral("FTP connection"));
    // Jobs are posted to this object to make them run on the worker thread. It has no parent,
    // because Qt does not move an object with a parent to another thread.
    m_context = new QObject;
    m_context->moveToThread(m_thread);
    m_thread->start();
}

TBTFTPConnection::~TBTFTPConnection()
{
    // Once the thread has ended nothing can run on it, so the context and the session can be
    // deleted from this thread. The server gets no QUIT this way.
    m_thread->quit();
    m_thread->wait();
    delete m_context;
    m_session.reset();
}

void TBTFTPConnection::setTimeout(int ms)
{
    // A socket time-out of 0 would mean no limit at all, so the smallest value is 1 ms.
    s_timeoutMs = std::max(1, ms);
}

int TBTFTPConnection::timeout()
{
    return s_timeoutMs;
}

void TBTFTPConnection::setFilter(const QString& filter)
{
    m_filter = filter.left(MaxFilterLength);
}

bool TBTFTPConnection::IsConnected() const
{
    return m_session != nullptr;
}

// Runs job on the worker thread; meanwhile this thread delivers its events in a
// nested loop. Exceptions of the job are thrown here.
void TBTFTPConnection::runOnWorker(const std::function<void()>& job)
{
    // The worker uses job and error by reference, so this function must not return or throw before
    // the job has ended.
    std::exception_ptr error;
    m_jobDone = false;
    QMetaObject::invokeMethod(
        m_context,
        [this, &job, &error]() {
            try {
                job();
            } catch (...) {
                error = std::current_exception();
            }
            // The end is reported by an event queued to this object. m_jobDone is thus changed on
            // the calling thread only, and the wait below can test it without a lock.
            QMetaObject::invokeMethod(
                this,
                [this]() {
                    m_jobDone = true;
                    if (m_waitLoop)
                        m_waitLoop->quit();
                },
                Qt::QueuedConnection);
        },
        Qt::QueuedConnection);

    QEventLoop loop;
    m_waitLoop = &loop;
    // The flag decides, not the return of exec, which may also come before the job is done.
    while (!m_jobDone)
        loop.exec();
    m_waitLoop = nullptr;
    // The worker has finished with the session, so this thread may read it. Doing so before the
    // rethrow gives whoever handles the error an up-to-date last reply.
    noteReply();
    if (error)
        std::rethrow_exception(error);
}

template <typename Result, typename Job> Result TBTFTPConnection::onWorker(Job job)
{
    Session* session = m_session.get();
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

void TBTFTPConnection::noteReply()
{
    if (m_session && m_session->hasReply())
        m_lastReply = decode(m_session->lastLine());
}

// The connection can no longer be trusted (time-out, connection closed or reset):
// it is dropped without a word to the server.
void TBTFTPConnection::connectionLost(const QString& reason)
{
    emit logLine(reason);
    if (m_session) {
        closeSession(false);
        emit logLine(
            format(QStringLiteral("%0:s disconnected from %1:s"), {m_loginName, m_hostName}));
    }
    // The entries described a folder that can no longer be reached through this connection.
    m_listing.clear();
    emit listingChanged();
}

// Runs job on the worker; a failure of the network drops the connection. False when
// the connection is (now) closed.
bool TBTFTPConnection::connectedOrLost(const std::function<void()>& job)
{
    if (!m_session)
        return false;
    try {
        onWorker<void>(job);
        // True says only that the job ran without a network failure. Whether the server agreed
        // comes back in the variables that the job captured.
        return true;
    } catch (const AppError&) {
        // An AppError is passed on with the session left open; other standard exceptions, Poco's
        // among them, count as a failure of the network.
        throw;
    } catch (const std::exception& error) {
        connectionLost(describe(error));
        return false;
    }
}

void TBTFTPConnection::disconnectWithLog()
{
    emit logLine(format(QStringLiteral("Disconnecting from %0:s"), {m_hostName}));
    closeSession(true);
    emit logLine(format(QStringLiteral("%0:s disconnected from %1:s"), {m_loginName, m_hostName}));
}

void TBTFTPConnection::closeSession(bool sayGoodbye)
{
    if (!m_session)
        return;
    // Taken while m_session is still set. After the move below, IsConnected already answers false
    // during the wait, and the noteReply in runOnWorker finds no session, which keeps the answer
    // to QUIT out of m_lastReply.
    noteReply();
    std::unique_ptr<Session> session = std::move(m_session);
    Session* s = session.get();
    const Poco::Timespan limit = timespan(s_timeoutMs);
    // The answer to QUIT is not kept: lastReply() stays the answer to the last request
    // the program made, which is what a failed Connect reports.
    try {
        runOnWorker([&]() {
            if (sayGoodbye) {
                try {
                    s->useTimeout(limit);
                    s->quit();
                } catch (const std::exception&) {
                }
            }
            // The session ends on the thread that did its socket work, whether or not QUIT was
            // answered.
            session.reset();
        });
    } catch (const std::exception&) {
    }
}

bool TBTFTPConnection::Connect()
{
    BusyGuard busy(*this);
    if (m_session) {
        disconnectWithLog();
    }
    m_listing.clear();
    m_lastError.clear();
    m_lastReply.clear();

    // The worker gets copies, so it does not read this object's settings while the calling thread
    // is delivering events that could change them.
    const std::string host = encode(m_hostName);
    const int port = m_port;
    const std::string user = encode(m_loginName);
    const std::string password = encode(m_password);
    const bool passive = m_passive;
    const Poco::Timespan limit = timespan(s_timeoutMs);
    emit logLine(format(QStringLiteral("Connecting to %0:s as %1:s"), {m_hostName, m_loginName}));

    // The failing returns below go through here, so m_lastError, the emptied listing and the
    // failed signal agree with one another.
    auto fail = [this](const QString& message) {
        m_lastError = message;
        m_listing.clear();
        emit listingChanged();
        emit failed(message);
        return false;
    };

    // Opening the connection and logging in: any failure here means that no
    // connection could be had with the server.
    std::unique_ptr<Session> opened;
    bool loggedIn = false;
    try {
        runOnWorker([&]() {
            if (port < 1 || port > 65535)
                throw Poco::InvalidArgumentException("port out of range");
            StreamSocket socket;
            socket.connect(SocketAddress(host, Poco::UInt16(port)), limit);
            socket.setSendTimeout(limit);
            socket.setReceiveTimeout(limit);
            opened = std::make_unique<Session>(socket, passive);
            opened->useTimeout(limit);
            loggedIn = opened->greet() && opened->logIn(user, password);
        });
    } catch (const std::exception& error) {
        emit logLine(describe(error));
    }
    // The new session is not m_session yet, so noteReply did not see it and its last reply is
    // taken over by hand.
    if (opened && opened->hasReply())
        m_lastReply = decode(opened->lastLine());
    if (opened && !loggedIn) {
        runOnWorker([&]() { opened.reset(); });
    }
    // The message is the same for an unknown host, a time-out and a wrong password. The log holds
    // the text of an exception, and m_lastReply what the server last said.
    if (!loggedIn)
        return fail(QString::fromLatin1(TimedOutText));
    m_session = std::move(opened);

    // Settling in: a refusal now is reported with the server's own words.
    bool settled = false;
    // 0 stands for any other transfer type: no TYPE is sent while settling in, and the first
    // listing or transfer asks for binary itself.
    const char type = m_transferType == ttASCII ? 'A' : m_transferType == ttBinary ? 'I' : 0;
    const std::string remoteDir = encode(m_remoteDir);
    connectedOrLost([&]() {
        Session& s = *m_session;
        settled = (type == 0 || s.setType(type)) &&
                  (remoteDir.empty() || s.command("CWD", remoteDir) / 100 == 2);
    });
    // Three ends are possible here: settled, refused with the connection still up, or lost inside
    // connectedOrLost. refreshList can close the session as well, when PWD is refused, so the test
    // below looks at m_session and not at settled.
    if (m_session && settled) {
        emit logLine(format(QStringLiteral("%0:s connected to %1:s"), {m_loginName, m_hostName}));
        refreshList();
    } else if (m_session) {
        closeSession(true);
    }
    if (!m_session) {
        if (!m_lastReply.isEmpty())
            return fail(m_lastReply);
        return fail(format(QStringLiteral("Could not connect to %0:s"), {m_hostName}));
    }
    return true;
}

void TBTFTPConnection::Disconnect(int delayMs)
{
    BusyGuard busy(*this);
    if (delayMs > 0) {
        // The guard is already held, so other operations on this connection throw during the delay
        // although events are delivered.
        QEventLoop wait;
        QTimer::singleShot(delayMs, &wait, &QEventLoop::quit);
        wait.exec();
    }
    if (m_session) {
        disconnectWithLog();
    }
    m_listing.clear();
    emit listingChanged();
}

bool TBTFTPConnection::ChangeDir(const QString& path)
{
    BusyGuard busy(*this);
    return simpleCommand(QStringLiteral("CWD"), path);
}

bool TBTFTPConnection::GetCurrentDir(QString& dir)
{
    BusyGuard busy(*this);
    std::optional<std::string> found;
    // dir keeps its old value when the connection is lost or the server does not tell its folder.
    if (!connectedOrLost([&]() { found = m_session->workingDirectory(); }) || !found)
        return false;
    dir = decode(*found);
    return true;
}

void TBTFTPConnection::RefreshList()
{
    BusyGuard busy(*this);
    refreshList();
}

// The work of RefreshList without the guard, so that Connect, which holds one already, can use it
// too.
void TBTFTPConnection::refreshList()
{
    if (!m_session)
        return;
    std::optional<std::string> dir;
    std::string text;
    bool listed = false;
    const bool stillConnected = connectedOrLost([&]() {
        Session& s = *m_session;
        dir = s.workingDirectory();
        if (!dir || !s.ensureBinary() || !s.openData("LIST", std::string()))
            return;
        char buffer[4096];
        while (const int n = s.readData(buffer, sizeof buffer))
            text.append(buffer, size_t(n));
        listed = s.finishData();
    });
    if (!stillConnected)
        return;
    // A server that cannot name its current folder is disconnected, because a listing could not be
    // tied to a path.
    if (!dir) {
        emit logLine(QStringLiteral("Could not get current directory"));
        disconnectWithLog();
        m_listing.clear();
        emit listingChanged();
        return;
    }
    m_currentRemoteDir = decode(*dir);
    emit logLine(format(QStringLiteral("Remote directory: %0:s"), {m_currentRemoteDir}));
    // Stays empty when LIST was refused or did not end with a 2xx reply. The listing then holds
    // only "..", or nothing at all in "/".
    QStringList lines;
    if (listed) {
        const QList<QByteArray> raw = QByteArray::fromStdString(text).split('\n');
        for (const QByteArray& line : raw)
            lines << decode(line.toStdString());
    }
    m_listing = buildListing(lines, m_currentRemoteDir, m_filter, QDate::currentDate());
    emit listingChanged();
}

// False stands for three cases: no session, a connection lost on the way, or a reply outside 2xx.
// IsConnected tells the last from the other two.
bool TBTFTPConnection::simpleCommand(const QString& command, const QString& argument)
{
    const std::string verb = command.toStdString();
    const std::string arg = encode(argument);
    bool ok = false;
    connectedOrLost([&]() { ok = m_session->command(verb, arg) / 100 == 2; });
    return ok;
}

bool TBTFTPConnection::DeleteFile(const QString& remote)
{
    BusyGuard busy(*this);
    return simpleCommand(QStringLiteral("DELE"), remote);
}

bool TBTFTPConnection::MakeDir(const QString& name)
{
    BusyGuard busy(*this);
    return simpleCommand(QStringLiteral("MKD"), name);
}

bool TBTFTPConnection::RemoveDir(const QString& name)
{
    BusyGuard busy(*this);
    return simpleCommand(QStringLiteral("RMD"), name);
}

bool TBTFTPConnection::RenameFile(const QString& oldPath, const QString& newPath)
{
    BusyGuard busy(*this);
    const std::string from = encode(oldPath);
    const std::string to = encode(newPath);
    bool ok = false;
    connectedOrLost([&]() {
        Session& s = *m_session;
        // RNFR has to be accepted with a 3xx reply before the new name may follow; after a refusal
        // the && keeps RNTO from being sent.
        ok = s.command("RNFR", from) / 100 == 3 && s.command("RNTO", to) / 100 == 2;
    });
    return ok;
}

qint64 TBTFTPConnection::RemoteSize(const QString& path)
{
    BusyGuard busy(*this);
    const std::string name = encode(path);
    // -1 stands for unknown: no connection, a refused SIZE, or a reply whose text is no whole
    // number from 0 up.
    qint64 size = -1;
    connectedOrLost([&]() {
        Session& s = *m_session;
        if (s.command("SIZE", name) != 213)
            return;
        bool ok = false;
        const qint64 value = replyText(s.lastLine()).toLongLong(&ok);
        if (ok && value >= 0)
            size = value;
    });
    return size;
}

bool TBTFTPConnection::SendCommand(const QString& line)
{
    BusyGuard busy(*this);
    if (!m_session)
        return false;
    emit logLine(line);
    const std::string raw = encode(line);
    bool ok = false;
    // Exactly one reply is read for the line, so it has to be a command that the server answers
    // with a single reply.
    connectedOrLost([&]() { ok = m_session->raw(raw) / 100 == 2; });
    if (ok)
        emit logLine(QStringLiteral("Command executed with success"));
    return ok;
}

// Ends a transfer early, keeping the control connection usable.
void TBTFTPConnection::abandonTransfer()
{
    connectedOrLost([&]() { m_session->abortTransfer(); });
}

void TBTFTPConnection::progress(Transfer& transfer, qint64 done)
{
    // Logs at most one line a second, and none while the size is unknown or 0. The first line
    // needs a full second too, so together with done > 0 the divisions below never divide by zero.
    const qint64 elapsed = transfer.clock.elapsed();
    if (transfer.total <= 0 || elapsed - transfer.lastLineAt < 1000 || done <= 0)
        return;
    transfer.lastLineAt = elapsed;
    // With 512 KiB of 2 MiB done after 2 seconds the rate is 256.0, shown as "256". That makes 25
    // percent, and the 1536 KiB left take 6 seconds: "25% at 256 kb/sec. (remaining time:
    // 0:00:06)".
    const double seconds = double(elapsed) / 1000.0;
    const double rate = double(done) / 1024.0 / seconds;
    QString rateText = QString::number(rate, 'f', 1);
    if (rateText.endsWith(QLatin1String(".0")))
        rateText.chop(2);
    // The server may send more than the size it named, so the percentage stops at 100 and the rest
    // at 0.
    const qint64 percent = std::min<qint64>(100, done * 100 / transfer.total);
    const qint64 left = std::max<qint64>(0, transfer.total - done);
    const qint64 remaining = qint64(double(left) / (double(done) / seconds) + 0.5);
    emit logLine(
        format(QStringLiteral("%0:s%1:s at %2:s kb/sec. (remaining time: %3:s)"),
               {QString::number(percent), QStringLiteral("%"), rateText, clockText(remaining)}));
}

bool TBTFTPConnection::GetFile(const QString& remote, const QString& local, qint64 limit)
{
    BusyGuard busy(*this);
    if (!m_session)
        return false;
    const std::string path = encode(remote);
    emit logLine(format(QStringLiteral("Transferring data for %0:s"), {remote}));

    Transfer transfer;
    bool accepted = false;
    if (!connectedOrLost([&]() {
            Session& s = *m_session;
            // A negative limit asks for the whole file. Only then is the size fetched, since a
            // download that stops early has no use for progress against the full size.
            if (limit < 0 && s.command("SIZE", path) == 213)
                transfer.total = replyText(s.lastLine()).toLongLong();
            accepted = s.ensureBinary() && s.openData("RETR", path);
        }) ||
        !accepted)
        return false;

    // The local file is created or emptied only once the server has agreed to send, so a refused
    // download leaves an existing file as it was.
    QFile file(local);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        abandonTransfer();
        throw AppError(QStringLiteral("Cannot create \"%1\": %2").arg(local, file.errorString()));
    }
    // The transfer is given up before the error leaves this function, or its late replies would be
    // read as answers to the next command. The reason is copied first, because closing the file
    // clears it.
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
    for (;;) {
        int n = 0;
        if (!connectedOrLost([&]() { n = m_session->readData(block, BlockSize); }))
            return false;
        if (n == 0) {
            ended = true;
            break;
        }
        // The first block is always kept, and the limit counts only what follows it. If blocks had
        // 1000 bytes, a limit of 2500 would keep the first three and stop at the fourth (3000 >=
        // 2500) without writing it.
        if (!first) {
            afterFirst += n;
            if (limit >= 0 && afterFirst >= limit)
                break;
        }
        first = false;
        if (file.write(block, n) != n)
            throw writeFailed();
        written += n;
        progress(transfer, written);
        QCoreApplication::processEvents();
    }
    if (!file.flush())
        throw writeFailed();
    file.close();

    // A download that ran to its end needs the server's 2xx reply to count. One stopped by the
    // limit is a success once abortTransfer has brought the control connection back into step.
    bool ok = false;
    if (ended)
        connectedOrLost([&]() { ok = m_session->finishData(); });
    else
        ok = connectedOrLost([&]() { m_session->abortTransfer(); });
    if (ok)
        emit logLine(format(QStringLiteral("Transfer completed (%0:s bytes in %1:s files)"),
                            {QString::number(written), QStringLiteral("1")}));
    return ok;
}

bool TBTFTPConnection::PutFile(const QString& local, const QString& remote)
{
    BusyGuard busy(*this);
    // STOR can make the server create or empty its file, so a local file that cannot be opened has
    // to throw before that.
    LocalSource source(local);
    if (!m_session)
        return false;
    const std::string path = encode(remote);
    emit logLine(format(QStringLiteral("Transferring data for %0:s"), {remote}));

    bool accepted = false;
    if (!connectedOrLost([&]() {
            Session& s = *m_session;
            accepted = s.ensureBinary() && s.openData("STOR", path);
        }) ||
        !accepted)
        return false;

    Transfer transfer;
    transfer.total = source.size();
    transfer.clock.start();
    char block[BlockSize];
    qint64 sent = 0;
    for (;;) {
        int n = 0;
        try {
            n = source.read(block, BlockSize);
        } catch (const AppError&) {
            // Otherwise the data connection would stay open and the server's reply to it would
            // wait for the next command.
            abandonTransfer();
            throw;
        }
        if (n == 0)
            break;
        if (!connectedOrLost([&]() { m_session->writeData(block, n); }))
            return false;
        sent += n;
        progress(transfer, sent);
        QCoreApplication::processEvents();
    }
    // Having sent every byte is not enough: the server tells only in its last reply whether it
    // stored the file.
    bool ok = false;
    connectedOrLost([&]() { ok = m_session->finishData(); });
    if (ok)
        emit logLine(format(QStringLiteral("Transfer completed (%0:s bytes in %1:s files)"),
                            {QString::number(sent), QStringLiteral("1")}));
    return ok;
}

// ---------------------------------------------------------------------------------------
// Listing

TBTFTPConnection::TListing TBTFTPConnection::buildListing(const QStringList& lines,
                                                          const QString& dir, const QString& filter,
                                                          const QDate& today)
{
    // Folders and files are gathered and sorted apart, so that the folders come first whatever
    // their names are.
    TListing folders;
    TListing files;
    for (const QString& text : lines) {
        const std::optional<FtpList::Line> line = FtpList::parseLine(text, today);
        if (!line || line->name == QLatin1String(".") || line->name == QLatin1String(".."))
            continue;
        TBTFTPListEntry entry;
        entry.name = line->name;
        // The line does not tell what a link points to, so it counts as a folder and can be
        // entered. It also skips the filter and gets no size.
        entry.isFolder = line->isFolder || line->isLink;
        entry.lastWrite = line->lastWrite;
        if (entry.isFolder) {
            folders << entry;
            continue;
        }
        // The filter "." leaves every file out and keeps the folders.
        if (filter == QLatin1String("."))
            continue;
        // The filter may match anywhere in the name: ".xbe" keeps "Default.XBE" and also
        // "default.xbe.bak".
        if (!filter.isEmpty() && !entry.name.contains(filter, Qt::CaseInsensitive))
            continue;
        entry.size = line->size;
        files << entry;
    }
    const auto byName = [](const TBTFTPListEntry& a, const TBTFTPListEntry& b) {
        const int order = QString::compare(a.name, b.name, Qt::CaseInsensitive);
        // Names that differ only in case are put in a fixed order by the exact comparison, so the
        // order does not depend on the server's.
        return order != 0 ? order < 0 : a.name < b.name;
    };
    std::sort(folders.begin(), folders.end(), byName);
    std::sort(files.begin(), files.end(), byName);

    TListing listing;
    if (dir != QLatin1String("/")) {
        TBTFTPListEntry up;
        up.name = QStringLiteral("..");
        up.isFolder = true;
        listing << up;
    }
    listing << folders << files;
    return listing;
}

namespace FtpList
{
namespace
{

// Knows the English short names in any letter case, whatever the machine's language. 0 makes
// parseUnix turn the line down.
int monthNumber(const QString& name)
{
    static const char* const months[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                         "jul", "aug", "sep", "oct", "nov", "dec"};
    const QString lower = name.toLower();
    for (int i = 0; i < 12; ++i)
        if (lower == QLatin1String(months[i]))
            return i + 1;
    return 0;
}

std::optional<Line> parseUnix(const QString& text, const QDate& today)
{
    // type+permissions, links, owner, [group], size, month, day, year or time, name
    static const QRegularExpression unix(
        QStringLiteral("^([-dlbcpsD])[-rwxsStTlL]{9}\\S*\\s+\\d+\\s+\\S+(?:\\s+\\S+)?\\s+(\\d+)\\s+"
                       "([A-Za-z]{3})\\s+(\\d{1,2})\\s+(\\d{4}|\\d{1,2}:\\d{2})\\s(.+)$"));
    // "-rw-r--r-- 1 root root 4096 Mar 5 14:30 default.xbe" gives the type "-", size 4096, "Mar",
    // "5", "14:30" and the name. The group may be missing. Just one blank is taken before the
    // name, so further ones belong to it.
    const QRegularExpressionMatch m = unix.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    const int month = monthNumber(m.captured(3));
    if (month == 0)
        return std::nullopt;
    Line line;
    const QChar type = m.captured(1).at(0);
    line.isFolder = type == QLatin1Char('d') || type == QLatin1Char('D');
    line.isLink = type == QLatin1Char('l');
    line.size = m.captured(2).toLongLong();
    line.name = m.captured(6);
    if (line.isLink) {
        // A link is listed as "Saves -> /E/UDATA"; only "Saves" is its name.
        const qsizetype arrow = line.name.indexOf(QLatin1String(" -> "));
        if (arrow > 0)
            line.name.truncate(arrow);
    }

    const int day = m.captured(4).toInt();
    const QString yearOrTime = m.captured(5);
    QTime time(0, 0);
    int year = 0;
    if (yearOrTime.contains(QLatin1Char(':'))) {
        const QStringList parts = yearOrTime.split(QLatin1Char(':'));
        time = QTime(parts.at(0).toInt(), parts.at(1).toInt());
        // Without a year the date lies within the last months: in this year unless
        // that puts it in the future.
        year = today.year();
        // With 10 January 2024 as today, "Dec 30 14:00" would fall in December 2024 and so becomes
        // 2023. The day of grace allows for a server whose clock or time zone is a little ahead.
        const QDate guess(year, month, day);
        if (guess.isValid() && guess > today.addDays(1))
            --year;
    } else {
        year = yearOrTime.toInt();
    }
    const QDate date(year, month, day);
    // An impossible date such as 31 February leaves lastWrite at its default; the entry itself is
    // still listed.
    if (date.isValid() && time.isValid())
        line.lastWrite = QDateTime(date, time);
    return line;
}

std::optional<Line> parseDos(const QString& text)
{
    // MM-DD-YY[YY]  hh:mm[AM|PM]  <DIR>|size  name
    static const QRegularExpression dos(QStringLiteral(
        "^(\\d{2})-(\\d{2})-(\\d{2}|\\d{4})\\s+(\\d{1,2}):(\\d{2})\\s*([AaPp][Mm])?\\s+"
        "(<DIR>|\\d+)\\s+(.+)$"));
    const QRegularExpressionMatch m = dos.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    Line line;
    line.isFolder = m.captured(7).compare(QLatin1String("<DIR>"), Qt::CaseInsensitive) == 0;
    if (!line.isFolder)
        line.size = m.captured(7).toLongLong();
    line.name = m.captured(8);

    int year = m.captured(3).toInt();
    // Two-digit years turn at 70: 69 becomes 2069 and 70 becomes 1970.
    if (m.captured(3).size() == 2)
        year += year < 70 ? 2000 : 1900;
    // 12:15AM becomes 0:15, 12:15PM stays 12:15 and 1:15PM becomes 13:15. Without AM or PM the
    // hour is taken as one of 24.
    int hour = m.captured(4).toInt();
    const QString half = m.captured(6).toUpper();
    if (half == QLatin1String("PM") && hour < 12)
        hour += 12;
    else if (half == QLatin1String("AM") && hour == 12)
        hour = 0;
    const QDate date(year, m.captured(1).toInt(), m.captured(2).toInt());
    const QTime time(hour, m.captured(5).toInt());
    if (date.isValid() && time.isValid())
        line.lastWrite = QDateTime(date, time);
    return line;
}

} // namespace

std::optional<Line> parseLine(const QString& text, const QDate& today)
{
    // The listing is split at "\n", which leaves the "\r" of each line in place; it would
    // otherwise end up in the name.
    QString line = text;
    while (line.endsWith(QLatin1Char('\r')) || line.endsWith(QLatin1Char('\n')))
        line.chop(1);
    if (line.isEmpty())
        return std::nullopt;
    // The Unix form is tried first, then the DOS one. A line that fits neither, such as the
    // heading "total 12", gives no value and buildListing passes over it.
    if (std::optional<Line> unix = parseUnix(line, today))
        return unix;
    return parseDos(line);
}

} // namespace FtpList
