// SPDX-License-Identifier: GPL-3.0-or-later
// apply: every title of a list written into its file, where it differs from the file's;
// with a title-ID list, every file found in the PATHs whose title id is listed.
#include "cli/Commands.h"
#include "cli/ConsoleLink.h"
#include "cli/Interrupt.h"
#include "cli/Terminal.h"
#include "core/base/AppError.h"
#include "core/base/Closing.h"
#include "core/base/Location.h"
#include "core/ftp/FtpConnection.h"
#include "core/settings/Settings.h"
#include "core/titles/TitleIdList.h"
#include "core/xbe/XbeInfo.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSet>
#include <map>
#include <memory>

namespace
{

struct Outcome {
    enum Kind { Changed, WouldChange, Unchanged, Skipped, Failed } kind;
    QString detail; // what changed, or why the row was skipped or failed

    // The row's line of the report.
    QString line(const QString& location) const
    {
        static const char* const words[] = {"changed", "would change", "unchanged", "skipped",
                                            "failed"};
        const QString line =
            QLatin1String(words[kind]) + QStringLiteral("  ") + Output::shown(location);
        return detail.isEmpty() ? line
                                : line + QStringLiteral(": ") + Output::shown(detail.simplified());
    }
    bool done() const { return kind != Skipped && kind != Failed; }
};

Outcome failed(const QString& reason)
{
    return {Outcome::Failed, reason};
}

// "old" → "new", as a changed row reports it.
Outcome changed(Outcome::Kind kind, const QString& from, const QString& to)
{
    return {kind, Output::titleChange(from, to)};
}

// Why the row cannot be used at all, whatever its file holds; empty for a good row.
QString badRow(const TitleCsv::Row& row)
{
    if (const QString bad = TitleCsv::locationProblem(row.location); !bad.isEmpty())
        return bad;
    if (row.title.isEmpty())
        return QStringLiteral("the title is empty");
    return QString();
}

// The rows of the list at path; Stop when it cannot be read, at the line where that
// shows.
QVector<TitleCsv::Row> readList(const QString& path, TitleCsv::ListKind& kind)
{
    const QByteArray bytes = Cli::readWholeFile(path, Cli::SomeFailed);
    try {
        return TitleCsv::read(bytes, &kind);
    } catch (const TitleCsv::ListError& error) {
        throw Cli::Stop{Cli::SomeFailed, path + QLatin1Char(':') + QString::number(error.line()),
                        error.reason()};
    }
}

// A console of the list, with its own connection for all of its rows.
struct Console {
    explicit Console(const Settings& settings) : titles(connection, settings) {}

    FtpConnection connection;
    ConsoleTitles titles;
};

class Run
{
public:
    explicit Run(Cli::Context& context)
        : m_context(context), m_settings(context.settings()), m_write(m_settings, context.backup()),
          m_dryRun(context.args.isSet(QStringLiteral("dry-run")))
    {
    }

    // Closes the connections politely once every row is done.
    void finish()
    {
        for (auto& [id, console] : m_consoles)
            if (console->connection.isConnected())
                console->connection.disconnectFromHost();
    }

    // Applies a good row (see badRow) that stands at where in the list.
    Outcome apply(const TitleCsv::Row& row, const QString& where)
    {
        const QString title = m_context.fittedTitle(where, row.title);
        const Location place = *Location::parse(row.location);
        try {
            if (place.isLocal())
                return local(row, place.path(), title);
            return remote(row, place.path(), title);
        } catch (const AppError& error) {
            return failed(error.message());
        }
    }

private:
    // What is done about a file that holds current now: nothing when it holds the title
    // already or, when the list says what it held, something else by now (a change made
    // since the list was made is not undone).
    std::optional<Outcome> decided(const QString& current, const TitleCsv::Row& row,
                                   const QString& title) const
    {
        if (current == title)
            return Outcome{Outcome::Unchanged, QString()};
        if (!row.original.isEmpty() && current != row.original)
            return Outcome{Outcome::Skipped,
                           QStringLiteral("the file now holds %1, not the "
                                          "list's original %2")
                               .arg(Output::quoted(current), Output::quoted(row.original))};
        if (m_dryRun)
            return changed(Outcome::WouldChange, current, title);
        return std::nullopt;
    }

    Outcome local(const TitleCsv::Row& row, const QString& path, const QString& title)
    {
        QString whyNot;
        const std::optional<QString> current = Cli::readLocalTitle(path, &whyNot);
        if (!current)
            return failed(whyNot);
        if (const std::optional<Outcome> done = decided(*current, row, title))
            return *done;
        // A dashboard file that cannot be written fails the row.
        const TitleWrite::Outcome written = m_write.write(Location::local(path), QUuid(), title);
        if (const std::optional<QString> problem = Cli::writeProblem(written))
            return failed(*problem);
        return changed(Outcome::Changed, *current, written.title);
    }

    Outcome remote(const TitleCsv::Row& row, const QString& path, const QString& title)
    {
        const QString& alias = row.console;
        const FtpServerRecord* named = ConsoleLink::find(m_settings, alias);
        if (!named)
            return failed(alias.isEmpty()
                              ? QStringLiteral("the row names no console")
                              : QStringLiteral("there is no console \"%1\"").arg(alias));
        Console& console = connected(*named);
        if (!m_lost.isEmpty())
            return failed(m_lost);
        const ConsoleTitles::Title read = console.titles.read(path);
        if (read.result != ConsoleTitles::Title::Read) {
            if (!console.connection.isConnected())
                lose(alias, row.location + QLatin1Char(' ') + read.problem);
            return failed(ConsoleLink::readFailure(read, console.connection));
        }
        if (const std::optional<Outcome> done = decided(read.title, row, title))
            return *done;
        const TitleWrite::Outcome written =
            m_write.write(Location::console(path), named->id, title, &console.titles);
        if (written.connectionLost)
            lose(alias, written.message);
        if (const std::optional<QString> problem = Cli::writeProblem(written))
            return failed(*problem);
        return changed(Outcome::Changed, read.title, title);
    }

    // The console's connection, opened for its first row and again when it was lost.
    Console& connected(const FtpServerRecord& named)
    {
        std::unique_ptr<Console>& console = m_consoles[named.id];
        if (!console) {
            console = std::make_unique<Console>(m_settings);
            ConsoleLink::tellNotices(console->connection, m_context.terminal, named.alias);
        }
        if (m_lost.isEmpty() && !console->titles.isConnectedTo(named.id))
            lose(named.alias, ConsoleLink::connect(console->titles, named, m_context.terminal));
        return *console;
    }

    void lose(const QString& console, const QString& why)
    {
        if (why.isEmpty() || !m_lost.isEmpty())
            return;
        m_lost = why;
        m_lostConsole = console;
    }

    Cli::Context& m_context;
    const Settings& m_settings;
    const TitleWrite m_write;
    const bool m_dryRun;
    std::map<QUuid, std::unique_ptr<Console>> m_consoles;
    // Why a console cannot be reached or was lost for good: the run ends then.
    QString m_lost;
    QString m_lostConsole;

public:
    // The console that was lost, when one was: which, and why.
    bool stopped() const { return !m_lost.isEmpty(); }
    QString lostConsole() const { return m_lostConsole; }
    QString lostReason() const { return m_lost; }
};

// A line of the list, as messages name it: "titles.csv:5".
QString listLine(const QString& list, int line)
{
    return list + QLatin1Char(':') + QString::number(line);
}

// A title-ID list: the lines that cannot be used are told first, then each local file
// found in paths whose title id the list names gets the title, and last the IDs that
// matched no file are told.
int applyByTitleId(Cli::Context& context, Run& run, const QString& list, const TitleIdList& ids,
                   const QStringList& paths)
{
    int failures = 0;
    for (auto it = ids.problems().cbegin(); it != ids.problems().cend(); ++it) {
        context.error(listLine(list, it.key()), it.value());
        ++failures;
    }
    Interrupt::install();
    const QVector<TitleEntry> files = Cli::listLocalFiles(context, paths, failures);
    QSet<quint32> matched;
    for (qsizetype i = 0; i < files.size(); ++i) {
        const QString location = files.at(i).location.text();
        context.terminal.progress(i, files.size(), location);
        const QString& path = files.at(i).location.path();
        std::optional<Xbe::GameInfo> info;
        try {
            info = Xbe::readGameInfo(path);
        } catch (const AppError&) {
            // Told below, as a file whose certificate is broken.
        }
        if (!info) {
            context.error(path, QStringLiteral("its title ID cannot be read"));
            ++failures;
            continue;
        }
        const TitleIdList::Entry* listed = ids.find(info->facts.titleId);
        if (!listed)
            continue;
        matched.insert(listed->titleId);
        const TitleCsv::Row row{location, QString(), listed->title, listed->line};
        const Outcome outcome = run.apply(row, listLine(list, listed->line));
        context.terminal.outputLine(outcome.line(location));
        if (!outcome.done())
            ++failures;
        QCoreApplication::processEvents();
        Closing::check();
    }
    for (const TitleIdList::Entry& entry : ids.entries()) {
        if (!matched.contains(entry.titleId)) {
            context.error(listLine(list, entry.line),
                          entry.label() + QStringLiteral(": no file has this title ID"));
            ++failures;
        }
    }
    run.finish();
    return failures > 0 ? Cli::SomeFailed : Cli::Success;
}

} // namespace

int Cli::apply(Context& context)
{
    Run run(context);
    const QStringList arguments = context.args.positionalArguments();
    const QString list = arguments.at(0);
    TitleCsv::ListKind kind = TitleCsv::ListKind::Locations;
    const QVector<TitleCsv::Row> rows = readList(list, kind);
    if (kind == TitleCsv::ListKind::TitleIds) {
        if (arguments.size() < 2)
            usageError(
                context.command,
                QStringLiteral("missing argument: a title-ID list needs the PATHs to look in"));
        return applyByTitleId(context, run, list, TitleIdList(rows), arguments.mid(1));
    }
    if (arguments.size() > 1)
        usageError(context.command,
                   QStringLiteral("too many arguments: only a title-ID list takes PATHs"));
    Interrupt::install();
    int failures = 0;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const TitleCsv::Row& row = rows.at(i);
        const QString where = listLine(list, row.line);
        context.terminal.progress(i, rows.size(), row.location);
        if (const QString bad = badRow(row); !bad.isEmpty()) {
            context.error(where, bad);
            ++failures;
            continue;
        }
        const Outcome outcome = run.apply(row, where);
        context.terminal.outputLine(outcome.line(row.location));
        if (!outcome.done())
            ++failures;
        // A console lost for good ends the run, in one line.
        if (run.stopped()) {
            context.error(run.lostConsole(),
                          ConsoleLink::stoppedText(run.lostReason(), int(rows.size() - i),
                                                   QStringLiteral("rows were")));
            break;
        }
        // A signal lets the run end between two rows.
        QCoreApplication::processEvents();
        Closing::check();
    }
    run.finish();
    return failures > 0 ? SomeFailed : Success;
}
