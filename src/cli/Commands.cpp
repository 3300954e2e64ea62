#include "cli/Commands.h"

#include "base/AppError.h"
#include "base/AppPaths.h"
#include "cli/Terminal.h"
#include "settings/Settings.h"
#include "xbe/XbeTitle.h"

#include <QCommandLineParser>

void Cli::usageError(const QString& message)
{
    throw Stop{BadUsage, message, true};
}

Cli::Context::Context(const QCommandLineParser& parsed, Terminal& output)
    : args(parsed), terminal(output)
{
}

Cli::Context::~Context() = default;

const Settings& Cli::Context::settings()
{
    if (!m_settings) {
        try {
            m_settings = std::make_unique<Settings>(AppPaths::settingsPath());
        } catch (const AppError& error) {
            throw Stop{BadUsage, error.message()};
        }
    }
    return *m_settings;
}

Output::Format Cli::Context::format() const
{
    if (!args.isSet(QStringLiteral("format")))
        return Output::Format::Table;
    const QString name = args.value(QStringLiteral("format"));
    if (const std::optional<Output::Format> format = Output::formatNamed(name))
        return *format;
    usageError(QStringLiteral("unknown format \"%1\" (table, csv or json)").arg(name));
}

std::optional<bool> Cli::Context::backup() const
{
    const bool backup = args.isSet(QStringLiteral("backup"));
    const bool noBackup = args.isSet(QStringLiteral("no-backup"));
    if (backup && noBackup)
        usageError(QStringLiteral("--backup and --no-backup exclude each other"));
    if (backup || noBackup)
        return backup;
    return std::nullopt;
}

QString Cli::Context::fittedTitle(const QString& location, const QString& title)
{
    if (title.size() <= Xbe::TitleUnits)
        return title;
    const QString fitted = title.left(Xbe::TitleUnits);
    terminal.message(
        QStringLiteral("warning: %1: the title is cut to the %2 characters a title holds: \"%3\"")
            .arg(location)
            .arg(Xbe::TitleUnits)
            .arg(fitted));
    return fitted;
}
