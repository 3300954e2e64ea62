// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/ftp/FtpSession.h"

#include "core/ftp/FtpListing.h"

#include <Poco/Exception.h>
#include <Poco/Net/NetException.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/SocketAddress.h>

#include <QDate>
#include <QRegularExpression>
#include <QString>

#include <cctype>

using Poco::Net::ServerSocket;
using Poco::Net::Socket;
using Poco::Net::SocketAddress;
using Poco::Net::StreamSocket;

namespace
{

const char* const PassiveRefused = "The console refuses passive mode; using active mode.";
const char* const ActiveRefused = "The console refuses active mode; using passive mode.";

int statusOf(const std::string& line)
{
    if (line.size() < 3)
        return 0;
    for (int i = 0; i < 3; ++i)
        if (line[size_t(i)] < '0' || line[size_t(i)] > '9')
            return 0;
    return std::stoi(line.substr(0, 3));
}

// The last line of a multi-line reply begins with its code and a blank (or is the
// code alone).
bool endsReply(const std::string& line, const std::string& code)
{
    return line.compare(0, 3, code) == 0 && (line.size() == 3 || line[3] == ' ');
}

// The folder of a PWD reply: between its first quotes, a doubled quote standing for one;
// without quotes the word after the code.
std::string quotedPath(const std::string& line)
{
    const size_t open = line.find('"');
    std::string path;
    if (open == std::string::npos) {
        const size_t start = line.find_first_not_of(' ', 3);
        if (start != std::string::npos)
            path = line.substr(start, line.find(' ', start) - start);
        return path;
    }
    for (size_t i = open + 1; i < line.size(); ++i) {
        if (line[i] == '"') {
            if (i + 1 < line.size() && line[i + 1] == '"') {
                path += '"';
                ++i;
                continue;
            }
            break;
        }
        path += line[i];
    }
    return path;
}

// The numbers of a reply, in order ("227 Entering passive mode (10,0,2,15,19,137)").
std::vector<int> numbersIn(const std::string& text)
{
    std::vector<int> numbers;
    for (size_t i = 0; i < text.size();) {
        if (!std::isdigit(static_cast<unsigned char>(text[i]))) {
            ++i;
            continue;
        }
        size_t end = i;
        while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end])) &&
               end - i < 6)
            ++end;
        numbers.push_back(std::stoi(text.substr(i, end - i)));
        i = end;
    }
    return numbers;
}

// The data port of a 227 reply: the last two of its six address numbers.
int passivePort(const std::string& line)
{
    const size_t open = line.find('(');
    std::vector<int> numbers =
        numbersIn(open == std::string::npos ? line.substr(4) : line.substr(open));
    if (numbers.size() < 6)
        return -1;
    const int high = numbers[4];
    const int low = numbers[5];
    if (high < 0 || high > 255 || low < 0 || low > 255)
        return -1;
    return high * 256 + low;
}

// The data port of a 229 reply: "(|||6446|)".
int extendedPort(const std::string& line)
{
    static const QRegularExpression port(QStringLiteral("\\((.)\\1\\1(\\d{1,5})\\1\\)"));
    const QRegularExpressionMatch m = port.match(QString::fromStdString(line));
    if (!m.hasMatch())
        return -1;
    const int value = m.captured(2).toInt();
    return value > 0 && value < 65536 ? value : -1;
}

// A listing's lines as a set, to tell whether two listings are of one folder.
std::vector<std::string> canonicalListing(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
            line.pop_back();
        if (!line.empty() && line.compare(0, 6, "total ") != 0)
            lines.push_back(line);
        start = end + 1;
    }
    std::sort(lines.begin(), lines.end());
    return lines;
}

} // namespace

FtpSession::FtpSession(const StreamSocket& control, bool passive, SocketInterrupter& interrupter)
    : m_interrupter(interrupter), m_control(control),
      m_controlRegistration(
          std::make_unique<SocketInterrupter::Registration>(interrupter, m_control)),
      m_mode(passive ? Mode::Passive : Mode::Active)
{
}

FtpSession::~FtpSession()
{
    closeData();
    m_controlRegistration.reset();
    try {
        m_control.close();
    } catch (const Poco::Exception&) {
    }
}

void FtpSession::useTimeout(const Poco::Timespan& timeout)
{
    if (timeout == m_timeout)
        return;
    m_timeout = timeout;
    applyTimeouts(m_control);
}

void FtpSession::applyTimeouts(StreamSocket& socket) const
{
    socket.setSendTimeout(m_timeout);
    socket.setReceiveTimeout(m_timeout);
}

std::string FtpSession::folderArgument(const std::string& path)
{
    const size_t first = path.find_first_not_of(' ');
    if (first == std::string::npos)
        return std::string();
    std::string folder = path.substr(first, path.find_last_not_of(' ') - first + 1);
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return folder;
}

// One line of the control connection, without its line end (CR LF or LF). A line the
// server never ends is taken once it has been quiet for QuietMs.
void FtpSession::readLine(std::string& line)
{
    for (;;) {
        const size_t end = m_received.find('\n');
        if (end != std::string::npos) {
            line = m_received.substr(0, end);
            m_received.erase(0, end + 1);
            break;
        }
        if (!m_received.empty() &&
            !m_control.poll(Poco::Timespan(QuietMs / 1000, (QuietMs % 1000) * 1000),
                            Socket::SELECT_READ)) {
            line.swap(m_received);
            m_received.clear();
            break;
        }
        char buffer[2048];
        const int n = m_control.receiveBytes(buffer, sizeof buffer);
        if (n <= 0)
            throw ConnectionLost("The server closed the connection.");
        m_received.append(buffer, size_t(n));
    }
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
}

bool FtpSession::replyReady(int ms)
{
    if (m_received.find('\n') != std::string::npos)
        return true;
    return m_control.poll(Poco::Timespan(ms / 1000, (ms % 1000) * 1000), Socket::SELECT_READ) ||
           !m_received.empty();
}

int FtpSession::reply()
{
    std::string line;
    readLine(line);
    m_lastText = line;
    const int status = statusOf(line);
    if (status > 0 && line.size() > 3 && line[3] == '-') {
        const std::string code = line.substr(0, 3);
        do {
            readLine(line);
            m_lastText += '\n';
            m_lastText += line;
        } while (!endsReply(line, code));
    }
    m_lastLine = line;
    m_lastStatus = status;
    m_hasReply = true;
    return status;
}

void FtpSession::sendLine(const std::string& line)
{
    const std::string bytes = line + "\r\n";
    size_t done = 0;
    while (done < bytes.size()) {
        const int n = m_control.sendBytes(bytes.data() + done, int(bytes.size() - done));
        if (n <= 0)
            throw ConnectionLost("The server closed the connection.");
        done += size_t(n);
    }
}

int FtpSession::command(const std::string& verb, const std::string& argument)
{
    sendLine(argument.empty() ? verb : verb + ' ' + argument);
    return reply();
}

int FtpSession::raw(const std::string& line)
{
    sendLine(line);
    return reply();
}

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
    const std::string folder = folderArgument(quotedPath(m_lastLine));
    if (folder != m_folder) {
        m_folder = folder;
        m_hasFolderText = false;
    }
    return folder;
}

bool FtpSession::changeDirectory(const std::string& folder)
{
    const std::string path = folderArgument(folder);
    m_hasFolderText = false;
    if (command("CWD", path) / 100 != 2) {
        // Some servers move there all the same.
        m_folder.clear();
        return false;
    }
    m_folder = !path.empty() && path[0] == '/' ? path : std::string();
    return true;
}

// ---- data connections

bool FtpSession::openData(const std::string& verb, const std::string& argument, qint64 restartAt)
{
    closeData();
    m_skip = 0;
    const Mode first = m_mode;
    const Setup setup = setUp(first, verb, argument, restartAt);
    if (setup == Setup::Open || setup == Setup::Refused)
        return setup == Setup::Open;
    // The mode failed: the other one, once, for this transfer.
    const Mode other = first == Mode::Passive ? Mode::Active : Mode::Passive;
    if (setUp(other, verb, argument, restartAt) != Setup::Open)
        return false;
    learnMode(other, setup);
    return true;
}

FtpSession::Setup FtpSession::setUp(Mode mode, const std::string& verb, const std::string& argument,
                                    qint64 restartAt)
{
    return mode == Mode::Passive ? passiveSetUp(verb, argument, restartAt)
                                 : activeSetUp(verb, argument, restartAt);
}

// The other mode worked where the usual one failed. It is kept for the session when the
// server refused the usual one outright, or failed it twice.
void FtpSession::learnMode(Mode worked, Setup failed)
{
    if (failed == Setup::ModeRefused || ++m_modeFailures >= 2)
        m_mode = worked;
    if (!m_toldMode) {
        m_toldMode = true;
        notice(worked == Mode::Active ? PassiveRefused : ActiveRefused);
    }
}

FtpSession::Setup FtpSession::passiveSetUp(const std::string& verb, const std::string& argument,
                                           qint64 restartAt)
{
    int port = -1;
    if (m_epsv) {
        const int status = command("EPSV");
        if (status == 229)
            port = extendedPort(m_lastLine);
        else if (status / 100 == 5)
            m_epsv = false;
        else
            return Setup::ModeFailed;
    }
    if (port < 0) {
        const int status = command("PASV");
        if (status / 100 == 5)
            return Setup::ModeRefused;
        if (status != 227)
            return Setup::ModeFailed;
        port = passivePort(m_lastLine);
        if (port <= 0)
            return Setup::ModeFailed;
    }
    // The address the server names may be one this machine cannot reach (a console
    // behind an emulator's NAT): the server is where the control connection goes.
    const SocketAddress address(m_control.peerAddress().host(), Poco::UInt16(port));
    StreamSocket socket(address.family());
    auto registered = std::make_unique<SocketInterrupter::Registration>(m_interrupter, socket);
    try {
        socket.connect(address, m_timeout);
    } catch (const Poco::Exception&) {
        if (m_interrupter.fired())
            throw;
        // Nobody listens there (a server that ran out of ports).
        return Setup::ModeFailed;
    }
    applyTimeouts(socket);
    const Setup started = startTransfer(verb, argument, restartAt);
    if (started != Setup::Open)
        return started;
    m_data = socket;
    m_dataRegistration = std::move(registered);
    m_hasData = true;
    return Setup::Open;
}

FtpSession::Setup FtpSession::activeSetUp(const std::string& verb, const std::string& argument,
                                          qint64 restartAt)
{
    ServerSocket server(SocketAddress(m_control.address().host(), 0));
    const SocketInterrupter::Registration listening(m_interrupter, server);
    const SocketAddress address = server.address();
    bool announced = false;
    if (m_eprt) {
        const std::string arg = std::string("|") + (address.af() == AF_INET ? "1" : "2") + "|" +
                                address.host().toString() + "|" + std::to_string(address.port()) +
                                "|";
        const int status = command("EPRT", arg);
        if (status / 100 == 2)
            announced = true;
        else if (status / 100 == 5)
            m_eprt = false;
        else
            return Setup::ModeFailed;
    }
    if (!announced) {
        std::string host = address.host().toString();
        std::replace(host.begin(), host.end(), '.', ',');
        const int port = address.port();
        const int status = command("PORT", host + "," + std::to_string(port / 256) + "," +
                                               std::to_string(port % 256));
        if (status / 100 == 5)
            return Setup::ModeRefused;
        if (status / 100 != 2)
            return Setup::ModeFailed;
    }
    const Setup started = startTransfer(verb, argument, restartAt);
    if (started != Setup::Open)
        return started;
    if (!server.poll(m_timeout, Socket::SELECT_READ))
        throw Poco::TimeoutException("The server did not open the data connection");
    m_data = server.acceptConnection();
    m_dataRegistration = std::make_unique<SocketInterrupter::Registration>(m_interrupter, m_data);
    applyTimeouts(m_data);
    m_hasData = true;
    return Setup::Open;
}

// REST (where the transfer starts later in the file) and the transfer's own command,
// once the data connection is arranged.
FtpSession::Setup FtpSession::startTransfer(const std::string& verb, const std::string& argument,
                                            qint64 restartAt)
{
    if (restartAt > 0 && m_rest) {
        const int status = command("REST", std::to_string(restartAt));
        if (status == 500 || status == 502)
            m_rest = false;
        else if (status / 100 != 3)
            return Setup::Refused;
    }
    // Without REST the transfer starts at byte 0, and the bytes before are skipped.
    m_skip = restartAt > 0 && !m_rest ? restartAt : 0;
    const int status = command(verb, argument);
    if (verb != "LIST")
        pathCommandSent();
    if (status / 100 == 1)
        return Setup::Open;
    m_skip = 0;
    return status == 425 ? Setup::ModeFailed : Setup::Refused;
}

qint64 FtpSession::announcedSize() const
{
    static const QRegularExpression size(QStringLiteral("\\((\\d+) bytes\\)"));
    const QRegularExpressionMatch m = size.match(QString::fromStdString(m_lastText));
    return m.hasMatch() ? m.captured(1).toLongLong() : -1;
}

int FtpSession::readData(char* buffer, int length)
{
    int done = 0;
    try {
        while (m_skip > 0) {
            char skipped[16384];
            const int n =
                m_data.receiveBytes(skipped, int(std::min<qint64>(m_skip, sizeof skipped)));
            if (n <= 0)
                return 0; // the file ends before the offset
            m_skip -= n;
        }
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

bool FtpSession::finishData()
{
    closeData();
    return reply() / 100 == 2;
}

// Closing the data connection ends the transfer on the server's side, which then sends
// the transfer's final reply (226, 426 or 451). ABOR is not sent: some servers refuse
// it, and their answer to it and to the transfer cannot be told apart. A server that
// sends no final reply within FinalReplyMs is asked for PWD, and every reply before
// PWD's own belongs to the transfer.
void FtpSession::abortTransfer()
{
    closeData();
    m_skip = 0;
    if (replyReady(FinalReplyMs) && reply() / 100 != 1)
        return;
    sendLine("PWD");
    for (;;) {
        const int status = reply();
        if (status == 257 || status / 100 == 5)
            return;
    }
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

void FtpSession::quit()
{
    closeData();
    sendLine("QUIT");
    if (replyReady(QuietMs))
        reply();
}

// ---- listings and sizes

bool FtpSession::readAll(std::string& text)
{
    char buffer[4096];
    while (const int n = readData(buffer, sizeof buffer))
        text.append(buffer, size_t(n));
    return finishData();
}

bool FtpSession::listHere(std::string& text)
{
    text.clear();
    if (!ensureBinary() || !openData("LIST", std::string()) || !readAll(text))
        return false;
    if (!m_folder.empty()) {
        m_folderText = text;
        m_hasFolderText = true;
    }
    return true;
}

bool FtpSession::listFolder(const std::string& folder, std::string& text)
{
    const std::string path = folderArgument(folder);
    text.clear();
    if (m_listsPaths == ListsPaths::Yes)
        return ensureBinary() && openData("LIST", path) && readAll(text);
    if (m_listsPaths == ListsPaths::No || path.empty())
        return changeDirectory(path) && listHere(text);

    // Not known yet: standing in another folder whose listing is known, the folder is
    // listed by its path and by going there. The same listing both ways, and another
    // one here, shows the server honours the path; the listing of here shows it does not.
    const bool standingElsewhere = m_hasFolderText && !m_folder.empty() && m_folder != path;
    const std::string here = standingElsewhere ? m_folderText : std::string();
    std::string byPath;
    bool listedByPath = false;
    bool refusedPath = false;
    if (standingElsewhere) {
        listedByPath = ensureBinary() && openData("LIST", path) && readAll(byPath);
        refusedPath = !listedByPath && m_lastStatus / 100 == 5;
    }
    if (!changeDirectory(path) || !listHere(text))
        return false;
    if (refusedPath) {
        m_listsPaths = ListsPaths::No;
    } else if (listedByPath) {
        const std::vector<std::string> a = canonicalListing(byPath);
        const std::vector<std::string> b = canonicalListing(text);
        const std::vector<std::string> c = canonicalListing(here);
        if (a == b && a != c)
            m_listsPaths = ListsPaths::Yes;
        else if (a == c && a != b)
            m_listsPaths = ListsPaths::No;
    }
    return true;
}

namespace
{

// The folder and the name of a path: "/E/a" gives "/E" and "a", "/a" gives "/" and "a",
// and a name alone an empty folder (the one the server is in).
std::pair<std::string, std::string> splitPath(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return {std::string(), path};
    return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

} // namespace

FtpSession::FileState FtpSession::fileState(const std::string& path)
{
    return fileStates({path}).front();
}

std::vector<FtpSession::FileState> FtpSession::fileStates(const std::vector<std::string>& paths)
{
    std::vector<FileState> states(paths.size());
    std::vector<size_t> unanswered;
    for (size_t i = 0; i < paths.size(); ++i) {
        if (!m_size || !sizeState(paths[i], states[i]))
            unanswered.push_back(i);
    }
    // The rest from the lines of their folders' listings, each folder listed once.
    while (!unanswered.empty()) {
        const std::string folder = splitPath(paths[unanswered.front()]).first;
        std::string text;
        const bool listed = folder.empty() ? listHere(text) : listFolder(folder, text);
        const FtpList::Parsed parsed =
            listed ? FtpList::parseListing(FtpList::splitLines(QByteArray::fromStdString(text)),
                                           QDate::currentDate())
                   : FtpList::Parsed();
        std::vector<size_t> later;
        for (size_t i : unanswered) {
            const auto [inFolder, name] = splitPath(paths[i]);
            if (inFolder != folder) {
                later.push_back(i);
                continue;
            }
            if (!listed) {
                // No such folder: no such file.
                if (m_lastStatus / 100 == 5)
                    states[i].presence = FileState::Absent;
                continue;
            }
            states[i] = listedState(parsed, QString::fromUtf8(name));
        }
        unanswered.swap(later);
    }
    return states;
}

// SIZE's answer for path, in state. False when the server refuses SIZE itself (and it is
// not asked again): the listing has to tell.
bool FtpSession::sizeState(const std::string& path, FileState& state)
{
    if (!ensureBinary())
        return true;
    const int status = command("SIZE", path);
    pathCommandSent();
    if (status == 213) {
        state.presence = FileState::Present;
        const std::string text = m_lastLine.size() > 4 ? m_lastLine.substr(4) : std::string();
        try {
            state.size = std::stoll(text);
        } catch (const std::exception&) {
            state.size = -1;
        }
        return true;
    }
    if (status == 550 || status == 553 || status == 450) {
        state.presence = FileState::Absent;
        return true;
    }
    if (status != 500 && status != 502 && status != 504)
        return true;
    m_size = false;
    return false;
}

FtpSession::FileState FtpSession::listedState(const FtpList::Parsed& parsed, const QString& name)
{
    FileState state;
    const FtpList::Line* found = nullptr;
    for (const FtpList::Line& line : parsed.lines) {
        if (line.name == name) {
            found = &line;
            break;
        }
        if (!found && line.name.compare(name, Qt::CaseInsensitive) == 0)
            found = &line;
    }
    if (!found) {
        state.presence = FileState::Absent;
        return state;
    }
    state.presence = FileState::Present;
    state.size = found->isFolder || !found->typeKnown ? -1 : found->size;
    return state;
}

void FtpSession::notice(const std::string& text)
{
    m_notices.push_back(text);
}

std::vector<std::string> FtpSession::takeNotices()
{
    std::vector<std::string> taken;
    taken.swap(m_notices);
    return taken;
}
