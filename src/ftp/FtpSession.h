#pragma once

#include <Poco/Net/FTPClientSession.h>
#include <Poco/Net/Socket.h>
#include <Poco/Net/StreamSocket.h>
#include <Poco/Timespan.h>

#include <QtGlobal>

#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace Poco::Net
{
class SocketAddress;
}

// The control connection ended (the server closed it or sent nonsense).
class ConnectionLost : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The data connection failed in the middle of a transfer; the control connection may
// still answer, with the transfer's own reply.
class DataBroken : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The sockets a worker may be blocked on. When the program closes, the thread that
// waits for the worker shuts them all down: every blocked connect, send, receive or
// accept then returns at once. A socket registered after that is shut down as it
// comes. Sockets are unregistered before they are closed, so a number is never shut
// down after the system has given it to another file.
class SocketInterrupter
{
public:
    class Registration
    {
    public:
        Registration(SocketInterrupter& interrupter, const Poco::Net::Socket& socket)
            : m_interrupter(interrupter), m_fd(int(socket.impl()->sockfd()))
        {
            m_interrupter.add(m_fd);
        }
        ~Registration() { m_interrupter.remove(m_fd); }
        Registration(const Registration&) = delete;
        Registration& operator=(const Registration&) = delete;

    private:
        SocketInterrupter& m_interrupter;
        int m_fd;
    };

    void fire()
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_fired = true;
        for (int fd : m_fds)
            ::shutdown(fd, SHUT_RDWR);
    }
    void rearm()
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_fired = false;
    }
    bool fired()
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_fired;
    }

private:
    void add(int fd)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_fds.push_back(fd);
        if (m_fired)
            ::shutdown(fd, SHUT_RDWR);
    }
    void remove(int fd)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        const auto it = std::find(m_fds.begin(), m_fds.end(), fd);
        if (it != m_fds.end())
            m_fds.erase(it);
    }

    std::mutex m_mutex;
    std::vector<int> m_fds;
    bool m_fired = false;
};

// The Poco session, used on the worker thread only.
//
// Replies are read here rather than through FTPClientSession's command helpers so that
// each one is kept (lastReply) and so that data connections get the time-out too. The
// data connection is this class's own socket, not FTPClientSession's _pDataStream:
// after FTPClientSession::abort() that stream stays set, and the next close() or
// endTransfer() then waits a full time-out for a reply the server has already sent.
class FtpSession : public Poco::Net::FTPClientSession
{
public:
    FtpSession(const Poco::Net::StreamSocket& socket, bool passive, SocketInterrupter& interrupter);

    ~FtpSession() override;

    FtpSession(const FtpSession&) = delete;
    FtpSession& operator=(const FtpSession&) = delete;

    void useTimeout(const Poco::Timespan& timeout);

    // One whole reply, multi-line replies included; its status code, 0 for a line
    // that is no reply.
    int reply();

    int command(const std::string& verb);

    int command(const std::string& verb, const std::string& argument);

    // A line sent as it is.
    int raw(const std::string& line);

    // The greeting; 1xx replies ("ready in n minutes") are followed by the real one.
    bool greet();

    bool logIn(const std::string& user, const std::string& password);

    bool setType(char type);

    bool ensureBinary() { return m_type == 'I' || setType('I'); }

    std::optional<std::string> workingDirectory();

    // Opens the data connection for verb (RETR, STOR, LIST), the transfer starting at
    // byte restartAt of the file (REST, sent right before verb, as servers expect it; 0:
    // from the start). False when the server refuses either.
    bool openData(const std::string& verb, const std::string& argument, qint64 restartAt = 0);

    // The size the server announced in its reply to the last RETR ("... (2048
    // bytes)"); -1 when it named none.
    qint64 announcedSize() const;

    // Up to length bytes, fewer only at the end of the data. Throws DataBroken.
    int readData(char* buffer, int length);

    // Throws DataBroken.
    void writeData(const char* buffer, int length);

    // Closes the data connection after the last byte and reads the transfer's reply.
    bool finishData();

    // Gives up a transfer before its end, and reads the replies that belong to it, so
    // the next command's reply is its own.
    void abortTransfer();

    void quit();

    void closeData();

    // Whether LIST takes a folder's path here; until the server shows it does not.
    bool listsPaths() const { return m_listsPaths; }
    void setListsPaths(bool lists) { m_listsPaths = lists; }

    bool hasReply() const { return m_hasReply; }
    const std::string& lastLine() const { return m_lastLine; }

private:
    static int statusOf(const std::string& line);

    void applyTimeouts(Poco::Net::StreamSocket& socket) const;

    bool passiveAddress(Poco::Net::SocketAddress& address);

    bool portCommand(const Poco::Net::SocketAddress& address);

    // REST (when restartAt > 0) and verb, once the data connection is arranged. True
    // when the server starts the transfer.
    bool startTransfer(const std::string& verb, const std::string& argument, qint64 restartAt);

    SocketInterrupter& m_interrupter;
    std::unique_ptr<SocketInterrupter::Registration> m_control;
    Poco::Timespan m_timeout;
    Poco::Net::StreamSocket m_data;
    std::unique_ptr<SocketInterrupter::Registration> m_dataRegistration;
    bool m_hasData = false;
    bool m_extended = true; // EPSV/EPRT until the server turns them down
    bool m_listsPaths = true;
    char m_type = 0;
    std::string m_lastText;
    std::string m_lastLine;
    bool m_hasReply = false;
};
