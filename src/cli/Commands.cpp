// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/Commands.h"

#include "cli/Terminal.h"
#include "core/base/AppError.h"
#include "core/base/AppPaths.h"
#include "core/base/OutsideText.h"
#include "core/settings/IniFile.h"
#include "core/settings/Settings.h"
#include "core/xbe/XbeTitle.h"

#include <QCommandLineParser>
#include <QFile>
#include <QFileInfo>

namespace
{

// A message names files, consoles and titles in the program's own sentences, the longest
// of which (where each copy of a console file is) run to some hundred characters: it is
// cut only well beyond them, where a name of megabytes would run on.
constexpr int MessageLength = 4 * OutsideText::DefaultMaxLength;

} // namespace

QString Cli::errorLine(const QString& where, const QString& message)
{
    // A message holds names and replies from outside; the paragraphs of a box's text
    // make one line here.
    QString text = message;
    text.replace(QStringLiteral("\n\n"), QStringLiteral(" "));
    return QStringLiteral("varnelle-cli: ") + OutsideText::shown(where) + QStringLiteral(": ") +
           OutsideText::shown(text, MessageLength);
}

std::optional<QString> Cli::readLocalTitle(const QString& path, QString* whyNot)
{
    Xbe::ListedTitle read = Xbe::readListedTitle(path);
    if (!read.title)
        *whyNot = read.problem;
    // The title is a member of read, which a plain return would copy; hence the explicit move.
    return std::move(read.title);
}

std::optional<QString> Cli::writeProblem(const TitleWrite::Outcome& outcome)
{
    switch (outcome.result) {
    case TitleWrite::Outcome::Result::Written:
        if (outcome.dashboardFailure.isEmpty())
            return std::nullopt;
        return outcome.dashboardFailure;
    case TitleWrite::Outcome::Result::NotXbe:
        return Xbe::notXbeProblem();
    case TitleWrite::Outcome::Result::Failed:
        break;
    }
    return outcome.message;
}

void Cli::usageError(const QString& where, const QString& message)
{
    throw Stop{BadUsage, where, message, true};
}

QByteArray Cli::readWholeFile(const QString& path, int code)
{
    // Qt's own words for a folder ("file to open is a directory") read badly here.
    if (QFileInfo(path).isDir())
        throw Stop{code, path, QStringLiteral("is a folder, not a file")};
    QFile file(path);
    // Builds the Stop when called, not here, so errorString() tells of whichever step has just
    // failed, the opening or the reading.
    const auto failed = [&]() {
        return Stop{code, path,
                    QStringLiteral("cannot be read: ") + AppError::afterColon(file.errorString())};
    };
    if (!file.open(QIODevice::ReadOnly))
        throw failed();
    const QByteArray bytes = file.readAll();
    // readAll() reports no failure itself and may return only the bytes read so far, so the error
    // state has to be asked before they count as the whole file.
    if (file.error() != QFile::NoError)
        throw failed();
    return bytes;
}

Cli::Context::Context(const QString& name, const QCommandLineParser& parsed, Terminal& output)
    : command(name), args(parsed), terminal(output)
{
}

// Defined here because the header only declares Settings, and unique_ptr needs the complete type
// to delete it.
Cli::Context::~Context() = default;

void Cli::checkSettingsFile()
{
    const QString path = AppPaths::settingsPath();
    if (QFileInfo::exists(path)) {
        // Qt's own words for a folder ("file to open is a directory") read badly here.
        if (QFileInfo(path).isDir())
            throw Stop{BadUsage, path, QStringLiteral("is a folder, not a file")};
        QByteArray bytes;
        try {
            bytes = IniFile::readFile(path);
        } catch (const IniFile::ReadError& error) {
            throw Stop{BadUsage, path, QStringLiteral("cannot be read: ") + error.reason()};
        }
        // An INI file is text: a NUL byte means something else sits under the name, and
        // read as settings it would give nothing but defaults.
        if (bytes.contains('\0'))
            throw Stop{BadUsage, path,
                       QStringLiteral("is not a settings file: it holds binary data")};
    } else if (AppPaths::settingsPathIsNamed()) {
        throw Stop{BadUsage, path,
                   QStringLiteral("the settings file VARNELLE_SETTINGS names is not there")};
    }
}

const Settings& Cli::Context::settings()
{
    // Later calls return the same object, so references handed out stay good as long as the
    // context. A constructor that throws leaves m_settings empty.
    if (m_settings)
        return *m_settings;
    const QString path = AppPaths::settingsPath();
    checkSettingsFile();
    try {
        m_settings = std::make_unique<Settings>(path);
    } catch (const AppError& error) {
        throw Stop{BadUsage, path, error.message()};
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
    usageError(QStringLiteral("--format"),
               QStringLiteral("unknown format \"%1\" (table, csv or json)").arg(name));
}

std::optional<bool> Cli::Context::backup() const
{
    const bool backup = args.isSet(QStringLiteral("backup"));
    const bool noBackup = args.isSet(QStringLiteral("no-backup"));
    if (backup && noBackup)
        usageError(command, QStringLiteral("--backup and --no-backup exclude each other"));
    // With just one of the two set, backup alone tells which: true for --backup, false for
    // --no-backup.
    if (backup || noBackup)
        return backup;
    return std::nullopt;
}

QString Cli::Context::fittedTitle(const QString& where, const QString& title)
{
    const QString fitted = Xbe::fittedTitle(title);
    if (fitted.size() == title.size())
        return title;
    error(where, QStringLiteral("warning: the title is cut to the %1 characters a title holds: "
                                "\"%2\"")
                     .arg(Xbe::TitleUnits)
                     .arg(fitted));
    return fitted;
}

void Cli::Context::error(const QString& where, const QString& message)
{
    terminal.message(errorLine(where, message));
}
