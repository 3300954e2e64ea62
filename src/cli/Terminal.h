// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QString>

// Standard output and standard error as varnelle-cli uses them. While a scan or a run
// goes on, a one-line progress display on standard error is rewritten in place; only
// when standard error is a terminal, and at most ten times a second. Everything else
// written clears that line first.
class Terminal
{
public:
    Terminal();
    ~Terminal();
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    // done of total (total < 0: not known yet) and what is being worked on now.
    void progress(qint64 done, qint64 total, const QString& current);
    // A line on standard error.
    void message(const QString& text);
    // Text on standard output, as it is.
    void output(const QByteArray& bytes);
    // A line of a run on standard output, there at once for a person watching.
    void outputLine(const QString& text);

private:
    void clearProgress();

    bool m_live;
    bool m_shown = false;
    QElapsedTimer m_sinceShown;
};
