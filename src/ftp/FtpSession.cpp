#include "ftp/FtpSession.h"

#include <Poco/Exception.h>
#include <Poco/Net/DialogSocket.h>
#include <Poco/Net/NetException.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/SocketAddress.h>
#include <Poco/Net/SocketStream.h>

#include <QRegularExpression>
#include <QString>

#include <algorithm>

using Poco::Net::ServerSocket;
using Poco::Net::Socket;
using Poco::Net::SocketAddress;
using Poco::Net::StreamSocket;

FtpSession::FtpSession(const StreamSocket& socket, bool passive, SocketInterrupter& interrupter)
    : Poco::Net::FTPClientSession(socket, false), m_interrupter(interrupter),
      m_control(std::make_unique<SocketInterrupter::Registration>(interrupter, *_pControlSocket))
{
    setPassive(passive);
}

FtpSession::~FtpSession()
{
    closeData();
    delete _pDataStream;
    _pDataStream = nullptr;
    m_control.reset();
}

void FtpSession::useTimeout(const Poco::Timespan& timeout)
{
    if (timeout == m_timeout)
        return;
    m_timeout = timeout;
    setTimeout(timeout);
    _pControlSocket->setSendTimeout(timeout);
    _pControlSocket->setReceiveTimeout(timeout);
}

// One whole reply, multi-line replies included; its status code, 0 for a line
// that is no reply.
int FtpSession::reply()
{
    std::string line;
    if (!_pControlSocket->receiveMessage(line))
        throw ConnectionLost("The server closed the connection.");
    m_lastText = line;
    const int status = statusOf(line);
    if (status > 0 && line.size() > 3 && line[3] == '-') {
        const std::string end = line.substr(0, 3) + ' ';
        do {
            if (!_pControlSocket->receiveMessage(line))
                throw ConnectionLost("The server closed the connection.");
            m_lastText += '\n';
            m_lastText += line;
        } while (line.compare(0, 4, end) != 0);
    }
    m_lastLine = line;
    m_hasReply = true;
    return status;
}

int FtpSession::command(const std::string& verb)
{
    _pControlSocket->sendMessage(verb);
    return reply();
}

int FtpSession::command(const std::string& verb, const std::string& argument)
{
    _pControlSocket->sendMessage(verb, argument);
    return reply();
}

// A line sent as it is.
int FtpSession::raw(const std::string& line)
{
    _pControlSocket->sendString(line + "\r\n");
    return reply();
}

// The greeting; 1xx replies ("ready in n minutes") are followed by the real one.
bool FtpSession::greet()
{
    int status = 0;
    do
        status = reply();
    while (status / 100 == 1);
    return status / 100 == 2;
}

bool FtpSession::logIn(const std::string& user, const std::string& password)
{
    int status = command("USER", user);
    if (status / 100 == 3)
        status = command("PASS", password);
    return status / 100 == 2;
}

bool FtpSession::setType(char type)
{
    if (command("TYPE", std::string(1, type)) / 100 != 2)
        return false;
    m_type = type;
    return true;
}

std::optional<std::string> FtpSession::workingDirectory()
{
    if (command("PWD") != 257)
        return std::nullopt;
    return extractPath(lastLine());
}

// Opens the data connection for verb (RETR, STOR, LIST), the transfer starting at
// byte restartAt of the file (REST, sent right before verb, as servers expect it; 0:
// from the start). False when the server refuses either.
bool FtpSession::openData(const std::string& verb, const std::string& argument, qint64 restartAt)
{
    closeData();
    if (getPassive()) {
        SocketAddress address;
        if (!passiveAddress(address))
            return false;
        StreamSocket socket(address.family());
        auto registered = std::make_unique<SocketInterrupter::Registration>(m_interrupter, socket);
        socket.connect(address, m_timeout);
        applyTimeouts(socket);
        if (!startTransfer(verb, argument, restartAt))
            return false;
        m_data = socket;
        m_dataRegistration = std::move(registered);
    } else {
        ServerSocket server(SocketAddress(_pControlSocket->address().host(), 0));
        const SocketInterrupter::Registration listening(m_interrupter, server);
        if (!portCommand(server.address()))
            return false;
        if (!startTransfer(verb, argument, restartAt))
            return false;
        if (!server.poll(m_timeout, Socket::SELECT_READ))
            throw Poco::TimeoutException("The server did not open the data connection");
        m_data = server.acceptConnection();
        m_dataRegistration =
            std::make_unique<SocketInterrupter::Registration>(m_interrupter, m_data);
        applyTimeouts(m_data);
    }
    m_hasData = true;
    return true;
}

bool FtpSession::startTransfer(const std::string& verb, const std::string& argument,
                               qint64 restartAt)
{
    if (restartAt > 0 && command("REST", std::to_string(restartAt)) / 100 != 3)
        return false;
    return command(verb, argument) / 100 == 1;
}

// The size the server announced in its reply to the last RETR ("... (2048
// bytes)"); -1 when it named none.
qint64 FtpSession::announcedSize() const
{
    static const QRegularExpression size(QStringLiteral("\\((\\d+) bytes\\)"));
    const QRegularExpressionMatch m = size.match(QString::fromStdString(m_lastText));
    return m.hasMatch() ? m.captured(1).toLongLong() : -1;
}

// Up to length bytes, fewer only at the end of the data. Throws DataBroken.
int FtpSession::readData(char* buffer, int length)
{
    int done = 0;
    try {
        while (done < length) {
            const int n = m_data.receiveBytes(buffer + done, length - done);
            if (n <= 0)
                break;
            done += n;
        }
    } catch (const Poco::Exception& error) {
        throw DataBroken(error.displayText());
    }
    return done;
}

// Throws DataBroken.
void FtpSession::writeData(const char* buffer, int length)
{
    int done = 0;
    try {
        while (done < length) {
            const int n = m_data.sendBytes(buffer + done, length - done);
            if (n <= 0)
                throw DataBroken("the data connection was closed");
            done += n;
        }
    } catch (const Poco::Exception& error) {
        throw DataBroken(error.displayText());
    }
}

// Closes the data connection after the last byte and reads the transfer's reply.
bool FtpSession::finishData()
{
    closeData();
    return reply() / 100 == 2;
}

// Gives up a transfer before its end. The data connection is closed, then the
// server is told (ABOR) and the replies belonging to the transfer are read. Two come:
// 426 (the transfer was cut, by the ABOR or by the closed data connection) and then
// ABOR's own 225 or 226. When the first is no 4xx, the server had already finished:
// the transfer's 226 may or may not be followed by ABOR's answer, so a NOOP marks the
// end, and everything before its 200 belongs to the transfer.
void FtpSession::abortTransfer()
{
    // Closing the data connection already ends the server's side of the transfer;
    // no Telnet interrupt is sent before ABOR (some servers handle urgent data
    // slowly, and it buys nothing once the data connection is gone).
    closeData();
    _pControlSocket->sendMessage("ABOR");
    if (reply() / 100 == 4) {
        reply();
        return;
    }
    _pControlSocket->sendMessage("NOOP");
    while (reply() != 200) {
    }
}

void FtpSession::quit()
{
    closeData();
    _pControlSocket->sendMessage("QUIT");
    reply();
}

void FtpSession::closeData()
{
    if (m_hasData) {
        m_hasData = false;
        m_dataRegistration.reset();
        try {
            m_data.close();
        } catch (const Poco::Exception&) {
        }
    }
}

int FtpSession::statusOf(const std::string& line)
{
    if (line.size() < 3)
        return 0;
    for (int i = 0; i < 3; ++i)
        if (line[size_t(i)] < '0' || line[size_t(i)] > '9')
            return 0;
    return std::stoi(line.substr(0, 3));
}

void FtpSession::applyTimeouts(StreamSocket& socket) const
{
    socket.setSendTimeout(m_timeout);
    socket.setReceiveTimeout(m_timeout);
}

bool FtpSession::passiveAddress(SocketAddress& address)
{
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

bool FtpSession::portCommand(const SocketAddress& address)
{
    if (m_extended) {
        const std::string arg = std::string("|") + (address.af() == AF_INET ? "1" : "2") + "|" +
                                address.host().toString() + "|" + std::to_string(address.port()) +
                                "|";
        const int status = command("EPRT", arg);
        if (status / 100 == 2)
            return true;
        if (status / 100 != 5)
            return false;
        m_extended = false;
    }
    std::string host = address.host().toString();
    std::replace(host.begin(), host.end(), '.', ',');
    const int port = address.port();
    const std::string arg =
        host + "," + std::to_string(port / 256) + "," + std::to_string(port % 256);
    return command("PORT", arg) / 100 == 2;
}
