// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/CommandLine.h"

#include "cli/Commands.h"
#include "cli/Terminal.h"
#include "core/base/AppError.h"
#include "core/base/AppInfo.h"

#include <QCommandLineParser>
#include <algorithm>

namespace
{

// Turns the arguments of varnelle-cli into a call of one command function and hands back its exit
// code. The first argument picks a row of the command table; that row tells which options the
// parser accepts, how many positional arguments may follow and which function runs. Help and
// version are answered before the settings file is looked at, so they work even when it is
// unreadable. Mistakes in the arguments leave as a thrown Stop, not as a return value. The usage
// text is a raw string: backslashes and quotes in it are printed as they stand.
const char Usage[] =
    R"(Usage: varnelle-cli list [--format table|csv|json] [--all] [--hidden] PATH...
  or:  varnelle-cli set [--backup|--no-backup] FILE TITLE
  or:  varnelle-cli info [--format table|csv|json] [--all] [--hidden] PATH...
  or:  varnelle-cli image FILE OUT
  or:  varnelle-cli consoles [--format table|csv|json]
  or:  varnelle-cli console-list [--console NAME] [--depth N] [--all] [--format table|csv|json] [FOLDER]
  or:  varnelle-cli console-set [--console NAME] [--backup|--no-backup] REMOTE-PATH TITLE
  or:  varnelle-cli apply [--dry-run] [--backup|--no-backup] LIST.csv
  or:  varnelle-cli apply [--dry-run] [--backup|--no-backup] [--all] [--hidden] LIST.csv PATH...
  or:  varnelle-cli rename [--replace A B] [--regex] [--case title|upper|lower] [--strip-tags]
                           [--from-folder] [--shorten] [--dry-run] [--backup|--no-backup]
                           [--all] [--hidden] PATH...
  or:  varnelle-cli --help | --version

Commands:
  list          the titles of XBE files; a folder is scanned for default.xbe files
                (--all: every XBE that is no backup; --hidden: hidden folders too);
                as CSV with the columns location, console, title and original (the
                title read, which apply checks): edit the title column
  set           writes a title into a local XBE
  info          the title id and publisher code, regions, version, disc number and
                image size of XBE files; folders are scanned as by list
  image         writes the title image of a local XBE (or, when it has none, its
                save image) to OUT in the format its extension names (.png, .jpg,
                .bmp ... as Qt's image writers have them; PNG without one), or as
                PNG to standard output for OUT "-"
  consoles      the consoles of the settings
  console-list  scans a console from FOLDER (default: its start folder), which is
                level 1, down to level --depth (default: the settings' scan depth)
  console-set   writes a title into an XBE on a console
  apply         writes every title of a list (as list --format csv prints it) that
                differs from its file's; a row whose file no longer holds the title
                of its original column is skipped, so that a newer change is not
                undone. One line a row: changed (with the old and the new title),
                unchanged, skipped (with the title the file holds) or failed (with
                the reason); --dry-run only says what would change. A title-ID list
                (the columns title_id and title; IDs as 4D530004, 0x4D530004 or
                MS-004) gives its title to every XBE found in the PATHs, as list
                finds them, whose certificate has the ID; an ID that matches no file,
                or that the list gives different titles, is told about
  rename        renames the titles of XBE files (folders are scanned as by list) by
                rules, always in this order: --from-folder (the title becomes the
                name of the file's folder), each --replace A B in the order given
                (A is plain text, or with --regex a regular expression whose groups
                B names as \1, \2 ...), --strip-tags (removes tags in brackets such
                as (USA), [!] or (En,Fr,De)), --case, then blanks are trimmed and
                runs of them collapsed, and --shorten cuts a title longer than 40
                characters at a word. One line a file: changed (with the old and the
                new title) or unchanged; a new title that is empty or longer than 40
                characters is an error, and that file keeps its title; --dry-run only
                says what would change

--console names a console by its alias or 0-based index (default: the console marked
as default, or the only one). --backup and --no-backup override the settings' choice.
Titles hold 40 characters; put -- before a title that starts with -.
Errors go to standard error as "varnelle-cli: WHERE: MESSAGE", WHERE being a file,
a console or its file (FTP:/path), a line of a list (LIST.csv:LINE), an option or the
command; a file or folder that cannot be read is one such line, and the rest goes on.
Control characters of names and titles are shown as escapes such as \x1b (JSON escapes
them its own way); CSV values that start with =, +, - or @ get a ' before them, which
apply takes off again.
Exit codes: 0 all done, 1 some files or rows failed or were skipped, 2 usage error,
standard output that cannot be written, or a settings file that cannot be read (or is
not there, when VARNELLE_SETTINGS names it).
)";

// One row of the command table. The limits and option names are checked in Cli::run before the
// function is called, so a command can rely on them.
struct Command {
    const char* name;
    // Names without dashes, each turned into a parser option by option(); the parser refuses an
    // option not listed here. Listing "replace" also switches on the pairing of its two values.
    QStringList options;
    // Counts positional arguments only: neither options and their values nor the command's name.
    int leastArguments;
    int mostArguments; // -1: any number
    // Gives the exit code that Cli::run returns.
    int (*run)(Cli::Context&);
};

// Returns a reference to a single table, so that the iterators Cli::run takes from separate calls
// belong to the same container.
const QVector<Command>& commands()
{
    // Built on the first call and constant from then on. The limits are those that hold before any
    // file is read: apply accepts any number from one up, because only the kind of its list
    // decides whether PATHs must follow, and it checks that itself.
    static const QVector<Command> table = {
        {"list", {"format", "all", "hidden"}, 1, -1, Cli::list},
        {"set", {"backup", "no-backup"}, 2, 2, Cli::set},
        {"info", {"format", "all", "hidden"}, 1, -1, Cli::info},
        {"image", {}, 2, 2, Cli::image},
        {"consoles", {"format"}, 0, 0, Cli::consoles},
        {"console-list", {"console", "depth", "all", "format"}, 0, 1, Cli::consoleList},
        {"console-set", {"console", "backup", "no-backup"}, 2, 2, Cli::consoleSet},
        {"apply", {"dry-run", "backup", "no-backup", "all", "hidden"}, 1, -1, Cli::apply},
        {"rename",
         {"replace", "replace-with", "regex", "case", "strip-tags", "from-folder", "shorten",
          "dry-run", "backup", "no-backup", "all", "hidden"},
         1,
         -1,
         Cli::rename},
    };
    return table;
}

// Builds the parser's option for a name of the table. A value name such as N makes the option take
// a value; a name with no case here becomes a plain switch. The value names are only labels and
// restrict nothing: for --format, Context::format() refuses an unknown word later.
QCommandLineOption option(const QString& name)
{
    if (name == QLatin1String("format"))
        return {name, QString(), QStringLiteral("table|csv|json")};
    if (name == QLatin1String("console"))
        return {name, QString(), QStringLiteral("NAME")};
    if (name == QLatin1String("depth"))
        return {name, QString(), QStringLiteral("N")};
    if (name == QLatin1String("case"))
        return {name, QString(), QStringLiteral("title|upper|lower")};
    if (name == QLatin1String("replace"))
        return {name, QString(), QStringLiteral("A")};
    // Produced by withPairedValues rather than documented for users. It still has to be
    // registered, or the parser would refuse the second half of every pair.
    if (name == QLatin1String("replace-with")) {
        QCommandLineOption with(name, QString(), QStringLiteral("B"));
        with.setFlags(QCommandLineOption::HiddenFromHelp);
        return with;
    }
    return QCommandLineOption(name);
}

// "--replace A B" takes two values, the parser one an option: it reads them as
// "--replace=A --replace-with=B". Arguments after "--" are left as they are.
QStringList withPairedValues(const QStringList& arguments)
{
    QStringList read;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        // Copies the "--" together with the rest, so a file named --replace after it stays a
        // positional argument.
        if (argument == QLatin1String("--")) {
            read << arguments.mid(i);
            break;
        }
        // The spelling with one dash counts too, since the parser is set to read it as the long
        // option.
        if (argument != QLatin1String("--replace") && argument != QLatin1String("-replace")) {
            read << argument;
            continue;
        }
        // Both values must exist: with "rename --replace A", i is 1 and the size 3, so 1 + 2 >= 3
        // ends in the usage error.
        if (i + 2 >= arguments.size())
            Cli::usageError(
                QStringLiteral("--replace"),
                QStringLiteral("needs the text to find and the text to put in its place"));
        // Joined to its option, a value that starts with "-" stays a value.
        read << QStringLiteral("--replace=") + arguments.at(i + 1)
             << QStringLiteral("--replace-with=") + arguments.at(i + 2);
        // Steps over the two values, and the loop's own increment over the option: from
        // "--replace" at 1 the next argument looked at is 4. The values themselves are thus never
        // examined, and even "--" can be one.
        i += 2;
    }
    return read;
}

} // namespace

int Cli::run(const QStringList& arguments, Terminal& terminal)
{
    // value() gives an empty string when there is no such argument, where at() would be out of
    // range.
    const QString first = arguments.value(1);
    if (first == QLatin1String("--help") || first == QLatin1String("-h")) {
        terminal.output(Usage);
        return Success;
    }
    if (first == QLatin1String("--version")) {
        terminal.output(QStringLiteral("varnelle-cli %1\n").arg(AppInfo::version()).toUtf8());
        return Success;
    }
    if (first.isEmpty())
        usageError(QStringLiteral("command line"), QStringLiteral("no command given"));
    // The match is exact and case-sensitive.
    const auto command = std::find_if(commands().begin(), commands().end(), [&](const Command& c) {
        return first == QLatin1String(c.name);
    });
    // usageError does not return, so command points to a real row from here on.
    if (command == commands().end())
        usageError(first, QStringLiteral("unknown command"));

    QCommandLineParser parser;
    // Makes -dry-run mean --dry-run instead of a cluster of one-letter options.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    // Both names belong to one option, so asking for "help" below also finds -h.
    parser.addOption(QCommandLineOption(QStringList{QStringLiteral("h"), QStringLiteral("help")}));
    for (const QString& name : command->options)
        parser.addOption(option(name));
    // The command's own name takes the program's place.
    const QStringList read = command->options.contains(QLatin1String("replace"))
                                 ? withPairedValues(arguments.mid(1))
                                 : arguments.mid(1);
    // parse() reports a mistake through its result and errorText(), whereas process() would end
    // the program itself; this way the error leaves as a Stop like the others.
    if (!parser.parse(read))
        usageError(first, parser.errorText());
    // Comes before the arguments are counted, so "set --help" prints the usage instead of
    // complaining about a missing FILE.
    if (parser.isSet(QStringLiteral("help"))) {
        terminal.output(Usage);
        return Success;
    }
    // The parser skips the first entry, here the command's name: "set a.xbe Title" gives 2.
    const qsizetype given = parser.positionalArguments().size();
    if (given < command->leastArguments)
        usageError(first, QStringLiteral("missing argument"));
    // A negative limit switches this check off.
    if (command->mostArguments >= 0 && given > command->mostArguments)
        usageError(first, QStringLiteral("too many arguments"));
    // A settings file named but missing, or one that is none, is a mistake whatever the
    // command: it would run on defaults the user did not choose.
    checkSettingsFile();
    // Keeps references to the parser and the terminal, so both must outlive it; the parser does,
    // being declared earlier in this function.
    Context context(first, parser, terminal);
    // Only AppError is translated. A Stop thrown by the command is a type of its own and passes
    // through with its own code and place.
    try {
        return command->run(context);
    } catch (const AppError& error) {
        // A failure no command tells about itself: the command is where it happened.
        throw Stop{SomeFailed, first, error.message()};
    }
}
