// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QVector>
#include <optional>

// Notes of the swaps under way on consoles (ConsoleTitleWrite), kept on disk, so that a
// swap cut short (the connection lost for good, the program killed) is finished or
// undone at the next connection to that console, by this run or a later one. A note is
// on disk, synced, before the swap's first step, and goes once the swap has ended; one
// file per note, named after the console and the file, so a new swap of a file replaces
// the note of an old one.
class SwapJournal
{
public:
    struct Note {
        QString console;   // consoleKey() of the console
        QString path;      // the file the swap replaces
        QString temporary; // the complete new copy, uploaded under its temporary name
        QString backup;    // where the old file goes; empty: it is deleted
        qint64 oldSize = -1;
        qint64 newSize = -1;
    };

    explicit SwapJournal(const QString& folder);

    // The console as notes name it: the user, address and port of its connection.
    static QString consoleKey(const QString& user, const QString& host, int port);

    // Writes the note to disk and syncs it. Throws AppError when it cannot.
    void open(const Note& note) const;
    // The note of the console's file is done with.
    void close(const QString& console, const QString& path) const;
    // The console's notes still open, oldest first.
    QVector<Note> notes(const QString& console) const;
    // The console's note for path, when one is open.
    std::optional<Note> note(const QString& console, const QString& path) const;

private:
    QString fileOf(const QString& console, const QString& path) const;

    QString m_folder;
};
