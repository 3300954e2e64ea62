// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>

// Thrown by a wait that gives up because the program is closing. It is not an error:
// it unwinds the command that waited, and runCommand lets it pass without a box. It
// is no std::exception on purpose, so that handlers of network and file errors do not
// take it for one of theirs.
struct Abandoned {
};

// The program is closing: the main window has been closed. From then on every wait
// (a network call, a scan, a processing run, a pause) gives up instead of letting the
// event loop run on, so the process ends at once.
class Closing : public QObject
{
    Q_OBJECT
public:
    static Closing& instance();

    // Marks the program as closing and tells every listener, once.
    static void begin();
    static bool requested();
    // Throws Abandoned when the program is closing.
    static void check();

    // For tests that close the program's windows and start them again in one process.
    static void reset();

signals:
    // Emitted on the thread that called begin(); listeners on other threads are
    // called directly and must only signal their own thread.
    void started();

private:
    Closing() = default;
};
