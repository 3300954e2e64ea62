// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class QLocalServer;
class QLocalSocket;

// Keeps one copy of the program running per user and program-file name. The first
// copy listens on a per-user local socket (the "mutex"); a later copy finds it there,
// can hand it a file to open (sendToRunningCopy) and ends.
//
// The socket lives in a folder no other user can enter: $XDG_RUNTIME_DIR when it is
// such a folder, else varnelle-<uid> in the temporary folder, made with mode 0700. A
// folder there that is a link, not a folder, another user's or open to others is
// refused, and the copy runs without the lock. The running copy takes blocks only from
// programs of its own user (the kernel's SO_PEERCRED of the connection).
//
// The owner creates it and calls load() once it is built. Problems are reported with
// the message signal, never thrown out of Load or the destructor.
class OneInstance : public QObject
{
    Q_OBJECT

public:
    using ExistsHandler = std::function<void(OneInstance*)>;

    // Size of the block that hands a path to the running copy: a length byte, then up
    // to 255 bytes of UTF-8, then zeros.
    static constexpr int BlockSize = 256;

    // Throws AppError when owner already has one.
    explicit OneInstance(QObject* owner);
    ~OneInstance() override;

    // Called by Load when another copy runs, before this one asks to end.
    void setApplicationExists(const ExistsHandler& handler) { m_applicationExists = handler; }

    // The load step: takes the lock, or finds the copy that holds it and asks this copy
    // to end. Runs once. When this copy found another one and is destroyed, it asks that
    // copy to come to the front (an empty path), but only when the application had a
    // title at the load step.
    void load();
    // This copy holds the lock and receives hand-overs.
    bool isOwner() const { return m_owner; }
    // Load found another copy (or could not tell; that counts as another copy).
    bool otherCopyRuns() const { return m_otherCopy; }

    // Hands path to the running copy and waits, at most timeoutMs in all, until that
    // copy has handled it. False when no copy answered in time (or this is the owner).
    bool sendToRunningCopy(const QString& path, int timeoutMs);

    static QByteArray handOverBlock(const QString& path);
    // The path of a hand-over block; nothing for a malformed block (too short, length
    // beyond the data, not UTF-8, a zero byte in the path). Bytes after the block are
    // not looked at.
    static std::optional<QString> parseHandOverBlock(const QByteArray& block);

    // The local socket of the lock: <socket folder>/varnelle-<uid>-<program file name>,
    // followed by "-" and a key of the settings file when $VARNELLE_SETTINGS names one
    // (AppPaths::ownSettingsFile): a copy on settings of its own is a program of its own.
    // The socket folder is the runtime folder when it passes the checks of
    // privateFolderProblem, else privateFolder() (which load makes when it is missing).
    QString serverName() const;

    // The socket's folder when there is no usable runtime folder:
    // <temporary folder>/varnelle-<uid>.
    static QString privateFolder();
    // Why folder may not hold the socket, as a sentence; empty when it is a folder (not
    // a link to one) of this user's own with no permission for group or others.
    static QString privateFolderProblem(const QString& folder);

    // The user id of the program at the other end of a connected local socket, as the
    // kernel recorded it when that program connected (SO_PEERCRED); nothing when the
    // system does not tell.
    static std::optional<uint> peerUserId(qintptr socketDescriptor);
    using PeerUserId = std::function<std::optional<uint>(qintptr socketDescriptor)>;

    // For tests and special starts: the program file name the lock is named after
    // (default: the running executable's), the runtime folder (default:
    // $XDG_RUNTIME_DIR; either is checked as serverName says), how the copy asks to end (default:
    // quit the application from its event loop), how long a connected client may take to send its
    // block (default 5 s) and how the running copy learns a client's user id (default: peerUserId).
    // Set before Load.
    void setProgramFileName(const QString& name) { m_programFileName = name; }
    void setRuntimeFolder(const QString& folder) { m_runtimeFolder = folder; }
    void setQuitRequest(const std::function<void()>& quit) { m_quit = quit; }
    void setClientTimeout(int milliseconds) { m_clientTimeoutMs = milliseconds; }
    void setPeerUserId(const PeerUserId& peerUserId) { m_peerUserId = peerUserId; }

signals:
    // Text for the user: a failure of the lock, for an error box.
    void message(const QString& text);
    // A later copy handed over path (empty: only come to the front). The copy that
    // sent it waits until the connected slots have returned.
    void pathReceived(const QString& path);

private:
    enum class LockResult { Owner, OtherCopy, NoLock };
    struct Client;
    LockResult takeLock(QString* problem);
    void anotherCopyRuns();
    void acceptClients();
    void readBlock(QLocalSocket* socket, std::shared_ptr<Client> client);
    QString socketFolder() const;
    QString socketFileName() const;

    QString m_recordedTitle;
    ExistsHandler m_applicationExists;
    std::function<void()> m_quit;
    QString m_programFileName;
    QString m_runtimeFolder;
    int m_clientTimeoutMs = 5000;
    PeerUserId m_peerUserId = &OneInstance::peerUserId;
    bool m_loaded = false;
    bool m_owner = false;
    bool m_otherCopy = false;
    QPointer<QLocalServer> m_server;
};
