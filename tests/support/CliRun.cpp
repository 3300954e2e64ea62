// SPDX-License-Identifier: GPL-3.0-or-later
#include "CliRun.h"

#include <QDir>
#include <QProcess>

// Runs a command-line program for a test and hands back its exit code and output. The environment
// built by cliEnvironment goes into runCli, which blocks until the program ends and sorts the
// outcome into a CliRun.
QProcessEnvironment cliEnvironment(const QString& settingsPath, const QString& home)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("VARNELLE_SETTINGS"), settingsPath);
    environment.insert(QStringLiteral("HOME"), home);
    // Each variable gets a folder named after itself: with home /tmp/h, XDG_DATA_HOME becomes
    // /tmp/h/XDG_DATA_HOME.
    for (const char* name :
         {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_DATA_DIRS", "XDG_CONFIG_DIRS"})
        environment.insert(QLatin1String(name), QDir(home).filePath(QLatin1String(name)));
    return environment;
}

CliRun runCli(const QString& program, const QStringList& arguments,
              const QProcessEnvironment& environment, const QString& workingFolder)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(workingFolder);
    process.start(program, arguments);
    CliRun run;
    // A program that cannot start, runs past two minutes or crashes ends up here, and code keeps
    // its -1.
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit) {
        process.kill();
        process.waitForFinished();
        run.err = QStringLiteral("varnelle-cli did not end normally: ") +
                  QString::fromUtf8(process.readAllStandardError());
        return run;
    }
    run.code = process.exitCode();
    // Reading empties the buffer, so the text below is decoded from the saved bytes.
    run.outBytes = process.readAllStandardOutput();
    run.out = QString::fromUtf8(run.outBytes);
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}
