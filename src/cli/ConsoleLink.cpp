// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/ConsoleLink.h"

#include "cli/Commands.h"
#include "cli/Terminal.h"
#include "core/ftp/FtpConnection.h"
#include "core/settings/Settings.h"
#include "core/xbe/XbeTitle.h"

// Finds the settings record a console name means and supplies the steps and texts that commands
// share around a connection. Records are handed out as pointers and references into Settings, so
// Settings must outlive their use. connect returns a problem as text without the console's name,
// for the caller to put the name in front, and an empty text means success.
const FtpServerRecord* ConsoleLink::find(const Settings& settings, const QString& name)
{
    if (const FtpServerRecord* byAlias = settings.consoleNamed(name))
        return byAlias;
    bool isNumber = false;
    const int index = name.toInt(&isNumber);
    // The range is checked before the cast, as 256 would wrap to 0 in a quint8 and pick the first
    // console.
    if (isNumber && index >= 0 && index < settings.serverCount())
        return &settings.server(quint8(index));
    return nullptr;
}

const FtpServerRecord& ConsoleLink::choose(const Settings& settings, const QString& name,
                                           const QString& command)
{
    if (!name.isEmpty()) {
        if (const FtpServerRecord* console = find(settings, name))
            return *console;
        Cli::usageError(QStringLiteral("--console"),
                        QStringLiteral("there is no console \"%1\"").arg(name));
    }
    const int count = settings.serverCount();
    for (int i = 0; i < count; ++i)
        if (settings.server(quint8(i)).isDefault)
            return settings.server(quint8(i));
    // A single console needs no default mark; none at all, or several unmarked, is a usage error.
    if (count == 1)
        return settings.server(0);
    Cli::usageError(command, QStringLiteral("choose a console with --console"));
}

QString ConsoleLink::connect(ConsoleTitles& titles, const FtpServerRecord& console,
                             Terminal& terminal, const QString& folder)
{
    const QString& alias = console.alias;
    switch (titles.connect(console.id, folder)) {
    case ConsoleTitles::Connect::Connected:
        for (const QString& told : titles.finishInterruptedWrites())
            terminal.message(Cli::errorLine(alias, told));
        return QString();
    case ConsoleTitles::Connect::Incomplete:
        return ConsoleTitles::incompleteText();
    case ConsoleTitles::Connect::Unknown:
    case ConsoleTitles::Connect::Failed:
        break;
    }
    // Some of the connection's texts start with the console's name, which the caller
    // puts first anyway.
    const QString named = alias + QStringLiteral(": ");
    const QString error = titles.connection().lastError();
    // With the alias "Box", "Box: timed out" becomes "timed out".
    return error.startsWith(named) ? error.mid(named.size()) : error;
}

void ConsoleLink::tellNotices(FtpConnection& connection, Terminal& terminal, const QString& console)
{
    // terminal is captured by reference and must outlive the connection; console is copied, as the
    // lambda runs after this call has returned.
    QObject::connect(&connection, &FtpConnection::notice,
                     [&terminal, console](const QString& text) {
                         terminal.message(Cli::errorLine(console, text));
                     });
}

QString ConsoleLink::stoppedText(const QString& why, int notDone, const QString& entries)
{
    QString text = why.simplified();
    if (!text.isEmpty() && !text.endsWith(QLatin1Char('.')))
        text += QLatin1Char('.');
    // For example "Timed out", 6 and "titles were" give "Timed out. Stopped: 6 titles were not
    // done."
    return text + QStringLiteral(" Stopped: %1 %2 not done.").arg(notDone).arg(entries);
}

QString ConsoleLink::readFailure(const ConsoleTitles::Title& read, const FtpConnection& connection)
{
    Q_UNUSED(connection);
    return read.result == ConsoleTitles::Title::NotXbe ? Xbe::notXbeProblem() : read.problem;
}
