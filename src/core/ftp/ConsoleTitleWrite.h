// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/ftp/SwapJournal.h"

#include <QString>
#include <QStringList>
#include <functional>

class FtpConnection;

// Writes a new title into an XBE on a console (or, with another Change, into another
// small file) so that the console never goes without a complete file at the file's name:
//   1. the file is downloaded whole: to the length the console tells (SIZE, the folder's
//      listing or the reply to RETR), or, where it tells none, as far as the file's own
//      content proves it whole (an XBE's headers); a copy proved neither way is not used.
//      It must be an XBE (of the Change's kind); the title is written into the local copy;
//   2. the copy is uploaded under a short temporary name in the same folder and checked
//      (the console's reply, and its size where the console tells it);
//   3. only then it takes the old file's place by renames: with a backup, an older
//      backup goes, the file becomes <name>.BAK and the copy <name>; without one,
//      the file goes and the copy becomes <name>. Every step is checked by the state it
//      leaves on the console, not by its reply. No rename ever lands on a name that is
//      taken. A backup name longer than a console allows is told before anything is
//      done.
// The swap is noted in a journal (SwapJournal) before its first step. A step that fails
// is finished, or else undone, over the connection or a new one (one reconnect per
// write); whatever stays undone, the message says where every complete copy is, on the
// console and in the local recovery folder, and the note stays: the next connection to
// the console finishes or undoes it (finishInterrupted).
//
// The connection must be connected to the file's console; it stays connected, or
// closed when it was lost. Throws Abandoned when the program closes; the swap itself
// is not cut off half-way then (it runs Uninterrupted).
class ConsoleTitleWrite
{
public:
    enum class Result {
        Written, // the console holds the file with the new title at its name
        NotXbe,  // the file is no XBE (any more): nothing was written
        Failed,  // message says what happened and where the copies are
    };
    struct Outcome {
        Result result = Result::Failed;
        QString title;   // Written: the title the file holds now (at most 40 characters)
        QString message; // Failed: the text for the user
        // Failed: the connection to the console was lost and one reconnect did not bring
        // it back: work with that console ends here.
        bool connectionLost = false;
        // Failed: the console holds no file at the name, but its backup is there (a swap
        // cut short where no note of it was kept): putBackOld can bring it back.
        bool backupLeft = false;
    };

    // What a write does with the downloaded copy of the file. fits reads the copy:
    // false when it is no file of the kind (the result is NotXbe, nothing is written);
    // it throws AppError when the copy cannot be read. apply writes the title into the
    // copy and gives the title it holds then; it throws AppError when it cannot.
    // provesWhole tells whether a copy whose length the console would not tell is the
    // whole file by its own content; without it such a copy is never used.
    struct Change {
        std::function<bool(const QString& local)> fits;
        std::function<QString(const QString& local, const QString& title)> apply;
        std::function<bool(const QString& local)> provesWhole;
    };
    // The title field of an XBE.
    static Change xbeChange();

    // recoveryFolder keeps changed copies that could not be written; journalFolder the
    // notes of swaps under way.
    ConsoleTitleWrite(FtpConnection& connection, const QString& recoveryFolder,
                      const QString& journalFolder);

    Outcome write(const QString& path, const QString& title, bool backup,
                  const Change& change = xbeChange());

    // Every swap on the connected console that was cut short earlier and is still noted
    // is finished (a complete new copy goes to the file's name) or else undone (the old
    // file comes back from its backup). The texts tell the user what was done, one for
    // each such file ("The write of "FTP:/E/..." interrupted earlier was finished.").
    QStringList finishInterrupted();
    // Brings <path>.BAK back to path, where the console holds no file: what the user is
    // told of it.
    QString putBackOld(const QString& path);

    // The longest file name a console's file system holds.
    static constexpr int MaxNameLength = 42;

    // The temporary name used in folder: "~vrn", four hex digits of the folder and
    // ".tmp", within the 42 characters a console's file system allows. A copy left
    // there by a failed write is replaced by the next write to the same folder.
    static QString temporaryName(const QString& folder);

private:
    class Run;

    QString consoleKey() const;

    FtpConnection& m_connection;
    QString m_recoveryFolder;
    SwapJournal m_journal;
};
