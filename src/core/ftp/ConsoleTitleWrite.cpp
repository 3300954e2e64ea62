// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/ftp/ConsoleTitleWrite.h"

#include "core/base/AppError.h"
#include "core/base/AppPaths.h"
#include "core/base/Location.h"
#include "core/base/OutsideText.h"
#include "core/ftp/FtpConnection.h"
#include "core/xbe/XbeInfo.h"
#include "core/xbe/XbeTitle.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace
{

QString quoted(const QString& text)
{
    return QLatin1Char('"') + OutsideText::shown(text) + QLatin1Char('"');
}

QString consoleFile(const QString& path)
{
    return quoted(Location::console(path).text());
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
    using Presence = FtpConnection::RemoteFile::Presence;

    Run(FtpConnection& connection, const QString& recoveryFolder, const SwapJournal& journal,
        const QString& console, const QString& path, bool backup)
        : m_ftp(connection), m_recoveryFolder(recoveryFolder), m_journal(journal),
          m_console(console), m_path(path), m_backupPath(path + QStringLiteral(".BAK")),
          m_backup(backup)
    {
        const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
        const QString folder = path.left(slash + 1);
        m_name = path.mid(slash + 1);
        m_temporary = folder + temporaryName(folder);
    }

    Outcome go(const QString& title, const Change& change)
    {
        if (m_backup && m_name.size() + 4 > MaxNameLength)
            return failed(QStringLiteral("The backup name %1 is longer than the console allows.")
                              .arg(consoleFile(m_backupPath)));
        // A swap of this file cut short earlier is seen to first: the file may be missing
        // at its name, with its copies beside it.
        if (const std::optional<SwapJournal::Note> note = m_journal.note(m_console, m_path)) {
            Run earlier(m_ftp, m_recoveryFolder, m_journal, m_console, m_path, false);
            const QString told = earlier.resume(*note);
            if (m_journal.note(m_console, m_path))
                return failed(told);
        }
        const ScratchFile scratch;
        m_local = scratch.path();
        bool lengthKnown = true;
        bool downloaded = m_ftp.download(m_path, m_local, -1, &lengthKnown);
        // A connection that went in the middle is made again once, and the file read again.
        if (!downloaded && !m_ftp.isConnected() && connected())
            downloaded = m_ftp.download(m_path, m_local, -1, &lengthKnown);
        if (!downloaded)
            return notReadMissing(m_ftp.failureReason());
        bool fits = false;
        try {
            fits = change.fits(m_local);
        } catch (const AppError& error) {
            return notRead(error.message());
        }
        if (!fits)
            return {Result::NotXbe, QString(), QString(), false};
        if (!lengthKnown && !provedWhole(change))
            return failed(
                QStringLiteral("The size of %1 on the console cannot be known, so it was not "
                               "replaced.")
                    .arg(consoleFile(m_path)));
        m_oldSize = QFileInfo(m_local).size();
        try {
            m_title = change.apply(m_local, title);
        } catch (const AppError& error) {
            return failed(notWritten(error.message()) +
                          QStringLiteral("The console keeps its file."));
        }
        m_newSize = QFileInfo(m_local).size();
        m_keepsLocal = true;

        if (!m_ftp.upload(m_local, m_temporary))
            return uploadFailed(m_ftp.failureReason());
        // Checked after the fact: a server may call an upload it did not keep complete.
        const FtpConnection::RemoteFile held = m_ftp.remoteFile(m_temporary);
        if (!m_ftp.isConnected())
            return uploadFailed(m_ftp.failureReason());
        switch (held.presence) {
        case Presence::Present:
            if (held.size >= 0 && held.size != m_newSize)
                return uploadFailed(QStringLiteral("The console holds %1 of the %2 bytes sent.")
                                        .arg(held.size)
                                        .arg(m_newSize));
            break;
        case Presence::Absent:
            return uploadFailed(QStringLiteral("The console did not keep the copy sent."));
        case Presence::Unknown:
            return uploadFailed(
                QStringLiteral("Whether the console kept the whole copy sent is not known (%1).")
                    .arg(OutsideText::shown(m_ftp.lastReply())));
        }
        try {
            m_journal.open(note());
        } catch (const AppError& error) {
            return uploadFailed(error.message());
        }
        return swapNoted();
    }

    // Looks at the swap a note tells of, cut short earlier: the complete new copy is put
    // in the file's place, or else the old file brought back. Gives what the user is told
    // (empty when there was nothing left to do); the note goes once the file is whole at
    // its name.
    QString resume(const SwapJournal::Note& note)
    {
        m_temporary = note.temporary;
        m_backup = !note.backup.isEmpty();
        m_backupPath = m_backup ? note.backup : m_path + QStringLiteral(".BAK");
        m_oldSize = note.oldSize;
        m_newSize = note.newSize;
        const QVector<FtpConnection::RemoteFile> files = states({m_path, m_temporary});
        const FtpConnection::RemoteFile& file = files.at(0);
        const FtpConnection::RemoteFile& copy = files.at(1);
        if (file.presence == Presence::Unknown || copy.presence == Presence::Unknown)
            return interrupted(
                QStringLiteral("could not be looked at: %1").arg(lostReason(QString())));
        const bool copyWhole =
            copy.presence == Presence::Present && (copy.size < 0 || copy.size == m_newSize);
        if (file.presence == Presence::Present) {
            if (!copyWhole) {
                // The swap had ended, or never got to its first step.
                if (copy.presence == Presence::Present)
                    m_ftp.deleteFile(m_temporary);
                m_journal.close(m_console, m_path);
                return QString();
            }
            // The copy is whole and the old file still in place: the swap from its start.
            const Outcome outcome = swapNoted();
            return outcome.result == Result::Written ? finishedText() : outcome.message;
        }
        if (copyWhole) {
            if (m_ftp.renameFile(m_temporary, m_path) && placed() == Placed::Yes) {
                m_journal.close(m_console, m_path);
                return finishedText();
            }
        }
        if (m_backup && putBackOld()) {
            if (copy.presence == Presence::Present)
                m_ftp.deleteFile(m_temporary);
            m_journal.close(m_console, m_path);
            return QStringLiteral("The write of %1 interrupted earlier was undone: the old file "
                                  "is back.")
                .arg(consoleFile(m_path));
        }
        QStringList copies;
        if (copyWhole)
            copies << newCopy();
        if (m_backup)
            copies << oldCopy(m_backupPath);
        const QString why = lostReason(m_ftp.failureReason());
        if (copies.isEmpty())
            return interrupted(
                QStringLiteral("could not be finished: %1 The console holds no complete copy of "
                               "the file.")
                    .arg(why));
        return interrupted(QStringLiteral("could not be finished: %1 Complete copies: %2.")
                               .arg(why, listed(copies)));
    }

    QString putBack()
    {
        m_backup = true;
        const QVector<FtpConnection::RemoteFile> files = states({m_path, m_backupPath});
        if (files.at(0).presence != Presence::Absent || files.at(1).presence != Presence::Present)
            return QStringLiteral("The console holds a file at %1 now, or no backup of it: "
                                  "nothing was put back.")
                .arg(consoleFile(m_path));
        if (putBackOld())
            return QStringLiteral("The old file is back at %1.").arg(consoleFile(m_path));
        return QStringLiteral("The old file could not be put back at %1: %2")
            .arg(consoleFile(m_path), lostReason(m_ftp.failureReason()));
    }

private:
    enum class Placed { Yes, No, Unknown };

    SwapJournal::Note note() const
    {
        return {m_console, m_path,   m_temporary, m_backup ? m_backupPath : QString(),
                m_oldSize, m_newSize};
    }

    bool provedWhole(const Change& change)
    {
        try {
            return change.provesWhole && change.provesWhole(m_local);
        } catch (const AppError&) {
            return false;
        }
    }

    // The swap, noted in the journal: the note stays while the file may be missing at its
    // name.
    Outcome swapNoted()
    {
        const FtpConnection::Uninterrupted hold(m_ftp);
        const Outcome outcome = swap();
        if (!m_noteKept)
            m_journal.close(m_console, m_path);
        return outcome;
    }

    // The copy is complete on the console: it takes the file's place.
    Outcome swap()
    {
        if (m_backup) {
            if (!m_ftp.deleteFile(m_backupPath)) {
                const QString reason = m_ftp.failureReason();
                // Nothing there to remove is fine; one that stays would be renamed over.
                if (presence(m_backupPath) != Presence::Absent)
                    return backupFailed(reason);
            }
            const bool renamed = m_ftp.renameFile(m_path, m_backupPath);
            const QString reason =
                renamed ? answeredButNot(QStringLiteral("renamed"), m_path, m_backupPath)
                        : m_ftp.failureReason();
            // Checked by the name: the rename may have been made before the connection
            // went, or not at all though the console said so.
            switch (presence(m_path)) {
            case Presence::Present:
                return backupFailed(reason);
            case Presence::Absent:
                break;
            case Presence::Unknown:
                return lostTrack(reason,
                                 {oldCopy(m_path) + QStringLiteral(" or ") + quoted(m_backupPath),
                                  newCopy(), localCopy()});
            }
        } else {
            const bool removed = m_ftp.deleteFile(m_path);
            const QString reason =
                removed ? answeredButNot(QStringLiteral("removed"), m_path, QString())
                        : m_ftp.failureReason();
            switch (presence(m_path)) {
            case Presence::Present:
                return uploadFailed(reason);
            case Presence::Absent:
                break;
            case Presence::Unknown:
                return lostTrack(reason, {newCopy(), localCopy()});
            }
        }
        m_noteKept = true;

        // The name is free: the new copy goes there, or else the old file back.
        bool renamed = m_ftp.renameFile(m_temporary, m_path);
        QString reason = m_ftp.failureReason();
        Placed state = placed();
        // A refusal may be of the moment: the rename is tried once more.
        if (state == Placed::No && m_atName == Presence::Absent) {
            if (renamed)
                reason = answeredButNot(QStringLiteral("renamed"), m_temporary, m_path);
            renamed = m_ftp.renameFile(m_temporary, m_path);
            state = placed();
        }
        if (state == Placed::Yes) {
            m_noteKept = false;
            return written();
        }
        if (renamed && reason.isEmpty())
            reason = answeredButNot(QStringLiteral("renamed"), m_temporary, m_path);
        if (state == Placed::No && m_atName == Presence::Absent && m_backup && putBackOld()) {
            m_noteKept = false;
            removeTemporary();
            return failed(notWritten(reason) + QStringLiteral("The console keeps its file. ") +
                          keptHere());
        }
        QStringList copies;
        if (m_backup)
            copies << oldCopy(m_backupPath);
        copies << newCopy();
        if (m_keepsLocal)
            copies << localCopy();
        if (state == Placed::Unknown)
            return lostTrack(reason, copies);
        if (m_atName == Presence::Present)
            return failed(notWritten(reason) +
                          QStringLiteral("Whether the file at %1 is the old one or the new one "
                                         "is not known. Complete copies: %2.")
                              .arg(quoted(m_path), listed(copies)));
        return failed(notWritten(reason) +
                      QStringLiteral("The console holds no file at %1. Complete copies: %2.")
                          .arg(quoted(m_path), listed(copies)));
    }

    // The old file back at its name from its backup, checked by the names.
    bool putBackOld()
    {
        if (!connected() || !m_ftp.renameFile(m_backupPath, m_path))
            return false;
        const QVector<FtpConnection::RemoteFile> files = states({m_path, m_backupPath});
        return files.at(0).presence == Presence::Present &&
               (files.at(0).size < 0 || m_oldSize < 0 || files.at(0).size == m_oldSize) &&
               files.at(1).presence == Presence::Absent;
    }

    // Whether the new copy is at the file's name: the name holds a file of the copy's size
    // and the temporary name none. m_atName tells what the name holds.
    Placed placed()
    {
        const QVector<FtpConnection::RemoteFile> files = states({m_path, m_temporary});
        const FtpConnection::RemoteFile& file = files.at(0);
        const FtpConnection::RemoteFile& copy = files.at(1);
        m_atName = file.presence;
        if (file.presence == Presence::Unknown || copy.presence == Presence::Unknown)
            return Placed::Unknown;
        const bool sized = file.size < 0 || m_newSize < 0 || file.size == m_newSize;
        return file.presence == Presence::Present && sized && copy.presence == Presence::Absent
                   ? Placed::Yes
                   : Placed::No;
    }

    Outcome written() { return {Result::Written, m_title, QString(), false}; }

    // A failure; the connection, when it went, is made again once for the work that
    // follows, and the outcome says when that did not work.
    Outcome failed(const QString& message)
    {
        if (!m_ftp.isConnected())
            connected();
        return {Result::Failed, QString(), message, !m_ftp.isConnected()};
    }

    // Not read: where the file is missing, its copies beside it are named.
    Outcome notReadMissing(const QString& reason)
    {
        if (!m_ftp.isConnected())
            return notRead(reason);
        const QVector<FtpConnection::RemoteFile> files =
            states({m_path, m_temporary, m_backupPath});
        if (files.at(0).presence != Presence::Absent)
            return notRead(reason);
        QStringList copies;
        if (files.at(1).presence == Presence::Present)
            copies << newCopy();
        if (files.at(2).presence == Presence::Present)
            copies << oldCopy(m_backupPath);
        if (copies.isEmpty())
            return notRead(reason);
        Outcome outcome = notRead(reason);
        outcome.message += QStringLiteral("\n\nThe console holds no file at %1, but copies of it "
                                          "are there: %2.")
                               .arg(quoted(m_path), listed(copies));
        outcome.backupLeft = files.at(2).presence == Presence::Present;
        return outcome;
    }

    Outcome notRead(const QString& reason)
    {
        return failed(
            QStringLiteral("Could not read %1 from the console: %2\n\nIts title was not changed.")
                .arg(consoleFile(m_path), reason));
    }

    QString notWritten(const QString& reason) const
    {
        return QStringLiteral("The new title could not be written to %1: %2\n\n")
            .arg(consoleFile(m_path), reason);
    }

    // A step the console said it made, which the state it left shows it did not.
    QString answeredButNot(const QString& what, const QString& from, const QString& to) const
    {
        if (to.isEmpty())
            return QStringLiteral("The console answered that it %1 %2, but it still holds it.")
                .arg(what, quoted(from));
        return QStringLiteral("The console answered that it %1 %2 to %3, but it did not.")
            .arg(what, quoted(from), quoted(to));
    }

    QString finishedText() const
    {
        return QStringLiteral("The write of %1 interrupted earlier was finished.")
            .arg(consoleFile(m_path));
    }

    // "The write of "FTP:/..." interrupted earlier could not be ...": what ends in its
    // own full stop.
    QString interrupted(const QString& what) const
    {
        return QStringLiteral("The write of %1 interrupted earlier %2")
            .arg(consoleFile(m_path), what);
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
                .arg(consoleFile(m_backupPath), reason) +
            keptHere());
    }

    // Why what the console holds is not known: the connection went (and could not be made
    // again), or the console's answers said neither.
    QString lostReason(const QString& reason) const
    {
        if (!m_ftp.isConnected())
            return QStringLiteral("The connection to the console was lost and could not be "
                                  "made again.");
        return reason.isEmpty() ? QStringLiteral("The console's answers did not tell.") : reason;
    }

    // What the console holds at the name is not known.
    Outcome lostTrack(const QString& reason, const QStringList& copies)
    {
        m_noteKept = true;
        const QString why =
            !m_ftp.isConnected()
                ? QStringLiteral("The connection to the console was lost and could not be made "
                                 "again, so whether it holds a file at %1 is not known.")
                : QStringLiteral("The console did not tell whether it holds a file at %1.");
        QStringList kept = copies;
        kept.removeAll(QString());
        return failed(notWritten(reason) + why.arg(quoted(m_path)) +
                      QStringLiteral(" Complete copies: %1.").arg(listed(kept)));
    }

    QString keptHere()
    {
        if (!m_keepsLocal)
            return QString();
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
        if (!m_keepsLocal)
            return QString();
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
    Presence presence(const QString& path) { return states({path}).at(0).presence; }

    QVector<FtpConnection::RemoteFile> states(const QStringList& paths)
    {
        if (!connected())
            return QVector<FtpConnection::RemoteFile>(paths.size());
        QVector<FtpConnection::RemoteFile> files = m_ftp.remoteFiles(paths);
        // Lost on the way: asked again over a new connection.
        if (!m_ftp.isConnected() && connected())
            files = m_ftp.remoteFiles(paths);
        return files;
    }

    // A partial or unwanted copy goes; one that stays is replaced by the next write.
    void removeTemporary()
    {
        if (connected())
            m_ftp.deleteFile(m_temporary);
    }

    FtpConnection& m_ftp;
    QString m_recoveryFolder;
    const SwapJournal& m_journal;
    QString m_console;
    QString m_path;
    QString m_backupPath;
    QString m_name;
    QString m_temporary;
    bool m_backup;
    QString m_local;
    bool m_keepsLocal = false; // m_local holds the changed copy
    QString m_title;
    QString m_recovered;
    qint64 m_oldSize = -1;
    qint64 m_newSize = -1;
    Presence m_atName = Presence::Unknown;
    bool m_noteKept = false; // the swap may have left the name without a whole file
    bool m_reconnected = false;
};

ConsoleTitleWrite::ConsoleTitleWrite(FtpConnection& connection, const QString& recoveryFolder,
                                     const QString& journalFolder)
    : m_connection(connection), m_recoveryFolder(recoveryFolder), m_journal(journalFolder)
{
}

ConsoleTitleWrite::Change ConsoleTitleWrite::xbeChange()
{
    return {[](const QString& local) { return Xbe::readXbeTitle(local).has_value(); },
            [](const QString& local, const QString& title) {
                Xbe::writeXbeTitle(local, title);
                return Xbe::readXbeTitle(local).value_or(title);
            },
            [](const QString& local) { return Xbe::isWholeXbe(local); }};
}

QString ConsoleTitleWrite::consoleKey() const
{
    return SwapJournal::consoleKey(m_connection.loginName(), m_connection.hostName(),
                                   m_connection.port());
}

ConsoleTitleWrite::Outcome ConsoleTitleWrite::write(const QString& path, const QString& title,
                                                    bool backup, const Change& change)
{
    return Run(m_connection, m_recoveryFolder, m_journal, consoleKey(), path, backup)
        .go(title, change);
}

QStringList ConsoleTitleWrite::finishInterrupted()
{
    QStringList told;
    for (const SwapJournal::Note& note : m_journal.notes(consoleKey())) {
        if (!m_connection.isConnected())
            break;
        const QString text =
            Run(m_connection, m_recoveryFolder, m_journal, consoleKey(), note.path, false)
                .resume(note);
        if (!text.isEmpty())
            told << text;
    }
    return told;
}

QString ConsoleTitleWrite::putBackOld(const QString& path)
{
    return Run(m_connection, m_recoveryFolder, m_journal, consoleKey(), path, true).putBack();
}

QString ConsoleTitleWrite::temporaryName(const QString& folder)
{
    const QByteArray bytes = folder.toUtf8();
    const QString digits =
        QStringLiteral("%1").arg(qChecksum(bytes), 4, 16, QLatin1Char('0')).toUpper();
    return QStringLiteral("~vrn") + digits + QStringLiteral(".tmp");
}
