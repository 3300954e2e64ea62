// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/ftp/ConsoleTitleWrite.h"

#include "core/base/AppError.h"
#include "core/base/AppPaths.h"
#include "core/ftp/FtpConnection.h"
#include "core/ftp/Location.h"
#include "core/xbe/XbeTitle.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace
{

QString quoted(const QString& text)
{
    return QLatin1Char('"') + text + QLatin1Char('"');
}

// "a", "a and b", "a, b and c".
QString listed(const QStringList& items)
{
    if (items.size() < 2)
        return items.join(QString());
    return items.mid(0, items.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" and ") +
           items.last();
}

} // namespace

// One write: the state of its steps and the texts that report them.
class ConsoleTitleWrite::Run
{
public:
    Run(FtpConnection& connection, const QString& recoveryFolder, const QString& path, bool backup,
        const Change& change)
        : m_ftp(connection), m_recoveryFolder(recoveryFolder), m_path(path),
          m_backupPath(path + QStringLiteral(".BAK")), m_backup(backup), m_change(change)
    {
        const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
        const QString folder = path.left(slash + 1);
        m_name = path.mid(slash + 1);
        m_temporary = folder + temporaryName(folder);
    }

    Outcome go(const QString& title)
    {
        if (m_backup && m_name.size() + 4 > MaxNameLength)
            return failed(QStringLiteral("The backup name %1 is longer than the console allows.")
                              .arg(quoted(Location::console(m_backupPath).text())));
        const ScratchFile scratch;
        m_local = scratch.path();
        if (!m_ftp.download(m_path, m_local, -1))
            return notRead(m_ftp.failureReason());
        bool fits = false;
        try {
            fits = m_change.fits(m_local);
        } catch (const AppError& error) {
            return notRead(error.message());
        }
        if (!fits)
            return {Result::NotXbe, QString(), QString()};
        try {
            m_title = m_change.apply(m_local, title);
        } catch (const AppError& error) {
            return failed(notWritten(error.message()) +
                          QStringLiteral("The console keeps its file."));
        }
        const qint64 size = QFileInfo(m_local).size();

        if (!m_ftp.upload(m_local, m_temporary))
            return uploadFailed(m_ftp.failureReason());
        // Checked after the fact: a server may call an upload it did not keep complete.
        const FtpConnection::RemoteFile held = m_ftp.remoteFile(m_temporary);
        if (!m_ftp.isConnected())
            return uploadFailed(m_ftp.failureReason());
        switch (held.presence) {
        case Presence::Present:
            if (held.size >= 0 && held.size != size)
                return uploadFailed(QStringLiteral("The console holds %1 of the %2 bytes sent.")
                                        .arg(held.size)
                                        .arg(size));
            break;
        case Presence::Absent:
            return uploadFailed(QStringLiteral("The console did not keep the copy sent."));
        case Presence::Unknown:
            return uploadFailed(
                QStringLiteral("Whether the console kept the whole copy sent is not known (%1).")
                    .arg(m_ftp.lastReply()));
        }
        return swap();
    }

private:
    using Presence = FtpConnection::RemoteFile::Presence;

    // The copy is complete on the console: it takes the file's place.
    Outcome swap()
    {
        const FtpConnection::Uninterrupted hold(m_ftp);
        if (m_backup) {
            if (!m_ftp.deleteFile(m_backupPath)) {
                const QString reason = m_ftp.failureReason();
                // Nothing there to remove is fine; one that stays would be renamed over.
                if (presence(m_backupPath) != Presence::Absent)
                    return backupFailed(reason);
            }
            if (!m_ftp.renameFile(m_path, m_backupPath)) {
                const QString reason = m_ftp.failureReason();
                // The rename may have been made before the connection went.
                switch (presence(m_path)) {
                case Presence::Present:
                    return backupFailed(reason);
                case Presence::Absent:
                    break;
                case Presence::Unknown:
                    return lostTrack(
                        reason, {oldCopy(m_path) + QStringLiteral(" or ") + quoted(m_backupPath),
                                 newCopy(), localCopy()});
                }
            }
        } else if (!m_ftp.deleteFile(m_path)) {
            const QString reason = m_ftp.failureReason();
            switch (presence(m_path)) {
            case Presence::Present:
                return uploadFailed(reason);
            case Presence::Absent:
                break;
            case Presence::Unknown:
                return lostTrack(reason, {newCopy(), localCopy()});
            }
        }

        // The name is free: the new copy goes there, or else the old file back.
        if (m_ftp.renameFile(m_temporary, m_path))
            return written();
        const QString reason = m_ftp.failureReason();
        const Presence atName = presence(m_path);
        if (atName == Presence::Present)
            return written(); // the rename was made; its answer was lost
        if (atName == Presence::Absent && m_ftp.renameFile(m_temporary, m_path))
            return written();
        if (m_backup && atName == Presence::Absent && m_ftp.renameFile(m_backupPath, m_path)) {
            removeTemporary();
            return failed(notWritten(reason) + QStringLiteral("The console keeps its file. ") +
                          keptHere());
        }
        QStringList copies;
        if (m_backup)
            copies << oldCopy(m_backupPath);
        copies << newCopy() << localCopy();
        if (atName == Presence::Unknown)
            return lostTrack(reason, copies);
        return failed(notWritten(reason) +
                      QStringLiteral("The console holds no file at %1. Complete copies: %2.")
                          .arg(quoted(m_path), listed(copies)));
    }

    Outcome written() { return {Result::Written, m_title, QString()}; }

    Outcome failed(const QString& message) { return {Result::Failed, QString(), message}; }

    Outcome notRead(const QString& reason)
    {
        return failed(
            QStringLiteral("Could not read %1 from the console: %2\n\nIts title was not changed.")
                .arg(quoted(Location::console(m_path).text()), reason));
    }

    QString notWritten(const QString& reason) const
    {
        return QStringLiteral("The new title could not be written to %1: %2\n\n")
            .arg(quoted(Location::console(m_path).text()), reason);
    }

    // Nothing was replaced: the file is where it was.
    Outcome uploadFailed(const QString& reason)
    {
        removeTemporary();
        return failed(notWritten(reason) + QStringLiteral("The console keeps its file. ") +
                      keptHere());
    }

    Outcome backupFailed(const QString& reason)
    {
        removeTemporary();
        return failed(
            QStringLiteral("The backup copy %1 could not be made: %2\n\nNothing was replaced: "
                           "the console keeps its file. ")
                .arg(quoted(Location::console(m_backupPath).text()), reason) +
            keptHere());
    }

    // The connection went and could not be had again: what the console holds at the
    // name is not known.
    Outcome lostTrack(const QString& reason, const QStringList& copies)
    {
        return failed(
            notWritten(reason) +
            QStringLiteral("The connection to the console could not be made again, so "
                           "whether it holds a file at %1 is not known. Complete copies: %2.")
                .arg(quoted(m_path), listed(copies)));
    }

    QString keptHere()
    {
        return QStringLiteral("The changed copy is kept in %1.").arg(quoted(recoveryCopy()));
    }
    QString oldCopy(const QString& where) const
    {
        return QStringLiteral("the old file as %1 on the console").arg(quoted(where));
    }
    QString newCopy() const
    {
        return QStringLiteral("the new file as %1 on the console").arg(quoted(m_temporary));
    }
    QString localCopy()
    {
        return QStringLiteral("the changed copy in %1").arg(quoted(recoveryCopy()));
    }

    // The changed local copy, kept where the scratch file's end cannot take it, under a
    // name of its own: copies of several files of one name never replace each other.
    QString recoveryCopy()
    {
        if (m_recovered.isEmpty()) {
            QDir().mkpath(m_recoveryFolder);
            const QString stem = QDir(m_recoveryFolder)
                                     .filePath(QDateTime::currentDateTime().toString(
                                         QStringLiteral("yyyyMMdd-hhmmss-")));
            QString target = stem + m_name;
            for (int n = 2; QFileInfo::exists(target); ++n)
                target = stem + QString::number(n) + QLatin1Char('-') + m_name;
            if (!QFile::copy(m_local, target))
                throw AppError(
                    QStringLiteral("Cannot keep the changed copy in \"%1\".").arg(target));
            m_recovered = target;
        }
        return m_recovered;
    }

    // Connected to the console, over a new connection when the old one went (once
    // per write).
    bool connected()
    {
        if (m_ftp.isConnected())
            return true;
        if (m_reconnected)
            return false;
        m_reconnected = true;
        return m_ftp.reconnect();
    }

    // Only an answered SIZE or a line in the folder's listing says a file is there; a
    // refusal that names no file (550, 553, 450) or no such line says it is not.
    Presence presence(const QString& path)
    {
        return connected() ? m_ftp.remoteFile(path).presence : Presence::Unknown;
    }

    // A partial or unwanted copy goes; one that stays is replaced by the next write.
    void removeTemporary()
    {
        if (connected())
            m_ftp.deleteFile(m_temporary);
    }

    FtpConnection& m_ftp;
    QString m_recoveryFolder;
    QString m_path;
    QString m_backupPath;
    QString m_name;
    QString m_temporary;
    bool m_backup;
    const Change& m_change;
    QString m_local;
    QString m_title;
    QString m_recovered;
    bool m_reconnected = false;
};

ConsoleTitleWrite::ConsoleTitleWrite(FtpConnection& connection, const QString& recoveryFolder)
    : m_connection(connection), m_recoveryFolder(recoveryFolder)
{
}

ConsoleTitleWrite::Change ConsoleTitleWrite::xbeChange()
{
    return {[](const QString& local) { return Xbe::readXbeTitle(local).has_value(); },
            [](const QString& local, const QString& title) {
                Xbe::writeXbeTitle(local, title);
                return Xbe::readXbeTitle(local).value_or(title);
            }};
}

ConsoleTitleWrite::Outcome ConsoleTitleWrite::write(const QString& path, const QString& title,
                                                    bool backup, const Change& change)
{
    return Run(m_connection, m_recoveryFolder, path, backup, change).go(title);
}

QString ConsoleTitleWrite::temporaryName(const QString& folder)
{
    const QByteArray bytes = folder.toUtf8();
    const QString digits =
        QStringLiteral("%1").arg(qChecksum(bytes), 4, 16, QLatin1Char('0')).toUpper();
    return QStringLiteral("~vrn") + digits + QStringLiteral(".tmp");
}
