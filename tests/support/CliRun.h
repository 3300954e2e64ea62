// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

// varnelle-cli as a user runs it: the real executable, with the settings file and the
// home folders (HOME and the XDG folders below it, the system's data and configuration
// folders among them) of the test's own.
struct CliRun {
    int code = -1; // -1: it did not end normally (err says so)
    QString out;
    QString err;
    QByteArray outBytes; // standard output as it came, for output that is no text
};

QProcessEnvironment cliEnvironment(const QString& settingsPath, const QString& home);
CliRun runCli(const QString& program, const QStringList& arguments,
              const QProcessEnvironment& environment, const QString& workingFolder);
