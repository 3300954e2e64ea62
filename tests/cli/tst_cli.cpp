#include "CliRun.h"
#include "ConsoleFtpServer.h"
#include "TestMain.h"
#include "XbeFixture.h"
#include "app/TitleCsv.h"
#include "base/AppInfo.h"
#include "base/AppPaths.h"
#include "disk/LocalTitles.h"
#include "ftp/FtpConnection.h"
#include "settings/Settings.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <memory>
#include <signal.h>

#ifndef VARNELLE_CLI
#error "VARNELLE_CLI names the varnelle-cli executable (tests/CMakeLists.txt)"
#endif

namespace
{

const QString NotAnXbe =
    QStringLiteral("The file you are trying to open does not appear to be a valid XBE!");

using Run = CliRun;

// "location|console|title" for each row, to compare whole listings at once.
QStringList described(const QVector<TitleCsv::Row>& rows)
{
    QStringList list;
    for (const TitleCsv::Row& row : rows)
        list << row.location + QLatin1Char('|') + row.console + QLatin1Char('|') + row.title;
    return list;
}

// The rows of a listing printed in format: CSV read back as the window imports it, JSON
// as a program reads it, the table by the columns its header lines up.
QStringList decoded(const QString& format, const QString& out)
{
    QVector<TitleCsv::Row> rows;
    if (format == QLatin1String("csv"))
        return described(TitleCsv::read(out.toUtf8()));
    if (format == QLatin1String("json")) {
        for (const QJsonValue& value : QJsonDocument::fromJson(out.toUtf8()).array()) {
            const QJsonObject object = value.toObject();
            if (object.keys() != QStringList{"console", "location", "title"})
                return {QStringLiteral("unexpected keys: ") + object.keys().join(QLatin1Char(','))};
            rows << TitleCsv::Row{object.value("location").toString(),
                                  object.value("console").toString(),
                                  object.value("title").toString(), 0};
        }
        return described(rows);
    }
    QStringList lines = out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    const QString header = lines.takeFirst();
    const qsizetype console = header.indexOf(QLatin1String("console"));
    const qsizetype title = header.indexOf(QLatin1String("title"));
    if (!header.startsWith(QLatin1String("location")) || console < 0 || title < console)
        return {QStringLiteral("unexpected header: ") + header};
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
    const QStringList keys{"location", "title",   "title_id", "title_code",
                           "region",   "version", "disc",     "image"};
    QStringList records;
    if (format == QLatin1String("json")) {
        for (const QJsonValue& value : QJsonDocument::fromJson(out.toUtf8()).array()) {
            const QJsonObject object = value.toObject();
            QStringList fields;
            for (const QString& key : keys)
                fields << object.value(key).toString();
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
    QVector<qsizetype> starts;
    for (const QString& key : keys)
        starts << header.indexOf(QRegularExpression(QStringLiteral("\\b%1\\b").arg(key)));
    if (csv ? header != keys.join(',') : !std::is_sorted(starts.begin(), starts.end()))
        return {QStringLiteral("unexpected header: ") + header};
    for (const QString& line : lines) {
        if (csv) {
            records << line.split(QLatin1Char(',')).join(QLatin1Char('|'));
            continue;
        }
        QStringList fields;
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
    QByteArray block(8, '\0');
    block[0] = char(colour & 0xFF);
    block[1] = char(colour >> 8);
    return XbeFixture::xprTexture(0x0C, 2, 2, block);
}

QString titleOf(const QString& path)
{
    return LocalTitles::read(path).value_or(QStringLiteral("<no XBE>"));
}

} // namespace

// varnelle-cli as a user runs it: the real executable, its own settings file and home
// folders, real files and the test console server.
class TestCli : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> m_home;
    std::unique_ptr<QTemporaryDir> m_files;

    QString files() const { return m_files->path(); }
    QString settingsPath() const { return m_home->filePath(QStringLiteral("varnelle.ini")); }
    void writeSettings(const QByteArray& text) { XbeFixture::write(settingsPath(), text); }

    // An XBE (or, for a title starting with "text:", a text file) at a path below folder.
    static QString make(const QString& folder, const QString& relative, const QString& title)
    {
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
        return cliEnvironment(settingsPath(), m_home->path());
    }

    Run cli(const QStringList& arguments, const QString& workingFolder = QString())
    {
        return runCli(QStringLiteral(VARNELLE_CLI), arguments, environment(),
                      workingFolder.isEmpty() ? files() : workingFolder);
    }

    // A console server with a few games, tools and backups on drive E.
    std::unique_ptr<ConsoleFtpServer> startConsole(const ConsoleFtpServer::Options& options = {})
    {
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
        return QDir(folder).entryList(QDir::Files | QDir::Hidden);
    }

private slots:
    void init()
    {
        m_home = std::make_unique<QTemporaryDir>();
        m_files = std::make_unique<QTemporaryDir>();
        QVERIFY(m_home->isValid() && m_files->isValid());
    }
    void cleanup()
    {
        m_files.reset();
        m_home.reset();
    }

    void helpAndVersion()
    {
        const Run help = cli({QStringLiteral("--help")});
        QCOMPARE(help.code, 0);
        for (const char* command :
             {"list", "set", "info", "image", "consoles", "console-list", "console-set", "apply"})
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
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("said");
        const QString file = QStringLiteral("a/default.xbe");
        QTest::newRow("no command") << QStringList{} << "no command";
        QTest::newRow("unknown command")
            << QStringList{"rename", file} << "unknown command \"rename\"";
        QTest::newRow("unknown option")
            << QStringList{"list", "--fast", file} << "Unknown option 'fast'";
        QTest::newRow("option of another command")
            << QStringList{"set", "--all", file, "T"} << "Unknown option 'all'";
        QTest::newRow("no path") << QStringList{"list"} << "missing argument";
        QTest::newRow("no title") << QStringList{"set", file} << "missing argument";
        QTest::newRow("info without path") << QStringList{"info"} << "missing argument";
        QTest::newRow("image without target") << QStringList{"image", file} << "missing argument";
        QTest::newRow("too many") << QStringList{"set", file, "T", "U"} << "too many arguments";
        QTest::newRow("missing value") << QStringList{"list", file, "--format"} << "--format";
        QTest::newRow("unknown format")
            << QStringList{"list", "--format", "xml", file} << "unknown format \"xml\"";
        QTest::newRow("both backup flags")
            << QStringList{"set", "--backup", "--no-backup", file, "T"} << "--no-backup";
        QTest::newRow("empty title") << QStringList{"set", file, ""} << "the title is empty";
        QTest::newRow("depth no number")
            << QStringList{"console-list", "--depth", "deep"} << "--depth";
        QTest::newRow("negative depth")
            << QStringList{"console-list", "--depth", "-1"} << "--depth";
        QTest::newRow("unknown console")
            << QStringList{"console-list", "--console", "Attic"} << "there is no console \"Attic\"";
        QTest::newRow("index beyond the table")
            << QStringList{"console-set", "--console", "2", "/E/a.xbe", "T"}
            << "there is no console \"2\"";
        QTest::newRow("two consoles, no default")
            << QStringList{"console-list"} << "choose a console with --console";
        QTest::newRow("settings not readable") << QStringList{"consoles"} << "varnelle.ini";
    }

    void usageErrors()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, said);
        const QString file = make(files(), QStringLiteral("a/default.xbe"), QStringLiteral("Halo"));
        if (QByteArray(QTest::currentDataTag()) == "settings not readable") {
            QVERIFY(QDir().mkpath(settingsPath())); // a folder where the file should be
        } else {
            TestConsole living{QStringLiteral("Living room")};
            TestConsole bedroom{QStringLiteral("Bedroom")};
            writeSettings(consoleSettings({living, bedroom}));
        }
        const Run run = cli(arguments);
        QVERIFY2(run.err.contains(said), qPrintable(run.err));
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
        QTest::newRow("default.xbe only")
            << QStringList{"."} << QStringList{halo, outrun, japanese};
        QTest::newRow("every XBE but backups")
            << QStringList{"--all", "."} << QStringList{halo, outrun, extras, japanese};
        QTest::newRow("hidden folders too")
            << QStringList{"--hidden", "."} << QStringList{hidden, halo, outrun, japanese};
        QTest::newRow("all and hidden") << QStringList{"--all", "--hidden", "."}
                                        << QStringList{hidden, halo, outrun, extras, japanese};
        QTest::newRow("files as named, in order")
            << QStringList{"Apps/tool.bin", "Games/Outrun/extras.xbe", "Games/Halo/default.xbe"}
            << QStringList{tool, extras, halo};
        QTest::newRow("each file once")
            << QStringList{"Games/Outrun/Default.XBE", "Games", "Games/Outrun"}
            << QStringList{outrun, halo, japanese};
    }

    void list()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QStringList, listed);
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
        const qsizetype progress = seen.indexOf("\r[0] " + files().toUtf8());
        const qsizetype cleared = seen.indexOf("\r\033[K", progress);
        const qsizetype listing = seen.indexOf("location,console,title", cleared);
        QVERIFY2(progress >= 0 && cleared > progress && listing > cleared, seen.constData());
    }

    // A file that fails is told about with the program's text; the others are listed
    // and the exit code says that something failed.
    void listFailures_data()
    {
        QTest::addColumn<QString>("bad"); // the path given, below the files
        QTest::addColumn<QString>("said");
        QTest::newRow("no XBE") << "text.xbe"
                                << "HDD:%1/text.xbe: " + NotAnXbe;
        QTest::newRow("missing")
            << "gone.xbe"
            << "Cannot read the title of \"%1/gone.xbe\": No such file or directory";
        QTest::newRow("no XBE in a scan") << "games"
                                          << "HDD:%1/games/B/default.xbe: " + NotAnXbe;
        QTest::newRow("folder named like an XBE") << "games"
                                                  << "\"%1/games/C/default.xbe\": Is a directory";
    }

    void listFailures()
    {
        QFETCH(QString, bad);
        QFETCH(QString, said);
        const QString good =
            make(files(), QStringLiteral("games/A/default.xbe"), QStringLiteral("A"));
        make(files(), QStringLiteral("text.xbe"), QStringLiteral("text:no XBE"));
        if (QByteArray(QTest::currentDataTag()) == "no XBE in a scan")
            make(files(), QStringLiteral("games/B/default.xbe"), QStringLiteral("text:no XBE"));
        if (QByteArray(QTest::currentDataTag()) == "folder named like an XBE")
            QDir().mkpath(files() + QStringLiteral("/games/C/default.xbe"));
        const Run run = cli({"list", "--format", "csv", bad, good});
        QVERIFY2(run.err.contains(said.arg(files())), qPrintable(run.err));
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
        writeSettings(backupSetting ? "[HDD]\r\nBackupXBE=1\r\n" : "[HDD]\r\nBackupXBE=0\r\n");
        const QString file =
            make(files(), QStringLiteral("Halo/default.xbe"), QStringLiteral("Old"));
        const QByteArray before = XbeFixture::read(file);

        // A relative path, from the file's folder.
        const Run run = cli(QStringList{"set"} + flags + QStringList{"default.xbe", title},
                            files() + QStringLiteral("/Halo"));
        QCOMPARE(run.code, 0);
        QCOMPARE(run.out, QString());
        QCOMPARE(titleOf(file), title.left(40));
        QCOMPARE(run.err.contains(QLatin1String("warning: HDD:") + file +
                                  QLatin1String(": the title is cut")),
                 title.size() > 40);
        QCOMPARE(QFileInfo::exists(file + QStringLiteral(".BAK")), backupMade);
        if (backupMade)
            QCOMPARE(XbeFixture::read(file + QStringLiteral(".BAK")), before);
    }

    void setNoXbe()
    {
        writeSettings("[HDD]\r\nBackupXBE=1\r\n");
        const QString file =
            make(files(), QStringLiteral("notes.xbe"), QStringLiteral("text:no XBE"));
        const Run run = cli({"set", file, "Halo"});
        QCOMPARE(run.err, "HDD:" + file + ": " + NotAnXbe + "\n");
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
        halo.regions = 0x3;
        halo.discNumber = 1;
        halo.version = 257;
        halo.sections = {{".text", QByteArray(32, 'c')},
                         {"$$XTIMAGE", XbeFixture::xprTexture(0x0C, 6, 6, QByteArray(2048, 0))}};
        XbeFixture::Game tool;
        tool.title = QStringLiteral("Tool");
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
        QTest::newRow("title but no headers") << XbeFixture::image(QStringLiteral("Halo"));
    }

    void infoFailures()
    {
        QFETCH(QByteArray, bad);
        const QString good = files() + QStringLiteral("/good.xbe");
        const QString badPath = files() + QStringLiteral("/bad.xbe");
        XbeFixture::write(good, XbeFixture::gameXbe(XbeFixture::Game()));
        XbeFixture::write(badPath, bad);
        const Run run = cli({"info", "--format", "csv", badPath, good});
        QCOMPARE(run.err, "HDD:" + badPath + ": " + NotAnXbe + "\n");
        QCOMPARE(run.code, 1);
        QCOMPARE(infoRecords(QStringLiteral("csv"), run.out),
                 QStringList{"HDD:" + good + "|Game|4D530004|MS-004|North America|1|0|"});
    }

    // image writes the title image, not the save image, as PNG.
    void image()
    {
        XbeFixture::Game game;
        game.sections = {{"$$XSIMAGE", plainTexture(0x001F)}, {"$$XTIMAGE", plainTexture(0xF800)}};
        const QString path = files() + QStringLiteral("/default.xbe");
        XbeFixture::write(path, XbeFixture::gameXbe(game));
        const Run run = cli({"image", "default.xbe", "title.png"});
        QCOMPARE(run.err, QString());
        QCOMPARE(run.code, 0);
        QCOMPARE(run.out, QString());
        const QImage written(files() + QStringLiteral("/title.png"), "PNG");
        QCOMPARE(written.size(), QSize(4, 4));
        QCOMPARE(written.pixel(3, 3), qRgb(255, 0, 0));
    }

    void imageFailures_data()
    {
        QTest::addColumn<QByteArray>("file"); // written to default.xbe unless empty
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("said"); // %1: the folder of the files

        const QByteArray noImage = XbeFixture::gameXbe(XbeFixture::Game());
        QTest::newRow("no image") << noImage << "out.png"
                                  << "HDD:%1/default.xbe: the file holds no title image\n";
        QTest::newRow("not an XBE") << QByteArray("no XBE") << "out.png"
                                    << "HDD:%1/default.xbe: " + NotAnXbe + "\n";
        QTest::newRow("missing file")
            << QByteArray() << "out.png"
            << "Cannot read the details of \"%1/default.xbe\": No such file or directory\n";
        XbeFixture::Game game;
        game.sections = {{"$$XTIMAGE", plainTexture(0xF800)}};
        QTest::newRow("target folder missing") << XbeFixture::gameXbe(game) << "gone/out.png"
                                               << "Cannot write the image to \"gone/out.png\"\n";
    }

    void imageFailures()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, target);
        QFETCH(QString, said);
        if (!file.isEmpty())
            XbeFixture::write(files() + QStringLiteral("/default.xbe"), file);
        const Run run = cli({"image", "default.xbe", target});
        QCOMPARE(run.err, said.replace(QLatin1String("%1"), files()));
        QCOMPARE(run.code, 1);
        QCOMPARE(filesIn(files()).filter(QStringLiteral(".png")), QStringList());
    }

    // The console table without a password, in each format.
    void consoles()
    {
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
        QCOMPARE(array.at(0).toObject().keys(),
                 (QStringList{"address", "alias", "folder", "port", "type"}));
        const Run table = cli({"consoles"});
        QVERIFY(table.out.startsWith(QLatin1String("alias")));
        QCOMPARE(table.out.count(QLatin1Char('\n')), 3);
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
        QTest::newRow("the start folder only")
            << QStringList{"--depth", "1", "/E/Games/Halo"} << QStringList{halo};
        QTest::newRow("every XBE")
            << QStringList{"--depth", "4", "--all"} << QStringList{tool, deeper, halo, extras};
        QTest::newRow("from a folder")
            << QStringList{"--depth", "2", "/E/Games/Deep"} << QStringList{deeper};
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

    // What goes wrong with a console is told in the program's words; what could be
    // read is still listed.
    void consoleListFailures_data()
    {
        QTest::addColumn<QString>("said");
        QTest::addColumn<int>("rows");
        QTest::addColumn<QStringList>("quirks"); // of the console's server
        QTest::newRow("incomplete settings")
            << "You need to setup FTP info before trying to connect!" << 0 << QStringList();
        QTest::newRow("login refused") << "530" << 0 << QStringList();
        QTest::newRow("folder not there") << "550" << 0 << QStringList();
        QTest::newRow("a default.xbe that is no XBE")
            << "FTP:/E/Games/Broken/default.xbe: " + NotAnXbe << 1 << QStringList();
        QTest::newRow("no more users")
            << "Living room: The console accepts no more connections. Close other FTP programs "
               "connected to it."
            << 0 << QStringList{"max-users=1"};
        QTest::newRow("a drive that fails transfers")
            << "FTP:/E/Games/Halo/default.xbe: Unable to read: 426 " << 0
            << QStringList{"failing-drive=E"};
        QTest::newRow("listing lines that cannot be read")
            << "1 line of the listing of /E/Games/Halo could not be read" << 1
            << QStringList{"listing-junk=1"};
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
        TBTFTPConnection other;
        if (quirks.contains(QStringLiteral("max-users=1"))) {
            other.setHostName(QStringLiteral("127.0.0.1"));
            other.setPort(server->port());
            other.setLoginName(QStringLiteral("xbox"));
            other.setPassword(QStringLiteral("xbox"));
            QVERIFY(other.Connect());
        }
        server->writeFile(QStringLiteral("E/Games/Broken/default.xbe"), "plain text");
        TestConsole console = consoleOf(QStringLiteral("Living room"), *server);
        const QByteArray tag = QTest::currentDataTag();
        if (tag == "login refused")
            console.password = QStringLiteral("wrong");
        if (tag == "folder not there")
            console.path = QStringLiteral("/E/Nowhere/");
        QByteArray settings = consoleSettings({console});
        if (tag == "incomplete settings")
            settings.replace("IPAddress=127.0.0.1", "IPAddress=");
        writeSettings(settings);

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
        const QString testRoot = AppPaths::scratchFolder();
        // The key goes where the window keeps it for the user the program runs as.
        AppPaths::setOverrideRoot(m_home->filePath(QStringLiteral("XDG_DATA_HOME/varnelle")));
        {
            Settings settings(settingsPath());
            FtpServerRecord console;
            console.Alias = QStringLiteral("Living room");
            console.IPAddress = QStringLiteral("127.0.0.1");
            console.Port = server->port();
            console.UserName = QStringLiteral("xbox");
            console.PassWord = QStringLiteral("xbox");
            console.Path = QStringLiteral("/E/");
            console.GUID = QUuid::createUuid();
            settings.setServer(0, console);
            settings.SaveSettings();
        }
        AppPaths::setOverrideRoot(testRoot);
        QVERIFY(!XbeFixture::read(settingsPath()).contains("PassWord=xbox"));

        const Run run = cli({"console-list", "--format", "csv"});
        QCOMPARE(run.err, QString());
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
        const QString folder =
            server->drivePath(QStringLiteral("E")) + QStringLiteral("/Games/Halo");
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
        QStringList expected{"default.xbe", "extras.xbe"};
        if (backupMade)
            expected.insert(1, QStringLiteral("default.xbe.BAK"));
        QCOMPARE(filesIn(folder), expected);
        if (backupMade)
            QCOMPARE(XbeFixture::read(folder + QStringLiteral("/default.xbe.BAK")), before);
    }

    void consoleSetFailures_data()
    {
        QTest::addColumn<QStringList>("refuse");
        QTest::addColumn<QString>("remote");
        QTest::addColumn<QString>("said");
        QTest::newRow("no XBE") << QStringList{} << "/E/Apps/readme.txt"
                                << "FTP:/E/Apps/readme.txt: " + NotAnXbe;
        QTest::newRow("upload refused") << QStringList{"STOR"} << "/E/Games/Halo/default.xbe"
                                        << "The console keeps its file.";
    }

    void consoleSetFailures()
    {
        QFETCH(QStringList, refuse);
        QFETCH(QString, remote);
        QFETCH(QString, said);
        ConsoleFtpServer::Options options;
        options.refuse = refuse;
        const auto server = startConsole(options);
        const QString local = server->root() + remote;
        const QByteArray before = XbeFixture::read(local);
        writeSettings(consoleSettings({consoleOf(QStringLiteral("Living room"), *server)}));

        const Run run = cli({"console-set", remote, "New"});
        QVERIFY2(run.err.contains(said), qPrintable(run.err));
        QCOMPARE(run.code, 1);
        QCOMPARE(XbeFixture::read(local), before);
    }

    // apply writes every row that differs from its file, locally and on a console (one
    // connection for all of its rows), tells each row's outcome and goes on after a
    // row that fails. A dry run reads everything and writes nothing.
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
        console.backup = false;
        writeSettings(consoleSettings({console}) + "[HDD]\r\nBackupXBE=1\r\n");
        const QString list = files() + QStringLiteral("/titles.csv");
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
        QCOMPARE(run.code, 1);
        const QString changed =
            dryRun ? QStringLiteral("would change  ") : QStringLiteral("changed  ");
        const QStringList lines = run.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 7);
        QCOMPARE(lines.at(0), changed + "HDD:" + outrun);
        QCOMPARE(lines.at(1), changed + "FTP:/E/Games/Halo/default.xbe");
        QCOMPARE(
            lines.at(2),
            QStringLiteral("failed  FTP:/E/Games/Halo/default.xbe: there is no console \"Attic\""));
        QVERIFY2(lines.at(3).startsWith("failed  HDD:" + missing + ": Cannot read the title of"),
                 qPrintable(lines.at(3)));
        QCOMPARE(lines.at(4), "unchanged  HDD:" + pong);
        QCOMPARE(lines.at(5), QStringLiteral("unchanged  FTP:/E/Apps/tool.xbe"));
        QCOMPARE(lines.at(6), changed + "FTP:/E/Apps/tool.xbe");

        QCOMPARE(titleOf(outrun),
                 dryRun ? QStringLiteral("Outrun") : QStringLiteral("OutRun 2006: Coast 2 Coast"));
        QCOMPARE(QFileInfo::exists(outrun + QStringLiteral(".BAK")), !dryRun);
        QVERIFY(!QFileInfo::exists(pong + QStringLiteral(".BAK")));
        QCOMPARE(titleOf(halo), dryRun ? QStringLiteral("Halo") : QStringLiteral("Halo, \"CE\""));
        QCOMPARE(titleOf(tool), dryRun ? QStringLiteral("Tool") : QStringLiteral("Tool 2"));
        QVERIFY(!QFileInfo::exists(tool + QStringLiteral(".BAK")));
        QCOMPARE(server->commandLog(QStringLiteral("CMD USER")).size(), 1);
        QCOMPARE(server->commandLog(QStringLiteral("CMD STOR")).size(), dryRun ? 0 : 2);
        // Every local copy of a console file is gone.
        QCOMPARE(QDir(m_home->filePath(QStringLiteral("XDG_CACHE_HOME/varnelle")))
                     .entryList(QDir::Files),
                 QStringList());
    }

    void applyBadList_data()
    {
        QTest::addColumn<QByteArray>("list");
        QTest::addColumn<QString>("said");
        QTest::newRow("no header")
            << QByteArray("HDD:/a.xbe,,A\r\n") << "The list has no header row";
        QTest::newRow("open quote") << QByteArray("location,console,title\r\n\"HDD:/a.xbe,,A\r\n")
                                    << "Line 2: a quoted field has no closing quote.";
        QTest::newRow("no list") << QByteArray() << "Cannot read the list";
    }

    void applyBadList()
    {
        QFETCH(QByteArray, list);
        QFETCH(QString, said);
        const QString path = files() + QStringLiteral("/titles.csv");
        if (!list.isEmpty())
            XbeFixture::write(path, list);
        const Run run = cli({"apply", path});
        QVERIFY2(run.err.contains(said), qPrintable(run.err));
        QCOMPARE(run.code, 1);
        QCOMPARE(run.out, QString());
    }

    // Stopped while the old file is being renamed to its backup, the program finishes
    // the swap before it ends: the console is never left without the file.
    void stoppedDuringTheSwap()
    {
        ConsoleFtpServer::Options options;
        options.faults = QStringList{QStringLiteral("RNTO#1:delay=700")};
        const auto server = startConsole(options);
        const QString folder =
            server->drivePath(QStringLiteral("E")) + QStringLiteral("/Games/Halo");
        QFile::remove(folder + QStringLiteral("/default.xbe.BAK"));
        TestConsole console = consoleOf(QStringLiteral("Living room"), *server);
        console.backup = true;
        writeSettings(consoleSettings({console}));

        QProcess process;
        process.setProcessEnvironment(environment());
        process.start(QStringLiteral(VARNELLE_CLI),
                      {"console-set", "/E/Games/Halo/default.xbe", "New"});
        QVERIFY(QTest::qWaitFor(
            [&]() { return !server->commandLog(QStringLiteral("CMD RNTO")).isEmpty(); }, 60000));
        ::kill(pid_t(process.processId()), SIGINT);
        QVERIFY(process.waitForFinished(60000));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(titleOf(folder + QStringLiteral("/default.xbe")), QStringLiteral("New"));
        QCOMPARE(filesIn(folder), (QStringList{"default.xbe", "default.xbe.BAK", "extras.xbe"}));
    }
};

VARNELLE_TEST(TestCli)
#include "tst_cli.moc"
