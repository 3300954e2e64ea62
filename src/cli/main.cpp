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

int main(int argc, char* argv[])
{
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
