// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "cli/Output.h"
#include "core/titles/TitleEntry.h"
#include "core/titles/TitleWrite.h"

#include <QString>
#include <memory>
#include <optional>

class QCommandLineParser;
class Settings;
class Terminal;

// The commands of varnelle-cli. Each gets its parsed command line and gives the exit
// code; the services do the work and say what went wrong in the program's texts.
namespace Cli
{

enum ExitCode {
    Success = 0,
    SomeFailed = 1, // some files or rows failed; the others were done
    // A usage error, a settings file that cannot be read, or standard output that cannot
    // be written.
    BadUsage = 2,
};

// The line of standard error that tells of a problem: "varnelle-cli: WHERE: MESSAGE".
// where is what the message is about: a file's path, a console file's location
// ("FTP:/E/..."), a console's name, a line of a list ("titles.csv:5"), an option
// ("--depth") or the command itself. Both are shown as outside text (OutsideText::shown),
// where cut as long texts are, the message only far beyond its own sentences; a break
// between a box's paragraphs becomes a blank.
QString errorLine(const QString& where, const QString& message);

// The title of the local XBE at path; no value when it has none, and whyNot then says
// why in the words of Xbe::readListedTitle.
std::optional<QString> readLocalTitle(const QString& path, QString* whyNot);

// What went wrong in a write, in the words a command tells it in: the failure's message,
// "is not an XBE", or why the dashboard file was not changed; none when all was written.
std::optional<QString> writeProblem(const TitleWrite::Outcome& outcome);

// Ends the command: the error line of where and message goes to standard error, code is
// the exit code. With usage set, a hint at --help follows it.
struct Stop {
    int code;
    QString where;
    QString message;
    bool usage = false;
};
[[noreturn]] void usageError(const QString& where, const QString& message);
// Throws Stop (exit 2) when the settings file VARNELLE_SETTINGS names is not there, or
// when the settings file holds binary data: no settings file at all.
void checkSettingsFile();

// The whole of a small file a command reads (a list). Stop with code when
// it cannot be read.
QByteArray readWholeFile(const QString& path, int code);

// What every command works with.
class Context
{
public:
    Context(const QString& command, const QCommandLineParser& args, Terminal& terminal);
    ~Context();

    const QString command; // its name: "list", "set" ...
    const QCommandLineParser& args;
    Terminal& terminal;

    // The settings file the window uses, read on first use; never saved. Stop with
    // BadUsage when it cannot be read, holds binary data, or VARNELLE_SETTINGS names a
    // file that is not there (the default file may be missing: the defaults hold then).
    const Settings& settings();

    // --format: table unless told.
    Output::Format format() const;
    // --backup or --no-backup; no value when neither is given.
    std::optional<bool> backup() const;
    // The title as a file will hold it (Xbe::fittedTitle: its first 40 UTF-16 units, no
    // character cut in two), with a warning about where when that cuts it.
    QString fittedTitle(const QString& where, const QString& title);
    // The error line of where and message, on standard error.
    void error(const QString& where, const QString& message);

private:
    std::unique_ptr<Settings> m_settings;
};

// The local XBE files of paths as list finds them (a folder is scanned for default.xbe
// files; --all and --hidden as list takes them), in list's order, as rows of the list
// (the location, and the title the file holds as original). A file or folder that cannot
// be read is told about and counted in failures.
QVector<TitleEntry> listLocalFiles(Context& context, const QStringList& paths, int& failures);

int list(Context& context);
int set(Context& context);
int consoles(Context& context);
int consoleList(Context& context);
int consoleSet(Context& context);
int apply(Context& context);
int info(Context& context);
int image(Context& context);
int rename(Context& context);

} // namespace Cli
