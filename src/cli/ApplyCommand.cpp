// apply: every title of a list written into its file, where it differs from the file's.
#include "app/TitleEntry.h"
#include "base/AppError.h"
#include "base/Closing.h"
#include "cli/Commands.h"
#include "cli/ConsoleLink.h"
#include "cli/Interrupt.h"
#include "cli/Terminal.h"
#include "disk/LocalTitles.h"
#include "ftp/FtpConnection.h"
#include "settings/Settings.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <map>
#include <memory>

namespace
{

struct Outcome {
    enum Kind { Changed, WouldChange, Unchanged, Failed } kind;
    QString reason; // Failed: why

    // The row's line of the report.
    QString line(const QString& location) const
    {
        static const char* const words[] = {"changed", "would change", "unchanged", "failed"};
        const QString line = QLatin1String(words[kind]) + QStringLiteral("  ") + location;
        return kind == Failed ? line + QStringLiteral(": ") + reason.simplified() : line;
    }
};

Outcome failed(const QString& reason)
{
    return {Outcome::Failed, reason};
}

// A console of the list, with its own connection for all of its rows.
struct Console {
    explicit Console(const Settings& settings) : titles(connection, settings) {}

    TBTFTPConnection connection;
    ConsoleTitles titles;
    QString failure; // why it cannot be reached; it is not tried again then
};

class Run
{
public:
    explicit Run(Cli::Context& context)
        : m_context(context), m_settings(context.settings()), m_backup(context.backup()),
          m_dryRun(context.args.isSet(QStringLiteral("dry-run")))
    {
    }

    // Closes the connections politely once every row is done.
    void finish()
    {
        for (auto& [index, console] : m_consoles)
            if (console->connection.IsConnected())
                console->connection.Disconnect();
    }

    Outcome apply(const TitleCsv::Row& row)
    {
        if (row.title.isEmpty())
            return failed(QStringLiteral("the title is empty"));
        const QString title = m_context.fittedTitle(row.location, row.title);
        const QString& location = row.location;
        try {
            if (location.startsWith(TitleEntry::LocalPrefix))
                return local(location.mid(TitleEntry::LocalPrefix.size()), title);
            if (location.startsWith(TitleEntry::RemotePrefix))
                return remote(row.console, location.mid(TitleEntry::RemotePrefix.size()), title);
        } catch (const AppError& error) {
            return failed(error.message());
        }
        return failed(QStringLiteral("the location starts with neither %1 nor %2")
                          .arg(TitleEntry::LocalPrefix, TitleEntry::RemotePrefix));
    }

private:
    // What is done about a file that holds current now.
    std::optional<Outcome> unchangedOrDry(const QString& current, const QString& title) const
    {
        if (current == title)
            return Outcome{Outcome::Unchanged, QString()};
        if (m_dryRun)
            return Outcome{Outcome::WouldChange, QString()};
        return std::nullopt;
    }

    Outcome local(const QString& path, const QString& title)
    {
        const std::optional<QString> current = LocalTitles::read(path);
        if (!current)
            return failed(LocalTitles::notXbeText());
        if (const std::optional<Outcome> done = unchangedOrDry(*current, title))
            return *done;
        LocalTitles::write(path, title, m_backup.value_or(m_settings.GetBackupXbeHdd()));
        return {Outcome::Changed, QString()};
    }

    Outcome remote(const QString& alias, const QString& path, const QString& title)
    {
        const std::optional<int> index = ConsoleLink::find(m_settings, alias);
        if (!index)
            return failed(alias.isEmpty()
                              ? QStringLiteral("the row names no console")
                              : QStringLiteral("there is no console \"%1\"").arg(alias));
        Console& console = connected(*index);
        if (!console.failure.isEmpty())
            return failed(console.failure);
        const ConsoleTitles::Title read = console.titles.read(path);
        if (read.result != ConsoleTitles::Title::Read)
            return failed(ConsoleLink::readFailure(read, console.connection));
        if (const std::optional<Outcome> done = unchangedOrDry(read.title, title))
            return *done;
        const bool backup = m_backup.value_or(m_settings.GetServerBackupXbe(quint8(*index)));
        const ConsoleTitleWrite::Outcome written = console.titles.write(path, title, backup);
        switch (written.result) {
        case ConsoleTitleWrite::Result::Written:
            return {Outcome::Changed, QString()};
        case ConsoleTitleWrite::Result::NotXbe:
            return failed(LocalTitles::notXbeText());
        case ConsoleTitleWrite::Result::Failed:
            break;
        }
        return failed(written.message);
    }

    // The console's connection, opened for its first row and again when it was lost.
    Console& connected(int index)
    {
        std::unique_ptr<Console>& console = m_consoles[index];
        if (!console) {
            console = std::make_unique<Console>(m_settings);
            ConsoleLink::tellNotices(console->connection, m_context.terminal);
        }
        if (console->failure.isEmpty() && !console->connection.IsConnected())
            console->failure = ConsoleLink::connect(console->titles, m_settings, index);
        return *console;
    }

    Cli::Context& m_context;
    const Settings& m_settings;
    const std::optional<bool> m_backup;
    const bool m_dryRun;
    std::map<int, std::unique_ptr<Console>> m_consoles;
};

} // namespace

int Cli::apply(Context& context)
{
    Run run(context);
    const QVector<TitleCsv::Row> rows =
        TitleCsv::readFile(context.args.positionalArguments().at(0));
    Interrupt::install();
    int failures = 0;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const TitleCsv::Row& row = rows.at(i);
        context.terminal.progress(i, rows.size(), row.location);
        const Outcome outcome = run.apply(row);
        context.terminal.outputLine(outcome.line(row.location));
        if (outcome.kind == Outcome::Failed)
            ++failures;
        // A signal lets the run end between two rows.
        QCoreApplication::processEvents();
        Closing::check();
    }
    run.finish();
    return failures > 0 ? SomeFailed : Success;
}
