// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QString>

// Standard output and standard error as varnelle-cli uses them. While a scan or a run
// goes on, a one-line progress display on standard error is rewritten in place; only
// when standard error is a terminal, and at most ten times a second. Everything else
// written clears that line first.
//
// Standard output is written through a buffer of its own, and a write that fails ends
// the command: output() and flush() throw OutputFailed with the system's error (a full
// disk, a closed descriptor, a reader that has gone: EPIPE). Standard error is written
// as well as it can be; nothing stops for it.
class Terminal
{
public:
    struct OutputFailed {
        int error; // errno
    };

    // Before the program opens anything: a standard descriptor (0, 1, 2) that is closed
    // is opened on /dev/null, so that no file opened later takes its number and
    // receives the output meant for it; standard output read-only, so that writing to it
    // still fails as writing to a closed one does. And SIGPIPE is ignored: a reader that
    // has gone shows as EPIPE, and the command ends at a point of its choosing.
    static void takeStandardFiles();

    Terminal();
    ~Terminal();
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    // done of total (total < 0: not known yet) and what is being worked on now.
    void progress(qint64 done, qint64 total, const QString& current);
    // A line on standard error.
    void message(const QString& text);
    // Bytes on standard output, written out when the buffer is full or at flush().
    void output(const QByteArray& bytes);
    // A line of a run on standard output, written out at once: there for a person
    // watching, and a reader that stops early stops the run.
    void outputLine(const QString& text);
    // Writes out what output() holds back.
    void flush();

private:
    void clearProgress();
    // Writes out what output() holds back; false when that failed (m_error says why).
    bool writeOut();

    bool m_live;
    bool m_shown = false;
    QElapsedTimer m_sinceShown;
    QByteArray m_pending;
    int m_error = 0; // the first failure of standard output; nothing is written after it
};
