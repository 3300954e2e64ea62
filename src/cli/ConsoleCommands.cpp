// SPDX-License-Identifier: GPL-3.0-or-later
// consoles, console-list and console-set: the consoles of the settings and the titles
// of their files.
#include "cli/Commands.h"
#include "cli/ConsoleLink.h"
#include "cli/Interrupt.h"
#include "cli/Terminal.h"
#include "core/base/Location.h"
#include "core/ftp/ConsoleTitles.h"
#include "core/ftp/FtpConnection.h"
#include "core/settings/Settings.h"
#include "core/xbe/XbeTitle.h"

#include <QCommandLineParser>
#include <algorithm>

namespace
{

// Runs the console commands: one prints the consoles of the settings without connecting, one
// prints the titles of the files a scan finds, one writes a single title. The two that connect
// settle their options and the console first, then install the signal handling, wire the
// connection's notices and only then connect through ConsoleTitles. A failure is told through the
// context and turns the exit value into SomeFailed.
QString typeName(ConsoleType type)
{
    for (const ServerTypeEntry& entry : Settings::serverTypes())
        if (entry.value == type)
            return entry.text;
    // A type missing from the table is shown as its number rather than as an empty cell.
    return QString::number(int(type));
}

// The scan depth --depth gives, else the settings'.
int depth(Cli::Context& context)
{
    if (!context.args.isSet(QStringLiteral("depth")))
        return context.settings().scanDepthFtp();
    // toInt gives 0 for text that is no number, and 0 is a valid depth: only the flag tells "abc"
    // from "0".
    bool isNumber = false;
    const int depth = context.args.value(QStringLiteral("depth")).toInt(&isNumber);
    if (!isNumber || depth < 0)
        Cli::usageError(QStringLiteral("--depth"),
                        QStringLiteral("needs a number of folders, 0 or more"));
    return depth;
}

} // namespace

int Cli::consoles(Context& context)
{
    const Output::Format format = context.format();
    const Settings& settings = context.settings();
    QVector<QStringList> records;
    for (int i = 0; i < settings.serverCount(); ++i) {
        const FtpServerRecord server = settings.server(quint8(i));
        records << QStringList{server.alias, server.host, QString::number(server.port),
                               typeName(server.type), server.path};
    }
    context.terminal.output(
        Output::records({QStringLiteral("alias"), QStringLiteral("address"), QStringLiteral("port"),
                         QStringLiteral("type"), QStringLiteral("folder")},
                        records, format));
    return Success;
}

int Cli::consoleList(Context& context)
{
    const Output::Format format = context.format();
    ConsoleTitles::ScanRules rules;
    // A bad --depth ends the command here, before any connection is opened.
    rules.depth = depth(context);
    rules.onlyDefault = !context.args.isSet(QStringLiteral("all"));
    const Settings& settings = context.settings();
    const FtpServerRecord& console = ConsoleLink::choose(
        settings, context.args.value(QStringLiteral("console")), context.command);
    const QString alias = console.alias;
    Interrupt::install();

    FtpConnection connection;
    ConsoleLink::tellNotices(connection, context.terminal, alias);
    ConsoleTitles titles(connection, settings);
    // Without a positional argument value(0) is empty, which means the console's start folder.
    const QString failed = ConsoleLink::connect(titles, console, context.terminal,
                                                context.args.positionalArguments().value(0));
    if (!failed.isEmpty()) {
        context.error(alias, failed);
        return SomeFailed;
    }
    int failures = 0;
    QStringList found;
    ConsoleTitles::ScanEvents events;
    // The total is unknown while the scan runs, hence -1; the reading loop below passes the count
    // found.
    events.entering = [&](const QString& folder) {
        context.terminal.progress(found.size(), -1, folder);
    };
    events.found = [&](const QString& path) { found << path; };
    events.failedFolder = [&](const QString& folder, const QString& problem) {
        context.error(Location::console(folder).text(), problem);
        ++failures;
    };
    // An early end counts as a failure but does not return: the titles of the files found so far
    // are still read.
    if (!titles.scan(connection.workingDir(), rules, events)) {
        const QString reason = connection.failureReason();
        context.error(alias, QStringLiteral("the scan ended early") +
                                 (reason.isEmpty() ? QString() : QStringLiteral(": ") + reason));
        ++failures;
    }
    // Sorted before known is built: the loop below pairs known.at(i) with found.at(i), so both
    // need the same order.
    std::sort(found.begin(), found.end());

    // Each row goes out as soon as its title is read: a reader that stops early stops
    // the reads. The title is the table's last column, and the others are known.
    QVector<QStringList> known;
    known.reserve(found.size());
    for (const QString& path : found)
        known << QStringList{Location::console(path).text(), alias};
    const QStringList header = Output::titleHeader(format);
    // Only the table is given column widths ahead of its first row; the other formats get an empty
    // vector.
    Output::Stream stream(header, format,
                          format == Output::Format::Table ? Output::columnWidths(header, known)
                                                          : QVector<qsizetype>());
    for (qsizetype i = 0; i < found.size(); ++i) {
        const QString& location = known.at(i).first();
        context.terminal.progress(i, found.size(), location);
        const ConsoleTitles::Title read = titles.read(found.at(i));
        if (read.result == ConsoleTitles::Title::Read) {
            const TitleCsv::Row row{location, alias, read.title, 0, read.title};
            context.terminal.output(stream.record(Output::titleRecord(row, format)));
            context.terminal.flush();
            continue;
        }
        context.error(location, ConsoleLink::readFailure(read, connection));
        ++failures;
        // The console is lost for good: the rest is not asked for.
        if (!connection.isConnected()) {
            // The file at i already had its own error line, so it is left out: 10 found and the
            // console lost at i = 3 gives 10 - 3 - 1 = 6.
            context.error(alias, ConsoleLink::stoppedText(connection.failureReason(),
                                                          int(found.size() - i - 1),
                                                          QStringLiteral("titles were")));
            break;
        }
    }
    if (connection.isConnected())
        connection.disconnectFromHost();
    // Also reached after the break, so the output is ended even when the console was lost midway.
    context.terminal.output(stream.end());
    return failures > 0 ? SomeFailed : Success;
}

// Checks the arguments, then connects, writes the one title and disconnects before reporting. Two
// positional arguments must be present, since at() takes no missing index, unlike value(0) in
// consoleList.
int Cli::consoleSet(Context& context)
{
    const Settings& settings = context.settings();
    const FtpServerRecord& console = ConsoleLink::choose(
        settings, context.args.value(QStringLiteral("console")), context.command);
    const QString alias = console.alias;
    const QString path = context.args.positionalArguments().at(0);
    const QString location = Location::console(path).text();
    if (context.args.positionalArguments().at(1).isEmpty())
        usageError(context.command, QStringLiteral("the title is empty"));
    const QString title = context.fittedTitle(location, context.args.positionalArguments().at(1));
    const std::optional<bool> backup = context.backup();
    Interrupt::install();

    FtpConnection connection;
    ConsoleLink::tellNotices(connection, context.terminal, alias);
    ConsoleTitles titles(connection, settings);
    // Connecting also settles writes cut short earlier, so that is done before this title is
    // written.
    const QString failed = ConsoleLink::connect(titles, console, context.terminal);
    if (!failed.isEmpty()) {
        context.error(alias, failed);
        return SomeFailed;
    }
    // The console's id and titles aim the write at the console; the local set command gives an
    // empty QUuid and no titles.
    const TitleWrite::Outcome outcome =
        TitleWrite(settings, backup).write(Location::console(path), console.id, title, &titles);
    if (connection.isConnected())
        connection.disconnectFromHost();
    const std::optional<QString> problem = writeProblem(outcome);
    if (!problem)
        return Success;
    context.error(location, *problem);
    return SomeFailed;
}
