// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/ftp/FtpSession.h"

#include "core/ftp/FtpListing.h"
#include "core/ftp/FtpNames.h"

#include <Poco/Exception.h>
#include <Poco/Net/NetException.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/SocketAddress.h>

#include <QDate>
#include <QRegularExpression>
#include <QString>

#include <cctype>
#include <cerrno>
#include <unordered_map>

using Poco::Net::ServerSocket;
using Poco::Net::Socket;
using Poco::Net::SocketAddress;
using Poco::Net::StreamSocket;

namespace
{

const char* const PassiveRefused = "The console refuses passive mode; using active mode.";
const char* const ActiveRefused = "The console refuses active mode; using passive mode.";
const char* const ClosedText = "The console closed the connection.";
const char* const LineTooLongText = "The console sent a reply line longer than 64 KiB.";
const char* const ReplyTooLongText = "The console sent a reply longer than 1 MiB.";
const char* const OutOfStepText = "The console's replies are out of step with the commands: ";
const char* const UnaskedText = "The console sent a reply no command asked for: ";

// How many replies no command asked for may come one after the other before the next
// command; how many replies a transfer's end may bring before PWD's own.
constexpr int MaxStrayReplies = 16;

Poco::Timespan timespan(std::chrono::steady_clock::duration duration)
{
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(duration).count();
    return Poco::Timespan(std::max<Poco::Timespan::TimeDiff>(0, us));
}

// A time-out in seconds as the texts write it: "15", "1.5".
std::string secondsText(const Poco::Timespan& timeout)
{
    const qint64 ms = timeout.totalMilliseconds();
    std::string text = std::to_string(ms / 1000);
    if (ms % 1000 != 0) {
        std::string fraction = std::to_string(1000 + ms % 1000).substr(1);
        while (fraction.back() == '0')
            fraction.pop_back();
        text += '.' + fraction;
    }
    return text;
}

// A line without its line end that may be a whole reply: a code, a blank or dash, and
// more.
bool looksLikeReply(const std::string& text)
{
    return text.size() >= 5 && std::isdigit(static_cast<unsigned char>(text[0])) &&
           std::isdigit(static_cast<unsigned char>(text[1])) &&
           std::isdigit(static_cast<unsigned char>(text[2])) && (text[3] == ' ' || text[3] == '-');
}

bool isBlank(const std::string& text)
{
    return text.find_first_not_of(" \r\n") == std::string::npos;
}

// Commands whose answer is a preliminary reply (1xx), then the transfer's final one.
bool isTransfer(const std::string& verb)
{
    return verb == "RETR" || verb == "STOR" || verb == "APPE" || verb == "STOU" || verb == "LIST" ||
           verb == "NLST" || verb == "MLSD";
}

// Whether a reply with status can answer verb: any refusal (4xx, 5xx: consoles refuse
// with codes of their own), else the codes RFC 959 gives the command (RFC 2428 and
// RFC 3659 for the extensions). A command of the console's own (EXECUTE) takes any
// reply.
bool answers(const std::string& verb, int status)
{
    if (status >= 400 && status <= 599)
        return true;
    static const std::vector<int> transfer = {110, 125, 150, 226, 250};
    static const std::unordered_map<std::string, std::vector<int>> positive = {
        {"USER", {230, 331, 332}},
        {"PASS", {202, 230, 332}},
        {"ACCT", {202, 230}},
        {"CWD", {250}},
        {"CDUP", {200, 250}},
        {"QUIT", {221}},
        {"PORT", {200}},
        {"EPRT", {200}},
        {"PASV", {227}},
        {"EPSV", {229}},
        {"TYPE", {200}},
        {"MODE", {200}},
        {"STRU", {200}},
        {"REST", {350}},
        {"RETR", transfer},
        {"STOR", transfer},
        {"APPE", transfer},
        {"STOU", transfer},
        {"LIST", transfer},
        {"NLST", transfer},
        {"MLSD", transfer},
        {"RNFR", {350}},
        {"RNTO", {250}},
        {"DELE", {250}},
        {"RMD", {250}},
        {"MKD", {257}},
        {"PWD", {257}},
        {"ABOR", {225, 226}},
        {"SYST", {215}},
        {"STAT", {211, 212, 213}},
        {"HELP", {211, 214}},
        {"SITE", {200, 202}},
        {"NOOP", {200}},
        {"SIZE", {213}},
        {"MDTM", {213}},
        {"FEAT", {211}},
        {"OPTS", {200}},
        {"ALLO", {200, 202}},
    };
    const auto codes = positive.find(verb);
    if (codes == positive.end())
        return status >= 100;
    return std::find(codes->second.begin(), codes->second.end(), status) != codes->second.end();
}

// The command of a line as sent: its first word, in capitals.
std::string verbOf(const std::string& line)
{
    std::string verb = line.substr(0, line.find(' '));
    for (char& c : verb)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return verb;
}

// A size as a server writes it: digits alone (blanks around them allowed); -1 for
// anything else, a negative or an absurd number among them.
qint64 sizeValue(const std::string& text)
{
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos)
        return -1;
    const size_t end = text.find_last_not_of(' ') + 1;
    if (end - first > 18)
        return -1;
    qint64 value = 0;
    for (size_t i = first; i < end; ++i) {
        if (!std::isdigit(static_cast<unsigned char>(text[i])))
            return -1;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

// Gives 0 unless the line starts with three digits, so garbage falls in no reply class when
// callers divide by 100. The digit check also means std::stoi cannot throw here.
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
    // With code "226", "226 Done" and "226" end the reply, while "226-More" and " 226 files" do
    // not. A line shorter than three characters fails the compare, so line[3] is read only when it
    // exists.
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
            // A doubled quote is checked before a closing one; the extra increment steps over its
            // second half, which would otherwise end the path.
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
        // A run is cut after six digits so that std::stoi cannot overflow; the rest becomes a
        // further number, so "12345678" gives 123456 and 78. The cast to unsigned char is needed
        // because isdigit is undefined for negative values.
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
    const size_t from = open != std::string::npos ? open : std::min<size_t>(3, line.size());
    std::vector<int> numbers = numbersIn(line.substr(from));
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
    // The first captured character is the delimiter, and the back references demand the same one
    // in all the other places. Five digits can spell more than a port holds, so the range is
    // checked afterwards: 6446 passes, 70000 gives -1.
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
    // Line ends, trailing blanks, empty lines and the "total" line are dropped and the rest is
    // sorted, so two answers compare equal even when the server orders or ends their lines
    // differently. Duplicates are kept.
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

// The registration is built from m_control and so has to come after it in the member order. No
// timeout is set here: m_timeout stays zero until useTimeout is called, which should happen before
// data connections are opened, as their set-up waits by it.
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

// Changes the control connection at once. Data sockets take the value while they are set up, so
// one that is already open keeps its old timeout.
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

// "  /E/Games/ " becomes "/E/Games" and "//" becomes "/"; blanks inside the path stay. A path of
// blanks alone gives an empty string.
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

std::string FtpSession::seconds() const
{
    return secondsText(m_timeout);
}

std::string FtpSession::noAnswerText(const Poco::Timespan& timeout)
{
    return "The console did not answer within " + secondsText(timeout) + " s.";
}

void FtpSession::held(size_t bytes)
{
    m_mostHeld = std::max(m_mostHeld, qint64(bytes));
}

// More bytes of the control connection, as many as the line being read may still take.
void FtpSession::receive()
{
    char buffer[4096];
    const size_t room =
        size_t(MaxLineBytes) + 1 - std::min<size_t>(m_received.size(), MaxLineBytes);
    int n = 0;
    try {
        n = m_control.receiveBytes(buffer, int(std::min(sizeof buffer, room)));
    } catch (const Poco::TimeoutException&) {
        throw ReplyTimedOut(noAnswerText(m_timeout));
    } catch (const Poco::Net::ConnectionResetException&) {
        throw ConnectionLost(ClosedText);
    }
    if (n <= 0)
        throw ConnectionLost(ClosedText);
    const Clock::time_point now = Clock::now();
    if (m_replyReceipts++ > 0)
        m_longestGap = std::max(m_longestGap, now - m_lastReceipt);
    m_lastReceipt = now;
    m_received.append(buffer, size_t(n));
    held(m_received.size() + m_lastText.size());
}

// One line of the control connection, without its line end (CR LF or LF), by the
// deadline. Each byte is looked at once for a line end. A line the server does not end
// is taken once it has been quiet for a while, where it looks like a whole reply.
void FtpSession::readLine(std::string& line, Clock::time_point deadline)
{
    for (;;) {
        const size_t end = m_received.find('\n', m_scanned);
        if (end != std::string::npos) {
            if (end > size_t(MaxLineBytes))
                throw ConnectionLost(LineTooLongText);
            line.assign(m_received, 0, end);
            m_received.erase(0, end + 1);
            m_scanned = 0;
            break;
        }
        m_scanned = m_received.size();
        if (m_received.size() > size_t(MaxLineBytes))
            throw ConnectionLost(LineTooLongText);
        const Clock::time_point now = Clock::now();
        if (now >= deadline)
            throw ReplyTimedOut(noAnswerText(m_timeout));
        Clock::duration wait = deadline - now;
        if (looksLikeReply(m_received)) {
            const Clock::duration quiet = std::max<Clock::duration>(
                std::chrono::milliseconds(QuietMs), QuietGaps * m_longestGap);
            const Clock::time_point quietEnd = m_lastReceipt + quiet;
            if (now >= quietEnd) {
                line.swap(m_received);
                m_received.clear();
                m_scanned = 0;
                break;
            }
            wait = std::min(wait, quietEnd - now);
        }
        if (m_control.poll(timespan(wait), Socket::SELECT_READ))
            receive();
    }
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
}

bool FtpSession::replyReady(int ms)
{
    // A buffered line is looked for before polling, since poll sees only what is still in the
    // socket. A partial line left after the wait counts as ready too, because readLine will take
    // it as it is.
    if (m_received.find('\n') != std::string::npos)
        return true;
    return m_control.poll(Poco::Timespan(ms / 1000, (ms % 1000) * 1000), Socket::SELECT_READ) ||
           !m_received.empty();
}

int FtpSession::reply()
{
    const Clock::time_point deadline =
        Clock::now() + std::chrono::microseconds(m_timeout.totalMicroseconds());
    m_replyReceipts = 0;
    m_longestGap = Clock::duration::zero();
    m_lastText.clear();
    std::string line;
    // Blank lines carry nothing.
    do
        readLine(line, deadline);
    while (isBlank(line));
    m_lastText = line;
    const int status = statusOf(line);
    if (status > 0 && line.size() > 3 && line[3] == '-') {
        const std::string code = line.substr(0, 3);
        do {
            readLine(line, deadline);
            if (m_lastText.size() + line.size() + 1 > size_t(MaxReplyBytes))
                throw ConnectionLost(ReplyTooLongText);
            m_lastText += '\n';
            m_lastText += line;
            held(m_received.size() + m_lastText.size());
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
    try {
        while (done < bytes.size()) {
            // MSG_NOSIGNAL: a server that has gone fails the send, and does not end the
            // program with SIGPIPE.
            const int n =
                m_control.sendBytes(bytes.data() + done, int(bytes.size() - done), MSG_NOSIGNAL);
            if (n <= 0)
                throw ConnectionLost(ClosedText);
            done += size_t(n);
        }
    } catch (const Poco::TimeoutException&) {
        throw ReplyTimedOut(noAnswerText(m_timeout));
    } catch (const Poco::Net::ConnectionResetException&) {
        throw ConnectionLost(ClosedText);
    } catch (const Poco::IOException& error) {
        if (error.code() == EPIPE)
            throw ConnectionLost(ClosedText);
        throw;
    }
}

// Replies can only answer commands: what is there before a command is sent came while
// no command waited, and is no answer to it.
void FtpSession::takeUnasked()
{
    for (int taken = 0;; ++taken) {
        if (!m_received.empty() && isBlank(m_received)) {
            m_received.clear();
            m_scanned = 0;
        }
        if (m_received.empty() && !m_control.poll(Poco::Timespan(0), Socket::SELECT_READ))
            return;
        if (taken == MaxStrayReplies)
            throw RepliesOutOfStep(std::string(OutOfStepText) +
                                   "it sent more replies than commands.");
        // A connection the server closed shows here, before a command is lost on it.
        const int status = reply();
        m_logLines.push_back(UnaskedText + m_lastText.substr(0, 300));
        // The server ends the session (idle too long).
        if (status == 421)
            throw ConnectionLost(ClosedText);
    }
}

void FtpSession::expectNoMore()
{
    if (!m_received.empty() && !isBlank(m_received))
        throw RepliesOutOfStep(std::string(OutOfStepText) + "it sent more replies than commands.");
}

int FtpSession::answer(const std::string& verb)
{
    const int status = reply();
    if (!answers(verb, status))
        throw RepliesOutOfStep(std::string(OutOfStepText) + "it answered " + verb + " with " +
                               (status > 0 ? std::to_string(status) : "a line that is no reply") +
                               ".");
    // A transfer's preliminary reply is followed by its final one.
    if (status / 100 != 1 || !isTransfer(verb))
        expectNoMore();
    return status;
}

int FtpSession::finalAnswer(const std::string& verb)
{
    const int status = reply();
    if (status / 100 == 1 || status / 100 == 3 || !answers(verb, status))
        throw RepliesOutOfStep(std::string(OutOfStepText) + "it ended " + verb + " with " +
                               (status > 0 ? std::to_string(status) : "a line that is no reply") +
                               ".");
    expectNoMore();
    return status;
}

int FtpSession::command(const std::string& verb, const std::string& argument)
{
    takeUnasked();
    sendLine(argument.empty() ? verb : verb + ' ' + argument);
    return answer(verb);
}

int FtpSession::raw(const std::string& line)
{
    takeUnasked();
    sendLine(line);
    return answer(verbOf(line));
}

// A greeting answers no command: whatever follows it before USER is taken as a reply
// no command asked for.
bool FtpSession::greet()
{
    int status = 0;
    int preliminary = 0;
    do
        status = reply();
    while (status / 100 == 1 && ++preliminary < MaxStrayReplies);
    return status / 100 == 2;
}

// A server that needs no password answers USER with 2xx, and PASS is then not sent. Only a 3xx
// asks for it.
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
    // Stored only after the server agreed, because ensureBinary relies on m_type to leave out a
    // repeated TYPE I.
    m_type = type;
    return true;
}

std::optional<std::string> FtpSession::workingDirectory()
{
    if (command("PWD") != 257)
        return std::nullopt;
    const std::string folder = folderArgument(quotedPath(m_lastLine));
    // A different folder makes the kept listing stale. listFolder compares against that text, so
    // it must belong to m_folder.
    if (folder != m_folder) {
        m_folder = folder;
        m_hasFolderText = false;
    }
    return folder;
}

bool FtpSession::changeDirectory(const std::string& folder)
{
    const std::string path = folderArgument(folder);
    // The kept listing is dropped before the command goes out, whatever its outcome, as the server
    // may have moved either way.
    m_hasFolderText = false;
    if (command("CWD", path) / 100 != 2) {
        // Some servers move there all the same.
        m_folder.clear();
        return false;
    }
    // Only an absolute path says where the server now is; after a relative one the folder counts
    // as unknown until PWD is asked.
    m_folder = !path.empty() && path[0] == '/' ? path : std::string();
    return true;
}

// ---- data connections

bool FtpSession::openData(const std::string& verb, const std::string& argument, qint64 restartAt)
{
    closeData();
    m_skip = 0;
    m_dataFailed = false;
    m_dataVerb = verb;
    const Mode first = m_mode;
    const Setup setup = setUp(first, verb, argument, restartAt);
    if (setup == Setup::Open || setup == Setup::Refused)
        return setup == Setup::Open;
    // The mode failed: the other one, once, for this transfer.
    const Mode other = first == Mode::Passive ? Mode::Active : Mode::Passive;
    const Setup second = setUp(other, verb, argument, restartAt);
    if (second != Setup::Open) {
        m_dataFailed = second != Setup::Refused;
        return false;
    }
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
    // An outright refusal switches without counting. Otherwise the first failure raises the count
    // to 1 and leaves m_mode alone, and the second raises it to 2 and switches. openData calls
    // this only after the other mode has opened the transfer.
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
        // A 229 whose port cannot be read leaves port at -1, so PASV is tried next while EPSV
        // stays enabled. A 5xx turns EPSV off for the session, and any other status fails the mode
        // for this transfer.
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
    // Registered before connect, so that fire() can end a blocked connect. It is declared after
    // socket and is therefore destroyed first on an early return, which keeps the order of
    // unregistering before closing.
    auto registered = std::make_unique<SocketInterrupter::Registration>(m_interrupter, socket);
    try {
        socket.connect(address, m_timeout);
    } catch (const Poco::Exception&) {
        // A connect broken by fire() must not look like a closed port, or openData would go on to
        // try active mode while the program is closing.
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
        throw ConnectionLost("The console did not open the data connection within " + seconds() +
                             " s.");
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
        // REST has to come right before the transfer command, as it applies to the command that
        // follows. A 500 or 502 means REST is not supported, and the transfer goes on with
        // skipping; any other answer outside 3xx refuses the transfer.
        const int status = command("REST", std::to_string(restartAt));
        if (status == 500 || status == 502)
            m_rest = false;
        else if (status / 100 != 3)
            return Setup::Refused;
    }
    // Without REST the transfer starts at byte 0, and the bytes before are skipped.
    m_skip = restartAt > 0 && !m_rest ? restartAt : 0;
    const int status = command(verb, argument);
    // LIST is exempt from clearing m_folder; otherwise listHere would find it empty after its own
    // LIST and could never keep the listing.
    if (verb != "LIST")
        pathCommandSent();
    // Only a 1xx reply counts as a running transfer. 425 means the data connection could not be
    // opened, so it is blamed on the mode and openData may try the other one.
    if (status / 100 == 1)
        return Setup::Open;
    m_skip = 0;
    return status == 425 ? Setup::ModeFailed : Setup::Refused;
}

qint64 FtpSession::announcedSize() const
{
    static const QRegularExpression size(QStringLiteral("\\((\\d{1,18}) bytes\\)"));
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
    } catch (const Poco::TimeoutException&) {
        throw DataBroken("the console sent no data for " + seconds() + " s");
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
            const int n = m_data.sendBytes(buffer + done, length - done, MSG_NOSIGNAL);
            if (n <= 0)
                throw DataBroken("the data connection was closed");
            done += n;
        }
    } catch (const Poco::TimeoutException&) {
        throw DataBroken("the console took no data for " + seconds() + " s");
    } catch (const Poco::Exception& error) {
        throw DataBroken(error.displayText());
    }
}

bool FtpSession::finishData()
{
    closeData();
    return finalAnswer(m_dataVerb) / 100 == 2;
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
    for (int replies = 0; replies < MaxStrayReplies; ++replies) {
        const int status = reply();
        if (status == 257 || status / 100 == 5)
            return;
    }
    throw RepliesOutOfStep(std::string(OutOfStepText) + "it sent more replies than commands.");
}

void FtpSession::closeData()
{
    // Does nothing without an open connection, so it may be called at any time. Errors from close
    // are swallowed because the destructor comes through here as well.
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

// The whole listing, of at most MaxListingBytes and MaxListingEntries lines (a line
// ends in LF, CR LF or a CR alone); one larger is cut off there, and the transfer ended.
bool FtpSession::readAll(std::string& text)
{
    m_listingBound = ListingBound::None;
    qint64 lines = 0;
    bool afterCr = false;
    char buffer[16384];
    while (const int n = readData(buffer, sizeof buffer)) {
        if (qint64(text.size()) + n > MaxListingBytes) {
            m_listingBound = ListingBound::Bytes;
            break;
        }
        for (int i = 0; i < n; ++i) {
            if (buffer[i] == '\r' || (buffer[i] == '\n' && !afterCr))
                ++lines;
            afterCr = buffer[i] == '\r';
        }
        text.append(buffer, size_t(n));
        held(text.size());
        if (lines > MaxListingEntries) {
            m_listingBound = ListingBound::Entries;
            break;
        }
    }
    if (m_listingBound == ListingBound::None && !text.empty() && text.back() != '\n' &&
        text.back() != '\r' && lines + 1 > MaxListingEntries)
        m_listingBound = ListingBound::Entries;
    if (m_listingBound != ListingBound::None) {
        std::string().swap(text);
        abortTransfer();
        return false;
    }
    return finishData();
}

bool FtpSession::listHere(std::string& text)
{
    text.clear();
    m_listingBound = ListingBound::None;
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
    m_listingBound = ListingBound::None;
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
        if (m_listingBound != ListingBound::None)
            return false;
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
                if (m_listingBound == ListingBound::None && m_lastStatus / 100 == 5)
                    states[i].presence = FileState::Absent;
                continue;
            }
            states[i] = listedState(parsed, FtpNames::decode(name));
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
        // The file is there; a size that is no number is not told.
        state.presence = FileState::Present;
        state.size = sizeValue(m_lastLine.size() > 4 ? m_lastLine.substr(4) : std::string());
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
    // The swap empties m_notices, so each notice is handed out once.
    std::vector<std::string> taken;
    taken.swap(m_notices);
    return taken;
}

std::vector<std::string> FtpSession::takeLogLines()
{
    std::vector<std::string> taken;
    taken.swap(m_logLines);
    return taken;
}
