#pragma once

#include "cli/Output.h"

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
    BadUsage = 2,   // a usage error, or a settings file that cannot be read
};

// Ends the command: message goes to standard error, code is the exit code. With usage
// set, a hint at --help follows the message.
struct Stop {
    int code;
    QString message;
    bool usage = false;
};
[[noreturn]] void usageError(const QString& message);

// What every command works with.
class Context
{
public:
    Context(const QCommandLineParser& args, Terminal& terminal);
    ~Context();

    const QCommandLineParser& args;
    Terminal& terminal;

    // The settings file the window uses, read on first use; never saved. Stop with
    // BadUsage when it cannot be read.
    const Settings& settings();

    // --format: table unless told.
    Output::Format format() const;
    // --backup or --no-backup; no value when neither is given.
    std::optional<bool> backup() const;
    // The title as the file at location will hold it: its first 40 UTF-16 units, with a
    // warning when that cuts it.
    QString fittedTitle(const QString& location, const QString& title);

private:
    std::unique_ptr<Settings> m_settings;
};

int list(Context& context);
int set(Context& context);
int consoles(Context& context);
int consoleList(Context& context);
int consoleSet(Context& context);
int apply(Context& context);
int info(Context& context);
int image(Context& context);

} // namespace Cli
