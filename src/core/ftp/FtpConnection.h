// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/ftp/FtpListing.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVector>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class FtpSession;
class QThread;
class SocketInterrupter;

// The program's one FTP connection. Every call is made from the thread that owns the
// object and returns when done; the network waits happen on a worker thread owned by
// the connection while the caller's thread keeps delivering events (so windows keep
// painting). A call made while another one is still in progress (from an event
// delivered meanwhile) throws AppError("The FTP connection is busy."); isBusy() tells
// beforehand.
//
// Failures of the server or the network are reported through return values,
// lastReply(), failureReason() and lastError(); only local-file errors throw. Every
// text of the server's in them, and in the log, is as OutsideText::shown shows it.
//
// When the program closes (Closing), a call that waits gives up: its sockets are shut
// down, the worker's job ends at once, and the call throws Abandoned. Steps that must
// not stop half-way run inside an Uninterrupted scope and get a short grace time.
class FtpConnection : public QObject
{
    Q_OBJECT

public:
    enum class TransferType { Unknown, Ascii, Binary };
    using Listing = FtpList::Listing;

    static constexpr int DefaultTimeout = 15000;
    static constexpr int BlockSize = 1024;
    // downloadRange reads this much in one go.
    static constexpr int RangeBlockSize = 64 * 1024;

    explicit FtpConnection(QObject* parent = nullptr);
    ~FtpConnection() override;

    // Time-out in milliseconds of every connect, send and receive of the control and
    // data connections; applies to connections opened after the change.
    static void setTimeout(int ms);
    static int timeout();

    QString hostName() const { return m_hostName; }
    void setHostName(const QString& host) { m_hostName = host; }
    int port() const { return m_port; }
    void setPort(int port) { m_port = port; }
    QString loginName() const { return m_loginName; }
    void setLoginName(const QString& name) { m_loginName = name; }
    QString password() const { return m_password; }
    void setPassword(const QString& password) { m_password = password; }
    bool passive() const { return m_passive; }
    void setPassive(bool passive) { m_passive = passive; }
    // Folder Connect changes to right after logging in; empty: stay where the
    // server puts us. Written with or without a trailing "/".
    QString remoteDir() const { return m_remoteDir; }
    void setRemoteDir(const QString& dir) { m_remoteDir = dir; }
    // The console's name for the user, in messages that need it.
    QString consoleName() const { return m_consoleName; }
    void setConsoleName(const QString& name) { m_consoleName = name; }
    // The console as the user's messages name it: Console "Box" (192.168.1.10:21), or
    // without a name: The console at 192.168.1.10:21.
    QString consoleLabel() const;
    // The folder last changed to, where relative paths start; after Connect and after a
    // listing of it, the server's own name for it.
    QString workingDir() const { return m_workingDir; }
    TransferType transferType() const { return m_transferType; }
    void setTransferType(TransferType type) { m_transferType = type; }

    // Closes an open connection, logs in, sets the transfer type, changes to remoteDir()
    // and lists the folder it ends in (connected). A failure is told (failed) and leaves
    // the connection closed.
    bool connectToHost(bool report = true);
    // Cuts short a connect or reconnect that waits for the console now (the user gave
    // up waiting): it fails at once ("Connecting was cancelled."), and so does every
    // connect until the next call of allowConnecting(). Other calls are not cut.
    void cancelConnecting();
    void allowConnecting();
    bool connectingCancelled() const { return m_connectCancelled; }
    // Opens the connection again with the same settings after it was lost: logs in
    // and sets the transfer type, without changing folder, listing or telling the
    // user (no failed signal). True when connected.
    bool reconnect();
    // Waits delayMs (letting events run) and closes the connection. Throws Abandoned
    // when the program closes during the wait.
    void disconnectFromHost(int delayMs = 0);
    bool isConnected() const;
    // A call is in progress.
    bool isBusy() const { return m_busy; }
    // Changes the folder; a relative path (a name, "..") is taken from the folder
    // last changed to.
    bool changeDir(const QString& path);
    bool fetchCurrentDir(QString& dir);
    // Lists the folder last changed to, going back there first when the server may have
    // moved meanwhile: dir gets the server's name for it (PWD), listing all its entries;
    // a folder the server will not list gives a listing without them, as does one whose
    // listing is too large (FtpSession::MaxListingBytes, MaxListingEntries), which is
    // told (notice). False when not
    // connected, or when the connection is lost or the server will not tell its folder
    // (the connection is closed then).
    bool listFolder(QString& dir, Listing& listing);
    // Lists the folder at path into listing, all its entries: LIST with the path where
    // the server honours it, else a change to the folder and LIST; a link, which LIST
    // with its path would show as itself, always the second way. False when the folder
    // cannot be entered or listed, or its listing is too large (told, as above).
    bool listFolder(const QString& path, bool isLink, Listing& listing);
    // Asks the server whether the connection still works (NOOP): any answer but a
    // closing one (421) says it does, also a refusal.
    bool keepAlive();
    // The last listing was cut off at a bound (failureReason() says which): the folder
    // is too large to be listed.
    bool listingCut() const { return m_listingCut; }
    // Milliseconds since the last call on the connection ended.
    qint64 idleMs() const { return m_lastUse.isValid() ? m_lastUse.elapsed() : 0; }
    // Copies the remote file to local. limit < 0: all of it. Where the file's length
    // can be known (SIZE, its line in the folder's listing, or the size in the reply to
    // RETR), the copy is complete only when exactly that many bytes arrived: the read
    // fails at the first byte past it, and when fewer came. Where it cannot,
    // *lengthKnown (when given) is set false and the copy holds what the server sent
    // before it called the transfer complete, at most MaxUnknownLength bytes: whether
    // that is the whole file is for the caller to prove. Otherwise (limit >= 0) the
    // first 1024-byte block, then each further block as long as the bytes received
    // after the first block stay below limit; the rest is not transferred. Throws
    // AppError when the local file cannot be written.
    bool download(const QString& remote, const QString& local, qint64 limit = -1,
                  bool* lengthKnown = nullptr);
    // A whole download of a file whose length cannot be known stops there.
    static constexpr qint64 MaxUnknownLength = 256 * 1024 * 1024;
    // Reads length bytes of the remote file from byte offset on into bytes (REST, when
    // offset > 0, and RETR), fewer where the file ends sooner. The rest of the file is
    // not transferred: the transfer is cut there, and the connection stays usable. False
    // when the server refuses a step (REST too) or the transfer fails; bytes holds what
    // arrived then.
    bool downloadRange(const QString& remote, qint64 offset, qint64 length, QByteArray& bytes);
    // Sends local to remote. True when the server confirmed the transfer. Throws
    // AppError when local cannot be read; the remote file is not touched then.
    bool upload(const QString& local, const QString& remote);
    // What the console holds at path: a file (with its size where it tells it), no
    // file, or not known (the connection was lost, or the server's answer says
    // neither). Asked with SIZE, or where the server refuses SIZE, from the folder's
    // listing.
    struct RemoteFile {
        enum Presence { Present, Absent, Unknown } presence = Unknown;
        qint64 size = -1;
    };
    RemoteFile remoteFile(const QString& path);
    // The same for several paths at once: where the server refuses SIZE, one listing of
    // their folder answers for all of them.
    QVector<RemoteFile> remoteFiles(const QStringList& paths);
    // The size of the file at path; -1 when it is not known.
    qint64 remoteSize(const QString& path);
    bool deleteFile(const QString& remote);
    bool renameFile(const QString& oldPath, const QString& newPath);
    bool makeDir(const QString& name);
    bool removeDir(const QString& name);
    bool sendCommand(const QString& line);

    // The last line of the server's last reply.
    QString lastReply() const { return m_lastReply; }
    // Why the last call failed, in words for the user: the server's reply to the step
    // it refused, or what happened to the connection or the transfer. Empty after a
    // call that succeeded.
    QString failureReason() const { return m_failure; }
    // What the user is told about the last failed Connect.
    QString lastError() const { return m_lastError; }
    // The most bytes a session of this connection held at once of one reply or one
    // listing from the server (they are bounded: FtpSession::MaxReplyBytes ...).
    qint64 mostBytesHeld() const { return m_mostHeld; }

    // While one exists, closing the program does not cut the connection's calls off
    // at once: they get a grace time to end (for steps that must not stop half-way,
    // such as the renames that put a new file in the place of an old one).
    class Uninterrupted
    {
    public:
        explicit Uninterrupted(FtpConnection& connection);
        ~Uninterrupted();
        Uninterrupted(const Uninterrupted&) = delete;
        Uninterrupted& operator=(const Uninterrupted&) = delete;

    private:
        FtpConnection& m_connection;
    };
    // How long calls inside an Uninterrupted scope may go on once the program closes.
    static constexpr int ClosingGraceMs = 1500;

signals:
    void logLine(const QString& line);
    // Connect starts a new connection: what the old one listed no longer holds.
    void connecting();
    // Connect logged in and listed the folder it ended in: folder is the server's name
    // for it, listing all its entries.
    void connected(const QString& folder, const FtpList::Listing& listing);
    // The connection is gone: closed, lost, dropped as the program closes, or a Connect
    // failed.
    void closed();
    void failed(const QString& message);
    // Something about the console's server the user should know once: a mode it
    // refuses and the one used instead, listing lines that could not be read.
    void notice(const QString& text);
    // A call on the connection started (true) or ended (false).
    void busyChanged(bool busy);

private:
    class BusyGuard;
    struct Transfer;
    struct WorkerJob;

    void runOnWorker(const std::function<void()>& job);
    void waitAfterClosing(WorkerJob& job);
    void closingStarted();
    bool mayGoOnAfterClosing() const;
    // Drops the session without a word to the server and throws Abandoned.
    [[noreturn]] void abandon();
    bool openSession(bool report);
    bool connectFailed(const QString& message, bool report);
    bool refused();
    bool noSuchFile();
    template <typename Result, typename Job> Result onWorker(Job job);
    bool connectedOrLost(const std::function<void()>& job);
    void connectionLost(const QString& reason);
    void closeSession(bool sayGoodbye);
    // Closes the session politely, with the log lines the user sees.
    void disconnectWithLog();
    // listFolder of the folder last changed to, within a call.
    bool listWorkingDir(QString& dir, Listing& listing);
    bool simpleCommand(const QString& command, const QString& argument);
    // A path as sent: a relative one is taken from the folder last changed to.
    QString resolve(const QString& path) const;
    // The listing of dir from a LIST answer; lines that could not be read are told.
    Listing listingOf(const std::string& text, const QString& dir);
    bool receive(char* buffer, int length, int& received, QString& broken);
    bool finishTransfer(const QString& broken);
    bool abandonTransfer();
    void progress(Transfer& transfer, qint64 done);
    void noteReply();
    // Takes what the session has for the user: its last reply, log lines and notices.
    void noteSession(FtpSession& session);
    bool tooLarge(const QString& dir);
    QString m_toldTooLarge; // the folder last told as too large, told once
    bool m_listingCut = false;
    QString aboutConsole(const QString& sentence) const;

    QThread* m_thread = nullptr;
    QObject* m_context = nullptr;
    std::shared_ptr<SocketInterrupter> m_interrupter;
    std::unique_ptr<FtpSession> m_session;
    bool m_busy = false;
    QElapsedTimer m_lastUse;
    std::atomic<int> m_uninterrupted{0};
    bool m_connecting = false;
    bool m_connectCancelled = false;
    // When the grace time of Uninterrupted calls ends (steady clock, ms); 0: not closing.
    std::atomic<qint64> m_graceEnd{0};

    QString m_hostName;
    int m_port = 21;
    QString m_loginName;
    QString m_password;
    bool m_passive = true;
    QString m_remoteDir;
    QString m_consoleName;
    // The server's name for the folder at the last listing of the folder last changed
    // to: where relative paths start when no folder was changed to since.
    QString m_currentRemoteDir;
    // The folder last changed to, where listings without a path are made.
    QString m_workingDir;
    TransferType m_transferType = TransferType::Binary;
    QString m_lastReply;
    QString m_failure;
    QString m_lastError;
    qint64 m_mostHeld = 0;
};
