// SPDX-License-Identifier: GPL-3.0-or-later
// varnelle-cli: the titles of XBE files, locally and on consoles, from the command line,
// with the window's settings and services.
#include "cli/CommandLine.h"
#include "cli/Commands.h"
#include "cli/Interrupt.h"
#include "cli/Terminal.h"
#include "core/base/AppInfo.h"
#include "core/base/Closing.h"
#include "core/settings/PasswordKey.h"

#include <QCoreApplication>
#include <cerrno>
#include <csignal>
#include <cstring>

namespace
{

// The command's exit code; what it told of problems is on standard error.
int runCommand(Terminal& terminal)
{
    try {
        return Cli::run(QCoreApplication::arguments(), terminal);
    } catch (const Cli::Stop& stop) {
        terminal.message(Cli::errorLine(stop.where, stop.message));
        if (stop.usage)
            terminal.message(QStringLiteral("Try \"varnelle-cli --help\"."));
        return stop.code;
    } catch (const Abandoned&) {
        return Interrupt::exitCode();
    }
}

} // namespace

int main(int argc, char* argv[])
{
    Terminal::takeStandardFiles();
    // The console connection's worker thread needs the application's event loop.
    QCoreApplication app(argc, argv);
    // The window's name, so that the settings, key and scratch files are the window's.
    QCoreApplication::setApplicationName(QStringLiteral("varnelle"));
    QCoreApplication::setApplicationVersion(AppInfo::version());
    Terminal terminal;
    // The password key lives in its file, not in a keyring: one line says so.
    QObject::connect(&PasswordKey::instance(), &PasswordKey::told, &app,
                     [&terminal](const QString& text) {
                         terminal.message(QStringLiteral("varnelle-cli: ") + text);
                     });
    try {
        const int code = runCommand(terminal);
        terminal.flush();
        return code;
    } catch (const Terminal::OutputFailed& failed) {
        // The reader has gone (`varnelle-cli list | head`): nothing to tell, and the
        // code of a program that SIGPIPE ended.
        if (failed.error == EPIPE)
            return 128 + SIGPIPE;
        terminal.message(Cli::errorLine(QStringLiteral("standard output"),
                                        QString::fromLocal8Bit(std::strerror(failed.error))));
        return Cli::BadUsage;
    }
}
