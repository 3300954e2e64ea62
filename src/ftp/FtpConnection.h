#pragma once

#include <QDate>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QVector>
#include <functional>
#include <memory>
#include <optional>

class QEventLoop;
class QThread;

// One entry of the remote listing shown in the FTP panel.
struct TBTFTPListEntry {
    QString name;
    bool isFolder = false;
    qint64 size = 0; // files only
    QDateTime lastWrite;
    bool selected = false; // kept by the panel
};

namespace FtpList
{

// What one line of a LIST answer says about one name.
struct Line {
    QString name;
    bool isFolder = false;
    bool isLink = false; // a symbolic link; its target is not part of name
    qint64 size = 0;
    QDateTime lastWrite; // invalid when the line holds an impossible date
};

// Reads one line of a LIST answer in Unix style
//   drwxr-xr-x 1 owner group 4096 Dec 01 12:30 name
//   -rw-r--r-- 1 owner group 1234 Dec 01  2004 name with blanks
//   lrwxrwxrwx 1 owner group   12 Dec 01 12:30 name -> target
// or in DOS style
//   12-01-24  12:30PM  <DIR>  name
//   12-01-24  12:30PM  1234 name
// Lines in neither style ("total 12", blank lines, garbage) give no value. A Unix
// line without a year is dated in the year that puts it no later than today.
std::optional<Line> parseLine(const QString& line, const QDate& today);

} // namespace FtpList

// The program's one FTP connection. Every call is made from the user-interface
// thread and returns when done; the network waits happen on a worker thread owned
// by the connection while the caller's thread keeps delivering events (so windows
// keep painting). A call made while another one is still in progress (from an event
// delivered meanwhile) throws AppError("The FTP connection is busy.").
//
// Failures of the server or the network are reported through return values,
// lastReply() and lastError(); only local-file errors throw.
class TBTFTPConnection : public QObject
{
    Q_OBJECT

public:
    enum TTransferType { ttUnknown, ttASCII, ttBinary };
    using TListing = QVector<TBTFTPListEntry>;

    static constexpr int DefaultTimeout = 15000;
    static constexpr int MaxFilterLength = 255;
    static constexpr int BlockSize = 1024;

    explicit TBTFTPConnection(QObject* parent = nullptr);
    ~TBTFTPConnection() override;

    // Time-out in milliseconds of every connect, send and receive of the control and
    // data connections; applies to connections opened after the change.
    static void setTimeout(int ms);
    static int timeout();

    QString HostName() const { return m_hostName; }
    void setHostName(const QString& host) { m_hostName = host; }
    int Port() const { return m_port; }
    void setPort(int port) { m_port = port; }
    QString LoginName() const { return m_loginName; }
    void setLoginName(const QString& name) { m_loginName = name; }
    QString Password() const { return m_password; }
    void setPassword(const QString& password) { m_password = password; }
    bool Passive() const { return m_passive; }
    void setPassive(bool passive) { m_passive = passive; }
    // Folder Connect changes to right after logging in; empty: stay where the
    // server puts us.
    QString RemoteDir() const { return m_remoteDir; }
    void setRemoteDir(const QString& dir) { m_remoteDir = dir; }
    // The server's current folder as reported at the last listing.
    QString CurrentRemoteDir() const { return m_currentRemoteDir; }
    TTransferType TransferType() const { return m_transferType; }
    void setTransferType(TTransferType type) { m_transferType = type; }
    // Which files the listing shows: empty shows all, "." none, any other text the
    // files whose name holds it (in any case). Folders are always shown. Cut to
    // 255 characters.
    QString Filter() const { return m_filter; }
    void setFilter(const QString& filter);

    const TListing& Listing() const { return m_listing; }
    TListing& Listing() { return m_listing; }

    bool Connect();
    void Disconnect(int delayMs = 0);
    bool IsConnected() const;
    bool ChangeDir(const QString& path);
    bool GetCurrentDir(QString& dir);
    void RefreshList();
    // Copies the remote file to local. limit < 0: all of it. Otherwise the first
    // 1024-byte block, then each further block as long as the bytes received after
    // the first block stay below limit; the rest is not transferred. Throws AppError
    // when the local file cannot be written.
    bool GetFile(const QString& remote, const QString& local, qint64 limit = -1);
    // Sends local to remote. Throws AppError when local cannot be read; the remote
    // file is not touched then.
    bool PutFile(const QString& local, const QString& remote);
    qint64 RemoteSize(const QString& path);
    bool DeleteFile(const QString& remote);
    bool RenameFile(const QString& oldPath, const QString& newPath);
    bool MakeDir(const QString& name);
    bool RemoveDir(const QString& name);
    bool SendCommand(const QString& line);

    // The last line of the server's last reply.
    QString lastReply() const { return m_lastReply; }
    // What the user is told about the last failed Connect.
    QString lastError() const { return m_lastError; }

    // Builds the listing shown for the folder dir out of the lines of a LIST answer.
    static TListing buildListing(const QStringList& lines, const QString& dir,
                                 const QString& filter, const QDate& today);

signals:
    void logLine(const QString& line);
    void listingChanged();
    void failed(const QString& message);
    // A call on the connection started (true) or ended (false).
    void busyChanged(bool busy);

private:
    class Session;
    class BusyGuard;
    struct Transfer;

    void runOnWorker(const std::function<void()>& job);
    template <typename Result, typename Job> Result onWorker(Job job);
    bool connectedOrLost(const std::function<void()>& job);
    void connectionLost(const QString& reason);
    void closeSession(bool sayGoodbye);
    // Closes the session politely, with the log lines the user sees.
    void disconnectWithLog();
    void refreshList();
    bool simpleCommand(const QString& command, const QString& argument);
    void abandonTransfer();
    void progress(Transfer& transfer, qint64 done);
    void noteReply();

    QThread* m_thread = nullptr;
    QObject* m_context = nullptr;
    std::unique_ptr<Session> m_session;
    bool m_busy = false;
    bool m_jobDone = false;
    QEventLoop* m_waitLoop = nullptr;

    QString m_hostName;
    int m_port = 21;
    QString m_loginName;
    QString m_password;
    bool m_passive = true;
    QString m_remoteDir;
    QString m_currentRemoteDir;
    TTransferType m_transferType = ttBinary;
    QString m_filter;
    TListing m_listing;
    QString m_lastReply;
    QString m_lastError;
};
