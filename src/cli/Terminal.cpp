// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/Terminal.h"

#include "core/base/OutsideText.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace
{

constexpr qint64 ProgressIntervalMs = 100;
// Output is written out in pieces of about this size.
constexpr qsizetype OutputBufferSize = 64 * 1024;

int terminalWidth()
{
    winsize size{};
    // A reported width of 0 columns counts as unknown too.
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
    return 80;
}

// The whole of bytes to fd; 0, or the errno of the write that failed. A descriptor
// left non-blocking by whoever opened it is waited for.
int writeAll(int fd, const QByteArray& bytes)
{
    const char* data = bytes.constData();
    size_t left = size_t(bytes.size());
    while (left > 0) {
        const ssize_t written = ::write(fd, data, left);
        if (written >= 0) {
            data += written;
            left -= size_t(written);
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            pollfd ready{fd, POLLOUT, 0};
            ::poll(&ready, 1, -1);
        } else if (errno != EINTR) {
            return errno;
        }
    }
    return 0;
}

} // namespace

void Terminal::takeStandardFiles()
{
    for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        const int opened = ::open("/dev/null", fd == STDERR_FILENO ? O_WRONLY : O_RDONLY);
        if (opened >= 0 && opened != fd) {
            ::dup2(opened, fd);
            ::close(opened);
        }
    }
    std::signal(SIGPIPE, SIG_IGN);
}

Terminal::Terminal() : m_live(::isatty(STDERR_FILENO) == 1) {}

Terminal::~Terminal()
{
    clearProgress();
    writeOut();
}

void Terminal::progress(qint64 done, qint64 total, const QString& current)
{
    if (!m_live || (m_shown && m_sinceShown.elapsed() < ProgressIntervalMs))
        return;
    const QString count = total < 0 ? QStringLiteral("[%1] ").arg(done)
                                    : QStringLiteral("[%1/%2] ").arg(done).arg(total);
    // The line must not wrap, or the next one could not take its place: the end of a
    // long path says most.
    const QString text = OutsideText::shown(current, -1);
    const qsizetype room = std::max<qsizetype>(terminalWidth() - 1 - count.size(), 4);
    const QString shown = text.size() <= room ? text : QStringLiteral("...") + text.right(room - 3);
    writeOut();
    writeAll(STDERR_FILENO, "\r" + (count + shown).toUtf8() + "\033[K");
    m_shown = true;
    m_sinceShown.start();
}

void Terminal::clearProgress()
{
    if (!m_shown)
        return;
    writeAll(STDERR_FILENO, "\r\033[K");
    m_shown = false;
}

void Terminal::message(const QString& text)
{
    clearProgress();
    // What came before on standard output goes first, where both are one file. A
    // failure of it is thrown by the next output, not here: messages come from the
    // event loop too.
    writeOut();
    writeAll(STDERR_FILENO, text.toUtf8() + '\n');
}

void Terminal::output(const QByteArray& bytes)
{
    clearProgress();
    m_pending += bytes;
    if (m_pending.size() >= OutputBufferSize)
        flush();
    else if (m_error != 0)
        throw OutputFailed{m_error};
}

void Terminal::outputLine(const QString& text)
{
    output(text.toUtf8() + '\n');
    flush();
}

void Terminal::flush()
{
    if (!writeOut())
        throw OutputFailed{m_error};
}

bool Terminal::writeOut()
{
    if (m_error == 0 && !m_pending.isEmpty())
        m_error = writeAll(STDOUT_FILENO, m_pending);
    m_pending.clear();
    return m_error == 0;
}
