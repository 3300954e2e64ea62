// SPDX-License-Identifier: GPL-3.0-or-later
// The console windows and commands as the user drives them: the Open-from-FTP window
// with its FTP panel, and the main window's Open from FTP, Scan FTP and power commands,
// all against the console FTP test server.
#include "ConsoleFtpServer.h"
#include "MainWindowFixture.h"
#include "ModalSteps.h"
#include "RecordingDialogs.h"
#include "TestMain.h"
#include "WindowSteps.h"
#include "XbeFixture.h"
#include "core/base/AppPaths.h"
#include "core/ftp/FtpBrowser.h"
#include "core/ftp/FtpConnection.h"
#include "core/settings/Settings.h"
#include "core/titles/TitleColumns.h"
#include "core/titles/TitleListModel.h"
#include "core/xbe/XbeTitle.h"
#include "gui/MainWindow.h"
#include "gui/TitleImages.h"
#include "gui/TitleListView.h"
#include "gui/ftp/ConsoleChooserDialog.h"
#include "gui/ftp/FtpPanel.h"
#include "gui/ftp/OpenFtpDialog.h"
#include "gui/settings/OptionsDialog.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QLocale>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QQueue>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <QUrl>
#include <algorithm>
#include <functional>
#include <memory>
#include <utility>

using Kind = Dialogs::Kind;
using ServerOptions = ConsoleFtpServer::Options;

namespace
{

// Lines the look-in box offers for a console of type 0, where a drive is written without a colon;
// the type 1 list has the same six drives with one. The tests compare whole lists, so the order
// here is the order expected on screen.
const QStringList Type0Drives = {"/C/", "/E/", "/F/", "/X/", "/Y/", "/Z/"};
const QStringList Type1Drives = {"/C:/", "/E:/", "/F:/", "/X:/", "/Y:/", "/Z:/"};
// Pixels the Open window gains in folder mode, when the current-folder box shows: 273 + 25 = 298.
constexpr int BoxHeight = 25;
// Pixels the Open window gains while the log pane shows: 273 + 67 = 340, and 273 + 67 + 25 = 365
// when folder mode comes on top.
constexpr int LogHeight = 67;

using Console = TestConsole;

// Writes a settings file naming the consoles; ftpKeys go into [FTP] ("ScanDepth=1\r\n").
void writeSettings(const QString& file, const QList<Console>& consoles,
                   const QString& ftpKeys = QString())
{
    XbeFixture::write(file, consoleSettings(consoles, ftpKeys));
}

// Reads the lines in display order, so comparing the result checks order and duplicates as well as
// content.
QStringList items(const QComboBox* box)
{
    QStringList texts;
    for (int i = 0; i < box->count(); ++i)
        texts << box->itemText(i);
    return texts;
}

// Chooses a line of the combo box from its drop-down list, as the mouse does.
void choose(QComboBox* box, const QString& text)
{
    // findText matches the whole line by default, so "/E" does not find "/E/". A missing line ends
    // the test program at once, because there would be nothing to click.
    const int i = box->findText(text);
    if (i < 0)
        qFatal("no line %s", qPrintable(text));
    // The list has to be open before its geometry is asked for: visualRect gives the row's place
    // inside the viewport, and that is also the coordinate system the click below uses.
    box->showPopup();
    QAbstractItemView* list = box->view();
    if (!QTest::qWaitForWindowExposed(list->window()))
        qWarning("the drop-down list did not show");
    const QRect rect = list->visualRect(list->model()->index(i, 0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
}

// The rows' locations in the order they were added.
QStringList locations(const TitleListModel* model)
{
    QStringList list;
    for (int row = 0; row < model->rowCount(); ++row)
        list << model->entry(row).location.text();
    return list;
}

// Works on a copy, so the caller's list keeps its order. The sort is case-sensitive, with capitals
// before small letters: "Action/Halo/default.xbe" comes before "Action/default.xbe" because H
// sorts before d. Expected lists compared with the result have to be written in that order.
QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

// The parsed location is dereferenced unchecked, so the text has to be a valid location such as
// "FTP:/E/Games/default.xbe". A location without a row gives a marker text, which makes a failed
// comparison readable and keeps row -1 from reaching entry().
QString titleAt(const TitleListModel* model, const QString& location)
{
    const int row = model->rowOfLocation(*Location::fromText(location));
    return row < 0 ? QStringLiteral("<not listed>") : model->entry(row).original;
}

// The games tree most tests use, on drive E of the server (E or E: by its type).
void writeGames(const ConsoleFtpServer& server)
{
    // writeFile takes paths relative to the server's root, so just the last part of the drive's
    // folder is kept; that way the same code serves both ways of naming a drive.
    const QString games =
        QFileInfo(server.drivePath(QStringLiteral("E"))).fileName() + QStringLiteral("/Games/");
    server.writeFile(games + QStringLiteral("default.xbe"),
                     XbeFixture::image(QStringLiteral("Games")));
    // The backup is a valid image with a title of its own, so a test can tell from "Games" or
    // "Games old" which of the two files was read.
    server.writeFile(games + QStringLiteral("default.xbe.bak"),
                     XbeFixture::image(QStringLiteral("Games old")));
    server.writeFile(games + QStringLiteral("readme.txt"), "not shown");
    server.writeFile(games + QStringLiteral("Halo/default.xbe"),
                     XbeFixture::image(QStringLiteral("Halo")));
    // A folder without files cannot come about by writing a file, so this one is made directly.
    // The delete tests need it: the server removes an empty folder but refuses Halo, which holds a
    // file.
    QDir().mkpath(server.root() + QLatin1Char('/') + games + QStringLiteral("Empty"));
}

} // namespace

// ---------------------------------------------------------------------------------------
// The Open-from-FTP window on its own, connected to a console.

class TestOpenFtpWindow : public QObject
{
    Q_OBJECT

private:
    // One folder for all tests of the class, since the test object lives through the whole run.
    // Each window setup writes the settings file in it anew.
    QTemporaryDir m_dir;
    // Set again by init() before each test; the class does not delete it.
    RecordingDialogs* m_dialogs = nullptr;
    // The window is built on references to the connection and the settings, so it is declared
    // after them and goes first, both in cleanup() and in the destructor.
    std::unique_ptr<ConsoleFtpServer> m_server;
    std::unique_ptr<Settings> m_settings;
    std::unique_ptr<FtpConnection> m_connection;
    std::unique_ptr<OpenFtpDialog> m_form;

    QString settingsFile() const { return m_dir.filePath(QStringLiteral("varnelle.ini")); }

    // A window for console 0 of the settings, made as the program makes it; not shown.
    OpenFtpDialog* makeWindow(int type = 0, bool showLog = false,
                              const ServerOptions& options = ServerOptions())
    {
        // The type parameter wins over whatever type the options carry, so callers fill in just
        // the delays, faults and refusals they need.
        ServerOptions withType = options;
        withType.type = type;
        m_server = std::make_unique<ConsoleFtpServer>(withType);
        // QVERIFY returns without a value and so cannot stand in a function that returns a
        // pointer; a server that did not start ends the program instead.
        if (!m_server->isRunning())
            qFatal("server: %s", qPrintable(m_server->errorString()));
        writeGames(*m_server);
        // The port is known once the server runs, so the order is server, settings file, then the
        // Settings object that is given the file. Call makeWindow once per test: a second call
        // would replace the connection and the settings while the earlier window still refers to
        // them.
        writeSettings(settingsFile(), {{QStringLiteral("Box"), type, m_server->port(),
                                        m_server->remoteDrive(QStringLiteral("E")), showLog}});
        m_settings = std::make_unique<Settings>(settingsFile());
        m_connection = std::make_unique<FtpConnection>();
        m_form = std::make_unique<OpenFtpDialog>(*m_connection, *m_settings, nullptr);
        return m_form.get();
    }

    // Logs in through the panel's own connection, as the window would use it. Address, login and
    // start folder all have to be set before connectToHost(). The result is handed back, so that a
    // test can check it and openAt() can stop on it.
    bool connectTo(const QString& folder)
    {
        FtpConnection* connection = m_form->panel()->connection();
        connection->setHostName(QStringLiteral("127.0.0.1"));
        connection->setPort(m_server->port());
        connection->setLoginName(QStringLiteral("xbox"));
        connection->setPassword(QStringLiteral("xbox"));
        connection->setRemoteDir(folder);
        return connection->connectToHost();
    }

    // A window connected to the console and showing folder, ready for the mouse.
    OpenFtpDialog* openAt(const QString& folder = QStringLiteral("/E/Games"),
                          const ServerOptions& options = ServerOptions(), bool showLog = false)
    {
        // The server is always of type 0 here, so folders are written "/E/..." without a colon.
        // Connecting comes before showing: when the window appears, the session is open and its
        // listing can be clicked.
        makeWindow(0, showLog, options);
        if (!connectTo(folder))
            qFatal("cannot connect");
        m_form->show();
        // A window that is not reported as exposed in time gives a warning and the test goes on;
        // its own checks then decide.
        if (!QTest::qWaitForWindowExposed(m_form.get()))
            qWarning("the window did not show");
        return m_form.get();
    }

    // The folder as the browser has it in memory; no command goes to the server for it.
    QString currentDir() const { return m_form->panel()->browser()->currentDir(); }
    // Turns a path on the console into the file on the local disk behind it. The path starts with
    // a slash, and it fits as it is because the drives of a type 0 server are folders named
    // without a colon.
    QString onServer(const QString& path) const { return m_server->root() + path; }

private slots:
    // Runs before each test and before each data row, so the boxes recorded and the answers queued
    // by one row do not count for the next.
    void init() { m_dialogs = RecordingDialogs::install(); }
    void cleanup()
    {
        // The order matters: the window refers to the connection and the settings, and the
        // connection may still talk to the server, so each is destroyed before what it depends on.
        m_form.reset();
        m_connection.reset();
        m_settings.reset();
        m_server.reset();
    }

    // The window is never shown and no connection is made; sizes, filter and box contents have to
    // be right from setBrowseMode() alone.
    void browseModes()
    {
        OpenFtpDialog* form = makeWindow();
        QCOMPARE(form->objectName(), QStringLiteral("OpenFtpDialog"));
        QCOMPARE(form->windowTitle(), QStringLiteral("Open"));
        QCOMPARE(form->size(), QSize(428, 273));
        QCOMPARE(form->minimumSize(), QSize(428, 273));
        auto* types = part<QComboBox>(form, "fileTypeBox");
        auto* folderBox = part<QLineEdit>(form, "currentDirEdit");
        FtpBrowser* browser = form->panel()->browser();

        // Starts in file mode; each switch changes the height once, a repeat nothing.
        const struct {
            // The repeated rows catch a height that is added each time instead of once: two calls
            // with true have to give 298 both times, not 298 and then 323, and two calls with
            // false have to stay at 273.
            bool folders;
            int height;
        } steps[] = {{false, 273},
                     {true, 273 + BoxHeight},
                     {true, 273 + BoxHeight},
                     {false, 273},
                     {false, 273}};
        for (const auto& step : steps) {
            form->setBrowseMode(step.folders);
            QCOMPARE(form->height(), step.height);
            // The minimum has to move with the height. A minimum left at 298 would hold the window
            // there when file mode asks for 273 again.
            QCOMPARE(form->minimumHeight(), step.height);
            QCOMPARE(form->folderMode(), step.folders);
            // The filter is in capitals, yet the listing test below finds default.xbe with it, so
            // the match ignores case. In folder mode the filter is a lone dot and the listing
            // holds folders only.
            QCOMPARE(browser->filter(),
                     step.folders ? QStringLiteral(".") : QStringLiteral(".XBE"));
            // isVisible() would be false in both modes because the window itself is hidden;
            // isVisibleTo() tells whether the box would show along with the window.
            QCOMPARE(folderBox->isVisibleTo(form), step.folders);
            QCOMPARE(items(types),
                     QStringList{step.folders ? QStringLiteral("Folder")
                                              : QStringLiteral("Xbox Executables (*.xbe)")});
            QCOMPARE(types->currentIndex(), 0);
        }
    }

    void listingFollowsMode_data()
    {
        QTest::addColumn<bool>("folders");
        QTest::addColumn<QStringList>("expected");
        // The order is part of the check: ".." first, then the folders, then the files, each group
        // by name. The backup is in because ".xbe" may stand anywhere in the name, and readme.txt
        // is out.
        QTest::newRow("files: folders and names holding .xbe")
            << false << QStringList{"..", "Empty", "Halo", "default.xbe", "default.xbe.bak"};
        QTest::newRow("folders only") << true << QStringList{"..", "Empty", "Halo"};
    }

    void listingFollowsMode()
    {
        QFETCH(bool, folders);
        QFETCH(QStringList, expected);
        makeWindow();
        // The mode is set before connecting, so the listing made on connecting has to use the
        // right filter already.
        m_form->setBrowseMode(folders);
        QVERIFY(connectTo(QStringLiteral("/E/Games")));
        m_form->show();
        QCOMPARE(shown(m_form.get()), expected);
        if (folders)
            QCOMPARE(part<QLineEdit>(m_form.get(), "currentDirEdit")->text(),
                     QStringLiteral("/E/Games"));
    }

    void eachShowing_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QStringList>("drives");
        QTest::newRow("type 0") << 0 << Type0Drives;
        QTest::newRow("type 1") << 1 << Type1Drives;
    }

    void eachShowing()
    {
        QFETCH(int, type);
        QFETCH(QStringList, drives);
        OpenFtpDialog* form = makeWindow(type, true);
        auto* lookIn = part<QComboBox>(form, "lookInBox");
        QWidget* log = part<QPlainTextEdit>(form, "logView");
        // A stray line stands for the contents of an earlier showing; the window has to clear the
        // box before it fills in the drives.
        lookIn->addItem(QStringLiteral("left from before"));

        // Log pane on: 67 px taller, once.
        for (int showing = 0; showing < 2; ++showing) {
            // Shown twice on purpose: the second time the drives must not be doubled and the log
            // pane must not add its height again, which would give 407 instead of 340.
            form->show();
            QCOMPARE(items(lookIn), drives);
            // No drive is preselected, so the box does not claim a drive that the listing may not
            // be showing.
            QCOMPARE(lookIn->currentIndex(), -1);
            QCOMPARE(form->height(), 273 + LogHeight);
            QCOMPARE(form->minimumHeight(), 273 + LogHeight);
            QVERIFY(log->isVisible());
            form->hide();
        }
        // Log pane off again: 67 px shorter.
        {
            // server(0) is changed as a local record and put back with setServer(). The window is
            // hidden meanwhile and gets no call of its own, so it has to look at the setting again
            // when it is next shown.
            FtpServerRecord edited = m_settings->server(0);
            edited.showLog = false;
            m_settings->setServer(0, edited);
        }
        // Leaves a drive chosen while the window is hidden, so that the check for -1 below proves
        // the choice is reset and was not merely never made.
        lookIn->setCurrentIndex(2);
        form->show();
        QCOMPARE(items(lookIn), drives);
        QCOMPARE(lookIn->currentIndex(), -1);
        QCOMPARE(form->height(), 273);
        QCOMPARE(form->minimumHeight(), 273);
        QVERIFY(!log->isVisible());
    }

    void logPaneShowsTheSession()
    {
        // openAt() connects before it shows the window, so the lines checked here were logged
        // while the pane was still hidden, and they have to be kept for it.
        openAt(QStringLiteral("/E/Games"), ServerOptions(), true);
        const QString log = part<QPlainTextEdit>(m_form.get(), "logView")->toPlainText();
        QVERIFY2(log.contains(QStringLiteral("Connecting to 127.0.0.1 as xbox")), qPrintable(log));
        QVERIFY2(log.contains(QStringLiteral("Remote directory: /E/Games")), qPrintable(log));
    }

    void lookIn_data()
    {
        QTest::addColumn<QString>("drive");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QStringList>("listing");
        // The drive is chosen as "/E/" but the browser then reports "/E": the closing slash is
        // gone from the current folder.
        QTest::newRow("a drive") << "/E/"
                                 << "/E" << QStringList{"..", "Games"};
        // F is gone from the server: nothing changes and nobody is told.
        QTest::newRow("a drive the server refuses")
            << "/F/"
            << "/E/Games" << QStringList{"..", "Empty", "Halo", "default.xbe", "default.xbe.bak"};
    }

    void lookIn()
    {
        QFETCH(QString, drive);
        QFETCH(QString, folder);
        QFETCH(QStringList, listing);
        openAt();
        // With its folder gone from the disk, the server refuses to enter F. It is removed in both
        // rows, which does not matter to the row that chooses E.
        QVERIFY(QDir(m_server->drivePath(QStringLiteral("F"))).removeRecursively());
        choose(part<QComboBox>(m_form.get(), "lookInBox"), drive);
        // The change of folder may come after the click has returned, so it is waited for. In the
        // refused row the folder is right from the start and the unchanged listing is the real
        // check.
        QTRY_COMPARE(currentDir(), folder);
        QCOMPARE(shown(m_form.get()), listing);
        QVERIFY(m_dialogs->shown.isEmpty());
    }

    // Three clicks in all: /E/Games/Halo to /E/Games, then to /E, then to the root.
    void upOneLevel()
    {
        openAt(QStringLiteral("/E/Games/Halo"));
        click(m_form.get(), "upButton");
        QCOMPARE(currentDir(), QStringLiteral("/E/Games"));
        QCOMPARE(shown(m_form.get()).value(1), QStringLiteral("Empty"));
        click(m_form.get(), "upButton");
        click(m_form.get(), "upButton");
        QCOMPARE(currentDir(), QStringLiteral("/"));
        QCOMPARE(shown(m_form.get()).value(0), QStringLiteral("C"));
    }

    void newFolder_data()
    {
        QTest::addColumn<bool>("connected");
        QTest::addColumn<QString>("answer"); // null: the input box is cancelled
        QTest::addColumn<QString>("created");
        QTest::addColumn<QStringList>("boxes");
        QTest::addColumn<bool>("asked");
        QTest::addColumn<QStringList>("sent");

        // The blanks around the name are gone from the command: "  Fable  " is sent as MKD
        // /E/Games/Fable.
        QTest::newRow("a name, trimmed")
            << true << "  Fable  "
            << "Fable" << QStringList() << true << QStringList{"CMD MKD /E/Games/Fable"};
        // Blanks trim to an empty name, and nothing is sent. Unlike the cancelled row, the answer
        // is not null, so the input box is really answered here.
        QTest::newRow("blanks only")
            << true << "   " << QString() << QStringList() << true << QStringList();
        QTest::newRow("cancelled")
            << true << QString() << QString() << QStringList() << true << QStringList();
        // Halo already exists in the games tree, so the command is sent and it is the server that
        // says no; its reply is shown word for word.
        QTest::newRow("refused: the server's reply")
            << true << "Halo" << QString() << QStringList{"550 File exists."} << true
            << QStringList{"CMD MKD /E/Games/Halo"};
        // The error comes before the question: without a connection the input box does not open at
        // all.
        QTest::newRow("not connected")
            << false << "Fable" << QString() << QStringList{"No connection to host."} << false
            << QStringList();
    }

    void newFolder()
    {
        QFETCH(bool, connected);
        QFETCH(QString, answer);
        QFETCH(QString, created);
        QFETCH(QStringList, boxes);
        QFETCH(bool, asked);
        QFETCH(QStringList, sent);
        openAt();
        // Disconnecting comes after the window is up, so the listing of /E/Games is still there
        // and just the connection is missing.
        if (!connected)
            m_form->panel()->connection()->disconnectFromHost();
        // A null answer queues nothing, which counts as cancelling the input box. In the
        // unconnected row the queued answer stays unused, as no question is asked.
        if (!answer.isNull())
            m_dialogs->inputAnswers.enqueue(answer);
        const QString games = onServer(QStringLiteral("/E/Games"));
        // Taken from the disk behind the server and not from the window's listing, so the
        // comparison at the end shows what really happened to the folder, readme.txt included.
        const QStringList before = QDir(games).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);

        click(m_form.get(), "newFolderButton");

        QCOMPARE(m_dialogs->asked,
                 asked ? QStringList{"input:New folder:Folder name:"} : QStringList());
        QCOMPARE(texts(m_dialogs->shown), boxes);
        if (!boxes.isEmpty())
            QCOMPARE(m_dialogs->shown.first().kind, Kind::Error);
        // The log is narrowed to MKD, so this checks the exact path sent and that there was no
        // second try.
        QCOMPARE(m_server->commandLog(QStringLiteral("CMD MKD")), sent);
        QStringList after = QDir(games).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
        // With the new folder taken out again, the contents have to equal those from before: the
        // command made one entry and touched no other.
        if (!created.isEmpty()) {
            QVERIFY(QFileInfo(games + QLatin1Char('/') + created).isDir());
            QVERIFY(shown(m_form.get()).contains(created));
            after.removeOne(created);
        }
        QCOMPARE(after, before);
    }

    void deleteSelection_data()
    {
        QTest::addColumn<QStringList>("selection");
        QTest::addColumn<bool>("answer");
        QTest::addColumn<bool>("refuseDele");
        QTest::addColumn<QString>("question"); // empty: none asked
        QTest::addColumn<QStringList>("errors");
        QTest::addColumn<QStringList>("removed");

        // A single item is named in the question, with "File" or "folder" by its kind; for several
        // items just their number is given.
        QTest::newRow("a file") << QStringList{"default.xbe.bak"} << true << false
                                << "Delete File \"default.xbe.bak\" ?" << QStringList()
                                << QStringList{"default.xbe.bak"};
        QTest::newRow("an empty folder")
            << QStringList{"Empty"} << true << false << "Delete folder \"Empty\" ?" << QStringList()
            << QStringList{"Empty"};
        QTest::newRow("several") << QStringList{"Empty", "default.xbe", "default.xbe.bak"} << true
                                 << false << "Delete 3 selected items ?" << QStringList()
                                 << QStringList{"Empty", "default.xbe", "default.xbe.bak"};
        QTest::newRow("answered No")
            << QStringList{"default.xbe"} << false << false << "Delete File \"default.xbe\" ?"
            << QStringList() << QStringList();
        // One ".." at the front makes the whole selection count for nothing: default.xbe stays,
        // although it is selected and the queued answer is yes.
        QTest::newRow("'..' first: nothing") << QStringList{"..", "default.xbe"} << true << false
                                             << QString() << QStringList() << QStringList();
        // Halo holds a file, so the server does not remove it. A folder that cannot be removed is
        // reported with the server's reply, while the file in the next row stays without a word.
        QTest::newRow("a folder the server keeps: its reply")
            << QStringList{"Halo"} << true << false << "Delete folder \"Halo\" ?"
            << QStringList{"550 Directory not empty."} << QStringList();
        QTest::newRow("a file the server keeps: nothing said")
            << QStringList{"default.xbe"} << true << true << "Delete File \"default.xbe\" ?"
            << QStringList() << QStringList();
    }

    void deleteSelection()
    {
        QFETCH(QStringList, selection);
        QFETCH(bool, answer);
        QFETCH(bool, refuseDele);
        QFETCH(QString, question);
        QFETCH(QStringList, errors);
        QFETCH(QStringList, removed);
        ServerOptions options;
        // Refusals have to be in the options before openAt(), because they are handed to the
        // server when it is constructed.
        if (refuseDele)
            options.refuse << QStringLiteral("DELE");
        openAt(QStringLiteral("/E/Games"), options);
        const QStringList before = QDir(onServer(QStringLiteral("/E/Games")))
                                       .entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
        select(m_form.get(), selection);
        // Queued for each row; the row that starts with ".." asks nothing and leaves it unused.
        m_dialogs->answers.enqueue(answer);

        click(m_form.get(), "deleteButton");

        // The recorder keeps questions and messages in one list, so the question comes first and
        // the server's reply, if there is one, after it.
        QStringList boxes = errors;
        if (!question.isEmpty())
            boxes.prepend(question);
        QCOMPARE(texts(m_dialogs->shown), boxes);
        // Works out what has to be left: the contents from before without the names that were to
        // go. In the rows where nothing is removed this is the old list unchanged.
        QStringList expected = before;
        for (const QString& name : removed)
            expected.removeAll(name);
        QCOMPARE(QDir(onServer(QStringLiteral("/E/Games")))
                     .entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 expected);
        for (const QString& name : removed)
            QVERIFY(!shown(m_form.get()).contains(name));
    }

    // The listing shown again while the question is open (a dropped file's upload
    // ending puts a new name before the one asked about): what is deleted is what the
    // user was asked about.
    void deleteWhileTheListingChanges()
    {
        openAt();
        select(m_form.get(), {QStringLiteral("default.xbe.bak")});
        m_dialogs->onShow = [this](const RecordingDialogs::Shown&) {
            m_server->writeFile(QStringLiteral("E/Games/a.xbe"), "uploaded meanwhile");
            m_form->panel()->browser()->refresh();
        };

        click(m_form.get(), "deleteButton");

        QCOMPARE(texts(m_dialogs->shown), QStringList{"Delete File \"default.xbe.bak\" ?"});
        // The disk also has readme.txt, which the window's listing leaves out; the next check is
        // about the listing and so does not name it.
        QCOMPARE(QDir(onServer(QStringLiteral("/E/Games"))).entryList(QDir::Files),
                 (QStringList{"a.xbe", "default.xbe", "readme.txt"}));
        QCOMPARE(shown(m_form.get()), (QStringList{"..", "Empty", "Halo", "a.xbe", "default.xbe"}));
    }

    void renameInPlace()
    {
        openAt();
        select(m_form.get(), {QStringLiteral("default.xbe.bak")});
        auto* view = part<QTreeView>(m_form.get(), "listingView");
        // F2 is the item view's edit key and acts on the current item, so the selection above also
        // has to make the backup current.
        QTest::keyClick(view, Qt::Key_F2);
        // An item view puts its editor inside the viewport as a child widget; none found means
        // that editing did not start.
        auto* editor = view->viewport()->findChild<QLineEdit*>();
        QVERIFY(editor);
        // Selects the whole name, so that typing replaces it instead of adding to it.
        editor->selectAll();
        QTest::keyClicks(editor, QStringLiteral("halo2.xbe"));
        QTest::keyClick(editor, Qt::Key_Return);
        QTRY_VERIFY(shown(m_form.get()).contains(QStringLiteral("halo2.xbe")));
        QVERIFY(!shown(m_form.get()).contains(QStringLiteral("default.xbe.bak")));
        QVERIFY(QFileInfo::exists(onServer(QStringLiteral("/E/Games/halo2.xbe"))));
        QVERIFY(!QFileInfo::exists(onServer(QStringLiteral("/E/Games/default.xbe.bak"))));
        // The prefix "CMD RN" catches both halves of a rename. The pair has to be there once and
        // in this order, because RNTO refers to the file named by the RNFR before it.
        QCOMPARE(m_server->commandLog(QStringLiteral("CMD RN")),
                 (QStringList{"CMD RNFR /E/Games/default.xbe.bak", "CMD RNTO /E/Games/halo2.xbe"}));
        QVERIFY(m_dialogs->shown.isEmpty());
        // The keys go on to the list, as after any edit.
        QCOMPARE(QApplication::focusWidget(), view);
    }

    void contextMenu()
    {
        openAt();
        // Nothing is selected after openAt(), so the first entry, Open, has nothing to act on and
        // has to be disabled.
        const QList<QAction*> actions = m_form->panel()->contextMenu()->actions();
        QVERIFY(!actions.isEmpty());
        QCOMPARE(actions.first()->text(), QStringLiteral("Open"));
        QVERIFY(!actions.first()->isEnabled());
    }

    void doubleClick_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("closes");
        QTest::addColumn<QString>("folder");
        QTest::newRow("a folder is entered") << "Halo" << false << "/E/Games/Halo";
        QTest::newRow("'..' goes up") << ".." << false << "/E";
        QTest::newRow("an XBE closes with OK") << "default.xbe" << true << "/E/Games";
    }

    // This slot hides the global helper of the same name, which is why the call below is written
    // with a leading "::"; without it the slot would be meant.
    void doubleClick()
    {
        QFETCH(QString, name);
        QFETCH(bool, closes);
        QFETCH(QString, folder);
        openAt();
        ::doubleClick(m_form.get(), name);
        QCOMPARE(currentDir(), folder);
        // A double-click on a folder moves the listing and keeps the window; on an XBE it closes
        // the window and leaves the folder as it was.
        QCOMPARE(m_form->isVisible(), !closes);
        if (closes)
            QCOMPARE(m_form->result(), int(QDialog::Accepted));
        QVERIFY(m_dialogs->shown.isEmpty());
    }

    void openButton_data()
    {
        QTest::addColumn<QStringList>("selection");
        QTest::addColumn<bool>("closes");
        QTest::addColumn<QString>("folder");
        QTest::newRow("nothing selected: OK for the folder") << QStringList() << true << "/E/Games";
        QTest::newRow("XBEs only: OK")
            << QStringList{"default.xbe", "default.xbe.bak"} << true << "/E/Games";
        // A folder in the selection wins over the XBE next to it: the window enters Halo and stays
        // open, and default.xbe is not taken.
        QTest::newRow("a folder and an XBE: the folder is entered")
            << QStringList{"Halo", "default.xbe"} << false << "/E/Games/Halo";
        QTest::newRow("'..': up") << QStringList{".."} << false << "/E";
    }

    void openButton()
    {
        QFETCH(QStringList, selection);
        QFETCH(bool, closes);
        QFETCH(QString, folder);
        openAt();
        select(m_form.get(), selection);
        click(m_form.get(), "openButton");
        QCOMPARE(currentDir(), folder);
        QCOMPARE(m_form->isVisible(), !closes);
        if (closes)
            QCOMPARE(m_form->result(), int(QDialog::Accepted));
        QVERIFY(m_dialogs->shown.isEmpty());
    }

    void sizeColumn_data()
    {
        QTest::addColumn<qint64>("bytes"); // -1: a folder
        QTest::addColumn<QString>("size");
        // The separator comes from the locale the test runs under, so the expected text is "1,234
        // KB" in one and "1.234 KB" in another.
        const QString sep = QLocale().groupSeparator();
        // No file shows as 0 KB: an empty file and one of 10 bytes both give 1 KB.
        QTest::newRow("empty file: 1 KB") << qint64(0) << "1 KB";
        QTest::newRow("a few bytes: 1 KB") << qint64(10) << "1 KB";
        QTest::newRow("whole KB") << qint64(2048) << "2 KB";
        // 1234 * 1024 is 1,263,616 bytes, which is exactly 1234 KB; the number is large enough to
        // need one separator.
        QTest::newRow("thousands separated") << qint64(1234 * 1024) << "1" + sep + "234 KB";
        QTest::newRow("folder: empty") << qint64(-1) << "";
    }

    void sizeColumn()
    {
        QFETCH(qint64, bytes);
        QFETCH(QString, size);
        makeWindow();
        // -1 stands for a folder. It gets the name Sized.xbe too, so the lookup by name below
        // works for all rows.
        if (bytes < 0)
            QDir().mkpath(onServer(QStringLiteral("/E/Sized.xbe")));
        else
            m_server->writeFile(QStringLiteral("E/Sized.xbe"), QByteArray(int(bytes), 'x'));
        // Connecting comes after the entry is made, because the listing is read when the session
        // opens.
        QVERIFY(connectTo(QStringLiteral("/E/")));
        m_form->show();
        // Gives the line of the name in column 0; the same line of column 1 then holds its size.
        const int row = shown(m_form.get()).indexOf(QStringLiteral("Sized.xbe"));
        QVERIFY(row >= 0);
        QCOMPARE(shown(m_form.get(), 1).at(row), size);
    }

    void dropUploadsIntoCurrentFolder()
    {
        openAt(QStringLiteral("/E/Games/Halo"));
        FtpPanel* panel = m_form->panel();
        QTemporaryDir local;
        const QByteArray fileBytes = XbeFixture::image(QStringLiteral("Dropped"));
        XbeFixture::write(local.filePath(QStringLiteral("loose.xbe")), fileBytes);
        // With loose.xbe beside it, the folder Mod makes three files on three levels. The count of
        // received files at the end is therefore 3, and it would be higher if the second drop were
        // taken as well.
        QDir().mkpath(local.filePath(QStringLiteral("Mod/Sub")));
        XbeFixture::write(local.filePath(QStringLiteral("Mod/mod.xbe")), "mod");
        XbeFixture::write(local.filePath(QStringLiteral("Mod/Sub/deep.xbe")), "deep");

        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(local.filePath(QStringLiteral("loose.xbe"))),
                      QUrl::fromLocalFile(local.filePath(QStringLiteral("Mod")))});
        const QPoint at = panel->rect().center();
        // Qt passes a drop on to the widget that accepted the drag entering it, so the enter event
        // has to be sent first and accepted.
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(panel, &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(panel, &drop);
        // True as soon as the drop has been handled: the upload runs on in the background and the
        // window stays usable.
        QVERIFY(panel->uploading());
        // A second drop while the first is being uploaded is turned away.
        QDragEnterEvent enterAgain(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        // Both events of the second drop are sent without checking whether the enter was accepted;
        // what counts is the message in the log and that nothing goes up twice.
        QApplication::sendEvent(panel, &enterAgain);
        QDropEvent again(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(panel, &again);
        QVERIFY2(
            panel->logPane()->toPlainText().contains(QStringLiteral("File upload in progress!")),
            qPrintable(panel->logPane()->toPlainText()));

        // The wait keeps the event loop running, which lets the end of the upload reach the panel.
        // Thirty seconds leave room for a slow machine.
        QTRY_VERIFY_WITH_TIMEOUT(!panel->uploading(), 30000);
        const QString halo = onServer(QStringLiteral("/E/Games/Halo/"));
        // Compares the bytes and not just the names, with the folder structure kept: the files of
        // Mod land below Halo/Mod.
        QCOMPARE(XbeFixture::read(halo + QStringLiteral("loose.xbe")), fileBytes);
        QCOMPARE(XbeFixture::read(halo + QStringLiteral("Mod/mod.xbe")), QByteArray("mod"));
        QCOMPARE(XbeFixture::read(halo + QStringLiteral("Mod/Sub/deep.xbe")), QByteArray("deep"));
        // The listing is read again after the upload, so it is waited for separately. Mod comes
        // before the files because folders are listed first.
        QTRY_COMPARE(shown(m_form.get()), (QStringList{"..", "Mod", "default.xbe", "loose.xbe"}));
        // Each file went up once.
        QCOMPARE(m_server->commandLog(QStringLiteral("RECV ")).size(), 3);
        // The panel's own connection is still where it was.
        QCOMPARE(currentDir(), QStringLiteral("/E/Games/Halo"));
    }

    // While a listing is still loading, every action of the window and its panel that
    // needs the connection is disabled or ignored: no box, nothing sent to the console,
    // and no exception out of an event handler. Afterwards each works again.
    void actionsDuringASlowListing_data()
    {
        // The name decides how the action is carried out below. Names ending in "Button" or "Box"
        // are object names of controls, "double-click", "Delete key" and "rename commit" have
        // branches of their own, and the others are texts in the context menu.
        QTest::addColumn<QString>("action");
        for (const char* action : {"double-click", "Refresh", "Back", "Delete", "New folder",
                                   "Rename", "Delete key", "rename commit", "upButton",
                                   "newFolderButton", "deleteButton", "openButton", "lookInBox"})
            QTest::newRow(action) << QString::fromLatin1(action);
    }

    void actionsDuringASlowListing()
    {
        QFETCH(QString, action);
        ServerOptions options;
        // The first listing is the connect's; the console holds the second until the
        // action has been tried.
        options.faults << QStringLiteral("LIST#2:hold");
        openAt(QStringLiteral("/E/Games"), options);
        FtpPanel* panel = m_form->panel();
        auto* view = part<QTreeView>(m_form.get(), "listingView");
        // Looks the entry up in the menu at each call, by its text. A text that is not there ends
        // the program, because every name in the table has to match a real entry.
        const auto menuEntry = [panel](const QString& text) {
            for (QAction* entry : panel->contextMenu()->actions())
                if (entry->text() == text)
                    return entry;
            qFatal("no menu entry %s", qPrintable(text));
        };
        // With Halo selected, actions that need a selection have one, so a disabled entry is
        // disabled because of the busy connection.
        select(m_form.get(), {QStringLiteral("Halo")});
        // Marks where the log stands after connecting; what is checked at the end starts from
        // here.
        const qsizetype commandsBefore = m_server->commandLog(QStringLiteral("CMD ")).size();

        // acting keeps a timer tick that comes during the action from starting it again. tried
        // shows that the attempt was carried through, and available notes whether the control or
        // entry offered itself as enabled.
        bool acting = false;
        bool tried = false;
        bool available = true;
        QTimer poll;
        // Runs inside the listing: the refresh triggered below does not return until the console
        // has answered, but it keeps the event loop going, and that is when this timer fires.
        connect(&poll, &QTimer::timeout, this, [&]() {
            // Waits for the server to log that it is holding the second listing, so the action is
            // sure to fall in the middle of it.
            if (acting || m_server->commandLog(QStringLiteral("FAULT LIST#2")).isEmpty())
                return;
            acting = true;
            // The server is let go on each way out of the handler, also when a check fails and
            // returns. Without that the held listing would not finish and the refresh would keep
            // waiting.
            const auto release = qScopeGuard([&]() { m_server->release(); });
            QVERIFY(panel->connection()->isBusy());
            // Leaves with tried still false, so a Refresh entry that stays enabled while busy
            // fails the test after the loop.
            if (menuEntry(QStringLiteral("Refresh"))->isEnabled())
                return;
            if (action == QLatin1String("double-click")) {
                ::doubleClick(m_form.get(), QStringLiteral("Halo"));
            } else if (action == QLatin1String("Delete key")) {
                QTest::keyClick(view, Qt::Key_Delete);
            } else if (action == QLatin1String("rename commit")) {
                QAbstractItemModel* model = view->model();
                const QModelIndex index = rowNamed(m_form.get(), QStringLiteral("Halo"));
                available = model->flags(index).testFlag(Qt::ItemIsEditable);
                // Writes to the model as an open editor would on commit. The model has to refuse
                // the new name itself, because an editor may have been opened before the listing
                // began.
                QVERIFY(!model->setData(index, QStringLiteral("Renamed")));
            } else if (action.endsWith(QLatin1String("Button")) ||
                       action.endsWith(QLatin1String("Box"))) {
                auto* control = part<QWidget>(m_form.get(), qPrintable(action));
                available = control->isEnabled();
                // lookInBox is no button and gets no click; for it the disabled state is the whole
                // check.
                if (auto* button = qobject_cast<QAbstractButton*>(control))
                    QTest::mouseClick(button, Qt::LeftButton);
            } else {
                QAction* entry = menuEntry(action);
                available = entry->isEnabled();
                // Triggered whatever its state, so that the checks afterwards show that it had no
                // effect.
                entry->trigger();
            }
            tried = true;
        });
        poll.start(10);
        // Starts the second listing and returns when it is finished; by then the timer above has
        // tried the action.
        menuEntry(QStringLiteral("Refresh"))->trigger();
        poll.stop();

        QVERIFY(tried);
        // A double-click and the Delete key have no enabled state to look at, so available stays
        // true for them and they are judged by what follows: no box and no command.
        QVERIFY(!available || action == QLatin1String("double-click") ||
                action == QLatin1String("Delete key"));
        QVERIFY(m_dialogs->shown.isEmpty());
        QVERIFY(m_dialogs->asked.isEmpty());
        QVERIFY(!view->viewport()->findChild<QLineEdit*>());
        // Only the refresh's own commands reached the console.
        const QStringList commands =
            m_server->commandLog(QStringLiteral("CMD ")).mid(commandsBefore);
        // These are the commands a refresh needs: the folder's name, a data connection, the
        // transfer type and the listing. CWD, MKD, DELE or RNFR in the log would mean that the
        // action got through.
        for (const QString& command : commands)
            QVERIFY2(QRegularExpression(QStringLiteral("^CMD (PWD|EPSV|PASV|TYPE I|LIST)"))
                         .match(command)
                         .hasMatch(),
                     qPrintable(command));
        // The folder is unchanged even for the double-click on Halo; the same double-click at the
        // end, with the connection free, does enter it.
        QCOMPARE(currentDir(), QStringLiteral("/E/Games"));
        QVERIFY(shown(m_form.get()).contains(QStringLiteral("Halo")));
        // Free again: the actions are there again.
        QVERIFY(menuEntry(QStringLiteral("Refresh"))->isEnabled());
        QVERIFY(part<QWidget>(m_form.get(), "upButton")->isEnabled());
        QVERIFY(part<QWidget>(m_form.get(), "openButton")->isEnabled());
        ::doubleClick(m_form.get(), QStringLiteral("Halo"));
        QCOMPARE(currentDir(), QStringLiteral("/E/Games/Halo"));
    }

    // Closing the window mid-upload waits for the upload and leaves nothing behind
    // (the sanitizer build reports a worker that outlives the window as a leak).
    void closingDuringUpload()
    {
        openAt(QStringLiteral("/E/Games/Halo"));
        FtpPanel* panel = m_form->panel();
        QTemporaryDir local;
        const QByteArray bytes = XbeFixture::image(QStringLiteral("Dropped"));
        XbeFixture::write(local.filePath(QStringLiteral("late.xbe")), bytes);
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(local.filePath(QStringLiteral("late.xbe")))});
        const QPoint at = panel->rect().center();
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(panel, &enter);
        QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(panel, &drop);
        // Without an upload under way at this point, the destruction below would prove nothing.
        QVERIFY(panel->uploading());

        // Destroys the window with its panel. This has to block until the file is through, so the
        // check that follows reads it at once and does not wait.
        m_form.reset();

        QCOMPARE(XbeFixture::read(onServer(QStringLiteral("/E/Games/Halo/late.xbe"))), bytes);
    }
};

VARNELLE_TEST(TestOpenFtpWindow)

// ---------------------------------------------------------------------------------------
// The main window's commands on consoles.

class TestRemoteCommands : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    RecordingDialogs* m_dialogs = nullptr;
    // The servers are held by pointer, so a reference from addServer() stays valid when another
    // server is added and the vector moves its elements.
    std::vector<std::unique_ptr<ConsoleFtpServer>> m_servers;
    StartedProgram m_window;
    // Holds what to do with each modal window that is still to come. It is new for each test, and
    // cleanup() checks that nothing queued was left over.
    std::unique_ptr<ModalSteps> m_steps;
    // The working directory and the scratch folder belong to the whole process. They are noted
    // once before the first test and put back after each, because some tests change them.
    QString m_workingDir;
    QString m_scratchRoot;

    QString settingsFile() const { return m_dir.filePath(QStringLiteral("varnelle.ini")); }

    ConsoleFtpServer& addServer(int type = 0, const ServerOptions& options = ServerOptions())
    {
        ServerOptions withType = options;
        withType.type = type;
        m_servers.push_back(std::make_unique<ConsoleFtpServer>(withType));
        ConsoleFtpServer& server = *m_servers.back();
        if (!server.isRunning())
            qFatal("server: %s", qPrintable(server.errorString()));
        return server;
    }

    // One type 0 console with the games tree, and the main window on it.
    MainWindow* start(const QString& path = QStringLiteral("/E/"),
                      const QString& ftpKeys = QString(), bool showLog = false)
    {
        // The server comes first because the settings need its port, and the window last because
        // it is started on the finished settings file.
        ConsoleFtpServer& server = addServer();
        writeGames(server);
        writeSettings(settingsFile(), {{QStringLiteral("Box"), 0, server.port(), path, showLog}},
                      ftpKeys);
        return startWindow();
    }
    MainWindow* startWindow()
    {
        // One copy of the program at a time: a second would hand its files to the first.
        m_window.reset();
        m_window = startMainWindow({}, settingsFile());
        return m_window.get();
    }
    // Servers are numbered in the order they were added; at() throws for a number that does not
    // exist.
    ConsoleFtpServer& server(int i = 0) { return *m_servers.at(std::size_t(i)); }
    TitleListModel* titles() const { return m_window->titleModel(); }
    QString currentDir() const { return m_window->browser()->currentDir(); }
    ModalSteps& steps() { return *m_steps; }
    // When the command opens a modal window, the click returns after that window has closed. What
    // is to be done in the window has to be queued before.
    void clickMain(const char* name) { click(m_window.get(), name); }

    // Open from FTP or Scan FTP: the window shows; step acts on it.
    void run(const char* command, const std::function<void(OpenFtpDialog*)>& step)
    {
        // Queued before the click, because the click does not return until the step has closed the
        // window. Results can be checked right after run().
        steps().then<OpenFtpDialog>(step);
        clickMain(command);
    }

    // The status message and whether the commands were enabled, at each box.
    struct AtBox {
        // A snapshot taken while a box is open; afterwards the message and the buttons may have
        // changed.
        QString box;
        QString message;
        bool commandsEnabled;
    };
    QList<AtBox> m_atBoxes;
    void watchBoxes()
    {
        // Replaces any earlier onShow handler. It runs as the box appears, so it sees what the
        // user would see behind it.
        m_dialogs->onShow = [this](const RecordingDialogs::Shown& shownBox) {
            m_atBoxes.append({shownBox.text, m_window->messageText(),
                              part<QWidget>(m_window.get(), "openConsoleButton")->isEnabled()});
        };
    }

    // [Environment] ListViewStyle in the settings file: the Icons and the Details style.
    static constexpr int IconsStyle = 0;
    static constexpr int DetailsStyle = 3;

    // A console whose /E/Games holds a game with a title image of colour in a folder of
    // each name, and the settings on it with the list style; no image kept from before.
    ConsoleFtpServer& consoleWithGames(const QStringList& names, QRgb colour, int listStyle,
                                       const ServerOptions& options = ServerOptions())
    {
        ConsoleFtpServer& console = addServer(0, options);
        XbeFixture::Game game;
        // One plain colour for the whole image, so that a test can recognize it by the colour of
        // the icon drawn.
        game.sections = {{"$$XTIMAGE", XbeFixture::solidTexture(colour)}};
        for (const QString& name : names)
            console.writeFile(QStringLiteral("E/Games/%1/default.xbe").arg(name),
                              XbeFixture::gameXbe(game));
        // Cleared here and not at each start: the first start of a test has to ask the console,
        // and a later start in the same test finds what the first one kept.
        QDir(TitleImages::imageCacheFolder()).removeRecursively();
        XbeFixture::write(settingsFile(),
                          consoleSettings({{QStringLiteral("Box"), 0, console.port(),
                                            QStringLiteral("/E/Games")}}) +
                              QByteArray("[Environment]\r\nListViewStyle=") +
                              QByteArray::number(listStyle) + "\r\n");
        return console;
    }
    // Starts the main window and scans the console; the number of rows listed.
    int startAndScan()
    {
        // Starts a fresh window on the same settings and disk cache. The step opens the window's
        // start folder with nothing selected, which scans that folder. The count is returned so
        // that the caller does the comparing.
        startWindow();
        run("scanConsoleButton", [&](OpenFtpDialog* form) { click(form, "openButton"); });
        return titles()->rowCount();
    }

private slots:
    void initTestCase()
    {
        m_workingDir = QDir::currentPath();
        m_scratchRoot = AppPaths::scratchFolder();
    }
    void init()
    {
        m_dialogs = RecordingDialogs::install();
        m_steps = std::make_unique<ModalSteps>();
        m_atBoxes.clear();
    }
    void cleanup()
    {
        // Both have to hold after each test: a queued step that did not run means an expected
        // window stayed away, and an unexpected entry means one appeared that no step was waiting
        // for.
        QCOMPARE(steps().pending(), 0);
        QCOMPARE(steps().unexpected(), QStringList());
        m_steps.reset();
        // The window goes before the servers, so that its connection still has a partner while it
        // is being closed.
        m_window.reset();
        m_servers.clear();
        // The power tests make a temporary folder of their own the current one, and it is gone by
        // now.
        QDir::setCurrent(m_workingDir);
        AppPaths::setOverrideRoot(m_scratchRoot);
    }

    // ---- Open from FTP ------------------------------------------------------------------

    // While Open from FTP reads titles, Process and the other console commands, which
    // would need the same connection, are disabled, and a click that reaches one anyway
    // does nothing. They come back afterwards.
    void commandsWhileTitlesAreRead()
    {
        ServerOptions slow;
        // A delay of 40 ms per reply makes the reading of five titles last long enough for the 10
        // ms timer below to fall into it many times.
        slow.replyDelayMs = 40;
        ConsoleFtpServer& console = addServer(0, slow);
        writeGames(console);
        QStringList files{QStringLiteral("default.xbe")};
        for (int i = 0; i < 4; ++i) {
            files << QStringLiteral("extra%1.xbe").arg(i);
            console.writeFile(QStringLiteral("E/Games/") + files.last(),
                              XbeFixture::image(files.last()));
        }
        writeSettings(settingsFile(),
                      {{QStringLiteral("Box"), 0, console.port(), QStringLiteral("/E/Games")}});
        startWindow();
        const QString local = XbeFixture::writeXbe(m_dir.path(), QStringLiteral("local.xbe"),
                                                   QStringLiteral("Local"));
        // The local file becomes row 0. Changing its title gives Process something to write, so
        // that later its button is disabled because of the reading and not for want of a change.
        m_window->openLocalFile(local);
        QVERIFY(titles()->setData(titles()->index(0, 0), QStringLiteral("Changed")));
        QVERIFY(commandEnabled(*m_window, QStringLiteral("processButton")));

        QStringList enabledWhileReading;
        int probes = 0;
        QTimer probe;
        // Skips ticks while the FTP window is open, which uses the connection for listings too,
        // and ticks while the connection is idle. What remains is the stretch in which titles are
        // read.
        connect(&probe, &QTimer::timeout, this, [&]() {
            if (QApplication::activeModalWidget() || !m_window->connection()->isBusy())
                return;
            ++probes;
            for (const char* name : {"processButton", "processAction", "openConsoleButton",
                                     "scanConsoleButton", "deleteFileAction", "importTitlesAction"})
                if (commandEnabled(*m_window, QLatin1String(name)))
                    enabledWhileReading << QLatin1String(name);
            // Calls the commands directly and so gets past the disabled buttons. Each would leave
            // a trace checked later: the changed title in the local file, another modal window, or
            // the "open list" question.
            m_window->processChanges();
            m_window->scanConsole();
            m_window->importTitles();
        });
        probe.start(10);
        run("openConsoleButton", [&](OpenFtpDialog* form) {
            select(form, files);
            click(form, "openButton");
        });
        probe.stop();

        // Without this the empty list below would also pass if the timer had never met a busy
        // connection.
        QVERIFY(probes > 0);
        QCOMPARE(enabledWhileReading, QStringList());
        // The local file and the five from the console make six rows, so the calls made during the
        // reading did not cut it short.
        QCOMPARE(titles()->rowCount(), 1 + int(files.size()));
        // The file still has its old title, which shows that Process did not run, although the
        // list holds "Changed" for it.
        QCOMPARE(Xbe::readXbeTitle(local).value_or(QString()), QStringLiteral("Local"));
        QVERIFY(m_dialogs->shown.isEmpty());
        QVERIFY(!m_dialogs->asked.contains(QStringLiteral("open list")));
        for (const char* name : {"processButton", "processAction", "openConsoleButton",
                                 "scanConsoleButton", "deleteFileAction", "importTitlesAction"})
            QVERIFY2(commandEnabled(*m_window, QLatin1String(name)), name);
    }

    void openFromFtp_data()
    {
        QTest::addColumn<bool>("upFirst");
        QTest::addColumn<QString>("doubleClicked"); // empty: the selection and a button
        QTest::addColumn<QStringList>("selection");
        QTest::addColumn<bool>("backupIsXbe");
        QTest::addColumn<bool>("cancel");
        QTest::addColumn<QString>("lastDir");
        QTest::addColumn<QStringList>("added");
        QTest::addColumn<QStringList>("boxes");

        QTest::newRow("one XBE") << false << "" << QStringList{"default.xbe"} << true << false
                                 << "/E/Games" << QStringList{"FTP:/E/Games/default.xbe"}
                                 << QStringList();
        // The selection names the backup first but the rows come in listing order, with
        // default.xbe before it.
        QTest::newRow("XBE and its backup")
            << false << "" << QStringList{"default.xbe.bak", "default.xbe"} << true << false
            << "/E/Games" << QStringList{"FTP:/E/Games/default.xbe", "FTP:/E/Games/default.xbe.bak"}
            << QStringList();
        // The file that cannot be used costs one message and no row, and the other file is still
        // added.
        QTest::newRow("a backup that is no XBE")
            << false << "" << QStringList{"default.xbe", "default.xbe.bak"} << false << false
            << "/E/Games" << QStringList{"FTP:/E/Games/default.xbe"}
            << QStringList{"\"FTP:/E/Games/default.xbe.bak\" is not an XBE."};
        // OK without a selection takes no title but does remember the folder reached, /E. The next
        // row goes up in the same way and cancels, and the remembered folder stays /E/Games.
        QTest::newRow("nothing selected, one level up")
            << true << "" << QStringList() << true << false << "/E" << QStringList()
            << QStringList();
        QTest::newRow("cancelled after going up") << true << "" << QStringList() << true << true
                                                  << "/E/Games" << QStringList() << QStringList();
        QTest::newRow("double-click on an XBE")
            << false << "default.xbe" << QStringList() << true << false << "/E/Games"
            << QStringList{"FTP:/E/Games/default.xbe"} << QStringList();
    }

    void openFromFtp()
    {
        QFETCH(bool, upFirst);
        QFETCH(QString, doubleClicked);
        QFETCH(QStringList, selection);
        QFETCH(bool, backupIsXbe);
        QFETCH(bool, cancel);
        QFETCH(QString, lastDir);
        QFETCH(QStringList, added);
        QFETCH(QStringList, boxes);
        start();
        // Overwrites the valid backup of the games tree after the window has started but before
        // anything is listed.
        if (!backupIsXbe)
            server().writeFile(QStringLiteral("E/Games/default.xbe.bak"),
                               "no xbe here, far too short");
        // The folder last opened is where the window starts.
        m_window->setLastRemoteDir(m_window->settings().server(0).id, QStringLiteral("/E/Games"));
        // A stale message, so that the empty text seen in the step proves the command cleared it
        // before its window appeared.
        m_window->setMessage(QStringLiteral("left from before"));

        bool shownInFileMode = false;
        // The flag is taken as the window appears, before any click, and checked outside. Left at
        // false, it also shows that the step did not run.
        run("openConsoleButton", [&](OpenFtpDialog* form) {
            shownInFileMode = !form->folderMode() && m_window->messageText().isEmpty();
            if (upFirst)
                click(form, "upButton");
            if (!doubleClicked.isEmpty()) {
                doubleClick(form, doubleClicked);
            } else {
                select(form, selection);
                click(form, cancel ? "cancelButton" : "openButton");
            }
            QVERIFY(!form->isVisible());
        });

        QVERIFY(shownInFileMode);
        QCOMPARE(m_window->lastRemoteDir(), lastDir);
        QCOMPARE(locations(titles()), added);
        if (added.contains(QStringLiteral("FTP:/E/Games/default.xbe")))
            QCOMPARE(titleAt(titles(), QStringLiteral("FTP:/E/Games/default.xbe")),
                     QStringLiteral("Games"));
        if (added.contains(QStringLiteral("FTP:/E/Games/default.xbe.bak")))
            QCOMPARE(titleAt(titles(), QStringLiteral("FTP:/E/Games/default.xbe.bak")),
                     QStringLiteral("Games old"));
        QCOMPARE(texts(m_dialogs->shown), boxes);
        // Each title is read with one RETR, cut short unless the file was all sent, and
        // nothing more.
        const int read = !doubleClicked.isEmpty() ? 1 : cancel ? 0 : int(selection.size());
        // Two selected files mean two reads, even where one turns out to be no XBE; a double-click
        // means one, and a cancelled window or an empty selection none.
        QCOMPARE(server().commandLog(QStringLiteral("CMD RETR")).size(), read);
        QVERIFY(server().commandLog(QStringLiteral("CMD ABOR")).size() <= read);
        QVERIFY(server().commandLog(QStringLiteral("CMD NOOP")).isEmpty());
    }

    void openKeepsWindowForFolders_data()
    {
        QTest::addColumn<QStringList>("selection");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("then"); // selected next and opened; empty: Cancel
        QTest::addColumn<QStringList>("added");
        // Both folders hold a default.xbe. The title "Halo" checked at the end shows that the one
        // read is from the folder entered and not the one selected at first.
        QTest::newRow("a folder and an XBE: into the folder")
            << QStringList{"Halo", "default.xbe"} << "/E/Games/Halo"
            << "default.xbe" << QStringList{"FTP:/E/Games/Halo/default.xbe"};
        QTest::newRow("'..': up") << QStringList{".."} << "/E"
                                  << "" << QStringList();
    }

    void openKeepsWindowForFolders()
    {
        QFETCH(QStringList, selection);
        QFETCH(QString, folder);
        QFETCH(QString, then);
        QFETCH(QStringList, added);
        start(QStringLiteral("/E/Games"));
        bool stayedOpen = false;
        QString dirInWindow;
        run("openConsoleButton", [&](OpenFtpDialog* form) {
            // The step carries on in the same open window: after the first click on Open the
            // listing has changed, so the next selection is made in the new folder.
            select(form, selection);
            click(form, "openButton");
            stayedOpen = form->isVisible();
            dirInWindow = currentDir();
            if (then.isEmpty()) {
                click(form, "cancelButton");
                return;
            }
            select(form, {then});
            click(form, "openButton");
        });
        QVERIFY(stayedOpen);
        QCOMPARE(dirInWindow, folder);
        QCOMPARE(locations(titles()), added);
        // The remembered folder is checked just for the row that ends with OK, because cancelling
        // does not set it.
        if (!added.isEmpty()) {
            QCOMPARE(m_window->lastRemoteDir(), folder);
            QCOMPARE(titleAt(titles(), added.first()), QStringLiteral("Halo"));
        }
        QVERIFY(m_dialogs->shown.isEmpty());
    }

    void chooser_data()
    {
        QTest::addColumn<QString>("pick"); // alias clicked; empty: none
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("index"); // -1: the Open window does not show
        QTest::addColumn<QStringList>("drives");
        QTest::newRow("the type 0 console") << "Evox" << true << 0 << Type0Drives;
        QTest::newRow("the type 1 console") << "Zilla" << true << 1 << Type1Drives;
        QTest::newRow("cancelled") << "Zilla" << false << -1 << QStringList();
        QTest::newRow("OK without a selection") << "" << true << -1 << QStringList();
    }

    void chooser()
    {
        QFETCH(QString, pick);
        QFETCH(bool, ok);
        QFETCH(int, index);
        QFETCH(QStringList, drives);
        ConsoleFtpServer& evox = addServer(0);
        ConsoleFtpServer& zilla = addServer(1);
        // With two consoles in the settings the command has to ask which one; the tests with a
        // single console go straight to the FTP window.
        writeSettings(settingsFile(),
                      {{QStringLiteral("Evox"), 0, evox.port(), QStringLiteral("/E/")},
                       {QStringLiteral("Zilla"), 1, zilla.port(), QStringLiteral("/E:/")}});
        startWindow();

        QStringList offered;
        steps().then<ConsoleChooserDialog>([&](ConsoleChooserDialog* chooser) {
            auto* list = part<QListWidget>(chooser, "consoleList");
            for (int i = 0; i < list->count(); ++i)
                offered << list->item(i)->text();
            // No console is preselected, which is what makes OK without a choice possible. That
            // row has to end like Cancel.
            QVERIFY(list->selectedItems().isEmpty());
            if (!pick.isEmpty()) {
                QListWidgetItem* item = list->findItems(pick, Qt::MatchExactly).value(0);
                QVERIFY(item);
                QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier,
                                  list->visualItemRect(item).center());
            }
            click(chooser, ok ? "okButton" : "cancelButton");
        });
        QStringList lookIn;
        int serverIndex = -1;
        // Queued just for the rows that get as far as the FTP window. If it opened in another row,
        // cleanup() would report it as unexpected.
        if (index >= 0)
            steps().then<OpenFtpDialog>([&](OpenFtpDialog* form) {
                lookIn = items(part<QComboBox>(form, "lookInBox"));
                serverIndex = form->console();
                click(form, "cancelButton");
            });
        clickMain("openConsoleButton");

        QCOMPARE(offered, (QStringList{"Evox", "Zilla"}));
        QCOMPARE(serverIndex, index);
        QCOMPARE(lookIn, drives);
        // One login at the chosen console and none at the other; when no choice is made, neither
        // console is contacted.
        QCOMPARE(evox.commandLog(QStringLiteral("CMD USER")).size(), index == 0 ? 1 : 0);
        QCOMPARE(zilla.commandLog(QStringLiteral("CMD USER")).size(), index == 1 ? 1 : 0);
        QVERIFY(m_dialogs->shown.isEmpty());
        QCOMPARE(titles()->rowCount(), 0);
        if (index < 0)
            QCOMPARE(steps().pending(), 0);
    }

    void windowHeightAcrossOpenAndScan_data()
    {
        QTest::addColumn<bool>("showLog");
        QTest::newRow("log pane off") << false;
        QTest::newRow("log pane on") << true;
    }

    void windowHeightAcrossOpenAndScan()
    {
        QFETCH(bool, showLog);
        start(QStringLiteral("/E/"), QString(), showLog);
        // Open is expected at 273 or, with the log pane, at 340; Scan at 298 or 365.
        const int base = 273 + (showLog ? LogHeight : 0);
        QList<int> openHeights, scanHeights, afterPairs;
        // Three rounds, because an error in adding or taking off the 25 px builds up: the same
        // window serves both commands and is switched from one mode to the other each time.
        for (int pair = 0; pair < 3; ++pair) {
            run("openConsoleButton", [&](OpenFtpDialog* form) {
                openHeights << form->height();
                click(form, "cancelButton");
            });
            run("scanConsoleButton", [&](OpenFtpDialog* form) {
                scanHeights << form->height();
                click(form, "cancelButton");
            });
            // The window keeps the height of folder mode after a scan is closed; it is the next
            // Open that has to bring it back to the base height.
            afterPairs << m_window->openFtp()->height();
        }
        QCOMPARE(openHeights, (QList<int>{base, base, base}));
        QCOMPARE(scanHeights, (QList<int>{base + BoxHeight, base + BoxHeight, base + BoxHeight}));
        QCOMPARE(afterPairs, (QList<int>{base + BoxHeight, base + BoxHeight, base + BoxHeight}));
    }

    // ---- Scan FTP -----------------------------------------------------------------------

    void scan_data()
    {
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("ftpKeys");
        QTest::addColumn<QStringList>("found");
        QTest::addColumn<bool>("listsPaths"); // false: the server lists its current folder only

        // /E/Games is level 1, Action level 2 and Halo level 3, so Halo/Extras on level 4 is left
        // out. With no key in the settings the depth is three.
        const QStringList deep = {"FTP:/E/Games/Action/Halo/default.xbe",
                                  "FTP:/E/Games/Action/default.xbe", "FTP:/E/Games/default.xbe"};
        QTest::newRow("depth 3 from /E/Games") << "/E/Games"
                                               << "" << deep << true;
        QTest::newRow("a server that lists its current folder only") << "/E/Games"
                                                                     << "" << deep << false;
        // From the root the walk gets to /E/Games/Action, three folders down, and not to Halo. The
        // root does not use up a level, whereas /E/Games does in the row above.
        QTest::newRow("depth 3 from /: one level less")
            << "/"
            << "ScanDepth=3\r\n"
            << QStringList{"FTP:/E/Games/Action/default.xbe", "FTP:/E/Games/default.xbe",
                           "FTP:/E/default.xbe", "FTP:/default.xbe"}
            << true;
        QTest::newRow("depth 1: the start folder only")
            << "/E/Games"
            << "ScanDepth=1\r\n"
            << QStringList{"FTP:/E/Games/default.xbe"} << true;
        // The switch widens the search to names that end in .xbe in either case: halo.XBE and
        // extra.xbe are in, while default.xbe.bak and DEFAULT.XBE.BAK2 stay out.
        QTest::newRow("every XBE name")
            << "/E/Games/Action/Halo"
            << "ScanOnlyDefaultXBE=0\r\n"
            << QStringList{"FTP:/E/Games/Action/Halo/Extras/default.xbe",
                           "FTP:/E/Games/Action/Halo/Extras/extra.xbe",
                           "FTP:/E/Games/Action/Halo/default.xbe",
                           "FTP:/E/Games/Action/Halo/halo.XBE"}
            << true;
        QTest::newRow("nothing found") << "/F"
                                       << "" << QStringList() << true;
    }

    void scan()
    {
        QFETCH(QString, start);
        QFETCH(QString, ftpKeys);
        QFETCH(QStringList, found);
        QFETCH(bool, listsPaths);
        ServerOptions options;
        // The server then answers 501 to a listing that names a path, so the walk has to enter
        // each folder to list it. The result has to be the same as from the obliging server.
        if (!listsPaths)
            options.faults << QStringLiteral("LIST:refuse-path=501");
        ConsoleFtpServer& console = addServer(0, options);
        // Each file gets its own path as its title. A title read from the wrong file, or put on
        // the wrong row, therefore shows up.
        const QStringList files = {"default.xbe",
                                   "E/default.xbe",
                                   "E/Games/default.xbe",
                                   "E/Games/Action/default.xbe",
                                   "E/Games/Action/Halo/default.xbe",
                                   "E/Games/Action/Halo/default.xbe.bak",
                                   "E/Games/Action/Halo/DEFAULT.XBE.BAK2",
                                   "E/Games/Action/Halo/halo.XBE",
                                   "E/Games/Action/Halo/Extras/default.xbe",
                                   "E/Games/Action/Halo/Extras/extra.xbe"};
        for (const QString& file : files)
            console.writeFile(file, XbeFixture::image(file));
        writeSettings(settingsFile(), {{QStringLiteral("Box"), 0, console.port(), start}}, ftpKeys);
        startWindow();
        watchBoxes();
        m_window->setMessage(QStringLiteral("left from before"));

        // Starts with a text that is not empty, so the comparison with an empty message cannot
        // pass unless the step has run.
        QString messageAtShow = QStringLiteral("?");
        QStringList fileTypes;
        run("scanConsoleButton", [&](OpenFtpDialog* form) {
            messageAtShow = m_window->messageText();
            fileTypes = items(part<QComboBox>(form, "fileTypeBox"));
            click(form, "openButton");
        });

        QCOMPARE(messageAtShow, QString());
        QCOMPARE(fileTypes, QStringList{"Folder"});
        // The order in which the walk finds the files is left open; the expected lists are written
        // in sorted order.
        QCOMPARE(sorted(locations(titles())), found);
        // The scan leaves its own filter behind, in small letters. The next opening of the window
        // sets the one for its mode again.
        QCOMPARE(m_window->browser()->filter(), QStringLiteral(".xbe"));
        // mid(5) drops "FTP:/" and leaves the path the file was written with: "FTP:/E/default.xbe"
        // gives "E/default.xbe", which is its title.
        for (const QString& location : found)
            QCOMPARE(titleAt(titles(), location), location.mid(5));
        QCOMPARE(texts(m_dialogs->shown), QStringList());
        QCOMPARE(
            m_window->messageText(),
            QStringLiteral("Scan of FTP complete: %1.").arg(filesFoundText(int(found.size()))));
        QVERIFY(part<QWidget>(m_window.get(), "openConsoleButton")->isEnabled());
        // Round trips: each folder listed once, each title read once, the server's name
        // for a folder asked only where the walk starts; the connection ends there.
        const QStringList listed = console.commandLog(QStringLiteral("CMD LIST /"));
        // A set drops duplicates, so equal sizes mean that no folder was listed by path twice.
        QCOMPARE(QSet<QString>(listed.begin(), listed.end()).size(), listed.size());
        QCOMPARE(console.commandLog(QStringLiteral("CMD RETR")).size(), found.size());
        QVERIFY(console.commandLog(QStringLiteral("CMD PWD")).size() <= 2);
        QVERIFY(console.commandLog(QStringLiteral("CMD NOOP")).isEmpty());
        QString current;
        // Asks the server where it really is and compares that with the browser's memory. If the
        // two had drifted apart during the walk, the next relative step would go to the wrong
        // folder.
        QVERIFY(m_window->connection()->fetchCurrentDir(current));
        QCOMPARE(current, m_window->browser()->currentDir());
    }

    // In the Icons style the images of console games are read once the scan is over,
    // never during it, each starting at its image section; the next start shows them
    // from the disk cache without asking the console.
    void consoleImagesAfterTheScan()
    {
        constexpr QRgb Green = 0xFF30A050;
        ConsoleFtpServer& console = consoleWithGames({"A", "B"}, Green, IconsStyle);
        // The second round starts a new window on the same cache. It has to show both colours
        // again without adding to the log's REST commands.
        for (int start = 0; start < 2; ++start) {
            QCOMPARE(startAndScan(), 2);
            QTRY_COMPARE(iconColour(*m_window, 0), Green);
            QTRY_COMPARE(iconColour(*m_window, 1), Green);
            QVERIFY(m_dialogs->shown.isEmpty());
        }
        // The image reads come after the first scan's listings and before the second's.
        const QStringList log = console.commandLog(QStringLiteral("CMD "));
        // Per game the rest of its headers and its image section, on the first start only.
        QCOMPARE(console.commandLog(QStringLiteral("CMD REST")).size(), 4);
        // Counts the listings from one log position up to, but not including, another.
        const auto listings = [&log](int from, int to) {
            int count = 0;
            for (int k = from; k < to; ++k)
                count += log.at(k).startsWith(QLatin1String("CMD LIST"));
            return count;
        };
        const QRegularExpression rest(QStringLiteral("^CMD REST .*"));
        // The first and last REST mark off the stretch in which images were read; everything of
        // the second start lies after it.
        const int firstRest = int(log.indexOf(rest));
        const int lastRest = int(log.lastIndexOf(rest));
        QVERIFY(firstRest > 0);
        // No listing falls between the first and the last image read, so reading images and
        // walking folders did not mix.
        QCOMPARE(listings(firstRest, lastRest), 0);
        // Both starts do the same scan, so the same number of listings has to lie on either side
        // of the image reads.
        QCOMPARE(listings(0, firstRest), listings(lastRest, int(log.size())));

        // A game replaced on the console (its size changed) is read again at the next
        // start; the other is only asked its size.
        constexpr QRgb Red = 0xFFC02020;
        XbeFixture::Game game;
        game.sections = {{"$$XTIMAGE", XbeFixture::solidTexture(Red, 3)}};
        console.writeFile(QStringLiteral("E/Games/B/default.xbe"), XbeFixture::gameXbe(game));
        QCOMPARE(startAndScan(), 2);
        const int b =
            shownRowOf(*m_window, Location::console(QStringLiteral("/E/Games/B/default.xbe")));
        QTRY_COMPARE(iconColour(*m_window, b), Red);
        QTRY_COMPARE(iconColour(*m_window, 1 - b), Green);
        // Two more REST: B's headers and image section, and nothing of A.
        QCOMPARE(console.commandLog(QStringLiteral("CMD REST")).size(), 6);
    }

    // Reading console images in the background never switches a command off, and a
    // command given meanwhile is not lost: the read stops at its next step, the command
    // runs (here Process, which writes the changed title), and the reads go on after.
    void commandsDuringImageReads()
    {
        constexpr QRgb Green = 0xFF30A050;
        ServerOptions slow;
        // 30 ms per reply stretches the reading of eight images, so that the 5 ms timer meets it
        // in progress.
        slow.replyDelayMs = 30;
        QStringList names;
        for (int i = 0; i < 8; ++i)
            names << QStringLiteral("G%1").arg(i);
        ConsoleFtpServer& console = consoleWithGames(names, Green, IconsStyle, slow);
        QCOMPARE(startAndScan(), int(names.size()));
        const Location location = Location::console(QStringLiteral("/E/Games/G5/default.xbe"));
        const int row = titles()->rowOfLocation(location);
        // Changes the title of one game, so that Process has one file to write on the console
        // while images are being read from it.
        QVERIFY(titles()->setData(titles()->index(row, 0), QStringLiteral("New")));

        const QStringList commands = {"processButton",     "processAction",
                                      "openConsoleButton", "scanConsoleButton",
                                      "deleteFileAction",  "importTitlesAction"};
        QStringList offWhileReading;
        bool clicked = false;
        QTimer probe;
        // A busy connection without consoleBusy() means a read in the background. A command given
        // by the user sets both and is skipped here.
        connect(&probe, &QTimer::timeout, this, [&]() {
            if (!m_window->connection()->isBusy() || m_window->consoleBusy())
                return;
            for (const QString& name : commands)
                if (!commandEnabled(*m_window, name) && !offWhileReading.contains(name))
                    offWhileReading << name;
            // Clicks once, in the middle of a background read; later ticks just go on watching the
            // buttons.
            if (!clicked) {
                clicked = true;
                clickMain("processButton");
            }
        });
        probe.start(5);
        QTRY_VERIFY(clicked);
        // Processing clears the row's modified mark, so this waits for the command to have run to
        // its end after the read gave way.
        QTRY_VERIFY_WITH_TIMEOUT(!titles()->entry(row).modified, 20000);
        probe.stop();

        QCOMPARE(offWhileReading, QStringList());
        // Read from the file on the server's disk and not from the list, so the title has really
        // arrived on the console.
        QCOMPARE(Xbe::readXbeTitle(console.root() + location.path()).value_or(QString()),
                 QStringLiteral("New"));
        QCOMPARE(m_window->messageText(),
                 QStringLiteral("Files processed! 1 title written. Dashboards that keep their "
                                "own list of titles may need it rebuilt to show the new titles."));
        QVERIFY(m_dialogs->shown.isEmpty());
        // All eight icons have to get their colour in the end: the reads that gave way to Process
        // have to be taken up again.
        for (int shownRow = 0; shownRow < names.size(); ++shownRow)
            QTRY_COMPARE_WITH_TIMEOUT(iconColour(*m_window, shownRow), Green, 20000);
    }

    // A kept image whose file on the console can no longer be read (its headers now
    // run past its end) is shown from the disk at the next start, then dropped once
    // the console is asked (the Icons style): the row shows the file icon again.
    void consoleImageOfAFileNoLongerReadable()
    {
        constexpr QRgb Green = 0xFF30A050;
        ConsoleFtpServer& console = consoleWithGames({"A", "B"}, Green, IconsStyle);
        QCOMPARE(startAndScan(), 2);
        QTRY_VERIFY(rowShowsColour(*m_window, 0, Green) && rowShowsColour(*m_window, 1, Green));

        XbeFixture::Game game;
        game.sections = {{"$$XTIMAGE", XbeFixture::solidTexture(Green)}};
        // The 16 bytes added change the file's size, so the kept image no longer matches it. The
        // number put in at 0x108 is one more than the file's length, which makes the headers reach
        // past the last byte.
        QByteArray broken = XbeFixture::gameXbe(game) + QByteArray(16, '\0');
        XbeFixture::putU32(broken, 0x108, quint32(broken.size() + 1));
        console.writeFile(QStringLiteral("E/Games/B/default.xbe"), broken);
        // The Details style does not ask the console: what was kept shows.
        startWindow();
        // The settings file still asks for the Icons style, so the change has to come before the
        // scan; otherwise the console would be asked as soon as rows were listed.
        m_window->titleList()->setViewStyle(ListStyle::Details);
        run("scanConsoleButton", [&](OpenFtpDialog* form) { click(form, "openButton"); });
        const int b =
            shownRowOf(*m_window, Location::console(QStringLiteral("/E/Games/B/default.xbe")));
        QTRY_VERIFY(rowShowsColour(*m_window, b, Green));
        // Switching to Icons makes the window ask the console about both games: B's image is
        // dropped and A's, which still matches, stays.
        m_window->titleList()->setViewStyle(ListStyle::Icons);
        QTRY_VERIFY(!rowShowsColour(*m_window, b, Green));
        QVERIFY(rowShowsColour(*m_window, 1 - b, Green));
        QVERIFY(m_dialogs->shown.isEmpty());
    }

    // In the Details style a console game is read only when its tooltip asks; the
    // Icons style reads the rest.
    void consoleImagesOnlyForIconsOrTooltip()
    {
        ConsoleFtpServer& console = consoleWithGames({"A", "B"}, 0xFF30A050, DetailsStyle);
        QCOMPARE(startAndScan(), 2);
        const auto rests = [&]() { return console.commandLog(QStringLiteral("CMD REST")).size(); };
        // That something does not happen cannot be waited for, so the test gives a wrongly started
        // read 200 ms to show up in the log.
        QTest::qWait(200);
        QCOMPARE(rests(), 0);

        // The list shows its rows through a sorting proxy. The index on screen is mapped to the
        // model's row to look at the right entry.
        const TitleSortProxy* proxy = m_window->titleList()->proxy();
        const QModelIndex first = proxy->index(0, 0);
        const int row = proxy->mapToSource(first).row();
        // The result is not used: asking for the tooltip is what starts the read. The text has its
        // facts when it is asked for again later.
        proxy->data(first, Qt::ToolTipRole);
        QTRY_VERIFY(titles()->entry(row).facts);
        QTRY_VERIFY(proxy->data(first, Qt::ToolTipRole).toString().contains("Title ID"));
        // Two REST for the one game asked about, one for the headers and one for the image
        // section; the other game has no facts yet.
        QCOMPARE(rests(), 2);
        QVERIFY(!titles()->entry(1 - row).facts);

        // The change of style makes the remaining game wanted too, which brings two more REST and
        // not four, because the first is already known.
        m_window->titleList()->setViewStyle(ListStyle::Icons);
        QTRY_VERIFY(titles()->entry(1 - row).facts);
        QCOMPARE(rests(), 4);
    }

    // The Details style reads the console games in view once it shows their facts.
    void consoleFactsForDetailsColumns()
    {
        ConsoleFtpServer& console = consoleWithGames({"A", "B"}, 0xFF30A050, DetailsStyle);
        QCOMPARE(startAndScan(), 2);
        QTest::qWait(200);
        QCOMPARE(console.commandLog(QStringLiteral("CMD REST")).size(), 0);
        // As the header's menu does it.
        m_window->titleList()->columnsMenu()->actions().first()->trigger();
        // One newly shown column is enough to have both games read, without a tooltip or a change
        // of style.
        QTRY_VERIFY(titles()->entry(0).facts && titles()->entry(1).facts);
        QVERIFY(!titles()->entry(0).text(TitleColumns::TitleId).isEmpty());
    }

    // Only the console games in view are read: the Icons layout measures every row,
    // which must not read every file. Scrolling brings the rest.
    void consoleImagesOfRowsInViewOnly()
    {
        constexpr int Games = 60;
        QStringList names;
        // Two digits with a leading zero, G00 to G59, so that order by name and order by number
        // agree.
        for (int k = 0; k < Games; ++k)
            names << QStringLiteral("G%1").arg(k, 2, 10, QChar('0'));
        ConsoleFtpServer& console = consoleWithGames(names, 0xFF30A050, IconsStyle);
        startWindow();
        // A small window, so that most of the 60 games lie outside the view. It is set before the
        // scan, because reading starts once the rows are there.
        m_window->resize(480, 360);
        run("scanConsoleButton", [&](OpenFtpDialog* form) { click(form, "openButton"); });
        QCOMPARE(titles()->rowCount(), Games);

        QListView* icons = m_window->titleList()->iconView();
        const auto known = [this](int shownRow) { return shownRowKnown(*m_window, shownRow); };
        // Taken before any scrolling. The next line makes sure that the test means something: at
        // least one row is in view, and fewer than 30.
        const QList<int> first = shownRowsInView(*m_window);
        QVERIFY(!first.isEmpty() && first.size() < Games / 2);
        QTRY_VERIFY(std::all_of(first.begin(), first.end(), known));
        // Leaves time for reads beyond the view to show themselves before they are counted.
        QTest::qWait(200);
        int read = 0;
        for (int k = 0; k < Games; ++k)
            read += known(k);
        // Exactly the rows in view are known, no more and no fewer.
        QCOMPARE(read, first.size());
        // Per game the rest of its headers and its image section.
        QCOMPARE(console.commandLog(QStringLiteral("CMD REST")).size(), 2 * read);

        icons->scrollToBottom();
        // The last game was out of view before, so its facts can only have come through scrolling.
        QTRY_VERIFY(known(Games - 1));
    }

    void scanPassesOverFolderItCannotEnter()
    {
        ConsoleFtpServer& console = addServer();
        // By name, Broken lies between the two good games, so finding Zelda shows that the walk
        // went on after the refusal.
        for (const char* game : {"Aliens", "Broken", "Zelda"})
            console.writeFile(QStringLiteral("E/Games/%1/default.xbe").arg(QLatin1String(game)),
                              XbeFixture::image(QLatin1String(game)));
        // Broken points nowhere: listed as a folder, refused on entering.
        const QString broken =
            console.drivePath(QStringLiteral("E")) + QStringLiteral("/Games/Broken");
        // The real folder makes way for a link of the same name whose target does not exist. In
        // QFile::link the target is the first argument's file and the second is the name of the
        // link.
        QVERIFY(QDir(broken).removeRecursively());
        QVERIFY(QFile::link(console.drivePath(QStringLiteral("E")) + QStringLiteral("/Games/gone"),
                            broken));
        writeSettings(settingsFile(),
                      {{QStringLiteral("Box"), 0, console.port(), QStringLiteral("/E/Games")}});
        startWindow();
        watchBoxes();

        run("scanConsoleButton", [&](OpenFtpDialog* form) { click(form, "openButton"); });

        // Told once the walk is over, with the end text already shown.
        const QString end =
            QStringLiteral("Scan of FTP complete: 2 files found, 1 could not be read.");
        // One folder failed, so there is one box. It was recorded while open, which is how the
        // next checks can tell that the end text was already behind it.
        QCOMPARE(m_atBoxes.size(), 1);
        QCOMPARE(m_atBoxes.first().box,
                 QStringLiteral("\"FTP:/E/Games/Broken\" cannot be read: the console would not "
                                "open the folder."));
        QCOMPARE(m_dialogs->shown.first().kind, Kind::Warning);
        QCOMPARE(m_atBoxes.first().message, end);
        QCOMPARE(sorted(locations(titles())), (QStringList{"FTP:/E/Games/Aliens/default.xbe",
                                                           "FTP:/E/Games/Zelda/default.xbe"}));
        QCOMPARE(m_window->messageText(), end);
        QVERIFY(part<QWidget>(m_window.get(), "openConsoleButton")->isEnabled());
        QVERIFY(part<QWidget>(m_window.get(), "scanConsoleButton")->isEnabled());
    }

    // Cancel stops the walk at the entry at hand; the rows found stay, the end text
    // counts them, the commands come back and the connection is left in step. The
    // console holds the fourth title's read until Cancel has been clicked.
    void cancelTheScan()
    {
        ServerOptions options;
        options.faults << QStringLiteral("RETR#4:hold");
        ConsoleFtpServer& console = addServer(0, options);
        for (int i = 0; i < 30; ++i)
            console.writeFile(QStringLiteral("E/Games/Game %1/default.xbe").arg(i),
                              XbeFixture::image(QStringLiteral("Game %1").arg(i)));
        writeSettings(settingsFile(),
                      {{QStringLiteral("Box"), 0, console.port(), QStringLiteral("/E/Games")}});
        startWindow();
        // The button belongs to the main window and exists before the scan; what changes is
        // whether it shows.
        QPushButton* cancel = m_window->work()->cancelButton();
        bool cancelShown = false;
        bool clicked = false;
        QTimer poll;
        connect(&poll, &QTimer::timeout, this, [&]() {
            // Nothing happens until the server reports that it holds the fourth read. That fixes
            // the moment of the click and with it the number of titles found.
            if (clicked || console.commandLog(QStringLiteral("FAULT RETR#4")).isEmpty())
                return;
            // Noted before the click, as the click itself may change the button's state.
            cancelShown = cancel->isVisible() && cancel->isEnabled();
            clicked = true;
            QTest::mouseClick(cancel, Qt::LeftButton);
            // Let go after the click, so the fourth title comes in with the cancel already given:
            // it is finished and the fifth of the 30 is not begun.
            console.release();
        });
        poll.start(10);
        run("scanConsoleButton", [&](OpenFtpDialog* form) { click(form, "openButton"); });
        poll.stop();

        QVERIFY(cancelShown);
        // The title at hand is read to its end, and nothing after it.
        QCOMPARE(titles()->rowCount(), 4);
        QCOMPARE(console.commandLog(QStringLiteral("CMD RETR")).size(), 4);
        QCOMPARE(m_window->messageText(), QStringLiteral("Scan of FTP cancelled: 4 files found."));
        QVERIFY(!cancel->isVisible());
        QVERIFY(part<QWidget>(m_window.get(), "scanConsoleButton")->isEnabled());
        QVERIFY(m_dialogs->shown.isEmpty());
        // A reply left over from the cancelled scan would be taken for the answer to this command,
        // so its success shows that commands and replies still match.
        QVERIFY(m_window->connection()->changeDir(QStringLiteral("/E")));
    }

    // A console that stops answering in the middle of Scan FTP (it hangs, or it is
    // switched off): the scan ends there and says the connection was lost; the games read
    // before keep their rows, the one it was reading is told in the box at the end with
    // why, and no row gets a title that is none.
    void scanWhenTheConsoleStopsAnswering_data()
    {
        QTest::addColumn<bool>("hangs");
        QTest::newRow("it hangs") << true;
        QTest::newRow("it is switched off") << false;
    }

    void scanWhenTheConsoleStopsAnswering()
    {
        QFETCH(bool, hangs);
        // Shortens the wait for a console that hangs to 1.5 seconds. The value is static and holds
        // for all connections, so the guard below puts the default back on each way out, also
        // after a failed check.
        FtpConnection::setTimeout(1500);
        auto restoreTimeout =
            qScopeGuard([]() { FtpConnection::setTimeout(FtpConnection::DefaultTimeout); });
        ConsoleFtpServer& console = addServer();
        for (int i = 0; i < 8; ++i)
            console.writeFile(QStringLiteral("E/Games/G%1/default.xbe").arg(i),
                              XbeFixture::image(QStringLiteral("Game %1").arg(i)));
        writeSettings(settingsFile(),
                      {{QStringLiteral("Box"), 0, console.port(), QStringLiteral("/E/Games")}});
        startWindow();
        // The console stops as the fourth game's title is asked for.
        const QString fourth = QStringLiteral("/E/Games/G3/default.xbe");
        bool stopped = false;
        connect(m_window->connection(), &FtpConnection::logLine, this, [&](const QString& line) {
            // The log line ending in the fourth game's path is the trigger. exchange() sets the
            // flag and gives its old value, so the console is stopped once even if the path is
            // logged again.
            if (line.endsWith(fourth) && !std::exchange(stopped, true))
                hangs ? console.freeze() : console.switchOff();
        });
        run("scanConsoleButton", [&](OpenFtpDialog* form) { click(form, "openButton"); });

        // The games before G3 are G0, G1 and G2, so three rows stay and the interrupted one gets
        // none.
        QCOMPARE(titles()->rowCount(), 3);
        for (int row = 0; row < titles()->rowCount(); ++row)
            QVERIFY(titles()->entry(row).current.startsWith(QLatin1String("Game ")));
        QCOMPARE(m_window->messageText(),
                 QStringLiteral("Scan of FTP ended: the connection to the console was lost (3 "
                                "files found)."));
        QCOMPARE(m_dialogs->shown.size(), 1);
        const QString box = m_dialogs->shown[0].text;
        QVERIFY2(
            box.contains(QStringLiteral("\"FTP:%1\" cannot be read from the console").arg(fourth)),
            qPrintable(box));
        // A folder the console refuses to open has a different wording; a lost connection must not
        // be told as a refusal.
        QVERIFY2(!box.contains(QStringLiteral("would not open")), qPrintable(box));
    }

    void secondScanAddsNothing()
    {
        start(QStringLiteral("/E/Games"));
        run("scanConsoleButton", [&](OpenFtpDialog* form) { click(form, "openButton"); });
        const QStringList first = sorted(locations(titles()));
        QCOMPARE(first, (QStringList{"FTP:/E/Games/Halo/default.xbe", "FTP:/E/Games/default.xbe"}));
        // The same files are found again, but a location already in the list does not get a second
        // row, and no box is shown about it.
        run("scanConsoleButton", [&](OpenFtpDialog* form) { click(form, "openButton"); });
        QCOMPARE(sorted(locations(titles())), first);
        QVERIFY(m_dialogs->shown.isEmpty());
    }

    void scanHint_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("ending"); // "ok", "cancel", "error"
        QTest::addColumn<QString>("hint");
        const QString zilla = QStringLiteral(
            "FileZilla/XBox Media Player does not allow scanning of all drives at once!");
        QTest::newRow("type 0: none") << 0 << "ok" << QString();
        QTest::newRow("type 1, scanned") << 1 << "ok" << zilla;
        QTest::newRow("type 1, cancelled") << 1 << "cancel" << zilla;
        QTest::newRow("type 1, scan ended by an error") << 1 << "error" << zilla;
    }

    void scanHint()
    {
        QFETCH(int, type);
        QFETCH(QString, ending);
        QFETCH(QString, hint);
        ConsoleFtpServer& console = addServer(type);
        writeGames(console);
        // remoteDrive() ends with a slash, so the start folder is written in the form of the
        // server's type, such as /E:/Games for type 1.
        writeSettings(settingsFile(),
                      {{QStringLiteral("Box"), type, console.port(),
                        console.remoteDrive(QStringLiteral("E")) + QStringLiteral("Games")}});
        startWindow();
        if (ending == QLatin1String("error")) {
            // The scratch copy cannot be written: its folder is a file.
            const QString blocked = m_dir.filePath(QStringLiteral("blocked"));
            // A plain file stands where the scratch folder would have to be, so nothing can be
            // written below it. The path is switched after the window has started, and cleanup()
            // sets it back.
            XbeFixture::write(blocked, "a file, no folder");
            AppPaths::setOverrideRoot(blocked);
        }

        bool hintShown = false;
        QString hintText;
        run("scanConsoleButton", [&](OpenFtpDialog* form) {
            auto* strip = part<QLabel>(form, "hintLabel");
            // Read while the window is open, because the strip is taken away again when the
            // command ends, whichever way that happens.
            hintShown = strip->isVisible();
            hintText = strip->text().trimmed();
            click(form, ending == QLatin1String("cancel") ? "cancelButton" : "openButton");
        });

        QCOMPARE(hintShown, !hint.isEmpty());
        if (!hint.isEmpty())
            QCOMPARE(hintText, hint);
        // The window is closed by now and isVisible() would be false for all its parts; asking
        // relative to the window shows whether the strip itself was hidden.
        QVERIFY(!part<QLabel>(m_window->openFtp(), "hintLabel")->isVisibleTo(m_window->openFtp()));
        // Checked for each ending, the error included: a scan that breaks off must not leave the
        // commands disabled.
        for (const char* command :
             {"openLocalButton", "scanLocalButton", "openConsoleButton", "scanConsoleButton"})
            QVERIFY2(part<QWidget>(m_window.get(), command)->isEnabled(), command);
        if (ending == QLatin1String("ok")) {
            QCOMPARE(titles()->rowCount(), 2);
            QVERIFY(m_dialogs->shown.isEmpty());
        } else if (ending == QLatin1String("error")) {
            // The error ends the whole scan with one box of kind Failure, unlike a folder that
            // cannot be entered, which is passed over with a warning.
            QCOMPARE(m_dialogs->shown.size(), 1);
            QCOMPARE(m_dialogs->shown.first().kind, Kind::Failure);
            QCOMPARE(titles()->rowCount(), 0);
        } else {
            QCOMPARE(titles()->rowCount(), 0);
            QVERIFY(m_dialogs->shown.isEmpty());
        }
    }

    // ---- power commands -----------------------------------------------------------------

    void powerCommand_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("type");
        QTest::newRow("shutdown") << "shutdownButton"
                                  << "shutdown.xbe" << 0;
        QTest::newRow("reboot") << "rebootButton"
                                << "reboot.xbe" << 0;
        QTest::newRow("type 1: not supported") << "shutdownButton"
                                               << "shutdown.xbe" << 1;
    }

    void powerCommand()
    {
        QFETCH(QString, button);
        QFETCH(QString, file);
        QFETCH(int, type);
        QTemporaryDir work;
        // The programs sent to the console are looked for in the current folder, so it is switched
        // to one made for this test before the window starts.
        QDir::setCurrent(work.path());
        // Both programs are there with different contents, so the comparison of bytes at the end
        // shows that the right one was sent.
        XbeFixture::write(work.filePath(QStringLiteral("shutdown.xbe")), "shutdown program");
        XbeFixture::write(work.filePath(QStringLiteral("reboot.xbe")), "reboot program");
        ConsoleFtpServer& console = addServer(type);
        writeSettings(settingsFile(), {{QStringLiteral("Box"), type, console.port(),
                                        console.remoteDrive(QStringLiteral("E"))}});
        startWindow();

        // Counts the ticks between the console starting the program and the goodbye.
        int ticksWhileWaiting = 0;
        QTimer ticker;
        // The timer can fire during the command only if the event loop keeps running. A tick
        // between the start of the program and the goodbye therefore shows that the window stays
        // alive while it waits.
        connect(&ticker, &QTimer::timeout, this, [&]() {
            const QStringList log = console.commandLog();
            if (log.filter(QStringLiteral("EXECUTE ")).size() == 1 &&
                log.filter(QStringLiteral("CMD QUIT")).isEmpty())
                ++ticksWhileWaiting;
        });
        ticker.start(20);
        clickMain(qPrintable(button));
        ticker.stop();

        const QStringList log = console.commandLog();
        // Holds for type 1 too: there the program connects, says that the command is not supported
        // and takes its leave without sending or starting anything.
        QVERIFY2(log.contains(QStringLiteral("CMD QUIT")), qPrintable(log.join('\n')));
        if (type == 1) {
            QCOMPARE(
                texts(m_dialogs->shown),
                QStringList{"Shutdown and reboot of Xbox running FileZilla is not supported yet!"});
            QCOMPARE(m_dialogs->shown.first().kind, Kind::Plain);
            QVERIFY(console.commandLog(QStringLiteral("CMD STOR")).isEmpty());
            QVERIFY(console.commandLog(QStringLiteral("EXECUTE")).isEmpty());
            return;
        }
        QVERIFY(m_dialogs->shown.isEmpty());
        const int stor = log.indexOf(QStringLiteral("CMD STOR /C/") + file);
        const int cwd = log.indexOf(QStringLiteral("CMD CWD /C"));
        const int execute = log.indexOf(QStringLiteral("CMD execute ") + file);
        const int quit = log.lastIndexOf(QStringLiteral("CMD QUIT"));
        // indexOf gives -1 for a command that is not in the log. As stor has to be at least 0 and
        // each position greater than the one before, the chain proves that all four are there and
        // in order.
        QVERIFY2(stor >= 0 && stor < cwd && cwd < execute && execute < quit,
                 qPrintable(log.join('\n')));
        // The server's own note that it started a program, apart from the command line it
        // received; there has to be exactly one.
        QCOMPARE(console.commandLog(QStringLiteral("EXECUTE ")), QStringList{"EXECUTE " + file});
        QCOMPARE(XbeFixture::read(console.drivePath(QStringLiteral("C")) + QLatin1Char('/') + file),
                 XbeFixture::read(work.filePath(file)));
        QVERIFY(ticksWhileWaiting > 0);
        QVERIFY(!m_window->connection()->isConnected());
    }

    void powerFileMissing()
    {
        QTemporaryDir work;
        QDir::setCurrent(work.path());
        XbeFixture::write(work.filePath(QStringLiteral("shutdown.xbe")), "shutdown program");
        ConsoleFtpServer& console = addServer();
        writeSettings(settingsFile(),
                      {{QStringLiteral("Box"), 0, console.port(), QStringLiteral("/E/")}});
        startWindow();
        // The file is still there while the window starts and goes just before the click, so the
        // command itself has to notice that it is missing.
        QVERIFY(QFile::remove(work.filePath(QStringLiteral("shutdown.xbe"))));

        clickMain("shutdownButton");

        QCOMPARE(m_dialogs->shown.size(), 1);
        QCOMPARE(m_dialogs->shown.first().kind, Kind::Failure);
        QVERIFY(m_dialogs->shown.first().text.contains(QStringLiteral("shutdown.xbe")));
        QVERIFY(console.commandLog(QStringLiteral("CMD STOR")).isEmpty());
        // The failure comes before anything is sent: no upload, no goodbye, and the connection
        // that was made stays open.
        QVERIFY(console.commandLog(QStringLiteral("CMD QUIT")).isEmpty());
        QVERIFY(!QFileInfo::exists(console.drivePath(QStringLiteral("C")) +
                                   QStringLiteral("/shutdown.xbe")));
        QVERIFY(m_window->connection()->isConnected());
    }

    void powerCancelledInChooser()
    {
        QTemporaryDir work;
        QDir::setCurrent(work.path());
        XbeFixture::write(work.filePath(QStringLiteral("reboot.xbe")), "reboot program");
        ConsoleFtpServer& first = addServer();
        ConsoleFtpServer& second = addServer();
        writeSettings(settingsFile(),
                      {{QStringLiteral("One"), 0, first.port(), QStringLiteral("/E/")},
                       {QStringLiteral("Two"), 0, second.port(), QStringLiteral("/E/")}});
        startWindow();
        bool asked = false;
        // The step notes that the question came and cancels it. Two consoles in the settings are
        // what brings the question up.
        steps().then<ConsoleChooserDialog>([&](ConsoleChooserDialog* chooser) {
            asked = true;
            click(chooser, "cancelButton");
        });

        clickMain("rebootButton");

        QVERIFY(asked);
        // The whole log is empty, the login included: the choice comes before any connection is
        // made.
        QVERIFY(first.commandLog().isEmpty());
        QVERIFY(second.commandLog().isEmpty());
        QVERIFY(m_dialogs->shown.isEmpty());
    }
};

VARNELLE_TEST(TestRemoteCommands)

#include "tst_ftpwindows.moc"
