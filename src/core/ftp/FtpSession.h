// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/ftp/FtpListing.h"

#include <Poco/Net/Socket.h>
#include <Poco/Net/StreamSocket.h>
#include <Poco/Timespan.h>

#include <QtGlobal>

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <vector>

// The control connection ended (the server closed it or sent nonsense); what() says
// why, as a sentence for the user about "The console".
class ConnectionLost : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// A reply did not come within the time-out.
class ReplyTimedOut : public ConnectionLost
{
public:
    using ConnectionLost::ConnectionLost;
};

// The replies are out of step with the commands: a reply that cannot answer the command
// sent, or more replies than commands. The connection is given up rather than one
// command's reply taken for another's.
class RepliesOutOfStep : public ConnectionLost
{
public:
    using ConnectionLost::ConnectionLost;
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

// One logged-in FTP session with a console, used on the worker thread only.
//
// Consoles run small servers of their own, which differ from Unix servers in many
// ways. The session learns what its server does from what it answers, and keeps
// to what works for as long as it lives:
// - replies: a line may end in CR LF or LF alone; a reply with no line end at all (a
//   code, a blank or dash, and more) is taken once the server has been quiet for
//   QuietMs, or for QuietGaps times the longest pause within the reply when it trickles
//   in; every reply must come whole within the time-out; a line is at most
//   MaxLineBytes long, a reply at most MaxReplyBytes (past a bound the connection is
//   given up);
// - one command at a time: each reply is read whole before anything else is sent, and
//   must be one that can answer the command (any refusal, or a code RFC 959 gives the
//   command); a reply that came while no command waited is dropped (and logged) before
//   the next command; one that cannot answer, or more replies than commands, throws
//   RepliesOutOfStep;
// - data connections: passive or active as set, the other mode once for a transfer
//   whose set-up fails (kept from then on when the server refuses the mode outright,
//   or fails it twice); EPSV and EPRT until refused, then PASV and PORT; a passive
//   data connection goes to the control connection's peer, whatever address PASV
//   names;
// - REST: until refused; then a ranged read starts at byte 0 and skips to its offset;
// - cutting a download short: the data connection is closed and the transfer's own
//   final reply read, without ABOR; where none comes, a PWD brings the replies back in
//   step;
// - listing a folder: LIST with the folder's path once the server has shown that it
//   lists the path it is given, else CWD and LIST without an argument; a listing of
//   more than MaxListingBytes or MaxListingEntries lines is cut off there and refused;
// - the size of a file: SIZE until refused, else the file's line in its folder's
//   listing;
// - folder paths go out without a trailing "/" (but "/"); PWD's answer is taken with or
//   without one. The folder the server is in is not trusted after a failed CWD or a
//   command with a path (some servers move there).
class FtpSession
{
public:
    FtpSession(const Poco::Net::StreamSocket& control, bool passive,
               SocketInterrupter& interrupter);
    ~FtpSession();

    FtpSession(const FtpSession&) = delete;
    FtpSession& operator=(const FtpSession&) = delete;

    // How long a reply with no line end may go without more data before it is taken,
    // at least; a reply that trickles in gets QuietGaps times its longest pause.
    static constexpr int QuietMs = 1000;
    static constexpr int QuietGaps = 3;
    // How long a download cut short waits for the transfer's final reply.
    static constexpr int FinalReplyMs = 2000;
    // What the server may send: one reply line, one reply, one listing.
    static constexpr qint64 MaxLineBytes = 64 * 1024;
    static constexpr qint64 MaxReplyBytes = 1024 * 1024;
    static constexpr qint64 MaxListingBytes = 64 * 1024 * 1024;
    static constexpr qint64 MaxListingEntries = 1000000;

    // The time-out of every reply (the whole reply), connect, send and receive.
    void useTimeout(const Poco::Timespan& timeout);

    // One whole reply, multi-line replies included; its status code, 0 for a line
    // that is no reply. Throws ConnectionLost (ReplyTimedOut when it does not come
    // whole within the time-out).
    int reply();
    // Sends the command, after taking the replies no command asked for, and reads its
    // reply. Throws RepliesOutOfStep when that cannot answer the command.
    int command(const std::string& verb, const std::string& argument = std::string());
    // A line sent as it is; its first word is the command.
    int raw(const std::string& line);

    // The greeting; 1xx replies ("ready in n minutes") are followed by the real one.
    bool greet();
    bool logIn(const std::string& user, const std::string& password);
    bool setType(char type);
    bool ensureBinary() { return m_type == 'I' || setType('I'); }

    // PWD: the folder without a trailing "/" (but "/").
    std::optional<std::string> workingDirectory();
    // CWD to folder (written with or without a trailing "/").
    bool changeDirectory(const std::string& folder);
    // The folder the server is in, as far as it can be trusted; empty when not known.
    const std::string& knownFolder() const { return m_folder; }

    // Opens the data connection for verb (RETR, STOR, LIST) on argument, the transfer
    // starting at byte restartAt of the file (0: from the start). False when the
    // server refuses the transfer.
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
    void closeData();
    // Says goodbye; a server that refuses QUIT or says nothing is left all the same.
    void quit();

    // The LIST answer for folder (LIST with the path where the server honours it,
    // else CWD and LIST). False when the server refused it, or when it was too large
    // (listingBound()).
    bool listFolder(const std::string& folder, std::string& text);
    // The LIST answer for the folder the server is in.
    bool listHere(std::string& text);
    // The bound the last listing passed, where it was cut off.
    enum class ListingBound { None, Bytes, Entries };
    ListingBound listingBound() const { return m_listingBound; }

    // What the server holds at a path: a file (with its size where it is told), no
    // file, or not known (the server gave an answer that says neither).
    struct FileState {
        enum Presence { Present, Absent, Unknown } presence = Unknown;
        qint64 size = -1;
    };
    FileState fileState(const std::string& path);
    // The same for several paths: where the server refuses SIZE, each folder among them is
    // listed once.
    std::vector<FileState> fileStates(const std::vector<std::string>& paths);

    // Things the user should hear about once: what this session found the server
    // refuses and does instead. Taken by the caller.
    std::vector<std::string> takeNotices();
    // Lines for the log only (the replies no command asked for). Taken by the caller.
    std::vector<std::string> takeLogLines();
    // The most bytes the session held at once of one reply or one listing.
    qint64 mostHeld() const { return m_mostHeld; }
    // The last openData failed because no data connection could be set up in either
    // mode (rather than by a refusal of the transfer).
    bool dataConnectionFailed() const { return m_dataFailed; }

    bool hasReply() const { return m_hasReply; }
    const std::string& lastLine() const { return m_lastLine; }
    int lastStatus() const { return m_lastStatus; }

    // A folder path as sent: without blanks around it and without trailing "/" (but "/").
    static std::string folderArgument(const std::string& path);
    // What a reply that did not come within timeout is told as.
    static std::string noAnswerText(const Poco::Timespan& timeout);

private:
    enum class Mode { Passive, Active };
    // How setting up one data connection ended.
    enum class Setup {
        Open,        // the transfer runs
        Refused,     // the server refused the transfer (or REST): not a mode's fault
        ModeRefused, // the server refused the mode outright (5xx)
        ModeFailed,  // the mode failed this time (425, a port nobody listens on)
    };
    enum class ListsPaths { NotKnown, Yes, No };

    using Clock = std::chrono::steady_clock;

    void readLine(std::string& line, Clock::time_point deadline);
    void receive();
    void held(size_t bytes);
    bool replyReady(int ms);
    void sendLine(const std::string& line);
    // Drops (and logs) the replies that came while no command waited.
    void takeUnasked();
    // The reply to verb, which must be able to answer it.
    int answer(const std::string& verb);
    // The final reply of the transfer verb started.
    int finalAnswer(const std::string& verb);
    // Nothing may follow the reply that ends a command's answer.
    void expectNoMore();
    // The time-out in seconds, as written in the texts.
    std::string seconds() const;
    void applyTimeouts(Poco::Net::StreamSocket& socket) const;
    Setup setUp(Mode mode, const std::string& verb, const std::string& argument, qint64 restartAt);
    Setup passiveSetUp(const std::string& verb, const std::string& argument, qint64 restartAt);
    Setup activeSetUp(const std::string& verb, const std::string& argument, qint64 restartAt);
    Setup startTransfer(const std::string& verb, const std::string& argument, qint64 restartAt);
    void learnMode(Mode worked, Setup failed);
    bool readAll(std::string& text);
    bool sizeState(const std::string& path, FileState& state);
    static FileState listedState(const FtpList::Parsed& parsed, const QString& name);
    // A command whose path may move the server's folder.
    void pathCommandSent() { m_folder.clear(); }
    void notice(const std::string& text);

    SocketInterrupter& m_interrupter;
    Poco::Net::StreamSocket m_control;
    std::unique_ptr<SocketInterrupter::Registration> m_controlRegistration;
    std::string m_received; // read from the control connection, not yet taken
    size_t m_scanned = 0;   // bytes of m_received known to hold no line end
    Clock::time_point m_lastReceipt;
    Clock::duration m_longestGap{};
    int m_replyReceipts = 0; // receipts of the reply being read
    qint64 m_mostHeld = 0;
    Poco::Timespan m_timeout;
    Poco::Net::StreamSocket m_data;
    std::unique_ptr<SocketInterrupter::Registration> m_dataRegistration;
    bool m_hasData = false;
    std::string m_dataVerb; // the transfer the data connection is for
    qint64 m_skip = 0;      // bytes of the data still to skip (a ranged read without REST)
    bool m_dataFailed = false;
    ListingBound m_listingBound = ListingBound::None;

    // What the server was found to do.
    Mode m_mode;
    int m_modeFailures = 0;
    bool m_epsv = true;
    bool m_eprt = true;
    bool m_rest = true;
    bool m_size = true;
    ListsPaths m_listsPaths = ListsPaths::NotKnown;
    std::vector<std::string> m_notices;
    std::vector<std::string> m_logLines;
    bool m_toldMode = false;

    std::string m_folder;     // where the server is, when trusted
    std::string m_folderText; // LIST without argument there (while m_folder holds)
    bool m_hasFolderText = false;
    char m_type = 0;
    std::string m_lastText;
    std::string m_lastLine;
    int m_lastStatus = 0;
    bool m_hasReply = false;
};
