// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/Terminal.h"

#include <algorithm>
#include <cstdio>
#include <sys/ioctl.h>
#include <unistd.h>

namespace
{

constexpr qint64 ProgressIntervalMs = 100;

int terminalWidth()
{
    winsize size{};
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
    return 80;
}

void writeTo(std::FILE* stream, const QByteArray& bytes)
{
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
}

} // namespace

Terminal::Terminal() : m_live(::isatty(STDERR_FILENO) == 1) {}

Terminal::~Terminal()
{
    clearProgress();
    std::fflush(stdout);
}

void Terminal::progress(qint64 done, qint64 total, const QString& current)
{
    if (!m_live || (m_shown && m_sinceShown.elapsed() < ProgressIntervalMs))
        return;
    const QString count = total < 0 ? QStringLiteral("[%1] ").arg(done)
                                    : QStringLiteral("[%1/%2] ").arg(done).arg(total);
    // The line must not wrap, or the next one could not take its place: the end of a
    // long path says most.
    const qsizetype room = std::max<qsizetype>(terminalWidth() - 1 - count.size(), 4);
    const QString shown =
        current.size() <= room ? current : QStringLiteral("...") + current.right(room - 3);
    std::fflush(stdout);
    writeTo(stderr, "\r" + (count + shown).toUtf8() + "\033[K");
    std::fflush(stderr);
    m_shown = true;
    m_sinceShown.start();
}

void Terminal::clearProgress()
{
    if (!m_shown)
        return;
    writeTo(stderr, "\r\033[K");
    std::fflush(stderr);
    m_shown = false;
}

void Terminal::message(const QString& text)
{
    clearProgress();
    std::fflush(stdout);
    writeTo(stderr, text.toUtf8() + '\n');
}

void Terminal::output(const QByteArray& bytes)
{
    clearProgress();
    writeTo(stdout, bytes);
}

void Terminal::outputLine(const QString& text)
{
    output(text.toUtf8() + '\n');
    if (m_live)
        std::fflush(stdout);
}
