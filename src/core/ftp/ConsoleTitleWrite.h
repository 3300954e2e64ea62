// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <functional>

class FtpConnection;

// Writes a new title into an XBE on a console (or, with another Change, into another
// small file) so that the console never goes without a complete file at the file's name:
//   1. the file is downloaded whole (as many bytes as the console announced) and must
//      be an XBE (of the Change's kind); the title is written into the local copy;
//   2. the copy is uploaded under a short temporary name in the same folder and
//      checked (the console's reply, and its size where the console tells it);
//   3. only then it takes the old file's place by renames: with a backup, an older
//      backup goes, the file becomes <name>.BAK and the copy <name>; without one,
//      the file goes and the copy becomes <name>. No rename ever lands on a name
//      that is taken. A backup name longer than a console allows is told before
//      anything is done.
// A step of the swap that fails is finished, or else undone, over the connection
// or a new one (one reconnect per write). Whatever stays undone, the message says
// where every complete copy is, on the console and in the local recovery folder.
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
    };

    // What a write does with the downloaded copy of the file. fits reads the copy:
    // false when it is no file of the kind (the result is NotXbe, nothing is written);
    // it throws AppError when the copy cannot be read. apply writes the title into the
    // copy and gives the title it holds then; it throws AppError when it cannot.
    struct Change {
        std::function<bool(const QString& local)> fits;
        std::function<QString(const QString& local, const QString& title)> apply;
    };
    // The title field of an XBE.
    static Change xbeChange();

    ConsoleTitleWrite(FtpConnection& connection, const QString& recoveryFolder);

    Outcome write(const QString& path, const QString& title, bool backup,
                  const Change& change = xbeChange());

    // The longest file name a console's file system holds.
    static constexpr int MaxNameLength = 42;

    // The temporary name used in folder: "~vrn", four hex digits of the folder and
    // ".tmp", within the 42 characters a console's file system allows. A copy left
    // there by a failed write is replaced by the next write to the same folder.
    static QString temporaryName(const QString& folder);

private:
    class Run;

    FtpConnection& m_connection;
    QString m_recoveryFolder;
};
