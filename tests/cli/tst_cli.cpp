// SPDX-License-Identifier: GPL-3.0-or-later
#include "CliRun.h"
#include "ConsoleFtpServer.h"
#include "TestMain.h"
#include "XbeFixture.h"
#include "core/base/AppInfo.h"
#include "core/base/AppPaths.h"
#include "core/base/OutsideText.h"
#include "core/disk/LocalTitles.h"
#include "core/ftp/FtpConnection.h"
#include "core/settings/Settings.h"
#include "core/titles/TitleCsv.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <fcntl.h>
#include <memory>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#ifndef VARNELLE_CLI
#error "VARNELLE_CLI names the varnelle-cli executable (tests/CMakeLists.txt)"
#endif

namespace
{

// Runs the varnelle-cli executable as a child process and checks its exit code, its two output
// streams and the files it leaves behind. A test writes settings, makes XBE files or starts a
// ConsoleFtpServer, runs the program through cli() or a variant of it, and compares the resulting
// Run; described, decoded and infoRecords bring the output formats into one row shape so that one
// expectation fits them. Tests share two temporary folders, which init() makes anew for each data
// row. Settings for a console are written after its server has started, because they need its
// port.
const QString NotAnXbe = QStringLiteral("is not an XBE");

using Run = CliRun;

// "location|console|title" for each row, to compare whole listings at once.
QStringList described(const QVector<TitleCsv::Row>& rows)
{
    // A row's location, console and title enter the string; the fourth value, which decoded sets
    // to 0, plays no part in a comparison. A local file has no console, so its entry shows two
    // bars side by side, as in "HDD:/x/default.xbe||Halo".
    QStringList list;
    for (const TitleCsv::Row& row : rows)
        list << row.location + QLatin1Char('|') + row.console + QLatin1Char('|') + row.title;
    return list;
}

// The rows of a listing printed in format: CSV read back as the window imports it, JSON
// as a program reads it, the table by the columns its header lines up.
QStringList decoded(const QString& format, const QString& out)
{
    // QCOMPARE leaves its function with a plain return and so cannot be used in one that returns a
    // value. A wrong header or key set therefore comes back as a list of one text, which then
    // shows up in the caller's failed comparison.
    QVector<TitleCsv::Row> rows;
    if (format == QLatin1String("csv"))
        return described(TitleCsv::read(out.toUtf8()));
    if (format == QLatin1String("json")) {
        for (const QJsonValue& value : QJsonDocument::fromJson(out.toUtf8()).array()) {
            const QJsonObject object = value.toObject();
            // QJsonObject::keys() returns the keys sorted, so this list is alphabetical whatever
            // order the program prints them in. A missing key fails the comparison as well as an
            // additional one.
            if (object.keys() != QStringList{"console", "location", "title"})
                return {QStringLiteral("unexpected keys: ") + object.keys().join(QLatin1Char(','))};
            rows << TitleCsv::Row{object.value("location").toString(),
                                  object.value("console").toString(),
                                  object.value("title").toString(), 0};
        }
        return described(rows);
    }
    // takeFirst needs a non-empty list, so table output passed in here must have at least its
    // header line. consoleListFormats compares the output of a scan without rows as plain text for
    // that reason.
    QStringList lines = out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    const QString header = lines.takeFirst();
    // The places where the words start in the header are the places where the cells start in the
    // lines below. With the header "location  console  title", console is 10 and title is 19, so a
    // line is cut into the characters 0 to 9, 10 to 18, and 19 to its end. The test for title <
    // console also catches a header without a title column, where indexOf gives -1.
    const qsizetype console = header.indexOf(QLatin1String("console"));
    const qsizetype title = header.indexOf(QLatin1String("title"));
    if (!header.startsWith(QLatin1String("location")) || console < 0 || title < console)
        return {QStringLiteral("unexpected header: ") + header};
    // Location and console are trimmed because the table pads them to the column's width. The
    // title is taken as it stands, so blanks after it would fail a comparison. The slices count
    // UTF-16 units; the table tests keep their Japanese text in the title, the last column, where
    // it cannot shift a later cell.
    for (const QString& line : lines)
        rows << TitleCsv::Row{line.left(console).trimmed(),
                              line.mid(console, title - console).trimmed(), line.mid(title), 0};
    return described(rows);
}

// The records info printed in format, each as its fields joined with "|" in the order of
// info's columns: CSV split at its commas (the tests' fields hold none), JSON by its keys,
// the table by the columns its header lines up.
QStringList infoRecords(const QString& format, const QString& out)
{
    // The order of this list is the order of the fields in a record, and tests write their
    // expectations in it. The CSV header must equal the list joined with commas, and the table's
    // columns must appear in the same order.
    const QStringList keys{"location", "title",   "title_id", "title_code",
                           "region",   "version", "disc",     "image"};
    QStringList records;
    if (format == QLatin1String("json")) {
        for (const QJsonValue& value : QJsonDocument::fromJson(out.toUtf8()).array()) {
            const QJsonObject object = value.toObject();
            QStringList fields;
            // toString() gives an empty string for a JSON number or a key that is not there.
            // Version and disc therefore match an expectation such as "257" only when the program
            // writes them as strings.
            for (const QString& key : keys)
                fields << object.value(key).toString();
            // The wrong key set is added as one more field, so the record differs from the
            // expected one and the message of the failed comparison names the keys. A missing key
            // changes the size too and is told apart from a value that is merely empty.
            if (object.size() != keys.size())
                fields << QStringLiteral("unexpected keys: ") + object.keys().join(',');
            records << fields.join(QLatin1Char('|'));
        }
        return records;
    }
    const bool csv = format == QLatin1String("csv");
    QStringList lines =
        out.split(csv ? QStringLiteral("\r\n") : QStringLiteral("\n"), Qt::SkipEmptyParts);
    const QString header = lines.takeFirst();
    // The word boundaries keep "title" from being found inside "title_id" or "title_code", since
    // the underscore counts as a word character. A column missing after the first gives -1 behind
    // a larger position, so the positions are no longer ascending and the header is reported.
    QVector<qsizetype> starts;
    for (const QString& key : keys)
        starts << header.indexOf(QRegularExpression(QStringLiteral("\\b%1\\b").arg(key)));
    if (csv ? header != keys.join(',') : !std::is_sorted(starts.begin(), starts.end()))
        return {QStringLiteral("unexpected header: ") + header};
    for (const QString& line : lines) {
        // split keeps empty parts here, so a game without an image still yields its eighth, empty
        // field and the record ends in "|". A quoted field with a comma in it would be cut in two,
        // which is why the games of the info tests have plain titles.
        if (csv) {
            records << line.split(QLatin1Char(',')).join(QLatin1Char('|'));
            continue;
        }
        QStringList fields;
        // A cell runs up to the start of the next column, and the last one to the end of the line,
        // which is what a length of -1 means to mid(). mid() gives an empty string for a start
        // beyond the line, so a line that ends before its empty last column still yields that
        // field.
        for (qsizetype i = 0; i < starts.size(); ++i)
            fields << line.mid(starts[i], i + 1 < starts.size() ? starts[i + 1] - starts[i] : -1)
                          .trimmed();
        records << fields.join(QLatin1Char('|'));
    }
    return records;
}

// The bytes of a DXT1 texture of 4x4 pixels of one RGB565 colour.
QByteArray plainTexture(quint16 colour)
{
    // A DXT1 block is two 16-bit colours, low byte first, and then sixteen 2-bit indices into the
    // palette made from them. The indices stay zero, so each pixel takes the first colour: 0xF800
    // is stored as 00 F8 and gives a red square, 0x001F as 1F 00 and gives a blue one. The sizes
    // are passed as powers of two, so 2 and 2 mean 4 by 4 pixels.
    QByteArray block(8, '\0');
    block[0] = char(colour & 0xFF);
    block[1] = char(colour >> 8);
    return XbeFixture::xprTexture(0x0C, 2, 2, block);
}

// Whether text holds the parts of pattern between its "*" in that order.
bool containsInOrder(const QString& text, const QString& pattern)
{
    // The search for a part starts behind the end of the part before it, so "a*a" needs two
    // separate letters. The first part may be found anywhere in the text, and an empty part, as a
    // "*" at the end of the pattern leaves, matches wherever the search has come to. A pattern
    // without "*" is an ordinary search for a substring.
    qsizetype from = 0;
    for (const QString& part : pattern.split(QLatin1Char('*'))) {
        from = text.indexOf(part, from);
        if (from < 0)
            return false;
        from += part.size();
    }
    return true;
}

// Reads the title from the file on disk through the program's own LocalTitles, inside the test's
// process, so a check does not depend on what the run printed. A file without a readable title
// gives the marker "<no XBE>", which a failed comparison shows and which cannot be taken for an
// empty title.
QString titleOf(const QString& path)
{
    return LocalTitles::read(path).value_or(QStringLiteral("<no XBE>"));
}

// Whether text holds a control character as it would reach a terminal: C0 but the line
// ends, DEL or C1.
bool hasRawControls(const QString& text)
{
    // CR and LF pass because the output uses them to end its lines; a tab counts as a control
    // character. The second range takes DEL, 0x7F, together with the C1 codes 0x80 to 0x9F.
    // U+009B, for example, gives true: some terminals obey it like ESC followed by "[".
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if ((u < 0x20 && u != u'\n' && u != u'\r') || (u >= 0x7F && u <= 0x9F))
            return true;
    }
    return false;
}

// Where standard output of a run goes instead of a pipe the test reads.
enum class StandardOutput {
    Full,   // /dev/full: every write fails with ENOSPC
    Closed, // no descriptor 1 at all
    Gone,   // a pipe whose reader has gone
};

} // namespace

// varnelle-cli as a user runs it: the real executable, its own settings file and home
// folders, real files and the test console server.
class TestCli : public QObject
{
    Q_OBJECT

private:
    // The settings file and the program's home folders live in m_home, the files under test in
    // m_files. Keeping them apart lets a test compare the content of files() with an exact list
    // without meeting anything the program stores for itself.
    std::unique_ptr<QTemporaryDir> m_home;
    std::unique_ptr<QTemporaryDir> m_files;

    QString files() const { return m_files->path(); }
    QString settingsPath() const { return m_home->filePath(QStringLiteral("varnelle.ini")); }
    void writeSettings(const QByteArray& text) { XbeFixture::write(settingsPath(), text); }

    // An XBE (or, for a title starting with "text:", a text file) at a path below folder.
    static QString make(const QString& folder, const QString& relative, const QString& title)
    {
        // Missing parent folders are made first, and the full path is returned for later checks.
        // The marker "text:" is five characters long, so "text:no XBE" writes the six bytes "no
        // XBE", and "text:" alone writes a file of 0 bytes, which listFailures uses.
        const QString path = folder + QLatin1Char('/') + relative;
        QDir().mkpath(QFileInfo(path).path());
        XbeFixture::write(path, title.startsWith(QLatin1String("text:"))
                                    ? title.mid(5).toUtf8()
                                    : XbeFixture::image(title));
        return path;
    }

    // The settings file of the test, and home folders of its own.
    QProcessEnvironment environment() const
    {
        // This environment names the test's settings file in VARNELLE_SETTINGS and puts the home
        // folders below m_home, so a run does not depend on the settings of the person who starts
        // the tests. settingsFile changes a copy of it for its own cases.
        return cliEnvironment(settingsPath(), m_home->path());
    }

    // The working folder is files() unless a test gives another, so a relative argument such as
    // "default.xbe" or "games" names something the test has made. Tests that expect locations in
    // the output still write them in full, because the program prints absolute paths.
    Run cli(const QStringList& arguments, const QString& workingFolder = QString())
    {
        return runCli(QStringLiteral(VARNELLE_CLI), arguments, environment(),
                      workingFolder.isEmpty() ? files() : workingFolder);
    }

    // varnelle-cli with its standard output sent where output says.
    Run cliWithOutput(StandardOutput output, const QStringList& arguments)
    {
        // For Gone, the reading end is closed before the program starts, so its first write
        // already meets a pipe without a reader and no timing is involved. O_CLOEXEC keeps the
        // pipe's own descriptors out of the executed program. The copy that dup2 makes on
        // descriptor 1 does not inherit that flag and stays open.
        int ends[2] = {-1, -1};
        if (output == StandardOutput::Gone && ::pipe2(ends, O_CLOEXEC) == 0)
            ::close(ends[0]);
        QProcess process;
        process.setProcessEnvironment(environment());
        process.setWorkingDirectory(files());
        // The modifier runs in the child between fork and exec, after QProcess has set up its own
        // pipes, so it replaces the standard output QProcess would read. At that point only
        // async-signal-safe calls such as close, dup2 and open are allowed; allocating memory or
        // using Qt here could hang the child. The values are captured by copy for the same reason
        // of simplicity: the child needs nothing else of the test.
        process.setChildProcessModifier([output, writeEnd = ends[1]]() {
            if (output == StandardOutput::Closed) {
                ::close(STDOUT_FILENO);
            } else if (output == StandardOutput::Gone) {
                ::dup2(writeEnd, STDOUT_FILENO);
            } else {
                const int full = ::open("/dev/full", O_WRONLY);
                ::dup2(full, STDOUT_FILENO);
                ::close(full);
            }
        });
        process.start(QStringLiteral(VARNELLE_CLI), arguments);
        const bool ended = process.waitForFinished(120000);
        // The test's own copy of the writing end is closed once the program has ended. In the
        // other two modes no pipe was made, so the value is still -1 and there is nothing to
        // close.
        if (ends[1] >= 0)
            ::close(ends[1]);
        // Standard output is not read, as nothing of it comes back here. The exit code is taken
        // over only after a normal end, so a crash, a death by a signal or a run over the two
        // minutes leaves CliRun's initial value. The expected 128 + SIGPIPE therefore has to be a
        // code the program itself ends with.
        Run run;
        run.err = QString::fromUtf8(process.readAllStandardError());
        if (ended && process.exitStatus() == QProcess::NormalExit)
            run.code = process.exitCode();
        return run;
    }

    // varnelle-cli without the rights by which root reads any file, so that a file or
    // folder without read rights is closed to it too; false when they cannot be given up.
    bool cliWithoutOverride(const QStringList& arguments, Run* run)
    {
        // For an ordinary user the permission bits already close the file, so a plain run is
        // enough and the function can report success at once.
        if (::geteuid() != 0) {
            *run = cli(arguments);
            return true;
        }
        // The two capabilities are what lets root pass over permission bits. When root executes a
        // program, its new rights are made from the inheritable and the bounding set together, so
        // both have to lose them; dropping them from one set would hand them back through the
        // other.
        const QString dropped = QStringLiteral("-dac_override,-dac_read_search");
        *run = runCli(QStringLiteral("setpriv"),
                      QStringList{"--inh-caps=" + dropped, "--bounding-set=" + dropped,
                                  QStringLiteral(VARNELLE_CLI)} +
                          arguments,
                      environment(), files());
        // When setpriv itself fails it prints a message that starts with its own name, and
        // varnelle-cli was not started. The caller then skips the test instead of judging a result
        // that says nothing about the program.
        return !run->err.startsWith(QLatin1String("setpriv"));
    }

    // startConsole with fault, and settings whose one console keeps backups.
    std::unique_ptr<ConsoleFtpServer> startConsoleWithBackups(const QString& fault)
    {
        // The server is started first because consoleOf takes the connection data from the running
        // server. The backup setting matters to the two swap tests: with it, console-set renames
        // the old file to its backup before the new one takes its place, and the faults on the
        // first RNTO strike in that step.
        ConsoleFtpServer::Options options;
        options.faults = QStringList{fault};
        auto server = startConsole(options);
        TestConsole console = consoleOf(QStringLiteral("Living room"), *server);
        console.backup = true;
        writeSettings(consoleSettings({console}));
        return server;
    }
    // console-set of Halo's title started in process, once the server's fault has struck.
    bool setHaloUntilTheFault(QProcess& process, const ConsoleFtpServer& server)
    {
        // The process is still running when this returns true, stuck in the command the server's
        // fault holds up, and the caller decides how it ends. The caller also owns the QProcess
        // and has to wait for it, since destroying a QProcess kills what still runs. False means
        // that no line starting with "FAULT " appeared in the server's log within a minute.
        process.setProcessEnvironment(environment());
        process.start(QStringLiteral(VARNELLE_CLI),
                      {"console-set", "/E/Games/Halo/default.xbe", "New"});
        return QTest::qWaitFor(
            [&]() { return !server.commandLog(QStringLiteral("FAULT ")).isEmpty(); }, 60000);
    }

    // A console server with a few games, tools and backups on drive E.
    std::unique_ptr<ConsoleFtpServer> startConsole(const ConsoleFtpServer::Options& options = {})
    {
        // A failure ends the test program through qFatal, because a function that returns a
        // pointer cannot use QVERIFY. Counting /E/ as the first level, Halo's folder is level 3
        // and Deeper's is level 4, which the depth cases of consoleList rely on. The backup, the
        // tool and the text file are there to show what a scan passes over.
        auto server = std::make_unique<ConsoleFtpServer>(options);
        if (!server->isRunning())
            qFatal("console server: %s", qPrintable(server->errorString()));
        server->writeFile(QStringLiteral("E/Games/Halo/default.xbe"),
                          XbeFixture::image(QStringLiteral("Halo")));
        server->writeFile(QStringLiteral("E/Games/Halo/default.xbe.BAK"),
                          XbeFixture::image(QStringLiteral("Old")));
        server->writeFile(QStringLiteral("E/Games/Halo/extras.xbe"),
                          XbeFixture::image(QStringLiteral("Extras")));
        server->writeFile(QStringLiteral("E/Games/Deep/Deeper/default.xbe"),
                          XbeFixture::image(QStringLiteral("Deeper")));
        server->writeFile(QStringLiteral("E/Apps/tool.xbe"),
                          XbeFixture::image(QStringLiteral("Tool")));
        server->writeFile(QStringLiteral("E/Apps/readme.txt"), "plain text");
        return server;
    }
    // The names of the files in folder, sorted.
    static QStringList filesIn(const QString& folder)
    {
        // Hidden files are included so that a leftover temporary file whose name starts with a dot
        // would be noticed. Subfolders are not listed, so a test file in a folder below does not
        // count. QDir sorts by name without regard to case by default, which puts "default.xbe"
        // before "TITLE.PNG".
        return QDir(folder).entryList(QDir::Files | QDir::Hidden);
    }

private slots:
    // Qt Test calls init() before and cleanup() after each data row, so a row cannot see the files
    // or settings of the row before it. When the check here fails, the test function itself is not
    // run.
    void init()
    {
        m_home = std::make_unique<QTemporaryDir>();
        m_files = std::make_unique<QTemporaryDir>();
        QVERIFY(m_home->isValid() && m_files->isValid());
        // The settings VARNELLE_SETTINGS names are there, empty: the defaults.
        writeSettings(QByteArray());
    }
    void cleanup()
    {
        // Destroying a QTemporaryDir deletes its folder with the contents. That needs rights on
        // the folders inside, which is why a test that takes rights away, such as listFailures,
        // has to give them back before it returns.
        m_files.reset();
        m_home.reset();
    }

    void helpAndVersion()
    {
        const Run help = cli({QStringLiteral("--help")});
        QCOMPARE(help.code, 0);
        // The program's name before the command and the blank after it make the search one for the
        // whole word: "varnelle-cli list " is not found in the line of console-list, and
        // "varnelle-cli console-list " does not match a longer name.
        for (const char* command : {"list", "set", "info", "image", "consoles", "console-list",
                                    "console-set", "apply", "rename"})
            QVERIFY2(help.out.contains(QLatin1String("varnelle-cli ") + QLatin1String(command) +
                                       QLatin1Char(' ')),
                     command);
        const Run version = cli({QStringLiteral("--version")});
        QCOMPARE(version.code, 0);
        QCOMPARE(version.out,
                 QStringLiteral("varnelle-cli ") + AppInfo::version() + QLatin1Char('\n'));
    }

    // Every mistake on the command line, and settings that cannot be read, end the
    // program with 2 before anything is done.
    void usageErrors_data()
    {
        // The text in "said" is compared with the start of the first line only, after
        // "varnelle-cli: ". A row can therefore stop before a part that varies, as the row about
        // title.gif does before the list of image formats, which depends on Qt's installed
        // plugins.
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("said"); // the first line on standard error
        const QString file = QStringLiteral("a/default.xbe");
        QTest::newRow("no command") << QStringList{} << "command line: no command given";
        QTest::newRow("unknown command")
            << QStringList{"retitle", file} << "retitle: unknown command";
        QTest::newRow("unknown option")
            << QStringList{"list", "--fast", file} << "list: Unknown option 'fast'.";
        // The option --all exists, but for the scanning commands. This row shows that options are
        // checked against the command they are given to and not against one common list.
        QTest::newRow("option of another command")
            << QStringList{"set", "--all", file, "T"} << "set: Unknown option 'all'.";
        QTest::newRow("no path") << QStringList{"list"} << "list: missing argument";
        QTest::newRow("no title") << QStringList{"set", file} << "set: missing argument";
        QTest::newRow("info without path") << QStringList{"info"} << "info: missing argument";
        QTest::newRow("image without target")
            << QStringList{"image", file} << "image: missing argument";
        QTest::newRow("too many") << QStringList{"set", file, "T", "U"}
                                  << "set: too many arguments";
        QTest::newRow("missing value")
            << QStringList{"list", file, "--format"} << "list: Missing value after '--format'.";
        QTest::newRow("unknown format") << QStringList{"list", "--format", "xml", file}
                                        << "--format: unknown format \"xml\" (table, csv or json)";
        QTest::newRow("both backup flags")
            << QStringList{"set", "--backup", "--no-backup", file, "T"}
            << "set: --backup and --no-backup exclude each other";
        QTest::newRow("empty title") << QStringList{"set", file, ""} << "set: the title is empty";
        QTest::newRow("depth no number") << QStringList{"console-list", "--depth", "deep"}
                                         << "--depth: needs a number of folders, 0 or more";
        // "-1" looks like an option, yet it has to be taken as the value of --depth and then be
        // refused for its range, with the same words as a value that is no number.
        QTest::newRow("negative depth") << QStringList{"console-list", "--depth", "-1"}
                                        << "--depth: needs a number of folders, 0 or more";
        QTest::newRow("unknown console") << QStringList{"console-list", "--console", "Attic"}
                                         << "--console: there is no console \"Attic\"";
        // usageErrors sets up two consoles, which have the indices 0 and 1, so 2 is the first
        // index beyond the table. As no console has that alias either, the message quotes the
        // value as it was given.
        QTest::newRow("index beyond the table")
            << QStringList{"console-set", "--console", "2", "/E/a.xbe", "T"}
            << "--console: there is no console \"2\"";
        // Neither of the two consoles is marked as the default. The program must ask for a choice
        // here rather than take the first, as a title could otherwise be written on the wrong
        // console.
        QTest::newRow("two consoles, no default")
            << QStringList{"console-list"} << "console-list: choose a console with --console";
        QTest::newRow("rename without a rule")
            << QStringList{"rename", "--dry-run", file}
            << "rename: no rule given (--from-folder, --replace, --strip-tags, --case or "
               "--shorten)";
        QTest::newRow("rename bad regular expression")
            << QStringList{"rename", "--regex", "--replace", "(Halo", "x", file}
            << "--replace: \"(Halo\" is not a valid regular expression: missing closing "
               "parenthesis";
        // --replace takes two values. Here the arguments end after the first one, and the message
        // must say what is needed instead of treating the option as having an empty replacement.
        QTest::newRow("rename replace without its replacement")
            << QStringList{"rename", file, "--replace", "Halo"}
            << "--replace: needs the text to find and the text to put in its place";
        // Joined with "=" the option gets one value, and the argument behind it is the file. The
        // file must not be swallowed as the replacement, which would leave the command without a
        // path and report the wrong mistake.
        QTest::newRow("rename replace joined to one value")
            << QStringList{"rename", "--replace=Halo", file}
            << "--replace: needs the text to find and the text to put in its place";
        QTest::newRow("rename regex without replace")
            << QStringList{"rename", "--regex", "--case", "upper", file}
            << "--regex: goes with --replace";
        QTest::newRow("rename unknown case") << QStringList{"rename", "--case", "camel", file}
                                             << "--case: unknown case \"camel\" (title, upper or "
                                                "lower)";
        QTest::newRow("rename no path")
            << QStringList{"rename", "--case", "upper"} << "rename: missing argument";
        QTest::newRow("image format no writer takes")
            << QStringList{"image", file, "title.gif"}
            << "title.gif: no image writer takes \".gif\"; the name may end in ";
    }

    void usageErrors()
    {
        // The file is made before the run because most rows name it; a mistake has to be found
        // although the rest of the command line is usable. Two consoles without a default are set
        // up for the rows that deal with choosing one.
        QFETCH(QStringList, arguments);
        QFETCH(QString, said);
        const QString file = make(files(), QStringLiteral("a/default.xbe"), QStringLiteral("Halo"));
        TestConsole living{QStringLiteral("Living room")};
        TestConsole bedroom{QStringLiteral("Bedroom")};
        writeSettings(consoleSettings({living, bedroom}));
        const Run run = cli(arguments);
        // value(1) gives an empty string when there is no second line, so a message without the
        // hint fails the comparison instead of stopping the test program on a bad index.
        const QStringList lines = run.err.split(QLatin1Char('\n'));
        QVERIFY2(lines.first().startsWith(QStringLiteral("varnelle-cli: ") + said),
                 qPrintable(run.err));
        QCOMPARE(lines.value(1), QStringLiteral("Try \"varnelle-cli --help\"."));
        QCOMPARE(run.code, 2);
        QCOMPARE(run.out, QString());
        // The title must be as it was, and no file may have been added directly in files(). The
        // folder "a" with the XBE in it does not count, since filesIn lists files and not folders.
        QCOMPARE(titleOf(file), QStringLiteral("Halo"));
        QCOMPARE(filesIn(files()), QStringList());
    }

    // Settings that cannot be read end the program with 2 before anything is done; so
    // does a settings file VARNELLE_SETTINGS names that is not there. Without
    // VARNELLE_SETTINGS a missing file is a first start: the defaults hold.
    void settingsFile_data()
    {
        // An empty "contents" means that settingsFile writes no ordinary file. For the folder, the
        // FIFO and the device it goes by the row's name instead, so renaming one of those rows
        // also means changing the comparison with its tag there.
        QTest::addColumn<QByteArray>("contents"); // of the settings file
        QTest::addColumn<bool>("named");          // by VARNELLE_SETTINGS
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("said");   // on standard error after the file's path
        QTest::addColumn<QString>("listed"); // the console the settings give, as CSV
        const QByteArray console = consoleSettings({TestConsole{QStringLiteral("Attic")}});
        const QString attic = QStringLiteral("Attic,127.0.0.1,21,EvolutionX,/E/");
        const QString binary = QStringLiteral(": is not a settings file: it holds binary data\n");
        QTest::newRow("named, there") << console << true << 0 << QString() << attic;
        QTest::newRow("named, not there")
            << QByteArray() << true << 2
            << ": the settings file VARNELLE_SETTINGS names is not there\n"
            << QString();
        // The program's defaults: one console, not set up yet.
        QTest::newRow("default, not there")
            << QByteArray() << false << 0 << QString() << "FTP,,21,EvolutionX,";
        QTest::newRow("default, there") << console << false << 0 << QString() << attic;
        // The literal is split after \x7f because the letter E is a hexadecimal digit and would
        // otherwise be read as part of the escape. The length is given because the data holds zero
        // bytes, at which a C string would end. Valid settings follow, so the row shows that the
        // file is refused for its beginning even though a console could be found further on.
        QTest::newRow("binary, named") << QByteArray("\x7f"
                                                     "ELF\x02\x01\x01\0\0\0\0",
                                                     12) +
                                              console
                                       << true << 2 << binary << QString();
        QTest::newRow("binary, default")
            << QByteArray("[FTP0]\r\n\0\0\0\r\n", 13) << false << 2 << binary << QString();
        // As Windows' own editors save a file "in Unicode".
        QByteArray utf16("\xFF\xFE");
        // Each character is written low byte first, as the mark FF FE in front announces. An ASCII
        // character gets a zero as its second byte, so "[" becomes 5B 00, and the program is
        // expected to report these zeros as binary data and not to find an empty set of settings.
        for (const QChar c : QString::fromUtf8(console))
            utf16 +=
                QByteArray(1, char(c.unicode() & 0xFF)) + QByteArray(1, char(c.unicode() >> 8));
        QTest::newRow("UTF-16") << utf16 << true << 2 << binary << QString();
        QTest::newRow("a folder") << QByteArray() << true << 2 << ": is a folder, not a file\n"
                                  << QString();
        // Neither would ever end: a FIFO nobody writes to, a device of endless zeros.
        const QString notRegular = QStringLiteral(": cannot be read: it is not a regular file\n");
        QTest::newRow("a FIFO") << QByteArray() << true << 2 << notRegular << QString();
        QTest::newRow("a device") << QByteArray() << true << 2 << notRegular << QString();
        // The limit is 4 MiB, or 4194304 bytes. The loop adds whole comment lines until the size
        // is just above it, so the first row is too large by one line at the most. The second row
        // cuts the same text to exactly 4194304 bytes and must be accepted; the cut falls in the
        // last comment line, so the console at the beginning stays whole.
        QByteArray large = console;
        while (large.size() <= 4 * 1024 * 1024)
            large += "; a comment line that makes the file long\r\n";
        QTest::newRow("too large")
            << large << true << 2 << ": cannot be read: it is larger than 4 MiB\n"
            << QString();
        QTest::newRow("as large as may be")
            << large.left(4 * 1024 * 1024) << true << 0 << QString() << attic;
    }

    void settingsFile()
    {
        QFETCH(QByteArray, contents);
        QFETCH(bool, named);
        QFETCH(int, code);
        QFETCH(QString, said);
        QFETCH(QString, listed);
        // init() has already written an empty settings file. It has to go, or the rows for a file
        // that is not there would find one, and mkpath and mkfifo could not use the name.
        QFile::remove(settingsPath());
        QProcessEnvironment environment = this->environment();
        QString path = settingsPath();
        // Without the variable the program looks in its folder below XDG_CONFIG_HOME, which the
        // environment also places in m_home. The row's file is then written there, and the
        // messages are expected to name that path.
        if (!named) {
            environment.remove(QStringLiteral("VARNELLE_SETTINGS"));
            path = m_home->filePath(QStringLiteral("XDG_CONFIG_HOME/varnelle/varnelle.ini"));
        }
        const QByteArray tag = QTest::currentDataTag();
        if (tag == "a device") {
            path = QStringLiteral("/dev/zero");
            environment.insert(QStringLiteral("VARNELLE_SETTINGS"), path);
        }
        if (tag == "a folder") {
            QVERIFY(QDir().mkpath(path));
        } else if (tag == "a FIFO") {
            // The FIFO has no writer, so opening it for reading in the ordinary way would wait for
            // ever. The run ends only if the program looks at the kind of file before it opens it.
            // The name is converted with encodeName because mkfifo takes the bytes of the file
            // system.
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        } else if (!contents.isEmpty()) {
            QDir().mkpath(QFileInfo(path).path());
            XbeFixture::write(path, contents);
        }
        // The content is read for a regular file alone, since reading the FIFO or the device here
        // would hang the test itself. If there was no file, "before" stays empty, so a file with
        // content that the run had made would fail the comparison at the end.
        const QByteArray before = QFileInfo(path).isFile() ? XbeFixture::read(path) : QByteArray();

        const Run run = runCli(QStringLiteral(VARNELLE_CLI), {"consoles", "--format", "csv"},
                               environment, files());
        // The whole of standard error is compared and not just its beginning, so a successful row
        // also shows that the program said nothing, and a failing one that it said exactly one
        // line.
        QCOMPARE(run.err, said.isEmpty() ? QString() : "varnelle-cli: " + path + said);
        QCOMPARE(run.code, code);
        QCOMPARE(run.out, listed.isEmpty()
                              ? QString()
                              : "alias,address,port,type,folder\r\n" + listed + "\r\n");
        // Nothing is written, not even a first settings file.
        if (QFileInfo(path).isFile())
            QCOMPARE(XbeFixture::read(path), before);
        else
            QVERIFY(QFileInfo(path).isDir() || !QFileInfo::exists(path) || tag == "a FIFO" ||
                    tag == "a device");
    }

    // A settings file named but not there stops every command, also one that does not
    // read the settings: the user meant other settings than the defaults.
    void missingSettingsStopEveryCommand_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("list") << QStringList{"list", "games/A/default.xbe"};
        QTest::newRow("info") << QStringList{"info", "games/A/default.xbe"};
        QTest::newRow("set") << QStringList{"set", "games/A/default.xbe", "New"};
    }

    void missingSettingsStopEveryCommand()
    {
        QFETCH(QStringList, arguments);
        const QString file =
            make(files(), QStringLiteral("games/A/default.xbe"), QStringLiteral("Halo"));
        // The environment still names this path in VARNELLE_SETTINGS, so removing the empty file
        // init() wrote gives the case of a named file that is not there. The XBE exists and could
        // be used, which makes the unchanged title at the end mean something for set.
        QFile::remove(settingsPath());
        const Run run = cli(arguments);
        QCOMPARE(run.err, "varnelle-cli: " + settingsPath() +
                              ": the settings file VARNELLE_SETTINGS names is not there\n");
        QCOMPARE(run.code, 2);
        QCOMPARE(run.out, QString());
        QCOMPARE(titleOf(file), QStringLiteral("Halo"));
    }

    // Files are listed as named; folders are scanned as Scan HDD scans them.
    void list_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QStringList>("listed"); // relative path|title, in order
        const QString halo = QStringLiteral("Games/Halo/default.xbe|Halo");
        const QString outrun = QStringLiteral("Games/Outrun/Default.XBE|Outrun, \"2006\"");
        const QString extras = QStringLiteral("Games/Outrun/extras.xbe|Extras");
        const QString japanese = QStringLiteral("Games/ゲーム/default.xbe|ヘイロー");
        const QString hidden = QStringLiteral("Games/.hidden/default.xbe|Hidden");
        const QString tool = QStringLiteral("Apps/tool.bin|Tool");
        // "Default.XBE" is found as well, so a scan compares the name without regard to case. The
        // folders come in the order of their names, with the Japanese one last; in the rows with
        // --hidden the folder that starts with a dot comes first.
        QTest::newRow("default.xbe only")
            << QStringList{"."} << QStringList{halo, outrun, japanese};
        QTest::newRow("every XBE but backups")
            << QStringList{"--all", "."} << QStringList{halo, outrun, extras, japanese};
        QTest::newRow("hidden folders too")
            << QStringList{"--hidden", "."} << QStringList{hidden, halo, outrun, japanese};
        QTest::newRow("all and hidden") << QStringList{"--all", "--hidden", "."}
                                        << QStringList{hidden, halo, outrun, extras, japanese};
        // A file that is named is listed whatever it is called, here even with the extension .bin,
        // and the rows keep the order of the arguments. The rules about names and backups apply to
        // what a scan finds.
        QTest::newRow("files as named, in order")
            << QStringList{"Apps/tool.bin", "Games/Outrun/extras.xbe", "Games/Halo/default.xbe"}
            << QStringList{tool, extras, halo};
        // The first mention decides the place. Outrun comes first because it is named first, the
        // scan of Games then adds Halo and the Japanese game without repeating Outrun, and the
        // scan of Games/Outrun adds nothing more.
        QTest::newRow("each file once")
            << QStringList{"Games/Outrun/Default.XBE", "Games", "Games/Outrun"}
            << QStringList{outrun, halo, japanese};
    }

    void list()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QStringList, listed);
        // The same tree is made for each row, with things a scan must leave out: backups ending in
        // .BAK and .bak, and a text file. An entry is split at its first bar into path and title,
        // and a title that starts with "text:" makes a text file.
        for (const QString& entry :
             {QStringLiteral("Games/Halo/default.xbe|Halo"),
              QStringLiteral("Games/Halo/default.xbe.BAK|Halo backup"),
              QStringLiteral("Games/Outrun/Default.XBE|Outrun, \"2006\""),
              QStringLiteral("Games/Outrun/extras.xbe|Extras"),
              QStringLiteral("Games/Outrun/extras.xbe.bak|Extras backup"),
              QStringLiteral("Games/ゲーム/default.xbe|ヘイロー"),
              QStringLiteral("Games/.hidden/default.xbe|Hidden"),
              QStringLiteral("Apps/tool.bin|Tool"), QStringLiteral("Apps/readme.txt|text:read me")})
            make(files(), entry.section(QLatin1Char('|'), 0, 0),
                 entry.section(QLatin1Char('|'), 1));
        // A local listing has no console, hence the two bars next to each other.
        // "Games/Halo/default.xbe|Halo" becomes "HDD:" with the folder, the path, "||" and "Halo",
        // the same shape that described gives.
        QStringList expected;
        for (const QString& entry : listed)
            expected << QStringLiteral("HDD:") + files() + QLatin1Char('/') +
                            entry.section(QLatin1Char('|'), 0, 0) + QStringLiteral("||") +
                            entry.section(QLatin1Char('|'), 1);

        // From the folder itself: locations are absolute all the same.
        const Run run = cli(QStringList{"list", "--format", "csv"} + arguments, files());
        QCOMPARE(run.err, QString());
        QCOMPARE(run.code, 0);
        QCOMPARE(decoded(QStringLiteral("csv"), run.out), expected);
    }

    // The three formats say the same; the table lines up its columns, JSON is an array
    // of objects, CSV is what the window imports.
    void formats_data()
    {
        QTest::addColumn<QString>("format");
        QTest::newRow("table") << "table";
        QTest::newRow("csv") << "csv";
        QTest::newRow("json") << "json";
    }

    void formats()
    {
        QFETCH(QString, format);
        // The comma and the quotes in the title test the quoting of CSV and the escapes of JSON.
        // The two folder names differ in length, so the table has to pad the shorter location for
        // decoded to find its columns.
        make(files(), QStringLiteral("Halo/default.xbe"),
             QStringLiteral("Halo, \"Combat Evolved\""));
        make(files(), QStringLiteral("Long folder name/default.xbe"), QStringLiteral("ヘイロー"));
        const QStringList expected{
            QStringLiteral("HDD:%1/Halo/default.xbe||Halo, \"Combat Evolved\"").arg(files()),
            QStringLiteral("HDD:%1/Long folder name/default.xbe||ヘイロー").arg(files())};
        const QStringList arguments = format == QLatin1String("table")
                                          ? QStringList{"list", files()} // the default
                                          : QStringList{"list", "--format", format, files()};
        const Run run = cli(arguments);
        QCOMPARE(run.code, 0);
        QCOMPARE(decoded(format, run.out), expected);
    }

    // On a terminal the scan shows its progress on one line, which is cleared before
    // the listing; in a pipe (every other test) nothing of it shows.
    void progressOnATerminal()
    {
        for (int i = 0; i < 3; ++i)
            make(files(), QStringLiteral("Game %1/default.xbe").arg(i), QStringLiteral("T"));
        // script runs the command on a pseudo terminal, where both output streams arrive in one
        // sequence, so their order can be checked. The options keep script itself quiet (q), make
        // it return the command's exit code (e) and give it the command (c); the copy it would
        // keep in a file goes to /dev/null.
        QProcess script; // gives the program a terminal of its own
        script.setProcessEnvironment(environment());
        script.start(
            QStringLiteral("script"),
            {QStringLiteral("-qec"),
             QStringLiteral("%1 list --format csv %2").arg(QStringLiteral(VARNELLE_CLI), files()),
             QStringLiteral("/dev/null")});
        QVERIFY(script.waitForFinished(60000));
        const QByteArray seen = script.readAllStandardOutput();
        QCOMPARE(script.exitCode(), 0);
        // Each search starts where the one before found something, so the three positions prove an
        // order: the progress line, its removal, the listing. "\r" returns to the start of the
        // line and "\033[K" clears from there to its end. The checks on all positions also reject
        // the -1 of a text that was not found.
        const qsizetype progress = seen.indexOf("\r[0] " + files().toUtf8());
        const qsizetype cleared = seen.indexOf("\r\033[K", progress);
        const qsizetype listing = seen.indexOf("location,console,title", cleared);
        QVERIFY2(progress >= 0 && cleared > progress && listing > cleared, seen.constData());
    }

    // A file or folder that cannot be read is told about on one line of its own; the
    // others are listed and the exit code says that something failed.
    void listFailures_data()
    {
        // The row's name selects the files and rights that listFailures prepares, so a new name
        // needs its case there. The message is compared in full, including which path it names:
        // for a folder that cannot be listed that is the folder, otherwise the file.
        QTest::addColumn<QString>("bad");  // the path given, below the files
        QTest::addColumn<QString>("said"); // the line on standard error, below the files
        QTest::newRow("no XBE") << "text.xbe"
                                << "text.xbe: " + NotAnXbe;
        QTest::newRow("missing") << "gone.xbe"
                                 << "gone.xbe: cannot be read: no such file or directory";
        QTest::newRow("no XBE in a scan") << "games"
                                          << "games/B/default.xbe: " + NotAnXbe;
        QTest::newRow("folder named like an XBE")
            << "games"
            << "games/C/default.xbe: cannot be read: is a directory";
        QTest::newRow("0 bytes in a scan") << "games"
                                           << "games/B/default.xbe: is 0 bytes long: not an XBE";
        QTest::newRow("0 bytes, named") << "games/B/default.xbe"
                                        << "games/B/default.xbe: is 0 bytes long: not an XBE";
        QTest::newRow("cut short before the title")
            << "games"
            << "games/B/default.xbe: is cut short: not a whole XBE";
        // Two bytes are too few to hold the four letters with which an XBE begins. Such a file is
        // expected to be reported as no XBE at all, while a file with the whole magic that ends
        // early is reported as cut short.
        QTest::newRow("cut short in the magic") << "games"
                                                << "games/B/default.xbe: " + NotAnXbe;
        QTest::newRow("file without read rights")
            << "games"
            << "games/B/default.xbe: cannot be read: permission denied";
        QTest::newRow("folder without read rights") << "games"
                                                    << "games/B: cannot be read: permission denied";
        QTest::newRow("folder without search rights")
            << "games"
            << "games/B/default.xbe: cannot be read: permission denied";
    }

    void listFailures()
    {
        QFETCH(QString, bad);
        QFETCH(QString, said);
        // This file is found in the scan of games and is also named after the bad path. The last
        // comparison expects exactly one row for it, so it shows both that the program went on
        // after the failure and that a file met twice is listed once.
        const QString good =
            make(files(), QStringLiteral("games/A/default.xbe"), QStringLiteral("A"));
        make(files(), QStringLiteral("text.xbe"), QStringLiteral("text:no XBE"));
        const QString b = files() + QStringLiteral("/games/B");
        const QString bFile = b + QStringLiteral("/default.xbe");
        const QByteArray tag = QTest::currentDataTag();
        if (tag == "no XBE in a scan")
            make(files(), QStringLiteral("games/B/default.xbe"), QStringLiteral("text:no XBE"));
        if (tag == "folder named like an XBE")
            QDir().mkpath(files() + QStringLiteral("/games/C/default.xbe"));
        if (tag.startsWith("0 bytes"))
            make(files(), QStringLiteral("games/B/default.xbe"), QStringLiteral("text:"));
        if (tag.startsWith("cut short")) {
            // The magic and the certificate's address, and the file ends before the
            // title field (or in the middle of the magic).
            const QByteArray whole = XbeFixture::image(QStringLiteral("B"));
            QDir().mkpath(b);
            XbeFixture::write(bFile,
                              whole.left(tag.endsWith("title") ? XbeFixture::TitleOffset + 10 : 2));
        }
        mode_t mode = 0;
        if (tag == "file without read rights") {
            make(files(), QStringLiteral("games/B/default.xbe"), QStringLiteral("B"));
            // 0200 leaves the owner the right to write but not to read, so the scan still finds
            // the file by its name and fails when it opens it.
            QCOMPARE(::chmod(QFile::encodeName(bFile).constData(), 0200), 0);
        }
        if (tag.startsWith("folder without")) {
            make(files(), QStringLiteral("games/B/default.xbe"), QStringLiteral("B"));
            // 0300 allows search but not reading, so the names in the folder cannot be listed and
            // the message is about games/B itself. 0600 allows reading but not search: the name
            // default.xbe is found, yet the file cannot be opened, and the message names the file.
            mode = tag.endsWith("read rights") ? 0300 : 0600;
            QCOMPARE(::chmod(QFile::encodeName(b).constData(), mode), 0);
        }
        // The guard runs on each way out of the function, also when a failed QCOMPARE returns
        // early. Without the rights given back, the temporary folder could not be emptied by an
        // ordinary user. mode is still 0 for the rows that left the folder alone, and then nothing
        // is changed.
        const auto restore = qScopeGuard([&]() {
            if (mode != 0)
                ::chmod(QFile::encodeName(b).constData(), 0700);
        });

        const QStringList arguments{"list", "--format", "csv", bad, good};
        Run run;
        // Only the rows about rights need the run without root's privileges. Where these cannot be
        // given up, as in some containers, the file would be read after all, so the row is skipped
        // and not failed.
        if (!tag.contains("rights"))
            run = cli(arguments);
        else if (!cliWithoutOverride(arguments, &run))
            QSKIP("root's rights to read every file cannot be given up here");
        QCOMPARE(run.err, QStringLiteral("varnelle-cli: %1/").arg(files()) + said + "\n");
        QCOMPARE(run.code, 1);
        QCOMPARE(decoded(QStringLiteral("csv"), run.out), QStringList{"HDD:" + good + "||A"});
    }

    // set writes the title; a backup is made as the settings say unless a flag says
    // otherwise. A title too long for the file is cut, with a warning.
    void set_data()
    {
        QTest::addColumn<bool>("backupSetting");
        QTest::addColumn<QStringList>("flags");
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("backupMade");
        const QString fits = QStringLiteral("Halo: Combat Evolved");
        QTest::newRow("setting off") << false << QStringList{} << fits << false;
        QTest::newRow("setting on") << true << QStringList{} << fits << true;
        QTest::newRow("--backup over the setting")
            << false << QStringList{"--backup"} << fits << true;
        QTest::newRow("--no-backup over the setting")
            << true << QStringList{"--no-backup"} << fits << false;
        // The last character lies outside the 16-bit range and takes two UTF-16 units, so the
        // title is 7 units long: four Japanese letters, a blank and a pair. It fits, and it must
        // come back from the file unchanged, with the pair whole.
        QTest::newRow("non-Latin")
            << false << QStringList{} << QStringLiteral("ヘイロー \U0001F3AE") << false;
        QTest::newRow("too long") << false << QStringList{} << QString(45, QLatin1Char('x'))
                                  << false;
    }

    void set()
    {
        QFETCH(bool, backupSetting);
        QFETCH(QStringList, flags);
        QFETCH(QString, title);
        QFETCH(bool, backupMade);
        // The setting is written out in both cases, so the test does not depend on what the
        // program does without it. The flags in the rows then either agree with the setting, go
        // against it or are absent.
        writeSettings(backupSetting ? "[HDD]\r\nBackupXBE=1\r\n" : "[HDD]\r\nBackupXBE=0\r\n");
        const QString file =
            make(files(), QStringLiteral("Halo/default.xbe"), QStringLiteral("Old"));
        // The bytes are taken before the run because the backup has to equal the whole old file
        // and not just hold its title.
        const QByteArray before = XbeFixture::read(file);

        // A relative path, from the file's folder.
        const Run run = cli(QStringList{"set"} + flags + QStringList{"default.xbe", title},
                            files() + QStringLiteral("/Halo"));
        QCOMPARE(run.code, 0);
        QCOMPARE(run.out, QString());
        // left(40) returns a shorter title whole, so one line serves both cases: the 45 letters x
        // are expected as 40, and "Halo: Combat Evolved" as it is.
        QCOMPARE(titleOf(file), title.left(40));
        // Two truth values are compared, so the warning has to be there for a title over 40 units
        // and must be absent for one that fits. The message names the absolute path, although the
        // command was given "default.xbe" from inside the folder.
        QCOMPARE(run.err.startsWith(QLatin1String("varnelle-cli: ") + file +
                                    QLatin1String(": warning: the title is cut")),
                 title.size() > 40);
        QCOMPARE(QFileInfo::exists(file + QStringLiteral(".BAK")), backupMade);
        if (backupMade)
            QCOMPARE(XbeFixture::read(file + QStringLiteral(".BAK")), before);
    }

    void setNoXbe()
    {
        // Backups are switched on here so that the last check has a meaning: no .BAK appears,
        // which shows that the file is recognised as no XBE before a copy of it is made.
        writeSettings("[HDD]\r\nBackupXBE=1\r\n");
        const QString file =
            make(files(), QStringLiteral("notes.xbe"), QStringLiteral("text:no XBE"));
        const Run run = cli({"set", file, "Halo"});
        QCOMPARE(run.err, "varnelle-cli: " + file + ": " + NotAnXbe + "\n");
        QCOMPARE(run.code, 1);
        QCOMPARE(XbeFixture::read(file), QByteArray("no XBE"));
        QVERIFY(!QFileInfo::exists(file + QStringLiteral(".BAK")));
    }

    // info in each format: the certificate's facts and the image's size of each XBE,
    // files as named and folders scanned as list scans them.
    void info_data() { formats_data(); }

    void info()
    {
        QFETCH(QString, format);
        XbeFixture::Game halo;
        halo.title = QStringLiteral("Halo");
        // The regions are a set of bits. 0x3 has two of them set and is shown as two names joined
        // with "+", while 0x80000000 in the second game is shown as Manufacturing.
        halo.regions = 0x3;
        halo.discNumber = 1;
        halo.version = 257;
        // The image is 64 pixels a side, since 2 to the power of 6 is 64. DXT1 needs half a byte
        // for a pixel, so the texture takes 64 * 64 / 2 = 2048 bytes. Their content does not
        // matter, as info prints the size alone.
        halo.sections = {{".text", QByteArray(32, 'c')},
                         {"$$XTIMAGE", XbeFixture::xprTexture(0x0C, 6, 6, QByteArray(2048, 0))}};
        XbeFixture::Game tool;
        tool.title = QStringLiteral("Tool");
        // The upper two bytes of a title ID are letters where a title code exists: 4D 53 is "MS"
        // and 0004 is the number, which gives MS-004 for the first game. Here they are 00 and 01,
        // which are no letters, so the code column has to stay empty.
        tool.titleId = 0x00010004;
        tool.regions = 0x80000000;
        tool.discNumber = 2;
        tool.version = 3;
        const QString haloPath = files() + QStringLiteral("/games/Halo/default.xbe");
        const QString toolPath = files() + QStringLiteral("/Tool.xbe");
        QDir().mkpath(files() + QStringLiteral("/games/Halo"));
        XbeFixture::write(haloPath, XbeFixture::gameXbe(halo));
        XbeFixture::write(toolPath, XbeFixture::gameXbe(tool));

        const QStringList arguments =
            format == QLatin1String("table")
                ? QStringList{"info", "Tool.xbe", "games"} // the default
                : QStringList{"info", "--format", format, "Tool.xbe", "games"};
        const Run run = cli(arguments);
        QCOMPARE(run.err, QString());
        QCOMPARE(run.code, 0);
        // Tool.xbe comes first because it was named first, and it is accepted although a scan
        // would not pick that name. It has no title image, so its record ends with an empty field
        // after the disc number.
        QCOMPARE(infoRecords(format, run.out),
                 QStringList({"HDD:" + toolPath + "|Tool|00010004||Manufacturing|3|2|",
                              "HDD:" + haloPath +
                                  "|Halo|4D530004|MS-004|North America+Japan|257|1|64x64"}));
    }

    // A file that is no XBE, or whose headers do not hold, is told about; the others are
    // listed and the exit code says that something failed.
    void infoFailures_data()
    {
        QTest::addColumn<QByteArray>("bad");
        QTest::newRow("no XBE") << QByteArray("no XBE");
        // This fixture has a title that list can read but not the headers info needs, so info must
        // refuse a file which other commands accept. infoFailures expects the same message for it
        // as for plain text.
        QTest::newRow("title but no headers") << XbeFixture::image(QStringLiteral("Halo"));
    }

    void infoFailures()
    {
        QFETCH(QByteArray, bad);
        const QString good = files() + QStringLiteral("/good.xbe");
        const QString badPath = files() + QStringLiteral("/bad.xbe");
        XbeFixture::write(good, XbeFixture::gameXbe(XbeFixture::Game()));
        XbeFixture::write(badPath, bad);
        // The bad file is named first, so the row of the good one shows that the command goes on
        // after a failure. The good game has the fixture's default values and no sections, hence
        // the empty image field at the end.
        const Run run = cli({"info", "--format", "csv", badPath, good});
        QCOMPARE(run.err, "varnelle-cli: " + badPath + ": " + NotAnXbe + "\n");
        QCOMPARE(run.code, 1);
        QCOMPARE(infoRecords(QStringLiteral("csv"), run.out),
                 QStringList{"HDD:" + good + "|Game|4D530004|MS-004|North America|1|0|"});
    }

    // image writes the title image, not the save image: to standard output as PNG for
    // "-", else in the format the target's extension names (PNG without one).
    void image_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QByteArray>("format"); // as Qt's image reader tells it from the bytes
        QTest::newRow("PNG") << "title.png" << QByteArray("png");
        QTest::newRow("upper-case extension") << "TITLE.PNG" << QByteArray("png");
        QTest::newRow("JPEG") << "title.jpg" << QByteArray("jpeg");
        QTest::newRow("JPEG, long extension") << "title.jpeg" << QByteArray("jpeg");
        QTest::newRow("BMP") << "title.bmp" << QByteArray("bmp");
        QTest::newRow("no extension") << "title" << QByteArray("png");
        QTest::newRow("standard output") << "-" << QByteArray("png");
        // Writing WebP depends on a Qt image plugin that is not installed everywhere, so the row
        // is added only where QImageWriter offers the format. The other formats in this table are
        // expected to be there.
        if (QImageWriter::supportedImageFormats().contains("webp"))
            QTest::newRow("WebP") << "title.webp" << QByteArray("webp");
    }

    void image()
    {
        QFETCH(QString, target);
        QFETCH(QByteArray, format);
        XbeFixture::Game game;
        // The save image is blue and the title image is red, and the save image comes first in the
        // file. A program that took the first image it met, or the wrong section, would fail the
        // check of the colour.
        game.sections = {{"$$XSIMAGE", plainTexture(0x001F)}, {"$$XTIMAGE", plainTexture(0xF800)}};
        const QString path = files() + QStringLiteral("/default.xbe");
        XbeFixture::write(path, XbeFixture::gameXbe(game));
        const Run run = cli({"image", "default.xbe", target});
        QCOMPARE(run.err, QString());
        QCOMPARE(run.code, 0);

        // The raw bytes are used because a PNG is not text: decoding it as UTF-8 would damage it.
        // For a file as target, standard output has to stay empty and the bytes are read from the
        // file instead.
        QByteArray bytes = run.outBytes;
        if (target == QLatin1String("-")) {
            QCOMPARE(filesIn(files()), QStringList{"default.xbe"});
        } else {
            QCOMPARE(run.out, QString());
            QCOMPARE(filesIn(files()), (QStringList{"default.xbe", target}));
            bytes = XbeFixture::read(files() + QLatin1Char('/') + target);
        }
        // QImageReader opens the buffer itself. No format is given to it, so format() reports what
        // the bytes are and not what the file is called; that is how the upper-case name and the
        // name without an extension are checked.
        QBuffer buffer(&bytes);
        QImageReader reader(&buffer);
        QCOMPARE(reader.format(), format);
        const QImage written = reader.read();
        QCOMPARE(written.size(), QSize(4, 4));
        // Red, within what a lossy format keeps of it.
        const QColor pixel = written.pixelColor(3, 3);
        // The red of 0xF800 has its five bits set and becomes 255, with no green or blue. JPEG may
        // move these values a little, so the limits leave 15 steps of room, which a blue or a
        // mixed pixel would still miss by far.
        QVERIFY2(pixel.red() > 240 && pixel.green() < 16 && pixel.blue() < 16,
                 qPrintable(pixel.name()));
    }

    void imageFailures_data()
    {
        QTest::addColumn<QByteArray>("file"); // written to default.xbe unless empty
        QTest::addColumn<QString>("target");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("said"); // %1: the folder of the files

        // A game with the fixture's default values has no sections, so its headers are sound but
        // there is no title image in it. That is reported apart from a file that is no XBE.
        const QByteArray noImage = XbeFixture::gameXbe(XbeFixture::Game());
        QTest::newRow("no image")
            << noImage << "out.png" << 1
            << "varnelle-cli: %1/default.xbe: the file holds no title image\n";
        QTest::newRow("not an XBE") << QByteArray("no XBE") << "out.png" << 1
                                    << "varnelle-cli: %1/default.xbe: " + NotAnXbe + "\n";
        QTest::newRow("missing file")
            << QByteArray() << "out.png" << 1
            << "varnelle-cli: %1/default.xbe: cannot be read: no such file or directory\n";
        XbeFixture::Game game;
        game.sections = {{"$$XTIMAGE", plainTexture(0xF800)}};
        QTest::newRow("target folder missing")
            << XbeFixture::gameXbe(game) << "gone/out.png" << 1
            << "varnelle-cli: gone/out.png: cannot be written: no such file or directory\n";
        // The message lists the formats Qt can write on this machine, so the expected text is
        // built from the same source. The last one is taken off the list to stand after "or":
        // three formats would read ".bmp, .jpg or .png". takeLast needs at least one format in the
        // list.
        QStringList writable;
        for (const QByteArray& format : QImageWriter::supportedImageFormats())
            writable << QStringLiteral(".") + QString::fromLatin1(format);
        const QString last = writable.takeLast();
        // An extension no writer takes counts as a mistake on the command line, so these rows
        // expect the code 2 and the hint about --help, while the rows above expect 1. The
        // multi-argument arg() fills the places in one pass, and %1 stands in the text twice. No
        // %1 is left afterwards that imageFailures would replace with the folder.
        const auto noWriter = [&](const QString& extension) {
            return QStringLiteral("varnelle-cli: out.%1: no image writer takes \".%1\"; the name "
                                  "may end in %2 or %3\nTry \"varnelle-cli --help\".\n")
                .arg(extension, writable.join(QStringLiteral(", ")), last);
        };
        // Known before the file is read: nothing is written.
        QTest::newRow("GIF, which Qt reads but cannot write")
            << XbeFixture::gameXbe(game) << "out.gif" << 2 << noWriter("gif");
        QTest::newRow("no image format")
            << XbeFixture::gameXbe(game) << "out.txt" << 2 << noWriter("txt");
    }

    void imageFailures()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, target);
        QFETCH(int, code);
        QFETCH(QString, said);
        // An empty file column means that default.xbe is not made, which is the case of the
        // missing file. The last comparison then expects an empty folder; in the other rows it
        // expects the XBE alone, so a half-written image left behind would be noticed.
        if (!file.isEmpty())
            XbeFixture::write(files() + QStringLiteral("/default.xbe"), file);
        const Run run = cli({"image", "default.xbe", target});
        QCOMPARE(run.err, said.replace(QLatin1String("%1"), files()));
        QCOMPARE(run.code, code);
        QCOMPARE(run.out, QString());
        QCOMPARE(filesIn(files()), file.isEmpty() ? QStringList() : QStringList{"default.xbe"});
    }

    // The console table without a password, in each format.
    void consoles()
    {
        // The comma and the quotes in the alias make the CSV field a quoted one, in which each
        // quote is doubled. The second console leaves its port alone and is expected with 21, and
        // its type 1 is expected as the name "FileZilla/XBox Media Player".
        TestConsole living{QStringLiteral("Living room, \"main\"")};
        living.port = 2121;
        living.password = QStringLiteral("s3cret-pass");
        TestConsole bedroom{QStringLiteral("Bedroom")};
        bedroom.type = 1;
        bedroom.path = QStringLiteral("/F:/Apps/");
        bedroom.password = QStringLiteral("s3cret-pass");
        writeSettings(consoleSettings({living, bedroom}));

        const Run csv = cli({"consoles", "--format", "csv"});
        QCOMPARE(csv.code, 0);
        QCOMPARE(csv.out,
                 QStringLiteral("alias,address,port,type,folder\r\n"
                                "\"Living room, \"\"main\"\"\",127.0.0.1,2121,EvolutionX,/E/\r\n"
                                "Bedroom,127.0.0.1,21,FileZilla/XBox Media Player,/F:/Apps/\r\n"));
        const Run json = cli({"consoles", "--format", "json"});
        const QJsonArray array = QJsonDocument::fromJson(json.out.toUtf8()).array();
        QCOMPARE(array.size(), 2);
        QCOMPARE(array.at(1).toObject().value("type").toString(),
                 QStringLiteral("FileZilla/XBox Media Player"));
        // The keys come back sorted by QJsonObject. Comparing the whole list shows that no
        // password key exists in the JSON, not even an empty one.
        QCOMPARE(array.at(0).toObject().keys(),
                 (QStringList{"address", "alias", "folder", "port", "type"}));
        const Run table = cli({"consoles"});
        QVERIFY(table.out.startsWith(QLatin1String("alias")));
        // Three line ends are one for the header and one for each console, so neither row is
        // broken over two lines.
        QCOMPARE(table.out.count(QLatin1Char('\n')), 3);
        // Both consoles have the same password, so one search for its beginning covers the two of
        // them. Standard error is searched too, as a message about a console could give it away
        // just as well.
        for (const Run& run : {csv, json, table})
            QVERIFY(!run.out.contains(QLatin1String("s3cret")) &&
                    !run.err.contains(QLatin1String("s3cret")));
    }

    // console-list scans like Scan FTP: from the console's start folder or the one
    // given, down to the depth of the settings or the one given, default.xbe only or
    // every XBE but backups; --console picks a console by alias or index.
    void consoleList_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QStringList>("listed"); // path below /E/|console|title
        const QString halo = QStringLiteral("Games/Halo/default.xbe|Living room|Halo");
        const QString deeper = QStringLiteral("Games/Deep/Deeper/default.xbe|Living room|Deeper");
        const QString extras = QStringLiteral("Games/Halo/extras.xbe|Living room|Extras");
        const QString tool = QStringLiteral("Apps/tool.xbe|Living room|Tool");
        // The start folder is the first level.
        QTest::newRow("the settings' depth") << QStringList{} << QStringList{halo};
        QTest::newRow("deeper") << QStringList{"--depth", "4"} << QStringList{deeper, halo};
        // A folder given as argument becomes level 1 itself, so a depth of 1 looks at the files of
        // /E/Games/Halo and at nothing below. The next rows use the same count: from /E/Games/Deep
        // a depth of 2 just reaches Deeper.
        QTest::newRow("the start folder only")
            << QStringList{"--depth", "1", "/E/Games/Halo"} << QStringList{halo};
        // With --all the tool and extras.xbe are listed as well, but neither default.xbe.BAK nor
        // readme.txt. The rows follow the folders by name, Apps before Games and Deep before Halo.
        QTest::newRow("every XBE")
            << QStringList{"--depth", "4", "--all"} << QStringList{tool, deeper, halo, extras};
        QTest::newRow("from a folder")
            << QStringList{"--depth", "2", "/E/Games/Deep"} << QStringList{deeper};
        // Both aliases belong to the same server, so the console column is what shows which entry
        // was used. Living room is the default; the alias Bedroom and, in the next row, the index
        // 0 must each override it.
        QTest::newRow("by alias") << QStringList{"--console", "Bedroom"}
                                  << QStringList{
                                         QStringLiteral("Games/Halo/default.xbe|Bedroom|Halo")};
        QTest::newRow("by index") << QStringList{"--console", "0"}
                                  << QStringList{
                                         QStringLiteral("Games/Halo/default.xbe|Bedroom|Halo")};
    }

    void consoleList()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QStringList, listed);
        const auto server = startConsole();
        // Two names for the same console; the second is the default.
        TestConsole bedroom = consoleOf(QStringLiteral("Bedroom"), *server);
        TestConsole living = consoleOf(QStringLiteral("Living room"), *server);
        living.isDefault = true;
        // The depth is written out in the settings so that the rows do not depend on the program's
        // default. The second alias is marked as the default console, which the rows without
        // --console rely on.
        writeSettings(consoleSettings({bedroom, living}, QStringLiteral("ScanDepth=3\r\n")));
        QStringList expected;
        for (const QString& entry : listed)
            expected << QStringLiteral("FTP:/E/") + entry.section(QLatin1Char('|'), 0, 0) +
                            QLatin1Char('|') + entry.section(QLatin1Char('|'), 1);

        const Run run = cli(QStringList{"console-list", "--format", "csv"} + arguments);
        QCOMPARE(run.err, QString());
        QCOMPARE(run.code, 0);
        QCOMPARE(decoded(QStringLiteral("csv"), run.out), expected);
    }

    // console-list writes each row once its title is read; the three formats come out as
    // they do all at once: the table lined up, JSON as Qt lays out the whole array.
    void consoleListFormats_data() { formats_data(); }

    void consoleListFormats()
    {
        QFETCH(QString, format);
        const auto server = startConsole();
        // This path is longer than Halo's and sorts before it, so the two rows need different
        // padding in the table. Its title has a comma, quotes and Japanese letters, which the
        // three formats treat in different ways.
        server->writeFile(QStringLiteral("E/Games/A much longer folder name/default.xbe"),
                          XbeFixture::image(QStringLiteral("ヘイロー, \"2\"")));
        writeSettings(consoleSettings({consoleOf(QStringLiteral("Living room"), *server)}));
        const Run run = cli({"console-list", "--format", format});
        QCOMPARE(run.err, QString());
        QCOMPARE(run.code, 0);
        QCOMPARE(decoded(format, run.out),
                 (QStringList{"FTP:/E/Games/A much longer folder name/default.xbe|Living "
                              "room|ヘイロー, \"2\"",
                              "FTP:/E/Games/Halo/default.xbe|Living room|Halo"}));
        // The output is parsed and printed again by Qt, and the two texts must be equal. The rows
        // are written one at a time, so this checks the brackets, commas and indentation that the
        // program puts between them.
        if (format == QLatin1String("json"))
            QCOMPARE(
                run.out,
                QString::fromUtf8(
                    QJsonDocument::fromJson(run.out.toUtf8()).toJson(QJsonDocument::Indented)));
        // No row at all: nothing for a table, the header for CSV, an empty array.
        const Run none = cli({"console-list", "--format", format, "/E/Apps"});
        QCOMPARE(none.code, 0);
        // /E/Apps holds tool.xbe but no default.xbe, so the scan succeeds without a row and the
        // exit code stays 0. An indented empty array is printed by Qt as "[", a line end and "]",
        // and the program is expected to do the same.
        const QString empty = format == QLatin1String("csv") ? "location,console,title,original\r\n"
                              : format == QLatin1String("json") ? "[\n]\n"
                                                                : "";
        QCOMPARE(none.out, empty);
    }

    // A reader that stops early stops console-list: `| head -1` has it read two titles
    // of 300, not all of them, and end quietly as a program SIGPIPE ends. The console
    // holds the second title until the reader has gone.
    void consoleListStopsWithItsReader()
    {
        // The server holds back the second RETR until the release file appears. Without it the
        // program could read many more titles before head had ended, and the count of RETR
        // commands at the end would depend on timing.
        ConsoleFtpServer::Options options;
        options.faults = QStringList{QStringLiteral("RETR#2:hold")};
        const auto server = startConsole(options);
        for (int i = 0; i < 300; ++i)
            server->writeFile(
                QStringLiteral("E/Games/Game %1/default.xbe").arg(i, 3, 10, QChar('0')),
                XbeFixture::image(QStringLiteral("Game %1").arg(i)));
        writeSettings(consoleSettings({consoleOf(QStringLiteral("Living room"), *server)}));
        // bash is named because PIPESTATUS, which gives the exit code of the first program in a
        // pipe, is not part of a plain sh. The first argument after the script becomes $0, the
        // executable, and the second becomes $1, the release file. touch runs after head has
        // ended, and so the server goes on once the reader has stopped.
        QProcess shell;
        shell.setProcessEnvironment(environment());
        shell.start(
            QStringLiteral("bash"),
            {QStringLiteral("-c"),
             QStringLiteral("\"$0\" console-list --format csv | { head -1; touch \"$1\"; }; "
                            "echo \"exit ${PIPESTATUS[0]}\""),
             QStringLiteral(VARNELLE_CLI), server->releasePath()});
        QVERIFY(shell.waitForFinished(120000));
        QCOMPARE(QString::fromUtf8(shell.readAllStandardError()), QString());
        // head passes on the header line alone. The code 141 is 128 + 13, the number of SIGPIPE,
        // which is how a shell reports a program that this signal ended.
        QCOMPARE(QString::fromUtf8(shell.readAllStandardOutput()),
                 QStringLiteral("location,console,title,original\r\nexit 141\n"));
        QCOMPARE(server->commandLog(QStringLiteral("CMD RETR")).size(), 2);
    }

    // Standard output that cannot be written ends the command at once: with 2 and the
    // system's words for a full disk or a closed descriptor, and quietly, as a program
    // SIGPIPE ends, when its reader has gone. rename stops after its first file.
    void outputThatCannotBeWritten_data()
    {
        // The output mode travels through the table as an int, because a column needs a type that
        // Qt's meta-type system knows; the test casts it back. Four commands with three modes give
        // twelve rows, among them --help, which prints without touching a file.
        QTest::addColumn<QString>("command");
        QTest::addColumn<int>("output");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("said");
        const QString full =
            QStringLiteral("varnelle-cli: standard output: No space left on device\n");
        const QString closed =
            QStringLiteral("varnelle-cli: standard output: Bad file descriptor\n");
        for (const char* command : {"list", "rename", "console-list", "--help"}) {
            QTest::addRow("%s, disk full", command)
                << command << int(StandardOutput::Full) << 2 << full;
            QTest::addRow("%s, closed", command)
                << command << int(StandardOutput::Closed) << 2 << closed;
            QTest::addRow("%s, reader gone", command)
                << command << int(StandardOutput::Gone) << 128 + SIGPIPE << QString();
        }
    }

    void outputThatCannotBeWritten()
    {
        QFETCH(QString, command);
        QFETCH(int, output);
        QFETCH(int, code);
        QFETCH(QString, said);
        QStringList games;
        for (const char* name : {"Alpha", "Beta", "Gamma"})
            games << make(files(), QLatin1String(name) + QStringLiteral("/default.xbe"),
                          QLatin1String(name));
        // The server is started for the other commands too, though console-list alone uses it. It
        // is simpler to have one set-up, and the settings then stay the same from row to row.
        const auto server = startConsole();
        writeSettings(consoleSettings({consoleOf(QStringLiteral("Living room"), *server)}));
        const QStringList arguments =
            command == QLatin1String("list")     ? QStringList{"list", files()}
            : command == QLatin1String("rename") ? QStringList{"rename", "--case", "upper", files()}
                                                 : QStringList{command};
        const Run run = cliWithOutput(StandardOutput(output), arguments);
        QCOMPARE(run.err, said);
        QCOMPARE(run.code, code);
        const bool renamed = command == QLatin1String("rename");
        // rename writes a title before it prints the line about it. Alpha has therefore become
        // ALPHA when the output fails, and the program must stop there: Beta and Gamma keep their
        // titles, since changes that can no longer be reported are not to be made.
        QCOMPARE(titleOf(games.at(0)), renamed ? QStringLiteral("ALPHA") : QStringLiteral("Alpha"));
        QCOMPARE(titleOf(games.at(1)), QStringLiteral("Beta"));
        QCOMPARE(titleOf(games.at(2)), QStringLiteral("Gamma"));
    }

    // Titles and names from outside reach the terminal with their control characters as
    // visible escapes, in the table, in CSV and on standard error; JSON escapes them
    // its own way and reads back as it was.
    void outsideTextIsEscaped_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("title");
        // A window title set, the screen cleared, the clipboard written.
        const QString sequences = QStringLiteral("\x1b]0;owned\x07\x1b[2J\x1b]52;c;aGk=\x07");
        QTest::newRow("in a title") << "Game"
                                    << "A" + sequences;
        QTest::newRow("in a folder name") << "G" + sequences << "Game";
        QTest::newRow("C1 and DEL")
            << QString::fromUtf16(u"G\u009b2J\u007f") << QString::fromUtf16(u"T\u009b2J\u007f");
    }

    void outsideTextIsEscaped()
    {
        QFETCH(QString, folder);
        QFETCH(QString, title);
        // The second file is plain text in a folder below the first one, so each listing also has
        // an error to report. That brings the odd folder name onto standard error and makes the
        // expected exit code 1.
        const QString path = make(files(), folder + QStringLiteral("/default.xbe"), title);
        make(files(), folder + QStringLiteral("/broken/default.xbe"), QStringLiteral("text:junk"));
        const QString location = QStringLiteral("HDD:") + path;
        // The expected text is made with the program's own OutsideText, so by itself it could not
        // show that escaping took place. The check that title or location really changes, and
        // hasRawControls on the output, close that gap.
        const auto escaped = [](const QString& text) { return OutsideText::shown(text, -1); };
        QVERIFY(escaped(title) != title || escaped(location) != location);

        for (const char* format : {"table", "csv"}) {
            const Run run = cli({"list", "--format", format, files()});
            QCOMPARE(run.code, 1);
            QVERIFY2(!hasRawControls(run.out) && !hasRawControls(run.err), format);
            QVERIFY2(run.out.contains(escaped(title)) && run.out.contains(escaped(location)),
                     qPrintable(run.out));
            QCOMPARE(run.err, "varnelle-cli: " + escaped(files() + QLatin1Char('/') + folder) +
                                  "/broken/default.xbe: " + NotAnXbe + "\n");
        }
        const Run json = cli({"list", "--format", "json", files()});
        QVERIFY(!hasRawControls(json.out));
        const QJsonObject object =
            QJsonDocument::fromJson(json.out.toUtf8()).array().at(0).toObject();
        // The parsed values must equal the original strings with their control characters. JSON
        // has its own escapes for these, so using the visible ones of the other formats here would
        // change the data for the program that reads it.
        QCOMPARE(object.value("title").toString(), title);
        QCOMPARE(object.value("location").toString(), location);
        // A run's lines on standard output.
        const Run renamed = cli({"rename", "--dry-run", "--regex", "--replace", "$", "!", path});
        // The pattern "$" matches the end of the title, so the rule appends "!": "Game" would
        // become "Game!". As it is a dry run, the line begins with "would change" and the file
        // keeps its title.
        QCOMPARE(renamed.code, 0);
        QVERIFY2(!hasRawControls(renamed.out), qPrintable(renamed.out));
        QCOMPARE(renamed.out, "would change  " + escaped(path) + ": \"" + escaped(title) +
                                  "\" \u2192 \"" + escaped(title + "!") + "\"\n");
    }

    // A value a spreadsheet would take for a formula is written with a "'" before it,
    // which apply takes off again: a list applied as it was listed changes nothing.
    void csvFormulas()
    {
        // The first four titles begin with the characters a spreadsheet takes for a formula: =, -,
        // + and @. The next two begin with an apostrophe of their own, one before such a character
        // and one before a letter, and the last needs no care.
        const QStringList titles{"=SUM(A1)", "-Game-", "+1", "@home", "'=x", "'plain", "Plain"};
        for (int i = 0; i < titles.size(); ++i)
            make(files(), QStringLiteral("g%1/default.xbe").arg(i), titles.at(i));
        const Run listed = cli({"list", "--format", "csv", files()});
        QCOMPARE(listed.code, 0);
        const QStringList lines = listed.out.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), titles.size() + 1);
        // "'=x" gets a second apostrophe, or else taking one off would turn it into "=x". "'plain"
        // stays as it is, because what follows its apostrophe is no formula. The lines are
        // compared from the third field on, so the same form is expected in the title and in the
        // original column.
        const QStringList stored{"'=SUM(A1)", "'-Game-", "'+1",  "'@home",
                                 "''=x",      "'plain",  "Plain"};
        for (int i = 0; i < titles.size(); ++i)
            QCOMPARE(lines.at(i + 1).section(QLatin1Char(','), 2),
                     stored.at(i) + QLatin1Char(',') + stored.at(i));
        const QString list = m_home->filePath(QStringLiteral("titles.csv"));
        XbeFixture::write(list, listed.out.toUtf8());
        const Run applied = cli({"apply", list});
        QCOMPARE(applied.err, QString());
        QCOMPARE(applied.code, 0);
        // One line with "unchanged" for each title shows that the apostrophes were taken off
        // again: had one stayed, the title would differ from its file and be reported as a change.
        QCOMPARE(applied.out.count(QStringLiteral("unchanged  ")), titles.size());
        // A title edited in the spreadsheet, which kept the "'" of its text.
        XbeFixture::write(
            list, QString(listed.out).replace("'=SUM(A1),'=SUM", "'=SUM(B2),'=SUM").toUtf8());
        // The replaced text reaches over the comma into the original column, so it fits in one
        // place and changes the title alone. The original remains "=SUM(A1)", as the file still
        // holds it, and the row is therefore applied and not skipped as outdated.
        QCOMPARE(cli({"apply", list}).code, 0);
        QCOMPARE(titleOf(files() + QStringLiteral("/g0/default.xbe")), QStringLiteral("=SUM(B2)"));
    }

    // What goes wrong with a console is told in the program's words; what could be
    // read is still listed.
    void consoleListFailures_data()
    {
        // "said" is searched for anywhere in standard error, because the file in Games/Broken adds
        // a line of its own wherever the scan gets that far. %1 stands for the server's port,
        // which is known only once it runs, and "rows" is the number of titles that must still be
        // listed.
        QTest::addColumn<QString>("said");
        QTest::addColumn<int>("rows");
        QTest::addColumn<QStringList>("quirks"); // of the console's server
        QTest::newRow("incomplete settings")
            << "varnelle-cli: Living room: You need to setup FTP info before trying to connect!\n"
            << 0 << QStringList();
        QTest::newRow("login refused")
            << "varnelle-cli: Living room: Console \"Living room\" (127.0.0.1:%1) refused the "
               "login: 530"
            << 0 << QStringList();
        QTest::newRow("folder not there")
            << "varnelle-cli: Living room: Console \"Living room\" (127.0.0.1:%1): 550" << 0
            << QStringList();
        // One row remains because Halo is read after Broken has failed. The same holds for the
        // last case, where a line of the listing cannot be understood but the files in the other
        // lines are still found.
        QTest::newRow("a default.xbe that is no XBE")
            << "varnelle-cli: FTP:/E/Games/Broken/default.xbe: " + NotAnXbe + "\n"
            << 1 << QStringList();
        QTest::newRow("no more users")
            << "varnelle-cli: Living room: The console accepts no more connections. Close other "
               "FTP programs connected to it.\n"
            << 0 << QStringList{"max-users=1"};
        QTest::newRow("a drive that fails transfers")
            << "varnelle-cli: FTP:/E/Games/Halo/default.xbe: cannot be read from the console: 426 "
            << 0 << QStringList{"failing-drive=E"};
        QTest::newRow("listing lines that cannot be read")
            << "varnelle-cli: Living room: 1 line of the listing of /E/Games/Halo could not be "
               "read\n"
            << 1 << QStringList{"listing-junk=1"};
    }

    void consoleListFailures()
    {
        QFETCH(QString, said);
        QFETCH(int, rows);
        QFETCH(QStringList, quirks);
        ConsoleFtpServer::Options options;
        options.quirks = quirks;
        const auto server = startConsole(options);
        // Another program connected to the console.
        FtpConnection other;
        if (quirks.contains(QStringLiteral("max-users=1"))) {
            other.setHostName(QStringLiteral("127.0.0.1"));
            other.setPort(server->port());
            other.setLoginName(QStringLiteral("xbox"));
            other.setPassword(QStringLiteral("xbox"));
            QVERIFY(other.connectToHost());
        }
        server->writeFile(QStringLiteral("E/Games/Broken/default.xbe"), "plain text");
        TestConsole console = consoleOf(QStringLiteral("Living room"), *server);
        const QByteArray tag = QTest::currentDataTag();
        if (tag == "login refused")
            console.password = QStringLiteral("wrong");
        if (tag == "folder not there")
            console.path = QStringLiteral("/E/Nowhere/");
        QByteArray settings = consoleSettings({console});
        // The address is emptied in the finished settings text, which leaves the rest of the
        // console's entry as it is. This gives an entry that exists but cannot be used, unlike a
        // console that is not in the table.
        if (tag == "incomplete settings")
            settings.replace("IPAddress=127.0.0.1", "IPAddress=");
        writeSettings(settings);
        // arg() is called only when there is a place to fill, since QString prints a warning when
        // it finds none.
        if (said.contains(QLatin1String("%1")))
            said = said.arg(server->port());

        const Run run = cli({"console-list", "--format", "json"});
        QVERIFY2(run.err.contains(said), qPrintable(run.err));
        QCOMPARE(run.code, 1);
        QCOMPARE(QJsonDocument::fromJson(run.out.toUtf8()).array().size(), rows);
    }

    // Settings the window saved, with the password protected by the user's key, are
    // the command line's too.
    void settingsOfTheWindow()
    {
        const auto server = startConsole();
        // The root in use is remembered and put back after the settings are saved, because it
        // applies to the whole test process and later tests would otherwise keep their data in a
        // folder that is deleted with this test.
        const QString testRoot = AppPaths::scratchFolder();
        // The key goes where the window keeps it for the user the program runs as.
        AppPaths::setOverrideRoot(m_home->filePath(QStringLiteral("XDG_DATA_HOME/varnelle")));
        {
            // This object saves the settings the way the window does and is destroyed at the end
            // of the block, before the program starts. The password key is made while saving, so
            // the override root has to be set by then, or the program would look for the key in
            // another place.
            Settings settings(settingsPath());
            FtpServerRecord console;
            console.alias = QStringLiteral("Living room");
            console.host = QStringLiteral("127.0.0.1");
            console.port = server->port();
            console.userName = QStringLiteral("xbox");
            console.password = QStringLiteral("xbox");
            console.path = QStringLiteral("/E/");
            console.id = QUuid::createUuid();
            settings.setServer(0, console);
            settings.save();
        }
        AppPaths::setOverrideRoot(testRoot);
        // The password must not stand in the file as plain text. Together with the listing below,
        // for which the server has to accept the login, this shows that the program recovers it
        // with the key.
        QVERIFY(!XbeFixture::read(settingsPath()).contains("PassWord=xbox"));

        const Run run = cli({"console-list", "--format", "csv"});
        // No keyring answers the tests: the key is in its file, and one line says so.
        QCOMPARE(run.err,
                 QStringLiteral("varnelle-cli: No keyring answered; the password key is kept in "
                                "the file \"%1\".\n")
                     .arg(m_home->filePath(QStringLiteral("XDG_DATA_HOME/varnelle/password.key"))));
        QCOMPARE(run.code, 0);
        QCOMPARE(decoded(QStringLiteral("csv"), run.out),
                 QStringList{"FTP:/E/Games/Halo/default.xbe|Living room|Halo"});
    }

    // console-set replaces the file on the console, keeping a backup as the console's
    // setting says unless a flag says otherwise, and leaves no temporary file.
    void consoleSet_data()
    {
        QTest::addColumn<bool>("backupSetting");
        QTest::addColumn<QStringList>("flags");
        QTest::addColumn<bool>("backupMade");
        QTest::newRow("setting off") << false << QStringList{} << false;
        QTest::newRow("setting on") << true << QStringList{} << true;
        QTest::newRow("--backup over the setting") << false << QStringList{"--backup"} << true;
        QTest::newRow("--no-backup over the setting")
            << true << QStringList{"--no-backup"} << false;
    }

    void consoleSet()
    {
        QFETCH(bool, backupSetting);
        QFETCH(QStringList, flags);
        QFETCH(bool, backupMade);
        const auto server = startConsole();
        // The path leads to the server's drive on the local disk, so the results are checked
        // directly and not through the FTP code under test.
        const QString folder =
            server->drivePath(QStringLiteral("E")) + QStringLiteral("/Games/Halo");
        // startConsole puts an old backup beside the file. It is removed so that a .BAK found
        // after the run can only come from the run, and so that its absence can be checked.
        QFile::remove(folder + QStringLiteral("/default.xbe.BAK"));
        const QByteArray before = XbeFixture::read(folder + QStringLiteral("/default.xbe"));
        TestConsole console = consoleOf(QStringLiteral("Living room"), *server);
        console.backup = backupSetting;
        writeSettings(consoleSettings({console}));

        const Run run = cli(QStringList{"console-set"} + flags +
                            QStringList{"/E/Games/Halo/default.xbe", "Halo: Reach ヘイロー"});
        QCOMPARE(run.err, QString());
        QCOMPARE(run.code, 0);
        QCOMPARE(titleOf(folder + QStringLiteral("/default.xbe")),
                 QStringLiteral("Halo: Reach ヘイロー"));
        // The whole content of the folder is compared, so a temporary file left from the upload
        // would fail the test. The backup is inserted at 1 because "default.xbe.BAK" sorts between
        // "default.xbe" and "extras.xbe".
        QStringList expected{"default.xbe", "extras.xbe"};
        if (backupMade)
            expected.insert(1, QStringLiteral("default.xbe.BAK"));
        QCOMPARE(filesIn(folder), expected);
        if (backupMade)
            QCOMPARE(XbeFixture::read(folder + QStringLiteral("/default.xbe.BAK")), before);
    }

    // set, console-set and apply write the title into the game folder's dashboard file
    // too, as the window does, unless the setting is off.
    void dashboardFile_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<bool>("on");
        // Four commands with the setting on and off give eight rows, and the row's name says which
        // of them failed. The command also decides in the test how the title is handed over.
        for (const char* command : {"set", "console-set", "apply", "rename"})
            for (const bool on : {true, false})
                QTest::addRow("%s, setting %s", command, on ? "on" : "off")
                    << QString::fromLatin1(command) << on;
    }

    void dashboardFile()
    {
        QFETCH(QString, command);
        QFETCH(bool, on);
        const auto server = startConsole();
        const bool console = command == QLatin1String("console-set");
        // console-set works on the Halo folder that startConsole has made on the server's drive;
        // the other commands get a local folder with a game of the same title. From here on both
        // are ordinary folders on disk, so the checks are shared.
        const QString folder =
            console ? server->drivePath(QStringLiteral("E")) + QStringLiteral("/Games/Halo")
                    : QFileInfo(
                          make(files(), QStringLiteral("Halo/default.xbe"), QStringLiteral("Halo")))
                          .path();
        const QByteArray before = "<game>\r\n  <title>Halo</title>\r\n</game>\r\n";
        const QString xml = folder + QStringLiteral("/_resources/default.xml");
        QDir().mkpath(QFileInfo(xml).path());
        XbeFixture::write(xml, before);
        // For "on" nothing is written, so these rows also check that updating the dashboard file
        // is what happens by default. "off" has to be said in the settings.
        const QByteArray setting = on ? "" : "[Environment]\r\nUpdateDashboardXml=0\r\n";
        writeSettings(consoleSettings({consoleOf(QStringLiteral("Box"), *server)}) + setting);
        // The ampersand and the angle brackets have to be escaped in the XML but not in the XBE.
        // The title has no comma or quote, so it can be put into the CSV text below without
        // quoting.
        const QString title = QStringLiteral("Tom & Jerry <Deluxe>");
        const QString xbe = folder + QStringLiteral("/default.xbe");

        Run run;
        if (console) {
            run = cli({"console-set", "/E/Games/Halo/default.xbe", title});
        } else if (command == QLatin1String("set")) {
            run = cli({"set", xbe, title});
        } else if (command == QLatin1String("rename")) {
            run = cli({"rename", "--replace", "Halo", title, xbe});
        } else {
            const QString list = files() + QStringLiteral("/titles.csv");
            XbeFixture::write(
                list, ("location,console,title\r\nHDD:" + xbe + ",," + title + "\r\n").toUtf8());
            run = cli({"apply", list});
        }
        QCOMPARE(run.err, QString());
        QCOMPARE(run.code, 0);
        QCOMPARE(titleOf(xbe), title);
        // The expected file is the old one with just the text between the tags exchanged: "&" as
        // "&amp;", "<" as "&lt;" and ">" as "&gt;". The indentation and the CR LF line ends must
        // remain, and with the setting off the bytes must be the same as before.
        QCOMPARE(XbeFixture::read(xml),
                 on ? QByteArray(before).replace(">Halo<", ">Tom &amp; Jerry &lt;Deluxe&gt;<")
                    : before);
        QCOMPARE(filesIn(QFileInfo(xml).path()), QStringList{QStringLiteral("default.xml")});
    }

    // A dashboard file that cannot be written fails the command, which says that the XBE
    // was written, on one line.
    void dashboardFileThatCannotBeWritten()
    {
        writeSettings("[HDD]\r\nBackupXBE=1\r\n");
        const QString xbe =
            make(files(), QStringLiteral("Halo/default.xbe"), QStringLiteral("Old"));
        const QString xml = files() + QStringLiteral("/Halo/_resources/default.xml");
        // A folder with the backup's name makes the copy fail, and it does so for root as well,
        // whom missing rights would not stop. mkpath makes the _resources folder on the way, which
        // the next line needs.
        QDir().mkpath(xml + QStringLiteral(".BAK"));
        XbeFixture::write(xml, "<title>Old</title>");
        const Run run = cli({"set", xbe, "New"});
        QCOMPARE(run.code, 1);
        // The text ends where the system's own reason begins, so only the start of the message is
        // compared. %1 stands in it twice, both times for the XBE.
        const QString start =
            QStringLiteral("varnelle-cli: %1: The title was written to \"HDD:%1\", "
                           "but its dashboard file was not changed. Cannot "
                           "make the backup copy \"%2.BAK\": ")
                .arg(xbe, xml);
        QVERIFY2(run.err.startsWith(start), qPrintable(run.err));
        // The XBE is written first and keeps its new title although the command fails. The
        // dashboard file is untouched, because its backup comes before the change and could not be
        // made.
        QCOMPARE(titleOf(xbe), QStringLiteral("New"));
        QCOMPARE(XbeFixture::read(xml), QByteArray("<title>Old</title>"));
    }

    void consoleSetFailures_data()
    {
        QTest::addColumn<QStringList>("refuse");
        QTest::addColumn<QString>("remote");
        QTest::addColumn<QString>("said");
        // The first case fails after the file has been looked at, the second when the server
        // refuses STOR. The text of the second has "*" where the server's own words stand; the
        // first has none and is searched for as it is.
        QTest::newRow("no XBE") << QStringList{} << "/E/Apps/readme.txt"
                                << "varnelle-cli: FTP:/E/Apps/readme.txt: " + NotAnXbe + "\n";
        QTest::newRow("upload refused")
            << QStringList{"STOR"} << "/E/Games/Halo/default.xbe"
            << "varnelle-cli: FTP:/E/Games/Halo/default.xbe: *The console keeps its file.*";
    }

    void consoleSetFailures()
    {
        QFETCH(QStringList, refuse);
        QFETCH(QString, remote);
        QFETCH(QString, said);
        ConsoleFtpServer::Options options;
        options.refuse = refuse;
        const auto server = startConsole(options);
        // The remote path begins with a slash and the drives are folders below the server's root,
        // so joining the two gives the file on the local disk.
        const QString local = server->root() + remote;
        const QByteArray before = XbeFixture::read(local);
        writeSettings(consoleSettings({consoleOf(QStringLiteral("Living room"), *server)}));

        const Run run = cli({"console-set", remote, "New"});
        QVERIFY2(containsInOrder(run.err, said), qPrintable(run.err));
        QCOMPARE(run.code, 1);
        // Comparing all bytes, and not just the title, shows that the refused upload did not touch
        // the old file in part.
        QCOMPARE(XbeFixture::read(local), before);
    }

    // apply writes every row that differs from its file, locally and on a console (one
    // connection for all of its rows), tells each row's outcome, a change as old and new
    // title, and goes on after a row that fails. A dry run reads everything, says the
    // same and writes nothing.
    void apply_data()
    {
        QTest::addColumn<bool>("dryRun");
        QTest::newRow("written") << false;
        QTest::newRow("dry run") << true;
    }

    void apply()
    {
        QFETCH(bool, dryRun);
        const auto server = startConsole();
        const QString halo =
            server->drivePath(QStringLiteral("E")) + QStringLiteral("/Games/Halo/default.xbe");
        const QString tool =
            server->drivePath(QStringLiteral("E")) + QStringLiteral("/Apps/tool.xbe");
        const QString outrun =
            make(files(), QStringLiteral("Outrun/default.xbe"), QStringLiteral("Outrun"));
        const QString pong =
            make(files(), QStringLiteral("Pong/default.xbe"), QStringLiteral("Pong"));
        const QString missing = files() + QStringLiteral("/Gone/default.xbe");
        TestConsole console = consoleOf(QStringLiteral("Living room"), *server);
        // The console keeps no backups while local files do. The checks at the end use this
        // difference: Outrun gets a .BAK, the tool on the console gets none although its title is
        // written.
        console.backup = false;
        writeSettings(consoleSettings({console}) + "[HDD]\r\nBackupXBE=1\r\n");
        const QString list = files() + QStringLiteral("/titles.csv");
        // The seven rows are a local change, a console change, a console that is not in the
        // settings, a missing file, a local title that is already right, and the same console file
        // twice: first with its present title, then with a new one. The second-last row must not
        // keep the last from being applied.
        XbeFixture::write(list,
                          TitleCsv::write({
                              {"HDD:" + outrun, "", "OutRun 2006: Coast 2 Coast", 0},
                              {"FTP:/E/Games/Halo/default.xbe", "Living room", "Halo, \"CE\"", 0},
                              {"FTP:/E/Games/Halo/default.xbe", "Attic", "Halo 2", 0},
                              {"HDD:" + missing, "", "Gone", 0},
                              {"HDD:" + pong, "", "Pong", 0},
                              {"FTP:/E/Apps/tool.xbe", "Living room", "Tool", 0},
                              {"FTP:/E/Apps/tool.xbe", "Living room", "Tool 2", 0},
                          }));

        const Run run =
            cli(dryRun ? QStringList{"apply", "--dry-run", list} : QStringList{"apply", list});
        // Two of the rows fail, the one for Attic and the one for the missing file, so the exit
        // code is 1 although the rest is done. The dry run has to give the same code, as it finds
        // the same failures.
        QCOMPARE(run.code, 1);
        const QString changed =
            dryRun ? QStringLiteral("would change  ") : QStringLiteral("changed  ");
        const QStringList lines = run.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 7);
        QCOMPARE(lines.at(0),
                 changed + "HDD:" + outrun + ": \"Outrun\" \u2192 \"OutRun 2006: Coast 2 Coast\"");
        QCOMPARE(lines.at(1),
                 changed + "FTP:/E/Games/Halo/default.xbe: \"Halo\" \u2192 \"Halo, \"CE\"\"");
        QCOMPARE(
            lines.at(2),
            QStringLiteral("failed  FTP:/E/Games/Halo/default.xbe: there is no console \"Attic\""));
        QCOMPARE(lines.at(3),
                 "failed  HDD:" + missing + ": cannot be read: no such file or directory");
        QCOMPARE(lines.at(4), "unchanged  HDD:" + pong);
        QCOMPARE(lines.at(5), QStringLiteral("unchanged  FTP:/E/Apps/tool.xbe"));
        // A dry run reads the file as it is, where the row before would have changed it.
        QCOMPARE(lines.at(6), changed + "FTP:/E/Apps/tool.xbe: \"Tool\" \u2192 \"Tool 2\"");
        QCOMPARE(run.err, QString());

        QCOMPARE(titleOf(outrun),
                 dryRun ? QStringLiteral("Outrun") : QStringLiteral("OutRun 2006: Coast 2 Coast"));
        // The backup exists exactly when the row was written. Pong has none in either case,
        // although backups are on: its title was right, so the file was not written.
        QCOMPARE(QFileInfo::exists(outrun + QStringLiteral(".BAK")), !dryRun);
        QVERIFY(!QFileInfo::exists(pong + QStringLiteral(".BAK")));
        QCOMPARE(titleOf(halo), dryRun ? QStringLiteral("Halo") : QStringLiteral("Halo, \"CE\""));
        QCOMPARE(titleOf(tool), dryRun ? QStringLiteral("Tool") : QStringLiteral("Tool 2"));
        QVERIFY(!QFileInfo::exists(tool + QStringLiteral(".BAK")));
        // One USER command means one login for the four rows that name Living room. The two STOR
        // commands are Halo and the tool's second row; the row that changes nothing sends no file,
        // and a dry run uploads nothing.
        QCOMPARE(server->commandLog(QStringLiteral("CMD USER")).size(), 1);
        QCOMPARE(server->commandLog(QStringLiteral("CMD STOR")).size(), dryRun ? 0 : 2);
        // Every local copy of a console file is gone.
        QCOMPARE(QDir(m_home->filePath(QStringLiteral("XDG_CACHE_HOME/varnelle")))
                     .entryList(QDir::Files),
                 QStringList());
    }

    // A title-ID list gives its titles to the files found in the PATHs (folders scanned
    // as list scans them, files as named) whose title id it lists, in any of the ID's
    // three forms: each with apply's line. The lines that cannot be used come first, the
    // IDs that matched no file last, each at its line of the list.
    void applyByTitleId_data()
    {
        QTest::addColumn<bool>("dryRun");
        QTest::newRow("written") << false;
        QTest::newRow("dry run") << true;
    }

    void applyByTitleId()
    {
        QFETCH(bool, dryRun);
        writeSettings("[HDD]\r\nBackupXBE=0\r\n");
        const auto game = [this](const QString& relative, quint32 titleId, const QString& title) {
            XbeFixture::Game game;
            game.titleId = titleId;
            game.title = title;
            const QString path = files() + QLatin1Char('/') + relative;
            QDir().mkpath(QFileInfo(path).path());
            XbeFixture::write(path, XbeFixture::gameXbe(game));
            return path;
        };
        // The upper bytes of the ID are the letters of the code: 4D 53 is MS, and 53 45 is SE.
        // Halo and its copy share one ID, so a single line of the list applies to both; the copy
        // already has the wanted title and is reported as unchanged.
        const QString halo = game(QStringLiteral("games/Halo/default.xbe"), 0x4D530004, "Halo");
        const QString copy =
            game(QStringLiteral("games/HaloCopy/default.xbe"), 0x4D530004, "Halo: Combat Evolved");
        const QString jsrf =
            game(QStringLiteral("games/JSRF/default.xbe"), 0x53450012, "Jet Set Radio");
        const QString other = game(QStringLiteral("games/Other/default.xbe"), 0x54430001, "Other");
        // This file has Halo's ID, but its name is not default.xbe and it is not named on the
        // command line. The scan passes over it, so it must keep its title.
        const QString notScanned =
            game(QStringLiteral("games/Halo/extra.xbe"), 0x4D530004, "Extra");
        // The simple fixture has a title but no title ID that can be read. The file is therefore
        // reported as a failure, and not left out in silence, since nobody could say whether the
        // list meant it.
        const QString plain =
            make(files(), QStringLiteral("games/Plain/default.xbe"), QStringLiteral("Plain"));
        const QString fable = game(QStringLiteral("fable.xbe"), 0x4D530007, "Fable");
        XbeFixture::write(files() + QStringLiteral("/ids.csv"),
                          "title_id,title\r\n"
                          "MS-004,Halo: Combat Evolved\r\n"       // 2
                          "0x53450012,JSRF\r\n"                   // 3
                          "4D530007,Fable: The Lost Chapters\r\n" // 4
                          "MS-999,Nobody\r\n"                     // 5
                          "54430001,Other A\r\n"                  // 6
                          "TC-001,Other B\r\n"                    // 7
                          "XY-123456,X\r\n");                     // 8

        QStringList arguments{"apply", "ids.csv", "fable.xbe", "games"};
        if (dryRun)
            arguments.insert(1, QStringLiteral("--dry-run"));
        const Run run = cli(arguments);
        const QString changed =
            dryRun ? QStringLiteral("would change  ") : QStringLiteral("changed  ");
        // fable.xbe comes first because it is named before games, and the files of the scan follow
        // by folder. There is no line for Other, whose ID was ambiguous.
        QCOMPARE(run.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts),
                 (QStringList{
                     changed + "HDD:" + fable + ": \"Fable\" \u2192 \"Fable: The Lost Chapters\"",
                     changed + "HDD:" + halo + ": \"Halo\" \u2192 \"Halo: Combat Evolved\"",
                     "unchanged  HDD:" + copy,
                     changed + "HDD:" + jsrf + ": \"Jet Set Radio\" \u2192 \"JSRF\""}));
        QCOMPARE(run.err.split(QLatin1Char('\n'), Qt::SkipEmptyParts),
                 (QStringList{"varnelle-cli: ids.csv:6: 54430001 is ambiguous: lines 6 and 7 give "
                              "it different titles",
                              "varnelle-cli: ids.csv:8: \"XY-123456\" is no title ID (such as "
                              "4D530004, 0x4D530004 or MS-004)",
                              "varnelle-cli: " + plain + ": its title ID cannot be read",
                              "varnelle-cli: ids.csv:5: MS-999 (4D5303E7): no file has this "
                              "title ID"}));
        QCOMPARE(run.code, 1);
        QCOMPARE(titleOf(halo),
                 dryRun ? QStringLiteral("Halo") : QStringLiteral("Halo: Combat Evolved"));
        QCOMPARE(titleOf(jsrf), dryRun ? QStringLiteral("Jet Set Radio") : QStringLiteral("JSRF"));
        QCOMPARE(titleOf(fable),
                 dryRun ? QStringLiteral("Fable") : QStringLiteral("Fable: The Lost Chapters"));
        QCOMPARE(titleOf(other), QStringLiteral("Other"));
        QCOMPARE(titleOf(notScanned), QStringLiteral("Extra"));
        QVERIFY(!QFileInfo::exists(halo + QStringLiteral(".BAK")));
    }

    // A title-ID list needs the PATHs to look in; a title list takes none.
    void applyPaths_data()
    {
        QTest::addColumn<QByteArray>("list");
        QTest::addColumn<QStringList>("paths");
        QTest::addColumn<QString>("said");
        // The header tells the two kinds of list apart: title_id in the first column makes it a
        // title-ID list. A missing or superfluous PATH can thus be noticed only after the list has
        // been read, yet it is reported like a mistake on the command line.
        QTest::newRow("title-ID list without paths")
            << QByteArray("title_id,title\r\nMS-004,Halo 2\r\n") << QStringList()
            << "apply: missing argument: a title-ID list needs the PATHs to look in";
        QTest::newRow("title list with paths")
            << QByteArray("location,title\r\nHDD:/a/default.xbe,Halo 2\r\n") << QStringList{"a"}
            << "apply: too many arguments: only a title-ID list takes PATHs";
    }

    void applyPaths()
    {
        QFETCH(QByteArray, list);
        QFETCH(QStringList, paths);
        QFETCH(QString, said);
        writeSettings(QByteArray());
        // The fixture's default ID is 4D530004, the MS-004 of the first list. If the program took
        // the missing PATHs to mean the working folder, it would find this file and rename it, and
        // the last check would fail.
        XbeFixture::Game halo;
        halo.title = QStringLiteral("Halo");
        const QString path = files() + QStringLiteral("/a/default.xbe");
        QDir().mkpath(files() + QStringLiteral("/a"));
        XbeFixture::write(path, XbeFixture::gameXbe(halo));
        XbeFixture::write(files() + QStringLiteral("/titles.csv"), list);
        const Run run = cli(QStringList{"apply", "titles.csv"} + paths);
        QCOMPARE(run.err, "varnelle-cli: " + said + "\nTry \"varnelle-cli --help\".\n");
        QCOMPARE(run.code, 2);
        QCOMPARE(run.out, QString());
        QCOMPARE(titleOf(path), QStringLiteral("Halo"));
    }

    // rename on a folder, scanned as list scans it: the options' rules in their fixed
    // order, one line a file on standard output, a file that cannot be used or whose new
    // title cannot be stored on standard error (the file keeps its title), backups as
    // the settings say. A dry run writes nothing.
    void rename_data()
    {
        QTest::addColumn<bool>("dryRun");
        QTest::newRow("written") << false;
        QTest::newRow("dry run") << true;
    }

    void rename()
    {
        QFETCH(bool, dryRun);
        const QString games = files() + QStringLiteral("/games");
        // The rules turn the folder name into the title step by step: "_" becomes a blank, which
        // gives "Halo Combat Evolved (USA)", and stripping the tags leaves "Halo Combat Evolved".
        const QString halo = make(games, QStringLiteral("Halo_Combat_Evolved (USA)/default.xbe"),
                                  QStringLiteral("HALO"));
        // In title case the name begins "Star Wars Knights Of The Old Republic", which is 37
        // characters long. With " Sith" it would be 42 and over the limit of 40, so the shortening
        // stops before that word.
        const QString kotor = make(
            games,
            QStringLiteral("Star Wars Knights of the Old Republic Sith Lords Edition/default.xbe"),
            QStringLiteral("Kotor 2"));
        // The folder is in lower case, and title case makes it "Jet Set Radio", which the file
        // already holds. The comparison is made with the finished title, so the file counts as
        // unchanged and gets no backup.
        const QString jet = make(games, QStringLiteral("jet set radio/default.xbe"),
                                 QStringLiteral("Jet Set Radio"));
        // The folder name is nothing but a tag, so stripping leaves an empty title. That cannot be
        // stored, and the file has to keep the one it has.
        const QString demo =
            make(games, QStringLiteral("(Demo)/default.xbe"), QStringLiteral("Demo Disc"));
        const QString broken = make(games, QStringLiteral("Broken/default.xbe"), "text:no XBE");
        writeSettings("[HDD]\r\nBackupXBE=1\r\n");
        QStringList arguments{"rename",       "--from-folder", "--replace", "_",         " ",
                              "--strip-tags", "--case",        "title",     "--shorten", "games"};
        if (dryRun)
            arguments.insert(1, QStringLiteral("--dry-run"));

        const Run run = cli(arguments);
        QCOMPARE(run.code, 1);
        const QString changed =
            dryRun ? QStringLiteral("would change  ") : QStringLiteral("changed  ");
        // The lines are in plain character order, in which a capital S comes before a small j.
        // rename names a file by its bare path, while apply repeats the location of the list with
        // its "HDD:".
        QCOMPARE(run.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts),
                 (QStringList{changed + halo + ": \"HALO\" \u2192 \"Halo Combat Evolved\"",
                              changed + kotor +
                                  ": \"Kotor 2\" \u2192 \"Star Wars Knights Of The Old Republic\"",
                              "unchanged  " + jet}));
        // Two files fail for different reasons and both lines are expected, which also makes the
        // exit code 1. The three usable files between them are still dealt with.
        QCOMPARE(run.err, "varnelle-cli: " + broken + ": is not an XBE\n" + "varnelle-cli: " +
                              demo + ": the new title is empty: the file keeps \"Demo Disc\"\n");
        QCOMPARE(titleOf(halo), dryRun ? "HALO" : "Halo Combat Evolved");
        QCOMPARE(titleOf(kotor), dryRun ? "Kotor 2" : "Star Wars Knights Of The Old Republic");
        QCOMPARE(titleOf(jet), QStringLiteral("Jet Set Radio"));
        QCOMPARE(titleOf(demo), QStringLiteral("Demo Disc"));
        QCOMPARE(QFileInfo::exists(halo + ".BAK"), !dryRun);
        QCOMPARE(QFileInfo::exists(kotor + ".BAK"), !dryRun);
        QVERIFY(!QFileInfo::exists(jet + ".BAK"));
        QVERIFY(!QFileInfo::exists(demo + ".BAK"));
    }

    // Each option's rule on one file, and the fixed order they run in whatever order
    // they are given.
    void renameRules_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("renamed"); // empty: the new title cannot be stored
        // The second rule works on the result of the first: "abc" becomes "bbc" and then "ccc".
        // Run the other way round, the rules would give "bcc".
        QTest::newRow("replacements in the order given")
            << QStringList{"--replace", "a", "b", "--replace", "b", "c"} << "abc"
            << "ccc";
        // The group takes "Warriors" from "Warriors, The", and \1 puts it behind "The". The
        // backslash is doubled for the C++ literal; the program receives "The \1".
        QTest::newRow("regular expression with a group")
            << QStringList{"--regex", "--replace", "^(.*), The$", "The \\1"} << "Warriors, The"
            << "The Warriors";
        // Both values start with a dash and must still be taken as the two values of --replace.
        // Parsed as options, they would end the command with a usage error.
        QTest::newRow("values that start with a dash")
            << QStringList{"--replace", "-Demo", "-Full"} << "Halo-Demo"
            << "Halo-Full";
        QTest::newRow("upper") << QStringList{"--case", "upper"} << "Halo: Reach"
                               << "HALO: REACH";
        // Lower case gives "  halo   reach ". No rule about spaces was asked for, yet the ones at
        // the ends go and the run in the middle becomes one, leaving "halo reach".
        QTest::newRow("spaces tidied after every rule")
            << QStringList{"--case", "lower"} << "  Halo   Reach "
            << "halo reach";
        // The folder is "Halo (USA)". Its name replaces the title "x" first, and then Halo becomes
        // Chief. In the order given, the replacement would find nothing in "x" and the result
        // would be "Halo (USA)".
        QTest::newRow("folder before replace, whatever the order given")
            << QStringList{"--replace", "Halo", "Chief", "--from-folder"} << "x"
            << "Chief (USA)";
        QTest::newRow("strip tags") << QStringList{"--strip-tags"} << "Halo [!] (En,Fr)"
                                    << "Halo";
        // The replaced title is 47 characters long. Without the last word and the blank before it,
        // 40 are left, which is exactly what a title holds, so this row also checks the limit
        // itself.
        QTest::newRow("shorten at a word")
            << QStringList{"--replace", "Halo", "Halo: Combat Evolved Anniversary Edition Deluxe",
                           "--shorten"}
            << "Halo"
            << "Halo: Combat Evolved Anniversary Edition";
        // The same title without --shorten is not cut but refused, unlike the title given to set.
        // An empty third column stands for this outcome.
        QTest::newRow("too long without shorten")
            << QStringList{"--replace", "Halo", "Halo: Combat Evolved Anniversary Edition Deluxe"}
            << "Halo"
            << "";
    }

    void renameRules()
    {
        QFETCH(QStringList, options);
        QFETCH(QString, title);
        QFETCH(QString, renamed);
        const QString path = make(files(), QStringLiteral("Halo (USA)/default.xbe"), title);
        const Run run = cli(QStringList{"rename"} + options + QStringList{path});
        // The message names the length 47, which belongs to the one row with an empty result; a
        // further row of this kind would need the same length or a column of its own. The return
        // keeps the checks for a successful run from being applied.
        if (renamed.isEmpty()) {
            QCOMPARE(run.code, 1);
            QCOMPARE(run.out, QString());
            QCOMPARE(run.err, "varnelle-cli: " + path +
                                  ": the new title is 47 characters long, more than the 40 a title "
                                  "holds: the file keeps \"" +
                                  title + "\"\n");
            QCOMPARE(titleOf(path), title);
            return;
        }
        QCOMPARE(run.err, QString());
        QCOMPARE(run.code, 0);
        QCOMPARE(run.out, "changed  " + path + ": \"" + title + "\" \u2192 \"" + renamed + "\"\n");
        QCOMPARE(titleOf(path), renamed);
    }

    // A list that cannot be read is told about at the line where that shows, as the
    // path was given; nothing is done.
    void applyBadList_data()
    {
        QTest::addColumn<QByteArray>("list");
        QTest::addColumn<QString>("said");
        QTest::newRow("no header") << QByteArray("HDD:/a.xbe,,A\r\n")
                                   << "titles.csv:1: the list has no header row "
                                      "\"location,console,title\" or \"title_id,title\"";
        QTest::newRow("open quote")
            << QByteArray("location,console,title\r\nHDD:/a.xbe,,A\r\n\r\n\"HDD:/b.xbe,,B\r\n")
            << "titles.csv:4: a quoted field has no closing quote";
        QTest::newRow("no list") << QByteArray()
                                 << "titles.csv: cannot be read: no such file or directory";
    }

    void applyBadList()
    {
        QFETCH(QByteArray, list);
        QFETCH(QString, said);
        writeSettings(QByteArray());
        // An empty list column means that the file is not written, which gives the case of a list
        // that is not there.
        if (!list.isEmpty())
            XbeFixture::write(files() + QStringLiteral("/titles.csv"), list);
        const Run run = cli({"apply", "titles.csv"});
        QCOMPARE(run.err, "varnelle-cli: " + said + "\n");
        QCOMPARE(run.code, 1);
        QCOMPARE(run.out, QString());
    }

    // A line of a list that cannot be used is told about with its line in the file,
    // counted as a text editor counts it (a quoted field may span lines); the other rows
    // are applied. A title cut to fit is told about at its line too.
    void applyBadLines_data()
    {
        QTest::addColumn<QString>("lineEnd");
        QTest::newRow("CR LF") << "\r\n";
        QTest::newRow("LF") << "\n";
        QTest::newRow("CR") << "\r";
    }

    void applyBadLines()
    {
        QFETCH(QString, lineEnd);
        writeSettings(QByteArray());
        // The files are called a to d and hold the titles A to D, so a line of the output can be
        // matched with its file at a glance and the original column of the list can be checked
        // against them.
        QStringList path;
        for (const char* name : {"a", "b", "c", "d"})
            path << make(files(), QLatin1String(name) + QStringLiteral("/default.xbe"),
                         QLatin1String(name).toString().toUpper());
        const QString tooLong(45, QLatin1Char('x'));
        const QStringList lines{
            "location,console,title,original,notes",
            "HDD:" + path[0] + ",,A new,A,\"notes",              // 2
            "on two lines\"",                                    // 3
            "",                                                  // 4
            "C:\\games\\default.xbe,,X,,",                       // 5
            "HDD:" + path[1] + ",,,B,",                          // 6
            "HDD:" + path[2] + ",," + tooLong + ",C,",           // 7
            "HDD:relative/default.xbe,,T,,",                     // 8
            "\"HDD:" + path[3] + "\",,\"D \"\"new\"\"\",D,\"\"", // 9
        };
        XbeFixture::write(files() + QStringLiteral("/titles.csv"),
                          lines.join(lineEnd).toUtf8() + lineEnd.toUtf8());

        const Run run = cli({"apply", "titles.csv"});
        QCOMPARE(run.err.split(QLatin1Char('\n'), Qt::SkipEmptyParts),
                 (QStringList{
                     "varnelle-cli: titles.csv:5: \"C:\\games\\default.xbe\" is no location "
                     "(HDD:/path or FTP:/path)",
                     "varnelle-cli: titles.csv:6: the title is empty",
                     "varnelle-cli: titles.csv:7: warning: the title is cut to the 40 characters a "
                     "title holds: \"" +
                         tooLong.left(40) + "\"",
                     "varnelle-cli: titles.csv:8: \"HDD:relative/default.xbe\" is no location "
                     "(HDD:/path or FTP:/path)"}));
        QCOMPARE(run.code, 1);
        // The file b is absent because its title was empty, and the last check shows it unchanged.
        // For d, the doubled quotes in the list stand for one each, so the stored title is D "new"
        // with its quotes.
        QCOMPARE(
            run.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts),
            (QStringList{"changed  HDD:" + path[0] + ": \"A\" \u2192 \"A new\"",
                         "changed  HDD:" + path[2] + ": \"C\" \u2192 \"" + tooLong.left(40) + "\"",
                         "changed  HDD:" + path[3] + ": \"D\" \u2192 \"D \"new\"\""}));
        QCOMPARE(titleOf(path[1]), QStringLiteral("B"));
        QCOMPARE(titleOf(path[3]), QStringLiteral("D \"new\""));
    }

    // The list's original column keeps an older list from undoing a newer change: a row
    // whose file holds another title by now is skipped and told about, locally and on a
    // console. A list without the column (a hand-made one, or one from an older version)
    // is applied as it stands.
    void applyAfterANewerChange_data()
    {
        QTest::addColumn<bool>("onConsole");
        QTest::addColumn<bool>("originalColumn");
        QTest::newRow("local files") << false << true;
        QTest::newRow("console files") << true << true;
        QTest::newRow("local files, list without original") << false << false;
        QTest::newRow("console files, list without original") << true << false;
    }

    void applyAfterANewerChange()
    {
        QFETCH(bool, onConsole);
        QFETCH(bool, originalColumn);
        const auto server = startConsole();
        writeSettings(consoleSettings({consoleOf(QStringLiteral("Living room"), *server)}));
        const QString drive = server->drivePath(QStringLiteral("E"));
        // These values are for the console and are replaced below for local files. Both variants
        // have the same two games in the same folders, so one set of expectations serves them.
        QString halo = drive + QStringLiteral("/Games/Halo/default.xbe");
        QString deeper = drive + QStringLiteral("/Games/Deep/Deeper/default.xbe");
        QString haloLocation = QStringLiteral("FTP:/E/Games/Halo/default.xbe");
        // The depth of 4 is needed to reach Deeper. Without it the list would have one row, and
        // there would be no second file to show that the rest of the list is still applied.
        QStringList listing{"console-list", "--depth", "4", "--format", "csv"};
        QStringList newerChange{"console-set", "/E/Games/Halo/default.xbe", "Halo 2"};
        if (!onConsole) {
            halo = make(files(), QStringLiteral("Games/Halo/default.xbe"), QStringLiteral("Halo"));
            deeper = make(files(), QStringLiteral("Games/Deep/Deeper/default.xbe"),
                          QStringLiteral("Deeper"));
            haloLocation = "HDD:" + halo;
            listing = QStringList{"list", "--format", "csv", "Games"};
            newerChange = QStringList{"set", halo, "Halo 2"};
        }

        // The list is made, then the file changed, then the list edited and applied.
        const Run listed = cli(listing);
        QCOMPARE(listed.code, 0);
        QVERIFY2(listed.out.startsWith(QLatin1String("location,console,title,original\r\n")),
                 qPrintable(listed.out));
        QCOMPARE(cli(newerChange).code, 0);
        // The rows are read, changed and written with the program's own CSV code, so the original
        // column keeps what the listing had: "Deeper" and "Halo", although Halo is called "Halo 2"
        // by now. The second set of records leaves that column out.
        QVector<TitleCsv::Row> rows = TitleCsv::read(listed.out.toUtf8());
        QCOMPARE(rows.size(), 2);
        QVector<QStringList> records;
        for (TitleCsv::Row& row : rows) {
            row.title += QStringLiteral(" (edited)");
            records << QStringList{row.location, row.console, row.title};
        }
        XbeFixture::write(files() + QStringLiteral("/titles.csv"),
                          originalColumn ? TitleCsv::write(rows)
                                         : TitleCsv::writeRecords(TitleCsv::header(), records));

        const Run run = cli({"apply", "titles.csv"});
        QCOMPARE(run.err, QString());
        // Row 0 is Deeper, since the folder Deep sorts before Halo. Nobody has changed that file
        // in the meantime, so its line is the same with and without the original column.
        const QString deeperLine = rows.at(0).location + ": \"Deeper\" \u2192 \"Deeper (edited)\"";
        // With the column, "Halo 2" in the file does not match "Halo" in the list, so the row is
        // skipped and the code is 1. Without it there is nothing to compare with: "Halo 2" is
        // overwritten with "Halo (edited)", and the run counts as a success.
        if (originalColumn) {
            QCOMPARE(run.code, 1);
            QCOMPARE(run.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts),
                     (QStringList{"changed  " + deeperLine,
                                  "skipped  " + haloLocation +
                                      ": the file now holds \"Halo 2\", not the list's original "
                                      "\"Halo\""}));
            QCOMPARE(titleOf(halo), QStringLiteral("Halo 2"));
        } else {
            QCOMPARE(run.code, 0);
            QCOMPARE(run.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts),
                     (QStringList{"changed  " + deeperLine,
                                  "changed  " + haloLocation +
                                      ": \"Halo 2\" \u2192 \"Halo (edited)\""}));
            QCOMPARE(titleOf(halo), QStringLiteral("Halo (edited)"));
        }
        QCOMPARE(titleOf(deeper), QStringLiteral("Deeper (edited)"));
    }

    // Stopped while the old file is being renamed to its backup, the program finishes
    // the swap before it ends: the console is never left without the file. The console
    // holds the rename until the signal has been sent.
    // A console lost for good in the middle of a command (the connection dropped, and
    // the new one turned away): the command ends there with one line that says why and
    // how much was not done, and asks the console nothing more.
    void consoleLostInTheMiddle_data()
    {
        QTest::addColumn<QString>("command");
        QTest::newRow("console-list") << "console-list";
        QTest::newRow("apply") << "apply";
    }

    void consoleLostInTheMiddle()
    {
        QFETCH(QString, command);
        ConsoleFtpServer::Options options;
        // The third RETR drops the connection and the second PASS, the login of the new
        // connection, is refused with 530. The first login and two downloads succeed, so the loss
        // comes in the middle of the work and is final.
        options.faults =
            QStringList{QStringLiteral("RETR#3:drop"), QStringLiteral("PASS#2:refuse=530")};
        ConsoleFtpServer server(options);
        QVERIFY2(server.isRunning(), qPrintable(server.errorString()));
        QStringList list{QStringLiteral("location,console,title")};
        for (int i = 0; i < 5; ++i) {
            server.writeFile(QStringLiteral("E/Games/G%1/default.xbe").arg(i),
                             XbeFixture::image(QStringLiteral("Game %1").arg(i)));
            list << QStringLiteral("FTP:/E/Games/G%1/default.xbe,Living room,New %1").arg(i);
        }
        writeSettings(consoleSettings({consoleOf(QStringLiteral("Living room"), server)}));
        const QString titles = QDir(files()).filePath(QStringLiteral("titles.csv"));
        XbeFixture::write(titles, list.join(QStringLiteral("\r\n")).toUtf8() + "\r\n");

        const Run run = command == QLatin1String("apply")
                            ? cli({"apply", titles})
                            : cli({"console-list", "--format", "csv", "/E/Games"});

        QCOMPARE(run.code, 1);
        const QStringList lines = run.err.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // console-list prints one line for the file it was reading and one for its stop; apply has
        // its stop on standard error alone. The check further down accepts the file's name in
        // either line.
        QCOMPARE(lines.size(), command == QLatin1String("apply") ? 1 : 2);
        // Listing reads each file once, so the third RETR is G2, and G3 and G4 are the 2 titles
        // not done. apply needs two downloads to change G0, so its third RETR is already G1, and
        // that row counts with the remaining ones: 4 rows not done.
        const QString second =
            command == QLatin1String("apply") ? QStringLiteral("G1") : QStringLiteral("G2");
        const QString notDone = command == QLatin1String("apply")
                                    ? QStringLiteral("Stopped: 4 rows were not done.")
                                    : QStringLiteral("Stopped: 2 titles were not done.");
        QVERIFY2(lines.last().startsWith(QStringLiteral("varnelle-cli: Living room: ")),
                 qPrintable(run.err));
        QVERIFY2(
            lines.last().contains(QStringLiteral("FTP:/E/Games/%1/default.xbe").arg(second)) ||
                lines.first().contains(QStringLiteral("FTP:/E/Games/%1/default.xbe").arg(second)),
            qPrintable(run.err));
        QVERIFY2(lines.last().endsWith(notDone), qPrintable(run.err));
        // No RETR after the dropped one and no third login: once the new connection is refused,
        // the program does not try the rest of its list one by one.
        QCOMPARE(server.commandLog(QStringLiteral("CMD RETR")).size(), 3);
        QCOMPARE(server.commandLog(QStringLiteral("CMD PASS")).size(), 2);
        if (command == QLatin1String("apply")) {
            QCOMPARE(titleOf(server.drivePath(QStringLiteral("E")) +
                             QStringLiteral("/Games/G0/default.xbe")),
                     QStringLiteral("New 0"));
            // G0 was changed before the loss and keeps its new title. The other four must be
            // exactly as they were, also G1, whose download was cut off.
            for (int i = 1; i < 5; ++i)
                QCOMPARE(titleOf(server.drivePath(QStringLiteral("E")) +
                                 QStringLiteral("/Games/G%1/default.xbe").arg(i)),
                         QStringLiteral("Game %1").arg(i));
        } else {
            QCOMPARE(decoded(QStringLiteral("csv"), run.out).size(), 2);
        }
    }

    // varnelle-cli killed in the middle of a console's swap: its next connection to the
    // console finishes the write and says so.
    void killedDuringTheSwap()
    {
        const auto server = startConsoleWithBackups(QStringLiteral("RNTO#1:silent-after"));
        const QString folder =
            server->drivePath(QStringLiteral("E")) + QStringLiteral("/Games/Halo");
        {
            QProcess process;
            // The server carries out the first rename and then falls silent, so the old file has
            // its backup name and nothing has taken its place yet. Killing the program now gives
            // it no chance to tidy up, which the check after the block confirms: default.xbe is
            // gone.
            QVERIFY(setHaloUntilTheFault(process, *server));
            process.kill();
            QVERIFY(process.waitForFinished(60000));
        }
        QVERIFY(!QFileInfo::exists(folder + QStringLiteral("/default.xbe")));

        const Run run = cli({"console-list", "--format", "csv", "/E/Games/Halo"});

        // A command that merely lists is enough to repair the console, since the repair belongs to
        // connecting. It is told on standard error but is no failure, so the exit code is 0.
        QCOMPARE(run.err, QStringLiteral("varnelle-cli: Living room: The write of "
                                         "\"FTP:/E/Games/Halo/default.xbe\" interrupted earlier "
                                         "was finished.\n"));
        QCOMPARE(run.code, 0);
        QCOMPARE(titleOf(folder + QStringLiteral("/default.xbe")), QStringLiteral("New"));
        // The backup holds "Halo", the title from before the interrupted write, and no longer the
        // "Old" that startConsole had put there. The list after it shows that the temporary file
        // of the upload is gone too.
        QCOMPARE(titleOf(folder + QStringLiteral("/default.xbe.BAK")), QStringLiteral("Halo"));
        QCOMPARE(filesIn(folder), (QStringList{"default.xbe", "default.xbe.BAK", "extras.xbe"}));
    }

    void stoppedDuringTheSwap()
    {
        const auto server = startConsoleWithBackups(QStringLiteral("RNTO#1:hold"));
        const QString folder =
            server->drivePath(QStringLiteral("E")) + QStringLiteral("/Games/Halo");
        // The backup made by startConsole is removed so that the .BAK in the final list is known
        // to come from this run.
        QFile::remove(folder + QStringLiteral("/default.xbe.BAK"));

        QProcess process;
        QVERIFY(setHaloUntilTheFault(process, *server));
        ::kill(pid_t(process.processId()), SIGINT);
        // The order matters: the signal is sent while the server still holds the rename, and only
        // then is the server released. The other way round, the program could finish before the
        // signal reached it, and the test would prove nothing about stopping.
        server->release();
        QVERIFY(process.waitForFinished(60000));
        // The program catches the signal, finishes the swap and then ends by itself, so this is a
        // normal exit with 128 + 2 = 130 and not a death by SIGINT. The new title and the complete
        // folder show that the swap was carried to its end.
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 128 + SIGINT);
        QCOMPARE(titleOf(folder + QStringLiteral("/default.xbe")), QStringLiteral("New"));
        QCOMPARE(filesIn(folder), (QStringList{"default.xbe", "default.xbe.BAK", "extras.xbe"}));
    }
};

// Qt Test finds the test functions and their data functions through the meta-object of the class.
// As TestCli is declared in a .cpp file, moc's output has to be included here, behind the class,
// for that meta-object to be defined.
VARNELLE_TEST(TestCli)
#include "tst_cli.moc"
