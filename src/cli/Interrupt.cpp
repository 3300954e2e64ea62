// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/Interrupt.h"

#include "core/base/Closing.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace
{

// Moves SIGINT and SIGTERM out of the signal handler through a pipe: the handler keeps the number
// and writes a byte, and the notifier on the read end begins the closing from the event loop.
int s_pipe[2] = {-1, -1};
volatile std::sig_atomic_t s_signal = 0;

void onSignal(int number)
{
    if (s_signal != 0) {
        std::signal(number, SIG_DFL);
        std::raise(number);
        return;
    }
    s_signal = number;
    const char byte = 0;
    [[maybe_unused]] const ssize_t written = ::write(s_pipe[1], &byte, 1);
}

} // namespace

void Interrupt::install()
{
    if (s_pipe[0] >= 0 || ::pipe2(s_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    // Lives as long as the application; the pipe is never closed.
    auto* notifier =
        new QSocketNotifier(s_pipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [notifier]() {
        // The byte is never read, so the notifier would keep firing if left enabled.
        notifier->setEnabled(false);
        Closing::begin();
    });
    struct sigaction action {
    };
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // The handlers come last, when the pipe they write to exists.
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

int Interrupt::exitCode()
{
    return 128 + (s_signal != 0 ? int(s_signal) : SIGINT);
}
