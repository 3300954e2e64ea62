// SPDX-License-Identifier: GPL-3.0-or-later
#include "TestMain.h"
#include "core/base/AppPaths.h"
#include "core/shell/ShellExt.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>
#include <map>

namespace
{

// A file that can't be opened reads as empty, the same as an empty file, so tests that care about
// a file being gone ask QFileInfo::exists as well.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Makes the parent folders first, because init() leaves the user folders empty, and replaces
// whatever the file held. A failed check in here records the failure but returns from this helper
// alone; the calling test goes on.
void writeAll(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

// The value of key in the [Desktop Entry] group of a desktop entry, as written.
QString entryKey(const QByteArray& entry, const QString& key)
{
    // The first line that starts with the key and an equals sign wins, whatever group it stands
    // in. A localized key such as Name[de]= does not match Name. With no match the result is a
    // null string, which compares equal to an empty one.
    for (const QByteArray& line : entry.split('\n')) {
        const QString text = QString::fromUtf8(line);
        if (text.startsWith(key + QLatin1Char('=')))
            return text.mid(key.size() + 1);
    }
    return QString();
}

// The arguments a launcher makes of an Exec value, following the desktop entry rules
// independently of the program's own code: first the string escapes, then the
// quoting, then %% for a literal %. A reserved character outside quotes, or a
// backslash in quotes before anything but " ` $ \, makes the value invalid: no list.
QStringList execArguments(const QString& value)
{
    // First pass, the string escapes. In a quoted value the file's \\$ becomes \$ here, and the
    // second pass turns that into a plain $. Doing both in one pass would confuse the two levels
    // of backslashes.
    QString unescaped;
    for (qsizetype i = 0; i < value.size(); ++i) {
        // A lone backslash at the very end is kept for the second pass, which rejects it there:
        // outside quotes it is reserved, inside quotes nothing follows it.
        if (value.at(i) != QLatin1Char('\\') || i + 1 == value.size()) {
            unescaped += value.at(i);
            continue;
        }
        // Stepping over the escaped character keeps it from being read again: two backslashes
        // followed by s give one backslash and an s, not a blank.
        const QChar next = value.at(++i);
        if (next == QLatin1Char('s'))
            unescaped += QLatin1Char(' ');
        else if (next == QLatin1Char('n'))
            unescaped += QLatin1Char('\n');
        else if (next == QLatin1Char('t'))
            unescaped += QLatin1Char('\t');
        else if (next == QLatin1Char('r'))
            unescaped += QLatin1Char('\r');
        else if (next == QLatin1Char('\\'))
            unescaped += QLatin1Char('\\');
        else
            return {};
    }
    // The blank is not in this list because it separates arguments and has its own branch below.
    // The percent sign is not in it either, so a path with a percent sign needs no quotes.
    const QString reserved = QStringLiteral("\t\n\"'\\><~|&;$*?#()`");
    QStringList arguments;
    QString current;
    // Kept apart from whether current is empty: a pair of quotes with nothing between them is an
    // empty argument, while several blanks in a row make none.
    bool inArgument = false;
    bool quoted = false;
    for (qsizetype i = 0; i < unescaped.size(); ++i) {
        const QChar c = unescaped.at(i);
        if (quoted) {
            if (c == QLatin1Char('"')) {
                // Closing the quotes does not end the argument. Text that follows directly is
                // joined to it, and the next blank outside quotes, or the end of the value,
                // finishes it.
                quoted = false;
            } else if (c == QLatin1Char('\\')) {
                // Here the backslash has already been through the first pass. It must stand before
                // one of the four characters that need it, and the character alone goes into the
                // argument.
                if (i + 1 == unescaped.size() ||
                    !QStringLiteral("\"`$\\").contains(unescaped.at(i + 1)))
                    return {};
                current += unescaped.at(++i);
            } else {
                current += c;
            }
        } else if (c == QLatin1Char(' ')) {
            if (inArgument)
                arguments << current;
            current.clear();
            inArgument = false;
        } else if (c == QLatin1Char('"')) {
            quoted = inArgument = true;
        } else if (reserved.contains(c)) {
            return {};
        } else {
            current += c;
            inArgument = true;
        }
    }
    // A quote that is never closed makes the whole value invalid, even if complete arguments were
    // found before it.
    if (quoted)
        return {};
    if (inArgument)
        arguments << current;
    // Percent signs are resolved after splitting, so they cannot affect where arguments end.
    // /home/ann/100%%/varnelle becomes /home/ann/100%/varnelle. A single % is left as it stands,
    // and %F stays in the list as the place for the files.
    for (QString& argument : arguments) {
        if (argument != QLatin1String("%F"))
            argument.replace(QStringLiteral("%%"), QStringLiteral("%"));
    }
    return arguments;
}

struct Run {
    // Stays -1 when the program did not start, ran out of time or crashed, so a check for 0 covers
    // those cases too.
    int exitCode = -1;
    QString out;
};

// Runs a program to its end and blocks until then, for at most a minute. Callers that need the
// tools to look at the temporary folders pass xdgEnvironment(); the default is the environment of
// the test process.
Run run(const QString& program, const QStringList& arguments,
        const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment())
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    Run result;
    if (!process.waitForFinished(60000)) {
        // The second wait lets the killed process end before its QProcess object is destroyed.
        // Output gathered so far is dropped, and the caller gets -1 with an empty text.
        process.kill();
        process.waitForFinished();
        return result;
    }
    // Qt's exit code has no meaning after a crash, so it is used after a normal exit and replaced
    // by -1 otherwise.
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    // Error output is put after standard output, not mixed in the order of writing. Trimming takes
    // off the final line break, so callers can compare with a bare name or test for an empty text.
    result.out = QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError())
                     .trimmed();
    return result;
}

// Looks along the PATH of the test process. The check built on it below is a macro because QFAIL
// has to return from the test itself, and its argument must be a string literal to be joined with
// the message.
bool hasTool(const char* name)
{
    return !QStandardPaths::findExecutable(QString::fromLatin1(name)).isEmpty();
}

// The desktop tools these tests check the registration with come from
// scripts/install-deps: a missing one is a fault of the machine's set-up, not a skip.
#define REQUIRE_TOOL(name)                                                                         \
    do {                                                                                           \
        if (!hasTool(name))                                                                        \
            QFAIL(name " is missing: scripts/install-deps installs it");                           \
    } while (false)

} // namespace

// Runs ShellExt against temporary user folders and checks the result twice: by reading the written
// files, and by asking the desktop's own tools. ShellExt finds the folders through XDG_DATA_HOME
// and XDG_CONFIG_HOME, which init() points below m_root before each test. That makes the process
// environment and the program path override in AppPaths shared state: cleanup() resets the
// override, init() resets the two variables, and cleanupTestCase() gives back their first values.
class TestShellExt : public QObject
{
    Q_OBJECT

private:
    // Removed with its contents when the test object goes. Between tests init() empties just the
    // data and config folders, so files put directly under the root remain for later tests.
    QTemporaryDir m_root;
    // No value means that the variable was not set, which is different from being set to an empty
    // text; cleanupTestCase() needs the difference to restore it exactly.
    std::map<QByteArray, std::optional<QByteArray>> m_savedEnvironment;

    // Worked out from m_root, not from the environment, so these paths stay the same when
    // failures() points the variables elsewhere.
    QString dataHome() const { return m_root.filePath(QStringLiteral("data")); }
    QString configHome() const { return m_root.filePath(QStringLiteral("config")); }
    // The system's folders of the desktop tools: the test's own, empty, so that what the
    // machine has installed (a Varnelle package, another program's defaults) is not seen.
    QString systemData() const { return m_root.filePath(QStringLiteral("system-data")); }
    QString systemConfig() const { return m_root.filePath(QStringLiteral("system-config")); }

    // The files Install writes, by path; a missing file has no entry.
    std::map<QString, QByteArray> ourFiles() const
    {
        // Holding path and bytes together lets one comparison of two maps show that no file
        // appeared, vanished or changed. The paths are asked for at each call because they follow
        // the environment.
        std::map<QString, QByteArray> files;
        for (const QString& path : {ShellExt::mimePackagePath(), ShellExt::desktopEntryPath(),
                                    ShellExt::mimeAppsListPath()}) {
            if (QFileInfo::exists(path))
                files[path] = readAll(path);
        }
        return files;
    }

    // The environment of xdg-mime: the temporary folders, the user's and the system's,
    // and no desktop it would ask instead of reading the files.
    QProcessEnvironment xdgEnvironment() const
    {
        // Starts from the real environment so that PATH and the like still work in the child; the
        // inserts below touch this copy and not the test process.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_DATA_HOME"), dataHome());
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), configHome());
        environment.insert(QStringLiteral("XDG_DATA_DIRS"), systemData());
        environment.insert(QStringLiteral("XDG_CONFIG_DIRS"), systemConfig());
        environment.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("X-Generic"));
        // A run started inside a desktop session inherits these. Setting XDG_CURRENT_DESKTOP alone
        // would leave other hints that a particular desktop is running.
        for (const char* name : {"KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID",
                                 "MATE_DESKTOP_SESSION_ID", "DESKTOP_SESSION"})
            environment.remove(QString::fromLatin1(name));
        return environment;
    }

    // The exit code is dropped: a call that could not be run, or ran out of time, shows up as an
    // empty answer.
    QString xdgMime(const QStringList& arguments) const
    {
        return run(QStringLiteral("xdg-mime"), arguments, xdgEnvironment()).out;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_root.isValid());
        QVERIFY(QDir().mkpath(systemData()) && QDir().mkpath(systemConfig()));
        // Saved here, once, because init() overwrites both before each test. The system folders'
        // variables need no saving, as they are set for child processes and not in this one.
        for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME"}) {
            m_savedEnvironment[name] = qEnvironmentVariableIsSet(name)
                                           ? std::optional<QByteArray>(qgetenv(name))
                                           : std::nullopt;
        }
    }

    void cleanupTestCase()
    {
        for (const auto& [name, value] : m_savedEnvironment) {
            if (value)
                qputenv(name.constData(), *value);
            else
                qunsetenv(name.constData());
        }
    }

    // Each test starts with empty user folders; QStandardPaths reads the variables at
    // every call, and xdg-mime sees the same folders.
    void init()
    {
        // Removing a folder that does not exist counts as success, so this also works before the
        // first test.
        QVERIFY(QDir(dataHome()).removeRecursively());
        QVERIFY(QDir(configHome()).removeRecursively());
        QVERIFY(QDir().mkpath(dataHome()));
        QVERIFY(QDir().mkpath(configHome()));
        // Setting both again before each test also undoes the redirected folders of failures().
        // encodeName gives the bytes the file system uses for the path.
        qputenv("XDG_DATA_HOME", QFile::encodeName(dataHome()));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(configHome()));
    }

    // Qt Test calls this after a failed test as well, so a path set by one test cannot leak into
    // the next. An empty path means no override: install() then names the running executable.
    void cleanup() { AppPaths::setOverrideProgramPath(QString()); }

    // The entry opens the program AppPaths names at the time of each install: the
    // running executable, or the path the tests set.
    void opensWithThisProgram_data()
    {
        QTest::addColumn<QStringList>("paths"); // set before each install; empty: none
        QTest::addColumn<QString>("program");   // "<program>": the running executable

        // A list holding one empty string is one install without an override; an empty list would
        // mean no install at all.
        QTest::newRow("the running program") << QStringList{QString()} << "<program>";
        QTest::newRow("a path set for tests")
            << QStringList{QStringLiteral("/usr/bin/emu")} << "/usr/bin/emu";
        QTest::newRow("the path at the last install")
            << QStringList{QStringLiteral("/usr/bin/emu"), QString()} << "<program>";
        QTest::newRow("another path at the last install")
            << QStringList{QString(), QStringLiteral("/usr/bin/emu"),
                           QStringLiteral("/usr/bin/other")}
            << "/usr/bin/other";
    }

    void opensWithThisProgram()
    {
        QFETCH(QStringList, paths);
        QFETCH(QString, program);
        ShellExt ext;
        for (const QString& path : paths) {
            // The override is set before each install because the path is taken at that moment.
            // With /usr/bin/emu and then an empty path, the second install must replace the first
            // entry, leaving the running executable.
            AppPaths::setOverrideProgramPath(path);
            QVERIFY2(ext.install(), qPrintable(ext.errorString()));
        }
        if (program == QLatin1String("<program>"))
            program = QCoreApplication::applicationFilePath();
        // Comparing the split arguments and not the raw text keeps this independent of quoting,
        // since the folder of the test executable may hold a blank or another special character.
        QCOMPARE(
            execArguments(entryKey(readAll(ShellExt::desktopEntryPath()), QStringLiteral("Exec"))),
            (QStringList{program, QStringLiteral("%F")}));
    }

    void installWritesTheFilesAndRepeats()
    {
        ShellExt ext;
        QVERIFY2(ext.install(), qPrintable(ext.errorString()));
        const std::map<QString, QByteArray> first = ourFiles();
        // ourFiles() leaves out missing files, so a size of three proves that each of them was
        // written. The second install must then leave all three byte for byte the same.
        QCOMPARE(first.size(), size_t(3));
        QVERIFY2(ext.install(), qPrintable(ext.errorString()));
        QVERIFY(ourFiles() == first);

        // The MIME package: the type, its description, a glob in any letter case.
        QXmlStreamReader xml(first.at(ShellExt::mimePackagePath()));
        QString type, comment, expanded, glob;
        bool caseSensitive = false;
        // readElementText moves the reader on to the closing tag, so the loop carries on behind
        // it. If an element occurs more than once, the last one is kept; a glob without the
        // case-sensitive attribute counts as matching any letter case.
        while (!xml.atEnd()) {
            if (xml.readNext() != QXmlStreamReader::StartElement)
                continue;
            if (xml.name() == QLatin1String("mime-type"))
                type = xml.attributes().value(QLatin1String("type")).toString();
            else if (xml.name() == QLatin1String("comment"))
                comment = xml.readElementText();
            else if (xml.name() == QLatin1String("expanded-acronym"))
                expanded = xml.readElementText();
            else if (xml.name() == QLatin1String("glob")) {
                glob = xml.attributes().value(QLatin1String("pattern")).toString();
                caseSensitive = xml.attributes().value(QLatin1String("case-sensitive")) ==
                                QLatin1String("true");
            }
        }
        // The loop also ends at a parse error, because atEnd() is true then. This check tells a
        // broken document from one read to its end.
        QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
        QCOMPARE(type, QStringLiteral("application/x-xbe"));
        QCOMPARE(comment, QStringLiteral("XBox Executable"));
        QCOMPARE(expanded, QStringLiteral("XBox Executable"));
        QCOMPARE(glob, QStringLiteral("*.xbe"));
        QVERIFY(!caseSensitive);
        REQUIRE_TOOL("update-mime-database");
        // This file is not among those in ourFiles(): update-mime-database generates it from the
        // package. Its presence shows that install() had the database rebuilt and did not just
        // write the package.
        QVERIFY(QFileInfo::exists(
            QDir(dataHome()).filePath(QStringLiteral("mime/application/x-xbe.xml"))));

        const QByteArray entry = first.at(ShellExt::desktopEntryPath());
        QCOMPARE(entryKey(entry, QStringLiteral("Type")), QStringLiteral("Application"));
        QCOMPARE(entryKey(entry, QStringLiteral("Name")), QStringLiteral("Varnelle"));
        QCOMPARE(entryKey(entry, QStringLiteral("Icon")), QStringLiteral("varnelle"));
        QCOMPARE(entryKey(entry, QStringLiteral("MimeType")), QStringLiteral("application/x-xbe;"));
        QCOMPARE(execArguments(entryKey(entry, QStringLiteral("Exec"))),
                 (QStringList{AppPaths::programPath(), QStringLiteral("%F")}));
        REQUIRE_TOOL("desktop-file-validate");
        const Run validate =
            run(QStringLiteral("desktop-file-validate"), {ShellExt::desktopEntryPath()});
        // The validator can print warnings and hints and still exit with 0, so the output has to
        // be empty as well.
        QVERIFY2(validate.exitCode == 0 && validate.out.isEmpty(), qPrintable(validate.out));

        QCOMPARE(first.at(ShellExt::mimeAppsListPath()),
                 QByteArray("[Default Applications]\napplication/x-xbe=varnelle.desktop\n"));
    }

    void execQuoting_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("exactExec"); // empty: only checked by unquoting

        // A path without special characters stays bare: simple launchers (xdg-open,
        // xdg-mime without a desktop) take the first word as it stands.
        QTest::newRow("plain") << QStringLiteral("/opt/varnelle/bin/varnelle")
                               << QStringLiteral("/opt/varnelle/bin/varnelle %F");
        QTest::newRow("non-ASCII, no reserved character")
            << QString::fromUtf8("/home/zoë/Spiele/varnelle")
            << QString::fromUtf8("/home/zoë/Spiele/varnelle %F");
        QTest::newRow("blanks") << QStringLiteral("/home/ann/My Games/Var nelle")
                                << QStringLiteral("\"/home/ann/My Games/Var nelle\" %F");
        // The value passes two levels of escaping. For the dollar, quoting gives \$ and the string
        // escape doubles the backslash, so the file holds \\$. Read back, the first pass of
        // execArguments makes \$ of it and the second a plain $.
        QTest::newRow("double quote and dollar")
            << QStringLiteral("/home/ann/\"odd\" $HOME/varnelle")
            << QStringLiteral("\"/home/ann/\\\\\"odd\\\\\" \\\\$HOME/varnelle\" %F");
        // One backslash in the path takes four in the file: quoting makes two of it and the string
        // escape doubles each. Reading goes from four to two to one.
        QTest::newRow("backslash and backtick")
            << QStringLiteral("/home/ann/back\\slash/`tick`") << QString();
        // Not quoted, since nothing in the path is reserved, but the percent sign is doubled so
        // that a launcher does not take it for the start of a field code.
        QTest::newRow("percent") << QStringLiteral("/home/ann/100%/varnelle")
                                 << QStringLiteral("/home/ann/100%%/varnelle %F");
        QTest::newRow("percent with blank")
            << QStringLiteral("/home/ann/100 %1/varnelle") << QString();
    }

    void execQuoting()
    {
        QFETCH(QString, program);
        QFETCH(QString, exactExec);
        AppPaths::setOverrideProgramPath(program);
        ShellExt ext;
        QVERIFY2(ext.install(), qPrintable(ext.errorString()));
        const QString exec =
            entryKey(readAll(ShellExt::desktopEntryPath()), QStringLiteral("Exec"));
        // The exact text pins down whether quotes are used at all, which the round trip below
        // cannot tell: a plain path with needless quotes would give the same arguments.
        if (!exactExec.isEmpty())
            QCOMPARE(exec, exactExec);
        QCOMPARE(execArguments(exec), (QStringList{program, QStringLiteral("%F")}));
        REQUIRE_TOOL("desktop-file-validate");
        const Run validate =
            run(QStringLiteral("desktop-file-validate"), {ShellExt::desktopEntryPath()});
        QVERIFY2(validate.exitCode == 0 && validate.out.isEmpty(), qPrintable(validate.out));
    }

    // A real launcher (GLib's, through gio) runs the program at an awkward path once,
    // with every file opened together as its arguments.
    void launcherRunsTheProgramWithTheFiles()
    {
        REQUIRE_TOOL("gio");
        // Blank, double quotes and dollar sign in one path, so the entry needs quotes and both
        // levels of escaping to get through a launcher.
        const QString folder = m_root.filePath(QStringLiteral("odd \"bin\" $dir"));
        const QString program = QDir(folder).filePath(QStringLiteral("open it"));
        const QString opened = m_root.filePath(QStringLiteral("opened.txt"));
        // The root outlives single tests, and a result left from before would end the wait below
        // at once.
        QFile::remove(opened);
        // The script writes the number of its arguments and then each on its own line. It writes
        // to a .part file and renames it, so opened.txt appears already complete and the waiting
        // test cannot read half of it.
        writeAll(program, "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > \"$VARNELLE_OPENED.part\"\n"
                          "mv \"$VARNELLE_OPENED.part\" \"$VARNELLE_OPENED\"\n");
        QVERIFY(
            QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        const QString game = m_root.filePath(QStringLiteral("Halo 2.xbe"));
        const QString other = m_root.filePath(QStringLiteral("Fable.xbe"));
        writeAll(game, "XBEH");
        writeAll(other, "XBEH");

        AppPaths::setOverrideProgramPath(program);
        ShellExt ext;
        QVERIFY2(ext.install(), qPrintable(ext.errorString()));
        QProcessEnvironment environment = xdgEnvironment();
        // The script learns where to write from this variable, which it inherits through gio.
        environment.insert(QStringLiteral("VARNELLE_OPENED"), opened);
        const Run launch =
            run(QStringLiteral("gio"),
                {QStringLiteral("launch"), ShellExt::desktopEntryPath(), game, other}, environment);
        QVERIFY2(launch.exitCode == 0, qPrintable(launch.out));
        // A good exit code from gio says that the launch worked, not that the program is done, so
        // the test waits up to 20 seconds for its file.
        QVERIFY(QTest::qWaitFor([&] { return QFileInfo::exists(opened); }, 20000));
        // The leading 2 is the argument count of a single run. A separate start for each file
        // would write 1, and a path split at the blank in "Halo 2.xbe" would raise the count.
        QCOMPARE(QString::fromUtf8(readAll(opened)),
                 QStringLiteral("2\n") + game + QLatin1Char('\n') + other + QLatin1Char('\n'));
    }

    void installThenUninstall_data()
    {
        QTest::addColumn<bool>("listExists");
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QByteArray>("after");

        // Two near misses that must survive: a type whose name merely begins with
        // application/x-xbe, and the very same type and program in another section. Comments and
        // blank lines have to stay too.
        const QByteArray others = "# kept as it is\n"
                                  "[Default Applications]\n"
                                  "text/plain=gedit.desktop\n"
                                  "application/x-xbe-patch=patcher.desktop\n"
                                  "\n"
                                  "[Added Associations]\n"
                                  "application/x-xbe=varnelle.desktop;\n";
        QTest::newRow("other defaults and sections") << true << others << others;
        // The default section is the last line and has no line break, so install() must add one
        // before its own line, and uninstall() must take it away again to give back the same
        // bytes.
        const QByteArray crlf =
            "[Added Associations]\r\nimage/png=gimp.desktop;\r\n[Default Applications]";
        QTest::newRow("CRLF, section last without line break") << true << crlf << crlf;
        // The first added line break ends the last line and the second makes a blank line before
        // the new section. Uninstalling removes our entry but leaves these and the heading.
        const QByteArray noSection = "[Added Associations]\nimage/png=gimp.desktop;";
        QTest::newRow("no default section: an empty one stays")
            << true << noSection << noSection + "\n\n[Default Applications]\n";
        QTest::newRow("no list: an empty section stays")
            << false << QByteArray() << QByteArray("[Default Applications]\n");
    }

    void installThenUninstall()
    {
        QFETCH(bool, listExists);
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, after);
        const QString list = ShellExt::mimeAppsListPath();
        if (listExists)
            writeAll(list, before);

        ShellExt ext;
        QVERIFY2(ext.install(), qPrintable(ext.errorString()));
        int ours = 0;
        // Trimming removes the carriage return of a CRLF list. Comparing the whole line leaves out
        // the entry under Added Associations, which ends in a semicolon, so the count stays at
        // one.
        for (const QByteArray& line : readAll(list).split('\n'))
            ours += line.trimmed() == "application/x-xbe=varnelle.desktop";
        QCOMPARE(ours, 1);
        QVERIFY2(ext.uninstall(), qPrintable(ext.errorString()));

        QVERIFY(!QFileInfo::exists(ShellExt::mimePackagePath()));
        QVERIFY(!QFileInfo::exists(ShellExt::desktopEntryPath()));
        QCOMPARE(readAll(list), after);
        REQUIRE_TOOL("update-mime-database");
        // The generated type file goes only when the database is rebuilt after the package is
        // removed, so this checks the order of those steps. An absent globs2 passes below as well,
        // since readAll gives nothing for it.
        QVERIFY(!QFileInfo::exists(
            QDir(dataHome()).filePath(QStringLiteral("mime/application/x-xbe.xml"))));
        QVERIFY(
            !readAll(QDir(dataHome()).filePath(QStringLiteral("mime/globs2"))).contains("x-xbe"));

        // Nothing left to take away is no failure, and changes nothing.
        QVERIFY2(ext.uninstall(), qPrintable(ext.errorString()));
        QCOMPARE(readAll(list), after);
    }

    void usersOwnDefaultForTheType()
    {
        const QString list = ShellExt::mimeAppsListPath();
        writeAll(list, "[Default Applications]\nimage/png=gimp.desktop\napplication/x-xbe = "
                       "emulator.desktop\n");
        ShellExt ext;
        QVERIFY(ext.install());
        // The earlier choice is replaced in its own line, not followed by a second one, and the
        // blanks around the equals sign are gone. The image/png line is not touched.
        QCOMPARE(
            readAll(list),
            QByteArray(
                "[Default "
                "Applications]\nimage/png=gimp.desktop\napplication/x-xbe=varnelle.desktop\n"));

        // The user picks another program afterwards: Uninstall leaves that choice.
        const QByteArray chosen =
            "[Default Applications]\nimage/png=gimp.desktop\napplication/x-xbe=emulator.desktop;\n";
        writeAll(list, chosen);
        QVERIFY(ext.uninstall());
        QCOMPARE(readAll(list), chosen);
    }

    void desktopToolsSeeTheType()
    {
        REQUIRE_TOOL("xdg-mime");
        // Without it xdg-mime falls back to file(1), which knows nothing of the type.
        REQUIRE_TOOL("mimetype");
        // Another program that also opens the type, and would be the default without
        // our line in mimeapps.list.
        writeAll(QDir(dataHome()).filePath(QStringLiteral("applications/emulator.desktop")),
                 "[Desktop Entry]\nType=Application\nName=Emulator\nExec=/bin/true %f\n"
                 "MimeType=application/x-xbe;\nInitialPreference=90\n");
        const QString query = QStringLiteral("query");
        // Asked before installing, this proves that xdg-mime sees the temporary folders and would
        // pick the other program. Without it, the answer after install() could not be put down to
        // install().
        QCOMPARE(xdgMime({query, QStringLiteral("default"), QStringLiteral("application/x-xbe")}),
                 QStringLiteral("emulator.desktop"));

        const QString game = m_root.filePath(QStringLiteral("game.xbe"));
        const QString upper = m_root.filePath(QStringLiteral("GAME.XBE"));
        // The content is plain text, so the type can be recognized by the file name alone.
        writeAll(game, "not a real executable");
        writeAll(upper, "not a real executable");

        ShellExt ext;
        QVERIFY2(ext.install(), qPrintable(ext.errorString()));
        QCOMPARE(xdgMime({query, QStringLiteral("default"), QStringLiteral("application/x-xbe")}),
                 QStringLiteral("varnelle.desktop"));
        REQUIRE_TOOL("update-mime-database");
        QCOMPARE(xdgMime({query, QStringLiteral("filetype"), game}),
                 QStringLiteral("application/x-xbe"));
        // The upper-case name matches *.xbe because the glob is not case-sensitive.
        QCOMPARE(xdgMime({query, QStringLiteral("filetype"), upper}),
                 QStringLiteral("application/x-xbe"));

        QVERIFY2(ext.uninstall(), qPrintable(ext.errorString()));
        // With our entry gone the other program is the default again, and the file name no longer
        // stands for the type.
        QCOMPARE(xdgMime({query, QStringLiteral("default"), QStringLiteral("application/x-xbe")}),
                 QStringLiteral("emulator.desktop"));
        QVERIFY(xdgMime({query, QStringLiteral("filetype"), game}) !=
                QStringLiteral("application/x-xbe"));
    }

    void failures_data()
    {
        QTest::addColumn<QString>("dataHome"); // relative to the temporary root; empty: as set up
        QTest::addColumn<QString>("configHome");
        QTest::addColumn<bool>("listIsFolder");
        QTest::addColumn<bool>("uninstallOk");

        // Tests run as root, where permissions stop nothing: a folder that would have to
        // be inside a regular file cannot be made by anyone.
        QTest::newRow("data folder inside a file")
            << QStringLiteral("blocker/data") << QString() << false << true;
        QTest::newRow("config folder inside a file")
            << QString() << QStringLiteral("blocker/config") << false << true;
        // Here uninstall() has to fail as well, since the list exists but can't be read as a file.
        // In the two rows above there is nothing to take away, which counts as success.
        QTest::newRow("mimeapps.list is a folder") << QString() << QString() << true << false;
    }

    void failures()
    {
        // In this function the fetched dataHome and configHome hide the member functions of the
        // same names; they are paths relative to the root, and empty ones leave init()'s folders
        // in use.
        QFETCH(QString, dataHome);
        QFETCH(QString, configHome);
        QFETCH(bool, listIsFolder);
        QFETCH(bool, uninstallOk);
        writeAll(m_root.filePath(QStringLiteral("blocker")), "a file, not a folder");
        if (!dataHome.isEmpty())
            qputenv("XDG_DATA_HOME", QFile::encodeName(m_root.filePath(dataHome)));
        if (!configHome.isEmpty())
            qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_root.filePath(configHome)));
        // Comes after the variables are set, because the path of the list is worked out from them
        // at the time of the call.
        if (listIsFolder)
            QVERIFY(QDir().mkpath(ShellExt::mimeAppsListPath()));

        ShellExt ext;
        QVERIFY(!ext.install());
        QVERIFY(!ext.errorString().isEmpty());
        QCOMPARE(ext.uninstall(), uninstallOk);
        // The same object has just failed to install, so an empty text here also proves that a
        // successful uninstall() clears the earlier error.
        QCOMPARE(ext.errorString().isEmpty(), uninstallOk);
    }

    // The files the build installs system-wide are the ones the program writes, with the
    // program found on the PATH.
    void systemInstallFiles()
    {
        // The source folder is a string literal fixed when the test is built, so the files are
        // read from the source tree and not from an installed copy.
        const QString data = QStringLiteral(VARNELLE_SOURCE_DIR "/data/");
        QCOMPARE(QString::fromUtf8(readAll(data + QStringLiteral("varnelle-xbe.xml"))),
                 ShellExt::mimePackageXml());
        // A change to the generated text has to be made in the data file too, and the other way
        // round, or this comparison fails.
        QCOMPARE(QString::fromUtf8(readAll(data + QStringLiteral("varnelle.desktop"))),
                 ShellExt::desktopEntry(QStringLiteral("varnelle")));
        QCOMPARE(
            entryKey(readAll(data + QStringLiteral("varnelle.desktop")), QStringLiteral("Exec")),
            QStringLiteral("varnelle %F"));
        QXmlStreamReader svg(readAll(data + QStringLiteral("varnelle.svg")));
        QVERIFY(svg.readNextStartElement());
        QCOMPARE(svg.name(), QLatin1String("svg"));
        // Reads to the end because a reader finds errors only in the part it has passed; the first
        // element alone would not show that the whole drawing is well formed.
        while (!svg.atEnd())
            svg.readNext();
        QVERIFY2(!svg.hasError(), qPrintable(svg.errorString()));
    }
};

// The class uses Q_OBJECT in a .cpp file, so the moc output has to be included after it; without
// that its slots and signals have no meta-object code.
VARNELLE_TEST(TestShellExt)
#include "tst_shellext.moc"
