// SPDX-License-Identifier: GPL-3.0-or-later
// Every console operation against every kind of console FTP server the tests play: the
// standard one and those of the consoles' dashboards (ConsoleFtpServer::Profiles), each
// with quirks of its own. The window's Open from FTP, Scan FTP, title images, Process
// with and without backups (the dashboard title file too), the dashboard titles column,
// Delete and Shutdown, and varnelle-cli's console-list, console-set and apply each work,
// checked on the console's files byte by byte.
#include "CliRun.h"
#include "ConsoleFtpServer.h"
#include "MainWindowFixture.h"
#include "ModalSteps.h"
#include "RecordingDialogs.h"
#include "TestMain.h"
#include "WindowSteps.h"
#include "XbeFixture.h"
#include "core/ftp/FtpConnection.h"
#include "core/titles/TitleCsv.h"
#include "core/titles/TitleListModel.h"
#include "core/xbe/DashboardXml.h"
#include "core/xbe/XbeTitle.h"
#include "gui/MainWindow.h"
#include "gui/TitleImages.h"
#include "gui/TitleListView.h"
#include "gui/ftp/OpenFtpDialog.h"
#include "gui/settings/OptionsDialog.h"

#include <QAction>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#ifndef VARNELLE_CLI
#error "VARNELLE_CLI names the varnelle-cli executable (tests/CMakeLists.txt)"
#endif

namespace
{

// A game on the console, from which both the file put there and the values expected later are
// made. For the folder Alpha, path() is "/E/Games/Alpha/default.xbe", as FTP names it, and
// location() the same with "FTP:" before it, as the list and the CSV show it.
struct GameFile {
    QString folder;
    QString title;
    QRgb colour;
    QString path() const { return QStringLiteral("/E/Games/%1/default.xbe").arg(folder); }
    QString location() const { return QStringLiteral("FTP:") + path(); }
    Location place() const { return Location::console(path()); }
    // Built anew at each call and compared with files on the console, so the same title and colour
    // have to give the same bytes each time. The one section holds an image of a single colour, by
    // which titleImages() knows the icon.
    QByteArray bytes() const
    {
        XbeFixture::Game game;
        game.title = title;
        game.sections = {{"$$XTIMAGE", XbeFixture::solidTexture(colour)}};
        return XbeFixture::gameXbe(game);
    }
};

// The places in this list count: 0 has the dashboard file and is opened, retitled and set; 1 is
// the one deleted and the unchanged line of apply(); 2 has to stay untouched by process(). The
// third one's folder has blanks and differs from its title, so a title guessed from the folder
// would be noticed.
const QList<GameFile> Games = {
    {QStringLiteral("Alpha"), QStringLiteral("Alpha"), 0xFFC02020},
    {QStringLiteral("Beta"), QStringLiteral("Beta"), 0xFF30A050},
    {QStringLiteral("Gamma and Delta"), QStringLiteral("Gamma"), 0xFF2040C0}};

// The first game's folder holds a dashboard title file; the others hold none.
const QByteArray DashboardFile = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
                                 "<game>\r\n"
                                 "  <title>Alpha &amp; Omega</title>\r\n"
                                 "  <genre>Action</genre>\r\n"
                                 "</game>\r\n";

// The dashboard file once its title is title.
QByteArray dashboardFileTitled(const QString& title)
{
    // The title goes in without XML escaping, so this fits only titles free of characters such as
    // & and <.
    return QByteArray(DashboardFile).replace("Alpha &amp; Omega", title.toUtf8());
}

// everyOperation() picks the method by these names, and its last branch takes whatever is left: a
// name added here without a branch of its own would run apply(). Names that start with "Process"
// all go to process().
const QStringList Operations = {
    QStringLiteral("Open from FTP"), QStringLiteral("Scan FTP"),
    QStringLiteral("title images"),  QStringLiteral("dashboard titles"),
    QStringLiteral("Process"),       QStringLiteral("Process with backups"),
    QStringLiteral("Delete"),        QStringLiteral("Shutdown"),
    QStringLiteral("console-list"),  QStringLiteral("console-set"),
    QStringLiteral("apply")};

} // namespace

// Runs one operation on one server profile in one transfer mode for each row. init() makes a new
// home folder, startConsole() starts the server, fills it and writes the settings file, and the
// operation then starts the window or varnelle-cli, which both find the console through those
// settings. Expected bytes come from GameFile and retitled(), actual ones straight from the
// server's folder on disk. cleanup() takes all of it down, so no row sees another's files.
class TestConsoleProfiles : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> m_home;
    std::unique_ptr<ConsoleFtpServer> m_server;
    // Stays empty in the rows that run varnelle-cli; everyOperation() goes by that when it looks
    // for the notice on the transfer mode.
    StartedProgram m_window;
    std::unique_ptr<ModalSteps> m_steps;
    RecordingDialogs* m_dialogs = nullptr;
    // The current folder at the start, to which cleanup() returns after shutdown() has changed it.
    QString m_workingDir;
    QString m_cliErrors; // what varnelle-cli wrote to standard error

    QString settingsPath() const { return m_home->filePath(QStringLiteral("varnelle.ini")); }
    // Console paths start with "/", so joining the two strings is enough: "/E/Games" becomes the
    // folder E/Games below the server's root.
    QString onConsole(const QString& path) const { return m_server->root() + path; }

    // The console's games, and its start folder written with a trailing "/", as users
    // often write it.
    void startConsole(const QString& profile, bool passive, bool backup, int listStyle = -1)
    {
        ConsoleFtpServer::Options options;
        options.profile = profile;
        m_server = std::make_unique<ConsoleFtpServer>(options);
        // The checks of Qt Test would leave just this helper and let the row go on without a
        // server; qFatal ends the whole program.
        if (!m_server->isRunning())
            qFatal("server: %s", qPrintable(m_server->errorString()));
        // writeFile() is given its path without the leading "/", hence mid(1).
        for (const GameFile& game : Games)
            m_server->writeFile(game.path().mid(1), game.bytes());
        m_server->writeFile(dashboardPath(Games[0]).mid(1), DashboardFile);
        // A folder that holds no XBE, beside Beta's file: the scan still has to find three files.
        QDir().mkpath(onConsole(QStringLiteral("/E/Games/Beta/media")));
        // Made from the running server, so the server has to be started first.
        TestConsole console = consoleOf(QStringLiteral("Box"), *m_server);
        console.path = QStringLiteral("/E/Games/");
        console.backup = backup;
        console.passive = passive;
        QByteArray settings = consoleSettings({console});
        // The [Environment] section is written last on purpose of order: everyOperation() adds a
        // line to the end of the file and counts on landing in it. With -1 there is no such
        // section.
        if (listStyle >= 0)
            settings += "[Environment]\r\nListViewStyle=" + QByteArray::number(listStyle) + "\r\n";
        XbeFixture::write(settingsPath(), settings);
    }
    // The settings file has to be complete by now; the window is started from it, and consoleId()
    // needs the window.
    void startWindow() { m_window = startMainWindow({}, settingsPath()); }
    static QString dashboardPath(const GameFile& game)
    {
        return DashboardXml::pathFor(game.path());
    }
    // The dashboard files after a write of title into the first game: the first holds
    // it, none was made for the others.
    void checkDashboardFiles(const QString& title, bool backup)
    {
        // Compared whole, so the genre, the line ends and the XML declaration have to come through
        // the change of title as they were.
        QCOMPARE(XbeFixture::read(onConsole(dashboardPath(Games[0]))), dashboardFileTitled(title));
        const QString backupFile = onConsole(dashboardPath(Games[0])) + QStringLiteral(".BAK");
        QCOMPARE(QFileInfo::exists(backupFile), backup);
        if (backup)
            QCOMPARE(XbeFixture::read(backupFile), DashboardFile);
        // The dashboard file lies in the _resources folder beside the game's XBE. No temporary
        // file may be left there.
        QCOMPARE(QDir(onConsole(QStringLiteral("/E/Games/Alpha/_resources")))
                     .entryList({QStringLiteral("~vrn*")}, QDir::Files),
                 QStringList());
        // Looks for the folder above the dashboard file, not just for the file: a write may not
        // even make an empty _resources.
        for (const GameFile& game : Games.mid(1))
            QVERIFY(!QFileInfo::exists(QFileInfo(onConsole(dashboardPath(game))).path()));
    }
    // Taken from the window's settings, so it can be asked for only after startWindow(). Server 0
    // is the one console that startConsole() wrote.
    QUuid consoleId() const { return m_window->settings().server(0).id; }
    TitleListModel* titles() const { return m_window->titleModel(); }

    // The file's bytes once its title is title: the same bytes but the title field.
    QByteArray retitled(const GameFile& game, const QString& title) const
    {
        // The change is made by Xbe::writeXbeTitle on a local copy, so a write over FTP is held to
        // the same bytes as one to a disk. The copy is overwritten at each call.
        const QString copy = m_home->filePath(QStringLiteral("expected.xbe"));
        XbeFixture::write(copy, game.bytes());
        Xbe::writeXbeTitle(copy, title);
        return XbeFixture::read(copy);
    }
    // Nothing left under a temporary name in the game's folder.
    QStringList leftOver(const GameFile& game) const
    {
        return QDir(QFileInfo(onConsole(game.path())).path())
            .entryList({QStringLiteral("~vrn*")}, QDir::Files);
    }

    void scanInWindow()
    {
        // The step is queued before the click, because the click opens the form as a modal one and
        // comes back after it has closed. Callers look at the list right after this without
        // waiting.
        m_steps->then<OpenFtpDialog>([](OpenFtpDialog* form) { click(form, "openButton"); });
        click(m_window.get(), "scanConsoleButton");
    }

    CliRun cli(const QStringList& arguments)
    {
        // A process of its own, which gets the row's settings file and home folder through its
        // environment. Its error output is collected because, without a window, that is where the
        // notice on the transfer mode is looked for.
        const CliRun run = runCli(QStringLiteral(VARNELLE_CLI), arguments,
                                  cliEnvironment(settingsPath(), m_home->path()), m_home->path());
        m_cliErrors += run.err;
        return run;
    }

    // ---- the operations

    void openFromFtp()
    {
        startWindow();
        // The form opens in the console's start folder, /E/Games/, so one double click on the
        // folder Alpha leads to its default.xbe.
        m_steps->then<OpenFtpDialog>([](OpenFtpDialog* form) {
            doubleClick(form, Games[0].folder);
            select(form, {QStringLiteral("default.xbe")});
            click(form, "openButton");
        });
        click(m_window.get(), "openConsoleButton");
        QCOMPARE(titles()->rowCount(), 1);
        QCOMPARE(titles()->entry(0).location.text(), Games[0].location());
        QCOMPARE(titles()->entry(0).original, Games[0].title);
        // No message of any kind may have been shown on the way; the other operations check the
        // same, except Delete, which has one question to ask.
        QCOMPARE(texts(m_dialogs->shown), QStringList());
    }

    void scanFtp()
    {
        startWindow();
        scanInWindow();
        QCOMPARE(titles()->rowCount(), int(Games.size()));
        for (const GameFile& game : Games) {
            // Looked up by location, so the order in which the scan finds the games does not
            // matter. A location that is not in the list gives a negative row.
            const int row = titles()->rowOfLocation(game.place());
            QVERIFY2(row >= 0, qPrintable(game.location()));
            QCOMPARE(titles()->entry(row).original, game.title);
        }
        QCOMPARE(texts(m_dialogs->shown), QStringList());
        QCOMPARE(m_window->messageText(),
                 QStringLiteral("Scan of FTP complete: %1 files found.").arg(Games.size()));
    }

    void titleImages()
    {
        // Every row has the same three games, so an image kept from an earlier row could stand in
        // for one that was never fetched. The folder is emptied before the window starts.
        QDir(TitleImages::imageCacheFolder()).removeRecursively();
        startWindow();
        scanInWindow();
        QCOMPARE(titles()->rowCount(), int(Games.size()));
        // Images arrive after the scan has ended, so each icon is asked for again until it has the
        // game's colour or the time runs out.
        for (const GameFile& game : Games)
            QTRY_COMPARE(iconColour(*m_window, shownRowOf(*m_window, game.place())), game.colour);
        QCOMPARE(texts(m_dialogs->shown), QStringList());
    }

    void dashboardTitles()
    {
        startWindow();
        scanInWindow();
        QCOMPARE(titles()->rowCount(), int(Games.size()));
        // Read from the dashboard file after the scan, hence the wait. The file has "&amp;" and
        // the column has to show "&".
        QTRY_COMPARE(titles()->entry(titles()->rowOfLocation(Games[0].place())).dashboardTitle,
                     QStringLiteral("Alpha & Omega"));
        for (const GameFile& game : Games.mid(1))
            QCOMPARE(titles()->entry(titles()->rowOfLocation(game.place())).dashboardTitle,
                     QString());
        QCOMPARE(texts(m_dialogs->shown), QStringList());
    }

    void process(bool backup)
    {
        startWindow();
        QVERIFY(m_window->connectToConsole(consoleId()));
        // Alpha, which has a dashboard file, and Beta, which has none. Gamma is left out and has
        // to keep its bytes.
        const QList<GameFile> written = Games.mid(0, 2);
        for (const GameFile& game : written) {
            QVERIFY(m_window->addRemoteEntry(game.path(), consoleId()));
            const int row = titles()->rowOfLocation(game.place());
            // Column 0 is the title. Setting it changes the list alone; the console's file changes
            // with the click on Process.
            QVERIFY(
                titles()->setData(titles()->index(row, 0), QStringLiteral("New ") + game.title));
        }
        click(m_window.get(), "processButton");
        QCOMPARE(texts(m_dialogs->shown), QStringList());
        for (const GameFile& game : written) {
            const QString file = onConsole(game.path());
            QCOMPARE(XbeFixture::read(file), retitled(game, QStringLiteral("New ") + game.title));
            const QString backupFile = file + QStringLiteral(".BAK");
            QCOMPARE(QFileInfo::exists(backupFile), backup);
            // The backup holds the file as it was before the write, byte by byte, not a file with
            // the old title put back.
            if (backup)
                QCOMPARE(XbeFixture::read(backupFile), game.bytes());
            QCOMPARE(leftOver(game), QStringList());
            // A written title is no longer a pending change, so a second Process would find
            // nothing to do for it.
            QVERIFY(!titles()->entry(titles()->rowOfLocation(game.place())).modified);
        }
        QCOMPARE(XbeFixture::read(onConsole(Games[2].path())), Games[2].bytes());
        checkDashboardFiles(QStringLiteral("New Alpha"), backup);
        // The list's own column has to follow the write without a new scan.
        QCOMPARE(titles()->entry(titles()->rowOfLocation(Games[0].place())).dashboardTitle,
                 QStringLiteral("New Alpha"));
        QCOMPARE(m_window->messageText(),
                 QStringLiteral("Files processed! 2 titles written. Dashboards that keep their "
                                "own list of titles may need it rebuilt to show the new titles."));
    }

    void deleteFile()
    {
        startWindow();
        QVERIFY(m_window->connectToConsole(consoleId()));
        QVERIFY(m_window->addRemoteEntry(Games[1].path(), consoleId()));
        // The list holds just the one entry added above, so the first shown row is Beta.
        selectShownRow(*m_window, 0);
        m_window->findChild<QAction*>(QStringLiteral("deleteFileAction"))->trigger();
        // Exactly one question, and it says that the deletion is final. That the file is gone
        // afterwards shows that the recorded dialog was answered with yes.
        QCOMPARE(
            texts(m_dialogs->shown),
            QStringList{QStringLiteral("Are you sure you wish to physically delete \"%1\"?\n\nA "
                                       "console has no Trash: the file is gone for good.")
                            .arg(Games[1].location())});
        QVERIFY(!QFileInfo::exists(onConsole(Games[1].path())));
        QCOMPARE(titles()->rowCount(), 0);
        QVERIFY(QFileInfo::exists(onConsole(Games[0].path())));
    }

    void shutdown()
    {
        QTemporaryDir work;
        // The window takes shutdown.xbe from the current folder. work is removed when this method
        // ends, and cleanup() then moves back to m_workingDir.
        QDir::setCurrent(work.path());
        const QByteArray helper(20000, 's');
        XbeFixture::write(work.filePath(QStringLiteral("shutdown.xbe")), helper);
        startWindow();
        click(m_window.get(), "shutdownButton");
        QCOMPARE(texts(m_dialogs->shown), QStringList());
        QCOMPARE(XbeFixture::read(onConsole(QStringLiteral("/C/shutdown.xbe"))), helper);
        // One command, with the bare file name, and the upload to /C has to be complete: the file
        // there is compared with the helper.
        QCOMPARE(m_server->commandLog(QStringLiteral("EXECUTE ")),
                 QStringList{QStringLiteral("EXECUTE shutdown.xbe")});
    }

    void consoleList()
    {
        const CliRun run = cli(
            {QStringLiteral("console-list"), QStringLiteral("--format"), QStringLiteral("csv")});
        QVERIFY2(run.code == 0, qPrintable(run.err));
        QStringList listed;
        // Each game becomes one string, such as "FTP:/E/Games/Alpha/default.xbe|Alpha", and both
        // lists are sorted below, so the order in which the program prints them is left open.
        for (const TitleCsv::Row& row : TitleCsv::read(run.out.toUtf8()))
            listed << row.location + QLatin1Char('|') + row.title;
        QStringList expected;
        for (const GameFile& game : Games)
            expected << game.location() + QLatin1Char('|') + game.title;
        expected.sort();
        listed.sort();
        QCOMPARE(listed, expected);
    }

    void consoleSet()
    {
        // The game is named by its path on the console, without the "FTP:" of the list.
        const CliRun run =
            cli({QStringLiteral("console-set"), Games[0].path(), QStringLiteral("New title")});
        QVERIFY2(run.code == 0, qPrintable(run.err));
        QCOMPARE(XbeFixture::read(onConsole(Games[0].path())),
                 retitled(Games[0], QStringLiteral("New title")));
        QCOMPARE(leftOver(Games[0]), QStringList());
        // Backups are off here: everyOperation() turns them on for "Process with backups" alone.
        checkDashboardFiles(QStringLiteral("New title"), false);
    }

    void apply()
    {
        const QString list = m_home->filePath(QStringLiteral("titles.csv"));
        // "Box" is the name startConsole() gave the console. The first line brings a new title;
        // the second repeats the one Beta has, so that it is told as unchanged.
        XbeFixture::write(list, QStringLiteral("location,console,title\r\n"
                                               "%1,Box,New title\r\n%2,Box,%3\r\n")
                                    .arg(Games[0].location(), Games[1].location(), Games[1].title)
                                    .toUtf8());
        const CliRun run = cli({QStringLiteral("apply"), list});
        QVERIFY2(run.code == 0, qPrintable(run.err + run.out));
        QCOMPARE(
            run.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts),
            (QStringList{QStringLiteral("changed  ") + Games[0].location() +
                             QStringLiteral(": \"%1\" \u2192 \"New title\"").arg(Games[0].title),
                         QStringLiteral("unchanged  ") + Games[1].location()}));
        QCOMPARE(XbeFixture::read(onConsole(Games[0].path())),
                 retitled(Games[0], QStringLiteral("New title")));
        // A title equal to the one in the file leaves the file as it is.
        QCOMPARE(XbeFixture::read(onConsole(Games[1].path())), Games[1].bytes());
        checkDashboardFiles(QStringLiteral("New title"), false);
    }

private slots:
    // Kept once before the first row, while no shutdown() has changed the folder yet.
    void initTestCase() { m_workingDir = QDir::currentPath(); }
    void init()
    {
        m_home = std::make_unique<QTemporaryDir>();
        m_cliErrors.clear();
        m_dialogs = RecordingDialogs::install();
        m_steps = std::make_unique<ModalSteps>();
        // Holds for connections made in this process, which is the window's; varnelle-cli runs in
        // another. cleanup() sets the default again.
        FtpConnection::setTimeout(5000);
    }
    void cleanup()
    {
        // A step still pending means that a form the operation waited for never opened.
        QCOMPARE(m_steps->pending(), 0);
        QCOMPARE(m_steps->unexpected(), QStringList());
        m_steps.reset();
        // The window goes before the server it is connected to, and the home folder last, as the
        // settings file is in it. An empty m_window also tells the next row that no window was
        // started.
        m_window.reset();
        m_server.reset();
        m_home.reset();
        QDir::setCurrent(m_workingDir);
        FtpConnection::setTimeout(FtpConnection::DefaultTimeout);
    }

    void everyOperation_data()
    {
        QTest::addColumn<QString>("profile");
        QTest::addColumn<QString>("operation");
        QTest::addColumn<bool>("passive");
        // Profiles times 2 modes times 11 operations. A row's name reads like "nevolutionx,
        // active: Delete", by which a single one can be run.
        for (const QString& profile : ConsoleFtpServer::Profiles)
            for (const bool passive : {true, false})
                for (const QString& operation : Operations)
                    QTest::addRow("%s, %s: %s", qPrintable(profile), passive ? "passive" : "active",
                                  qPrintable(operation))
                        << profile << operation << passive;
    }

    void everyOperation()
    {
        QFETCH(QString, profile);
        QFETCH(QString, operation);
        QFETCH(bool, passive);
        const bool backup = operation == QLatin1String("Process with backups");
        // The icons are shown in style 0 and the dashboard column in style 3, so these two
        // operations get the style they look at; the rest keep the default.
        startConsole(profile, passive, backup,
                     operation == QLatin1String("title images")       ? 0 // Icons
                     : operation == QLatin1String("dashboard titles") ? 3 // Details
                                                                      : -1);
        // Adds to the end of the file, which is still the [Environment] section: style 3 made
        // startConsole() write it last. It has to happen before the operation starts the window.
        if (operation == QLatin1String("dashboard titles"))
            XbeFixture::write(settingsPath(),
                              XbeFixture::read(settingsPath()) + "ListColumns=DashboardTitle\r\n");
        QElapsedTimer clock;
        clock.start();

        if (operation == QLatin1String("Open from FTP"))
            openFromFtp();
        else if (operation == QLatin1String("Scan FTP"))
            scanFtp();
        else if (operation == QLatin1String("title images"))
            titleImages();
        else if (operation == QLatin1String("dashboard titles"))
            dashboardTitles();
        else if (operation.startsWith(QLatin1String("Process")))
            process(backup);
        else if (operation == QLatin1String("Delete"))
            deleteFile();
        else if (operation == QLatin1String("Shutdown"))
            shutdown();
        else if (operation == QLatin1String("console-list"))
            consoleList();
        else if (operation == QLatin1String("console-set"))
            consoleSet();
        else
            apply();
        // A check that fails inside an operation leaves that method alone and comes back here, so
        // the state has to be asked for before going on.
        if (QTest::currentTestFailed())
            return;

        // A mode the console refuses is told once, in the status bar or on standard error.
        const QString told =
            m_window ? part<QLabel>(m_window.get(), "consoleNotice")->toolTip() : m_cliErrors;
        const QString refused =
            QStringLiteral("The console refuses passive mode; using active mode.");
        // Has to be there exactly when passive mode was asked for and the profile is the one that
        // refuses it. In active mode, or with another profile, the notice would be wrong.
        QCOMPARE(told.contains(refused), passive && profile == QLatin1String("nevolutionx"));
        QVERIFY2(told.count(refused) <= 1, qPrintable(told));
        // Nothing the consoles' servers fail on was sent: two commands at once, FEAT, ABOR.
        QCOMPARE(m_server->commandLog(QStringLiteral("LOST ")), QStringList());
        QCOMPARE(m_server->commandLog(QStringLiteral("CMD FEAT")), QStringList());
        QCOMPARE(m_server->commandLog(QStringLiteral("CMD ABOR")), QStringList());
        // The format's %lld takes 64-bit values, hence the cast of the size, whose type differs
        // between Qt versions.
        qInfo("%s, %s, %s: %lld commands, %lld ms", qPrintable(profile),
              passive ? "passive" : "active", qPrintable(operation),
              qint64(m_server->commandLog(QStringLiteral("CMD ")).size()), clock.elapsed());
    }
};

VARNELLE_TEST(TestConsoleProfiles)

#include "tst_consoleprofiles.moc"
