// SPDX-License-Identifier: GPL-3.0-or-later
#include "ConsoleFtpServer.h"
#include "MainWindowFixture.h"
#include "ModalSteps.h"
#include "RecordingDialogs.h"
#include "TestMain.h"
#include "XbeFixture.h"
#include "core/base/AppPaths.h"
#include "core/ftp/ConsoleTitleWrite.h"
#include "core/ftp/FtpBrowser.h"
#include "core/ftp/FtpConnection.h"
#include "core/settings/Settings.h"
#include "core/titles/TitleColumns.h"
#include "core/titles/TitleListModel.h"
#include "core/xbe/XbeTitle.h"
#include "gui/MainWindow.h"
#include "gui/TitleListView.h"
#include "gui/ftp/ConsoleChooserDialog.h"
#include "gui/settings/OptionsDialog.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QListWidget>
#include <QPushButton>
#include <QScopeGuard>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <memory>
#include <utility>

namespace
{

// One console of a test's settings file. The server is borrowed, not owned, and is read only while
// settingsFor() runs. Null stands for a console with nothing but an alias, which is enough for
// tests that choose a console and never connect to it.
struct Console {
    QString alias;
    const ConsoleFtpServer* server;
    bool backup = false;
    bool isDefault = false;
    // This replaces whatever password consoleOf() filled in, so a test can give a real server a
    // wrong password, as the "Locked" console of importConsoleProblems() does, or an empty one.
    QString password = QStringLiteral("xbox");
};

// A settings file with one section per console, in order.
QByteArray settingsFor(const QList<Console>& consoles)
{
    // The order of the list is kept, because the tests name a console by its index: the first one
    // written is id(0), the second id(1).
    QList<TestConsole> written;
    for (const Console& c : consoles) {
        // With a server the address and port come from consoleOf(); without one only the alias is
        // set. The three fields below are set afterwards in both cases, so the values in Console
        // win.
        TestConsole console = c.server ? consoleOf(c.alias, *c.server) : TestConsole{c.alias};
        console.backup = c.backup;
        console.isDefault = c.isDefault;
        console.password = c.password;
        written << console;
    }
    return consoleSettings(written);
}
} // namespace

// Tests of rows that live on a console, run against local FTP servers. A test usually fills a
// server's folder, calls start(), then add(), edit() and process(), and compares three things: the
// bytes on the server's disk, the commands in the server's log, and the boxes in m_dialogs. The
// servers are locals of the test function, so they are gone before cleanup() destroys the window.
// Work that needs a server belongs in the test itself.
class TestRemoteRows : public QObject
{
    Q_OBJECT

private:
    // Holds the settings file and the lists a test imports or exports. The window works with the
    // settings file in it, so the folder has to outlive m_window.
    std::unique_ptr<QTemporaryDir> m_dir;
    // Set anew by init() and not deleted by this class. It keeps each box shown in its list and
    // answers questions from queues, so an answer has to be queued before the action that asks.
    RecordingDialogs* m_dialogs = nullptr;
    StartedProgram m_window;
    // The steps waiting for modal windows. A modal window blocks the call that opened it, so what
    // to do in it has to be registered beforehand through whenModal().
    std::unique_ptr<ModalSteps> m_steps;

    // more: further sections of the settings file.
    void start(const QList<Console>& consoles, const QByteArray& more = QByteArray())
    {
        // The file has to be complete before startMainWindow() gets its path. The extra text
        // follows the last console's section, so it must open a section of its own, as
        // "[Environment]" does in the dashboard tests.
        const QString ini = m_dir->filePath(QStringLiteral("varnelle.ini"));
        XbeFixture::write(ini, settingsFor(consoles) + more);
        m_window = startMainWindow({}, ini);
    }
    // Looks the id up by index in the live settings at each call. After deleteServer() the indexes
    // have changed, so a test that still needs the old id has to take it before.
    QUuid id(int server) { return m_window->settings().server(quint8(server)).id; }
    TitleListModel* titles() { return m_window->titleModel(); }
    // Gives -1 when the file is not listed. Tests with several rows look a row up by its location,
    // because the order of the rows need not be the order in which they were added.
    int rowOf(const QString& remote) { return titles()->rowOfLocation(Location::console(remote)); }
    // Adds the console file as the Open-from-FTP window does.
    bool add(const QString& remote, int server = 0)
    {
        // This asks whether there is a connection, not to which console. With a connection to
        // console 0 still up, add(remote, 1) would not connect to console 1, so twoConsoles()
        // disconnects before it changes consoles.
        if (!m_window->connection()->isConnected() && !m_window->connectToConsole(id(server)))
            return false;
        // False covers a file listed already as well as one that could not be read;
        // addRemoteEntries() goes through these cases.
        return m_window->addRemoteEntry(remote, id(server));
    }
    void edit(const QString& remote, const QString& title)
    {
        // A failing QVERIFY leaves this helper only: the test is marked as failed, but its
        // remaining lines still run. An unlisted file shows up here, since rowOf() then gives -1
        // and the index is not valid.
        QVERIFY(titles()->setData(titles()->index(rowOf(remote), 0), title));
    }
    // Where a write puts the new copy before it takes the file's place.
    static QString temporaryPath()
    {
        // The name comes from the program's own function, so the expected paths follow when the
        // naming changes. It suits only files in /E/g/, since the function is given the folder.
        return QStringLiteral("/E/g/") + ConsoleTitleWrite::temporaryName(QStringLiteral("/E/g/"));
    }
    QStringList texts() const
    {
        // Questions are in the list too, not only errors. Comparing it with an empty list prints
        // the unexpected text when the test fails, which a check of the count would not.
        QStringList list;
        for (const RecordingDialogs::Shown& box : m_dialogs->shown)
            list << box.text;
        return list;
    }
    // No download left its scratch file behind.
    static bool noScratchFiles()
    {
        // Looks only at files directly in the scratch folder that match the program's own name
        // pattern, so other files there do not disturb the result.
        return QDir(AppPaths::scratchFolder())
            .entryList({ScratchFile::namePattern()}, QDir::Files)
            .isEmpty();
    }
    void process()
    {
        // A real click, so a disabled button would do nothing and the test would notice. The tests
        // read the files and the log right after this call, so they rely on the click returning
        // when the run is over.
        QTest::mouseClick(m_window->findChild<QPushButton*>(QStringLiteral("processButton")),
                          Qt::LeftButton);
    }
    // Acts on the next modal window (the chooser, the Options window) as it shows.
    void whenModal(const std::function<void(QDialog*)>& act) { m_steps->then<QDialog>(act); }
    // Import titles from a list of these lines (after the header, which is line 1).
    void import(const QStringList& lines)
    {
        const QString list = m_dir->filePath(QStringLiteral("import.csv"));
        XbeFixture::write(list, QStringLiteral("location,console,title\r\n%1\r\n")
                                    .arg(lines.join(QStringLiteral("\r\n")))
                                    .toUtf8());
        // The answer has to wait in the queue before the action is triggered, because the question
        // for the list's path comes up inside trigger().
        m_dialogs->listAnswers.enqueue(list);
        m_window->findChild<QAction*>(QStringLiteral("importTitlesAction"))->trigger();
    }
    // The id in the text form that the ServerId column shows. Local rows have an empty text there
    // instead.
    QString serverId(int server) { return Settings::guidText(id(server)); }

private slots:
    void init()
    {
        // Runs before each test and each data row, so no row sees the files, boxes or steps of the
        // one before. The window is not made here, because its consoles differ from test to test:
        // start() makes it.
        m_dir = std::make_unique<QTemporaryDir>();
        m_dialogs = RecordingDialogs::install();
        m_steps = std::make_unique<ModalSteps>();
    }
    void cleanup()
    {
        // A step still pending means that a window the test waited for never opened.
        QCOMPARE(m_steps->pending(), 0);
        // Catches a modal window for which no step was registered. This is how a test that
        // registers none also proves that no chooser or Options window came up.
        QCOMPARE(m_steps->unexpected(), QStringList());
        // The window goes before the folder, because its settings file lies in that folder.
        m_steps.reset();
        m_window.reset();
        m_dir.reset();
    }

    void ensureTrailingSlash_data()
    {
        // The path as a user may type it and the folder path expected from it.
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("result");
        QTest::newRow("without") << "/E/Games"
                                 << "/E/Games/";
        QTest::newRow("with") << "/E/Games/"
                              << "/E/Games/";
        // The blanks go before the slash is looked at: "  /E/Games  " becomes "/E/Games" and then
        // "/E/Games/". In the other order the slash would follow the blanks.
        QTest::newRow("blanks around") << "  /E/Games  "
                                       << "/E/Games/";
        // Nothing typed means the top folder, since the slash is added to the empty text as well.
        QTest::newRow("empty") << ""
                               << "/";
    }

    void ensureTrailingSlash()
    {
        // Calls the static function directly; neither a window nor a server is needed, so start()
        // is not called.
        QFETCH(QString, path);
        QFETCH(QString, result);
        QCOMPARE(ConsoleTitles::ensureTrailingSlash(path), result);
    }

    // One console: no question; none: nothing; several: the chooser decides.
    void pickServer()
    {
        // The server is there only to give the console a complete entry. The test asks for an id
        // and never connects.
        ConsoleFtpServer server;
        start({{QStringLiteral("Only"), &server}});
        // With one console its id comes back without a chooser. No step is registered, so a
        // chooser would be reported by cleanup().
        QCOMPARE(m_window->pickConsole(), std::optional<QUuid>(id(0)));
        // Changes the settings of the running window, so the next call finds no console at all. It
        // then gives an empty optional, not a null id, and callers can tell the two apart.
        m_window->settings().deleteServer(0);
        QCOMPARE(m_window->pickConsole(), std::nullopt);
    }

    void chooser_data()
    {
        // Each row is one way to leave the chooser. The expected value is an index into the
        // settings, as indexOfServer() gives it.
        QTest::addColumn<bool>("withDefault"); // the second console is the default one
        QTest::addColumn<QString>("action");   // what the user does in the chooser
        QTest::addColumn<int>("chosen");       // -1: no console
        QTest::newRow("Enter takes the default") << true << "enter" << 1;
        // Without a default console no entry is selected at the start, so Return has nothing to
        // take and the result is no console, not the first one.
        QTest::newRow("OK with nothing selected") << false << "enter" << -1;
        QTest::newRow("Cancel") << true << "cancel" << -1;
        QTest::newRow("Escape") << true << "escape" << -1;
        // The default is the second console, so getting index 0 proves that the click replaced the
        // selection made beforehand.
        QTest::newRow("a click on the first, OK") << true << "first" << 0;
        // The default starts out selected. A click below the entries must take that selection
        // away, and OK with it; otherwise OK would still take a console that no longer looks
        // chosen.
        QTest::newRow("a click on the empty part disables OK") << true << "empty" << -1;
        QTest::newRow("a double click on the empty part") << true << "double-empty" << -1;
    }

    void chooser()
    {
        QFETCH(bool, withDefault);
        QFETCH(QString, action);
        QFETCH(int, chosen);
        // Both have the same alias on purpose: the result can be right only if the chooser goes by
        // id, since the captions cannot tell them apart. No servers are needed because nothing
        // connects.
        start({{QStringLiteral("Same"), nullptr},
               {QStringLiteral("Same"), nullptr, false, withDefault}});
        // Starts as true, so the last check of the test fails if the branch that reads the button
        // was never reached.
        bool okEnabledAfter = true;
        QStringList captions;
        // Registered before askForConsole(), which does not return while the chooser is open. The
        // step runs inside that call, so capturing the locals by reference works.
        whenModal([&](QDialog* modal) {
            auto* list = modal->findChild<QListWidget*>(QStringLiteral("consoleList"));
            auto* ok = modal->findChild<QPushButton*>(QStringLiteral("okButton"));
            for (int i = 0; i < list->count(); ++i)
                captions << list->item(i)->text();
            // A point 5 pixels inside the bottom right corner. Two entries fill only the top of
            // the list, so it lies below them.
            const QPoint empty(list->viewport()->width() - 5, list->viewport()->height() - 5);
            if (action == QLatin1String("enter"))
                QTest::keyClick(modal, Qt::Key_Return);
            else if (action == QLatin1String("escape"))
                QTest::keyClick(modal, Qt::Key_Escape);
            else if (action == QLatin1String("cancel"))
                QTest::mouseClick(modal->findChild<QPushButton*>(QStringLiteral("cancelButton")),
                                  Qt::LeftButton);
            else if (action == QLatin1String("first")) {
                // Item views get their mouse events on the viewport, and visualItemRect() is in
                // viewport coordinates. Sending the click to the list itself would miss the entry.
                QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                                  list->visualItemRect(list->item(0)).center());
                QTest::mouseClick(ok, Qt::LeftButton);
            } else if (action == QLatin1String("empty")) {
                QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, empty);
                // Read while the chooser is still open, since the button goes with the dialog.
                // Escape then closes it, because a disabled OK cannot.
                okEnabledAfter = ok->isEnabled();
                QTest::keyClick(modal, Qt::Key_Escape);
            } else {
                QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, empty);
            }
        });
        const QUuid result = m_window->askForConsole();
        QCOMPARE(captions, QStringList({"Same", "Same"}));
        // A result that is no console of the settings gives -1, so one comparison covers the
        // chosen console and the cases without one.
        QCOMPARE(m_window->settings().indexOfServer(result), chosen);
        if (action == QLatin1String("empty"))
            QVERIFY(!okEnabledAfter);
    }

    // A console without address, port, user or password never reaches the network:
    // the user is told and the Options window opens on its FTP page.
    void incompleteSettings_data()
    {
        QTest::addColumn<QString>("password");
        QTest::newRow("no password") << "";
    }

    void incompleteSettings()
    {
        // Tells the refusal in the program from one by the console: the server is running and
        // would answer, so the empty log further down shows that no login was tried.
        QFETCH(QString, password);
        ConsoleFtpServer server;
        Console console{QStringLiteral("Box"), &server};
        console.password = password;
        start({console});
        {
            // The record is a copy; changing it has no effect until setServer() stores it. This
            // empties the password in the running program's settings as well as in the file it
            // started from.
            FtpServerRecord edited = m_window->settings().server(0);
            edited.password = QString();
            m_window->settings().setServer(0, edited);
        }
        QString page;
        // Reads the page that is open at that moment, then closes the window with Escape. Without
        // that connectToConsole() would not return.
        whenModal([&](QDialog* modal) {
            page = modal->findChild<QTabWidget*>(QStringLiteral("pages"))
                       ->currentWidget()
                       ->objectName();
            QTest::keyClick(modal, Qt::Key_Escape);
        });
        // The result is false even though the Options window was shown: the connect is not tried
        // again after the window closes.
        QVERIFY(!m_window->connectToConsole(id(0)));
        QCOMPARE(page, QStringLiteral("consolesPage"));
        QCOMPARE(m_dialogs->shown.size(), 1);
        QCOMPARE(m_dialogs->shown[0].caption, QStringLiteral("Information"));
        QCOMPARE(m_dialogs->shown[0].text,
                 QStringLiteral("You need to setup FTP info before trying to connect!"));
        // A login begins with USER, so an empty list shows that the program stopped before one.
        QVERIFY(server.commandLog(QStringLiteral("CMD USER")).isEmpty());
        // The count stays at 1 in the next line: an id that is in no settings adds no box and
        // opens no Options window, for which no step is left.
        QVERIFY(!m_window->connectToConsole(QUuid::createUuid())); // unknown: nothing at all
        QCOMPARE(m_dialogs->shown.size(), 1);
    }

    // A folder from an earlier Open from FTP that this console lacks fails the connect
    // with the console's own words after its name and address, in a box of the main
    // window. While it connects, the status bar says where to.
    void lastRemoteDirMissing()
    {
        ConsoleFtpServer server;
        start({{QStringLiteral("Box"), &server}});
        // Sets by hand what an earlier Open from FTP would have left behind. The server has no
        // E/Apps folder, so changing into it fails after a login that worked.
        m_window->setLastRemoteDir(id(0), QStringLiteral("/E/Apps"));
        // A known text to come back to: the check below finds it again, which shows that the
        // connecting message replaces it only for the time of the connect.
        m_window->setMessage(QStringLiteral("before"));
        QString during;
        // The timer fires as soon as events are handled again, which happens inside
        // connectToConsole() as it waits for the console. That is the one moment at which the
        // connecting text can be read.
        QTimer::singleShot(0, m_window.get(), [&]() { during = m_window->messageText(); });
        QVERIFY(!m_window->connectToConsole(id(0)));
        QCOMPARE(during, QStringLiteral("Connecting to Box (127.0.0.1:%1)...").arg(server.port()));
        QCOMPARE(m_window->messageText(), QStringLiteral("before"));
        QCOMPARE(m_dialogs->shown.size(), 1);
        QCOMPARE(m_dialogs->shown[0].caption, QStringLiteral("Error"));
        QCOMPARE(m_dialogs->shown[0].owner, m_window.get());
        // Only the beginning is compared: the name, the address and the reply code 550 are fixed,
        // while the words after the code are the server's. From here on the name start means this
        // text and not the helper method.
        const QString start =
            QStringLiteral("Console \"Box\" (127.0.0.1:%1): 550").arg(server.port());
        QVERIFY2(m_dialogs->shown[0].text.startsWith(start), qPrintable(m_dialogs->shown[0].text));
    }

    // The folder last opened belongs to its console: another console, even of the other
    // type with folders named otherwise, starts in its own start folder.
    void lastRemoteDirBelongsToItsConsole()
    {
        // This type names its drives with a colon: the same drive is "/E" on the first console and
        // "/E:" on the second. A folder remembered for one could not even be opened on the other.
        ConsoleFtpServer::Options typeOne;
        typeOne.type = 1;
        ConsoleFtpServer first, second(typeOne);
        first.writeFile(QStringLiteral("E/Games/Halo/default.xbe"),
                        XbeFixture::image(QStringLiteral("Halo")));
        second.writeFile(QStringLiteral("E:/Apps/default.xbe"),
                         XbeFixture::image(QStringLiteral("App")));
        start({{QStringLiteral("Zero"), &first}, {QStringLiteral("One"), &second}});
        // Remembered for console 0 only. Were it kept without its console, the connect to console
        // 1 in the next line would try "/E/Games" there and fail.
        m_window->setLastRemoteDir(id(0), QStringLiteral("/E/Games"));
        QVERIFY(m_window->connectToConsole(id(1)));
        QCOMPARE(m_window->browser()->currentDir(), QStringLiteral("/E:"));
        // Rows of the other console can be written all the same.
        QVERIFY(m_window->addRemoteEntry(QStringLiteral("/E:/Apps/default.xbe"), id(1)));
        // Connected to One while a folder is remembered for Zero, the row of One still has to be
        // written.
        edit(QStringLiteral("/E:/Apps/default.xbe"), QStringLiteral("New App"));
        process();
        QVERIFY(!titles()->entry(0).modified);
        // Going back to the first console finds its folder again, so the connect to the other one
        // and the write there did not overwrite it.
        QVERIFY(m_window->connectToConsole(id(0)));
        QCOMPARE(m_window->browser()->currentDir(), QStringLiteral("/E/Games"));
        QVERIFY(m_dialogs->shown.isEmpty());
    }

    void addRemoteEntries()
    {
        // Goes through what addRemoteEntry() accepts: a readable XBE once, but not the same path
        // twice, a path that differs in case, or a file that is no XBE. Each refusal leaves the
        // list as it was and shows no box by itself.
        ConsoleFtpServer server;
        // writeFile() takes the path below the server's root, without the leading slash. The same
        // file is "/E/Games/Halo/default.xbe" over FTP.
        server.writeFile(QStringLiteral("E/Games/Halo/default.xbe"),
                         XbeFixture::image(QStringLiteral("Halo")));
        server.writeFile(QStringLiteral("E/Games/readme.xbe"), "not an executable");
        start({{QStringLiteral("Box"), &server}});
        QVERIFY(add(QStringLiteral("/E/Games/Halo/default.xbe")));
        QVERIFY(!add(QStringLiteral("/E/Games/Halo/default.xbe"))); // listed already
        // Another file to a console, which it does not have: what cannot be read is no row.
        QVERIFY(!add(QStringLiteral("/E/Games/HALO/default.xbe")));
        QVERIFY(!add(QStringLiteral("/E/Games/readme.xbe")));
        const TitleEntry& halo =
            titles()->entry(rowOf(QStringLiteral("/E/Games/Halo/default.xbe")));
        QCOMPARE(halo.current, QStringLiteral("Halo"));
        // The column shows the id in braces and upper case, while QUuid writes lower case, hence
        // toUpper().
        QCOMPARE(halo.text(TitleColumns::ServerId), id(0).toString(QUuid::WithBraces).toUpper());
        QCOMPARE(halo.text(TitleColumns::Modified), QStringLiteral("False"));
        // The path in capitals must not be found either: console locations are compared with their
        // case.
        QCOMPARE(rowOf(QStringLiteral("/E/Games/HALO/default.xbe")), -1);
        QCOMPARE(titles()->rowCount(), 1);
        // Told once the command that adds them ends (see the FTP windows' tests).
        QVERIFY(m_dialogs->shown.isEmpty());
        QVERIFY(noScratchFiles());
        // Four calls of add() and one login: the first connects, and neither a refused entry nor
        // an unreadable one costs the connection.
        QCOMPARE(server.commandLog(QStringLiteral("CMD USER")).size(), 1);
    }

    // Only the first block of a large file is read for its title.
    void titleOfALargeFile()
    {
        // Paced, so how much the server gets out before the transfer is given up does
        // not depend on socket buffers.
        ConsoleFtpServer::Options options;
        // Slow enough that the program can stop the transfer long before the 4 MiB of filler are
        // through.
        options.rate = 512 * 1024;
        ConsoleFtpServer server(options);
        // The image comes first and the filler after it, so the title lies in the first block
        // while the size of the whole file is far larger.
        QByteArray big = XbeFixture::image(QStringLiteral("Big game"));
        big.append(QByteArray(4 * 1024 * 1024, 'x'));
        server.writeFile(QStringLiteral("E/big.xbe"), big);
        start({{QStringLiteral("Box"), &server}});
        QVERIFY(add(QStringLiteral("/E/big.xbe")));
        QCOMPARE(titles()->entry(0).current, QStringLiteral("Big game"));
        QVERIFY(noScratchFiles());
        // The server notes the transfer once it has seen its end, which the program does
        // not wait for when it gives a transfer up.
        QTRY_COMPARE(server.commandLog(QStringLiteral("SENT /E/big.xbe")).size(), 1);
        const QStringList sent = server.commandLog(QStringLiteral("SENT /E/big.xbe"));
        // The log line reads "SENT path bytes", so field 2, counted from 0, is the number of bytes
        // that left the server. Less than half the file proves that the transfer was given up and
        // not read to its end. The path must hold no blank, or the fields would shift.
        QVERIFY2(sent[0].section(QLatin1Char(' '), 2, 2).toLongLong() < big.size() / 2,
                 qPrintable(sent[0]));
    }

    // The hourglass shows while the connection transfers, and goes with it.
    void hourglassDuringTransfers()
    {
        ConsoleFtpServer::Options options;
        // Slower than in the test before, so that this much smaller file still takes several probe
        // intervals.
        options.rate = 64 * 1024;
        ConsoleFtpServer server(options);
        QByteArray file = XbeFixture::image(QStringLiteral("Slow"));
        file.append(QByteArray(48 * 1024, 'x'));
        server.writeFile(QStringLiteral("E/slow.xbe"), file);
        start({{QStringLiteral("Box"), &server}});
        QVERIFY(m_window->connectToConsole(id(0)));
        // The shapes seen at each tick. The arrow stands for no override cursor at all, since
        // overrideCursor() is null then.
        QList<Qt::CursorShape> seen;
        QTimer probe;
        // The ticks come from the event loop that runs while the connection waits for data. A
        // transfer that blocked the loop would leave the list empty.
        connect(&probe, &QTimer::timeout, this, [&seen]() {
            seen << (QApplication::overrideCursor() ? QApplication::overrideCursor()->shape()
                                                    : Qt::ArrowCursor);
        });
        probe.start(50);
        // Reads over the window's own connection but without its commands, so the cursor seen has
        // to come from the connection and not from a command around it.
        QCOMPARE(ConsoleTitles(*m_window->connection(), m_window->settings())
                     .read(QStringLiteral("/E/slow.xbe"), -1)
                     .title,
                 QStringLiteral("Slow"));
        probe.stop();
        // Without a single tick the next check would say nothing about the cursor, so this one
        // comes first and names the real cause.
        QVERIFY(!seen.isEmpty());
        QVERIFY(seen.contains(Qt::WaitCursor));
        // An override cursor has to be taken off as often as it was set; one left over would stay
        // on the whole program.
        QVERIFY(!QApplication::overrideCursor());
    }

    // The rows of one console are written over one connection, the one that listed
    // them: no login per row.
    void rowsOfOneConsoleShareAConnection()
    {
        ConsoleFtpServer server;
        QStringList remotes;
        for (const char* game : {"a", "b", "c"}) {
            // The remote path begins with a slash and the server's path does not, hence mid(1) in
            // the next line.
            remotes << QStringLiteral("/E/%1/default.xbe").arg(QLatin1String(game));
            server.writeFile(remotes.last().mid(1), XbeFixture::image(QStringLiteral("Old")));
        }
        // The third value turns backups on, which adds a delete and a rename for a row. These have
        // to go over the same connection too.
        start({{QStringLiteral("Box"), &server, true}});
        for (const QString& remote : remotes) {
            QVERIFY(add(remote));
            edit(remote, QStringLiteral("New"));
        }
        process();
        QCOMPARE(m_window->changeCount(), 0);
        // One USER for three adds and three writes with backups. A login per row would give at
        // least four.
        QCOMPARE(server.commandLog(QStringLiteral("CMD USER")).size(), 1);
        QVERIFY(m_dialogs->shown.isEmpty());
    }

    // A connection left alone for a while is asked first whether it still answers; one
    // the console has closed meanwhile is replaced by a new login, without a box.
    void idleConnectionClosedByTheConsole()
    {
        ConsoleFtpServer::Options options;
        // The server drops the connection at the first NOOP it gets, as a console does that closed
        // an idle connection.
        options.faults = {QStringLiteral("NOOP#1:drop")};
        ConsoleFtpServer server(options);
        const QString remote = QStringLiteral("/E/a/default.xbe");
        const QString file =
            server.writeFile(remote.mid(1), XbeFixture::image(QStringLiteral("Old")));
        start({{QStringLiteral("Box"), &server}});
        QVERIFY(add(remote));
        edit(remote, QStringLiteral("New"));
        // Waits just past the limit after which the program checks a connection with NOOP; the 100
        // ms are a margin. With a shorter wait no NOOP would be sent and the fault would never
        // strike.
        QTest::qWait(int(MainWindow::KeepAliveAfterMs) + 100);
        process();
        // Read from the server's disk. value_or() turns a file without a readable title into an
        // empty text, so the comparison fails with a message.
        QCOMPARE(Xbe::readXbeTitle(file).value_or(QString()), QStringLiteral("New"));
        // One NOOP and two logins: the first login added the row, the second replaces the dropped
        // connection. The new connection is fresh, so it is used without being asked first.
        QCOMPARE(server.commandLog(QStringLiteral("CMD NOOP")).size(), 1);
        QCOMPARE(server.commandLog(QStringLiteral("CMD USER")).size(), 2);
        QVERIFY(m_dialogs->shown.isEmpty());
    }

    // Rows of two consoles: each is written over its own console.
    void twoConsoles()
    {
        ConsoleFtpServer first, second;
        const QString a = first.writeFile(QStringLiteral("E/a/default.xbe"),
                                          XbeFixture::image(QStringLiteral("A")));
        const QString b = second.writeFile(QStringLiteral("E/b/default.xbe"),
                                           XbeFixture::image(QStringLiteral("B")));
        start({{QStringLiteral("One"), &first}, {QStringLiteral("Two"), &second}});
        // The two files lie in different folders, so each STOR in the logs below can be tied to
        // its row.
        QVERIFY(add(QStringLiteral("/E/a/default.xbe"), 0));
        // Needed because add() connects only when there is no connection. Without it the second
        // file would be looked for over the connection to the first console.
        m_window->connection()->disconnectFromHost();
        QVERIFY(add(QStringLiteral("/E/b/default.xbe"), 1));
        edit(QStringLiteral("/E/a/default.xbe"), QStringLiteral("New A"));
        edit(QStringLiteral("/E/b/default.xbe"), QStringLiteral("New B"));
        process();
        QCOMPARE(Xbe::readXbeTitle(a).value_or(QString()), QStringLiteral("New A"));
        QCOMPARE(Xbe::readXbeTitle(b).value_or(QString()), QStringLiteral("New B"));
        // The whole list is compared: exactly one upload on this console, to the temporary name in
        // the file's own folder. An upload of the other row here would show as a second entry.
        QCOMPARE(first.commandLog(QStringLiteral("CMD STOR")),
                 QStringList{"CMD STOR /E/a/" +
                             ConsoleTitleWrite::temporaryName(QStringLiteral("/E/a/"))});
        QCOMPARE(second.commandLog(QStringLiteral("CMD STOR")),
                 QStringList{"CMD STOR /E/b/" +
                             ConsoleTitleWrite::temporaryName(QStringLiteral("/E/b/"))});
        // Back to 0, so the rows of both consoles count as written although they went over
        // different connections.
        QCOMPARE(m_window->changeCountText(), QStringLiteral("Changed:0"));
        QCOMPARE(m_window->messageText(),
                 QStringLiteral("Files processed! 2 titles written. Dashboards that keep their own "
                                "list of titles may need it rebuilt to show the new titles."));
        QVERIFY(noScratchFiles());
        QVERIFY(m_dialogs->shown.isEmpty());
    }

    // With backups on, the old file becomes the backup (an older one goes first) and
    // the new copy, uploaded under a temporary name, takes its place: the name is never
    // without a complete file, and no rename lands on a taken name.
    void backupOnTheConsole()
    {
        ConsoleFtpServer server;
        // Kept whole, because the backup has to be the old file byte for byte and not merely a
        // file with the old title.
        const QByteArray before = XbeFixture::image(QStringLiteral("Old"));
        const QString file = server.writeFile(QStringLiteral("E/g/default.xbe"), before);
        // Makes the DELE step necessary. Without an older backup the sequence below would not show
        // that its name is freed before the rename.
        server.writeFile(QStringLiteral("E/g/default.xbe.BAK"), "an older backup");
        start({{QStringLiteral("Box"), &server, true}});
        QVERIFY(add(QStringLiteral("/E/g/default.xbe")));
        edit(QStringLiteral("/E/g/default.xbe"), QStringLiteral("New"));
        process();
        QCOMPARE(XbeFixture::read(file + QStringLiteral(".BAK")), before);
        QCOMPARE(Xbe::readXbeTitle(file).value_or(QString()), QStringLiteral("New"));
        const QString temporary =
            QStringLiteral("/E/g/") + ConsoleTitleWrite::temporaryName(QStringLiteral("/E/g/"));
        // Keeps the commands that write, delete or rename. "CMD RN" matches both RNFR and RNTO;
        // listings, sizes and downloads are left out, so the check does not depend on how the
        // program looks around.
        QStringList swap;
        for (const QString& line : server.commandLog(QStringLiteral("CMD ")))
            if (line.startsWith(QLatin1String("CMD STOR")) ||
                line.startsWith(QLatin1String("CMD DELE")) ||
                line.startsWith(QLatin1String("CMD RN")))
                swap << line;
        // The order is what counts. The upload is finished before anything is touched, the older
        // backup goes, the file becomes the backup, and the copy takes its name. A failure during
        // the upload therefore leaves file and backup alone.
        QCOMPARE(swap, (QStringList{"CMD STOR " + temporary, "CMD DELE /E/g/default.xbe.BAK",
                                    "CMD RNFR /E/g/default.xbe", "CMD RNTO /E/g/default.xbe.BAK",
                                    "CMD RNFR " + temporary, "CMD RNTO /E/g/default.xbe"}));
        // The last rename moved the copy, so nothing may be left under the temporary name.
        QVERIFY(!QFile::exists(server.root() + temporary));
        // The connection that added the row writes it: the backup needs none of its own.
        QCOMPARE(server.commandLog(QStringLiteral("CMD USER")).size(), 1);
        QVERIFY(!titles()->entry(0).modified);
        QVERIFY(m_dialogs->shown.isEmpty());
    }

    // Faults of the console during a write: whatever happens, the console holds a
    // complete file at the file's name (the old one or the new one), or the message
    // says exactly where the complete copies are. Each fault with backups on and off.
    void consoleFaults_data()
    {
        // A fault reads "COMMAND#n:what", where n picks the nth time that command comes. The
        // counts follow the program's order of commands, so a change in that order moves the fault
        // to another step, and the rows have to be adjusted.
        QTest::addColumn<QStringList>("faults");
        QTest::addColumn<bool>("backup");
        QTest::addColumn<QString>("atName");     // "old", "new" or "none"
        QTest::addColumn<QString>("backupFile"); // "older" (as before), "old" or "none"
        QTest::addColumn<QString>("temporary");  // "new" or "none"
        QTest::addColumn<QStringList>("told");   // in the one box; empty: no box
        QTest::addColumn<QStringList>("quirks"); // of the console's server

        // Parts of the messages, each used by several rows. The box is searched for them and not
        // compared as a whole, because it also holds local paths and the server's words.
        const QString keeps = QStringLiteral("The console keeps its file.");
        const QString kept = QStringLiteral("The changed copy is kept in");
        const QString copyKept = QStringLiteral("the changed copy in");
        const QString unchanged = QStringLiteral("Its title was not changed.");
        const QString noBackup = QStringLiteral("could not be made");
        const QString noFile = QStringLiteral("The console holds no file at \"/E/g/default.xbe\".");
        const QString notKnown = QStringLiteral("is not known");
        const QString oldAsBackup =
            QStringLiteral("the old file as \"/E/g/default.xbe.BAK\" on the console");
        const QString newOnConsole =
            QStringLiteral("the new file as \"%1\" on the console").arg(temporaryPath());
        const QString closed = QStringLiteral("The console closed the connection.");
        // The 2 s is the timeout that consoleFaults() sets with setTimeout(2000); the two have to
        // be changed together.
        const QString noAnswer = QStringLiteral("The console did not answer within 2 s.");

        // Each row also on a console that refuses SIZE (sizes come from listings) and
        // calls failed transfers complete (226), where that changes nothing of the
        // outcome but the server's words.
        const auto row = [](const char* name, bool backup, const QStringList& faults,
                            const char* atName, const char* backupFile, const char* temporary,
                            const QStringList& told, const QStringList& quirks = {}) {
            // Adds two rows for each call, the second with the quirks "no-size" and
            // "ok-after-failure".
            for (const bool quirky : {false, true}) {
                // A console that refuses SIZE never gets as far as a fault placed on SIZE. The row
                // would then fail at the check that the fault was logged, so it is left out.
                const bool asksSize = faults.join(QLatin1Char(' ')).contains(QLatin1String("SIZE"));
                if (quirky && asksSize)
                    continue;
                QStringList phrases = told;
                // Such a server answers 226 after a failed transfer, so its 426 cannot be in the
                // message. The other phrases have to be there as before.
                if (quirky)
                    phrases.removeAll(QStringLiteral("426"));
                // The name shows the settings, for example "upload refused, 552, backup on, no
                // SIZE, 226 after failures", so a failing row can be run alone.
                QTest::addRow("%s, backup %s%s", name, backup ? "on" : "off",
                              quirky ? ", no SIZE, 226 after failures" : "")
                    << faults << backup << QString::fromLatin1(atName)
                    << QString::fromLatin1(backupFile) << QString::fromLatin1(temporary) << phrases
                    << (quirky ? QStringList{"no-size", "ok-after-failure"} : QStringList()) +
                           quirks;
            }
        };
        // Nothing replaced: the console keeps the old file.
        for (const bool backup : {true, false}) {
            // The upload is cut after part of the data. The older backup is still there, because
            // nothing is deleted before the upload is complete, and the partial copy is gone from
            // the temporary name.
            row("upload's data cut, 426", backup, {"STOR:cut-data=4000"}, "old", "older", "none",
                {"426", keeps, kept});
            row("control connection closed during the upload", backup, {"STOR:drop-control=4000"},
                "old", "older", "none", {closed, keeps, kept});
            // RETR#1 is the read that gives the row its title when it is added; RETR#2 is the
            // download that Process makes. It fails before a changed copy exists, so the message
            // speaks of the unchanged title and not of a kept copy.
            row("download ends early, called complete", backup, {"RETR#2:short=4000"}, "old",
                "older", "none", {"Only 4000 of", unchanged});
            row("upload refused, 552", backup, {"STOR:refuse=552"}, "old", "older", "none",
                {"552 STOR refused", keeps, kept});
            // The upload is answered as complete, but the size asked for afterwards is another
            // one. The answer alone is not enough for the file to be replaced.
            row("size after the upload differs", backup, {"SIZE#2:lie"}, "old", "older", "none",
                {"The console holds", keeps, kept});
            // The data arrives but the final reply never does, so the row lasts until the timeout.
            // An upload without its reply counts as failed.
            row("no answer after the upload's data", backup, {"STOR:hang-after-data"}, "old",
                "older", "none", {noAnswer, keeps, kept});
        }
        // The renames of the swap (with a backup the file's own comes first).
        row("backup rename refused", true, {"RNFR#1:refuse=550"}, "old", "none", "none",
            {"550 RNFR refused", noBackup, "Nothing was replaced: the console keeps its file.",
             kept});
        // Without a backup the first RNFR is already the last rename, of the temporary copy. It is
        // tried again and works, so the user hears nothing. The .BAK stays "older", since a run
        // without backups does not touch it.
        row("last rename refused once", false, {"RNFR#1:refuse=550"}, "new", "older", "none", {});
        // With a backup RNFR#1 moves the file to its .BAK and RNFR#2 moves the new copy, so this
        // drop comes when the name is empty. The program connects again and finishes the rename.
        row("connection dropped at the last rename", true, {"RNFR#2:drop"}, "new", "old", "none",
            {});
        // The same drop without a backup, where the file has been deleted by then. Only a new
        // connection can fill the name again.
        row("connection dropped at the last rename", false, {"RNFR#1:drop"}, "new", "older", "none",
            {});
        // After the second refusal the old file is renamed back from .BAK. The backup is then
        // "none": the older one was deleted earlier and the newer one is the file again.
        row("last rename refused twice", true, {"RNFR#2:refuse=550", "RNFR#3:refuse=550"}, "old",
            "none", "none", {"550 RNFR refused", keeps, kept});
        // Without a backup there is nothing to put back, since the old file was deleted to free
        // the name. The uploaded copy is therefore left under its temporary name, and the message
        // names it and the local copy.
        row("last rename refused twice", false, {"RNFR#1:refuse=550", "RNFR#2:refuse=550"}, "none",
            "older", "new", {"550 RNFR refused", noFile, newOnConsole, copyKept});
        // Servers that answer 250 to a step they did not make: each step is checked by
        // the names it leaves.
        const QString stillHolds =
            QStringLiteral("The console answered that it removed \"/E/g/default.xbe\", but it "
                           "still holds it.");
        const QString didNot = QStringLiteral("but it did not.");
        // Without a backup DELE#1 is the removal of the file itself. The program looks whether the
        // name is free, finds the file still there and stops with nothing lost.
        row("removal of the file answered but not made", false, {"DELE#1:pretend"}, "old", "older",
            "none", {stillHolds, keeps, kept});
        // The same outcome on a server that refuses renames onto a taken name, so the result does
        // not hang on how the server treats them.
        row("removal of the file answered but not made, no renames onto a name", false,
            {"DELE#1:pretend"}, "old", "older", "none", {stillHolds, keeps, kept},
            {"rnto-no-overwrite"});
        // With a backup DELE#1 removes the older .BAK. That it stays does no harm on this server,
        // because the rename onto it replaces it, and the run ends as usual.
        row("removal of the older backup answered but not made", true, {"DELE#1:pretend"}, "new",
            "old", "none", {});
        // Here the rename onto the remaining .BAK is refused with 553. No backup can be made, so
        // the file is not replaced and the older backup stays.
        row("removal of the older backup answered but not made, no renames onto a name", true,
            {"DELE#1:pretend"}, "old", "older", "none",
            {"553", noBackup, "Nothing was replaced: the console keeps its file.", kept},
            {"rnto-no-overwrite"});
        // RNTO#1 is the file's own rename. The older backup was deleted before it, so there is no
        // backup afterwards, but the file never left its name.
        row("backup rename answered but not made", true, {"RNTO#1:pretend"}, "old", "none", "none",
            {didNot, noBackup, "Nothing was replaced: the console keeps its file.", kept});
        // The first try of the last rename leaves the copy where it was. The program sees that
        // from the names and makes the rename again.
        row("last rename answered but not made once", true, {"RNTO#2:pretend"}, "new", "old",
            "none", {});
        // RNTO#2 and RNTO#3 are the two tries of the last rename. The rename back from .BAK comes
        // after them and is not hit by a fault, so the old file is at its name again.
        row("last rename answered but not made twice", true, {"RNTO#2:pretend", "RNTO#3:pretend"},
            "old", "none", "none", {didNot, keeps, kept});
        // The same two failures without a backup: the name stays empty and the new file remains
        // under its temporary name, as with two refusals.
        row("last rename answered but not made twice", false, {"RNTO#1:pretend", "RNTO#2:pretend"},
            "none", "older", "new", {didNot, noFile, newOnConsole, copyKept});
        // A download that goes on past the file's length is no copy of it.
        row("download goes on past the file's end", false, {"RETR#2:endless"}, "old", "older",
            "none", {"The console sent more than the", unchanged});
        // The first connection adds the row and writes it; the second is the new one.
        row("dropped at the last rename, no new connection", true,
            {"RNFR#2:drop", "PASS#2:refuse=530"}, "none", "old", "new",
            {closed, notKnown, oldAsBackup, newOnConsole, copyKept});
        // PASS#2 is the login of the replacement connection. Without it the names cannot be looked
        // at, so the message says that the state is not known, and no old file is mentioned
        // because there was no backup.
        row("dropped at the last rename, no new connection", false,
            {"RNFR#1:drop", "PASS#2:refuse=530"}, "none", "older", "new",
            {closed, notKnown, newOnConsole, copyKept});
    }

    void consoleFaults()
    {
        QFETCH(QStringList, faults);
        QFETCH(bool, backup);
        QFETCH(QString, atName);
        QFETCH(QString, backupFile);
        QFETCH(QString, temporary);
        QFETCH(QStringList, told);
        QFETCH(QStringList, quirks);
        // Shortens the wait for the rows in which the server falls silent. The setting is shared
        // by the connections, so it has to be put back for the tests that follow.
        FtpConnection::setTimeout(2000);
        // Runs when the function ends, also when a failing check returns early, so the short
        // timeout cannot reach another test.
        auto restoreTimeout =
            qScopeGuard([]() { FtpConnection::setTimeout(FtpConnection::DefaultTimeout); });
        ConsoleFtpServer::Options options;
        options.faults = faults;
        options.quirks = quirks;
        ConsoleFtpServer server(options);
        QVERIFY2(server.isRunning(), qPrintable(server.errorString()));
        // Large images, so that a cut after 4000 bytes falls inside the file and leaves a partial
        // copy.
        const QByteArray old = XbeFixture::largeImage(QStringLiteral("Old"));
        const QByteArray changed = XbeFixture::largeImage(QStringLiteral("New"));
        const QByteArray older = "an older backup";
        const QString file = server.writeFile(QStringLiteral("E/g/default.xbe"), old);
        // Present in each row, whether backups are on or not. "older" in the results therefore
        // means that the run left the backup alone, and "none" that it deleted it.
        server.writeFile(QStringLiteral("E/g/default.xbe.BAK"), older);
        start({{QStringLiteral("Box"), &server, backup}});
        QVERIFY(add(QStringLiteral("/E/g/default.xbe")));
        edit(QStringLiteral("/E/g/default.xbe"), QStringLiteral("New"));

        process();

        // Compares whole files and not titles, so a copy with the right title but missing bytes is
        // found. Such a file gives "damaged", which no row expects.
        const auto content = [&](const QString& path) -> QString {
            if (!QFileInfo::exists(path))
                return QStringLiteral("none");
            const QByteArray bytes = XbeFixture::read(path);
            return bytes == old       ? QStringLiteral("old")
                   : bytes == changed ? QStringLiteral("new")
                   : bytes == older   ? QStringLiteral("older")
                                      : QStringLiteral("damaged");
        };
        QCOMPARE(content(file), atName);
        QCOMPARE(content(file + QStringLiteral(".BAK")), backupFile);
        // The temporary path begins with a slash, so it can be appended to the server's root as it
        // is.
        QCOMPARE(content(server.root() + temporaryPath()), temporary);
        // The row is done only if the new file is at its name. A copy waiting under the temporary
        // name still leaves the row modified, so Process can be run again.
        QCOMPARE(titles()->entry(0).modified, atName != QLatin1String("new"));
        if (told.isEmpty()) {
            QCOMPARE(texts(), QStringList());
            // After a write the new title is also the original one, so the row no longer differs
            // from its file.
            QCOMPARE(titles()->entry(0).original, QStringLiteral("New"));
        } else {
            // One box for each failure, however many steps were tried again or undone.
            QCOMPARE(m_dialogs->shown.size(), 1);
            QCOMPARE(m_dialogs->shown[0].kind, Dialogs::Kind::Error);
            const QString message = m_dialogs->shown[0].text;
            QVERIFY2(message.contains(QStringLiteral("\"FTP:/E/g/default.xbe")),
                     qPrintable(message));
            for (const QString& phrase : told)
                QVERIFY2(message.contains(phrase),
                         qPrintable(QStringLiteral("no \"%1\" in: %2").arg(phrase, message)));
            // The changed copy the message names holds the new title.
            if (message.contains(QStringLiteral("changed copy"))) {
                // Takes the text between the last two quotation marks. With a message ending in
                // kept in "/tmp/x.xbe". the pieces are split at the quotes, and the last but one
                // is /tmp/x.xbe. This works as long as the local path is the last thing quoted.
                const QString local = message.section(QLatin1Char('"'), -2, -2);
                QCOMPARE(XbeFixture::read(local), changed);
                // The copy is kept for the user, so the program does not remove it and the test
                // has to.
                QFile::remove(local);
            }
        }
        // Proves that the planned fault really struck. Otherwise a row whose count no longer fits
        // could pass as an ordinary write.
        QVERIFY(!server.commandLog(QStringLiteral("FAULT ")).isEmpty());
        QVERIFY(noScratchFiles());
    }

    // A name whose backup name would be longer than a console's file system holds (42
    // characters; this one refuses such names): told before anything is done, and the
    // file stays as it was.
    void backupNameTooLong()
    {
        ConsoleFtpServer::Options options;
        // With this profile the server refuses names that are too long, so the limit is checked by
        // the server as well as by the program.
        options.profile = QStringLiteral("unleashx");
        ConsoleFtpServer server(options);
        QVERIFY2(server.isRunning(), qPrintable(server.errorString()));
        const QString name = QStringLiteral("A game file with a name 41 characters.xbe");
        // 41 characters fit within 42, so the file itself can exist, but ".BAK" makes 45. The
        // check guards the name above against edits that would end the case.
        QCOMPARE(name.size(), 41);
        const QByteArray old = XbeFixture::image(QStringLiteral("Old"));
        const QString file = server.writeFile(QStringLiteral("E/g/") + name, old);
        start({{QStringLiteral("Box"), &server, true}});
        QVERIFY(add(QStringLiteral("/E/g/") + name));
        edit(QStringLiteral("/E/g/") + name, QStringLiteral("New"));

        process();

        QCOMPARE(texts(), QStringList{QStringLiteral("The backup name \"FTP:/E/g/%1.BAK\" is "
                                                     "longer than the console allows.")
                                          .arg(name)});
        QCOMPARE(m_dialogs->shown[0].kind, Dialogs::Kind::Error);
        QCOMPARE(XbeFixture::read(file), old);
        // No upload at all: the length is found out before any command that would change the
        // console.
        QVERIFY(server.commandLog(QStringLiteral("CMD STOR")).isEmpty());
        QVERIFY(titles()->entry(0).modified);
    }

    // A console that stops answering in the middle of Process (it hangs, or it is
    // switched off): the run ends at that row with one box that says how many titles were
    // not written, and every file is whole at its name. Cancel given while the program
    // waits to connect again ends the run at once, with no box.
    void consoleStopsAnsweringDuringProcess_data()
    {
        QTest::addColumn<bool>("hangs");
        QTest::addColumn<bool>("cancel");
        QTest::newRow("it hangs") << true << false;
        QTest::newRow("it is switched off") << false << false;
        QTest::newRow("it hangs, cancelled while connecting again") << true << true;
    }

    void consoleStopsAnsweringDuringProcess()
    {
        QFETCH(bool, hangs);
        QFETCH(bool, cancel);
        // For a hang the short timeout ends the wait soon. For Cancel it is a minute, so the run
        // can end quickly only through the button and not through the timeout.
        FtpConnection::setTimeout(cancel ? 60000 : 1500);
        auto restoreTimeout =
            qScopeGuard([]() { FtpConnection::setTimeout(FtpConnection::DefaultTimeout); });
        ConsoleFtpServer server;
        QStringList files;
        // Five files, so that there are rows before and after the one at which the console stops:
        // G0 is written, G1 fails, and G2 to G4 must not be tried.
        for (int i = 0; i < 5; ++i)
            files << server.writeFile(QStringLiteral("E/Games/G%1/default.xbe").arg(i),
                                      XbeFixture::largeImage(QStringLiteral("Game %1").arg(i)));
        start({{QStringLiteral("Box"), &server, true}});
        for (int i = 0; i < 5; ++i) {
            const QString remote = QStringLiteral("/E/Games/G%1/default.xbe").arg(i);
            QVERIFY(add(remote));
            edit(remote, QStringLiteral("New %1").arg(i));
        }
        // The console stops as the second file is to be read whole; or, for Cancel, it
        // hangs from the start, and the user gives up as Process waits for it to answer.
        bool stopped = false;
        if (cancel) {
            // The server is frozen and the connection closed, so Process has to connect again and
            // waits for an answer that does not come. Setting the flag keeps the handler below
            // from stopping the server again.
            server.freeze();
            m_window->connection()->disconnectFromHost();
            stopped = true;
        }
        // Connected after the rows were added, so the commands of add() for G1 are not seen and
        // the first match belongs to Process.
        connect(m_window->connection(), &FtpConnection::logLine, this, [&](const QString& line) {
            if (line.endsWith(QLatin1String("/E/Games/G1/default.xbe")) &&
                !std::exchange(stopped, true))
                hangs ? server.freeze() : server.switchOff();
            // The click is put off to the event loop, because this handler runs in the middle of
            // the connect. It then lands while the program is waiting.
            if (cancel && line.startsWith(QLatin1String("Connecting to ")))
                QTimer::singleShot(0, this, [this]() {
                    QTest::mouseClick(m_window->work()->cancelButton(), Qt::LeftButton);
                });
        });

        process();

        // One title is through before the console stops; with Cancel none is, because not even the
        // first connection comes about.
        const int written = cancel ? 0 : 1;
        QCOMPARE(
            XbeFixture::read(files[0]),
            XbeFixture::largeImage(cancel ? QStringLiteral("Game 0") : QStringLiteral("New 0")));
        // Whole files are compared, so a file that the lost connection left half replaced would be
        // found.
        for (int i = 1; i < 5; ++i)
            QCOMPARE(XbeFixture::read(files[i]),
                     XbeFixture::largeImage(QStringLiteral("Game %1").arg(i)));
        // Rows that were not written stay modified: 5 - 1 = 4, or 5 after Cancel.
        QCOMPARE(m_window->changeCount(), 5 - written);
        if (cancel) {
            QCOMPARE(texts(), QStringList());
            QCOMPARE(m_window->messageText(),
                     QStringLiteral("Process cancelled: 0 titles written, 5 not written."));
            // The checks below concern the box of a lost connection, and a cancelled run has none.
            return;
        }
        QCOMPARE(m_dialogs->shown.size(), 1);
        QCOMPARE(m_dialogs->shown[0].kind, Dialogs::Kind::Error);
        const QString box = m_dialogs->shown[0].text;
        // The box belongs to the row at which the connection was lost, and it counts that row
        // among the 4 not written.
        QVERIFY2(box.contains(QStringLiteral("\"FTP:/E/Games/G1/default.xbe\"")), qPrintable(box));
        QVERIFY2(box.endsWith(QLatin1String("Process stopped: 4 titles were not written.")),
                 qPrintable(box));
        QCOMPARE(m_window->messageText(),
                 QStringLiteral("Process stopped: the connection to the console was lost. 1 title "
                                "written, 4 not written. Dashboards that keep their own list of "
                                "titles may need it rebuilt to show the new titles."));
    }

    // A console that tells no file's length (no SIZE, bare names in its listings): the
    // copy is put in the file's place only when the XBE's own headers prove it whole; a
    // copy cut short, or one whose headers prove nothing, is not, and the user is told.
    void lengthNotTold_data()
    {
        // Covers a download that is whole and provable, one that was cut, and one that is whole
        // but cannot be proved so.
        QTest::addColumn<QStringList>("faults");
        QTest::addColumn<bool>("game"); // sections to the file's end, or a bare image
        QTest::addColumn<bool>("written");
        QTest::newRow("whole, as its headers show") << QStringList() << true << true;
        // The cut falls inside the first section of 60000 bytes, so the headers promise more data
        // than arrived. The server calls the transfer complete, which leaves the headers as the
        // only sign.
        QTest::newRow("cut short, called complete")
            << QStringList{"RETR#2:short=20000"} << true << false;
        QTest::newRow("headers that prove nothing") << QStringList() << false << false;
    }

    void lengthNotTold()
    {
        QFETCH(QStringList, faults);
        QFETCH(bool, game);
        QFETCH(bool, written);
        ConsoleFtpServer::Options options;
        // The two quirks together take away both sources of a length: the SIZE command and the
        // sizes in a listing.
        options.quirks = QStringList{QStringLiteral("no-size"), QStringLiteral("listing=bare")};
        options.faults = faults;
        ConsoleFtpServer server(options);
        QVERIFY2(server.isRunning(), qPrintable(server.errorString()));
        // Builds the file for a title, once as it is on the console and once as it must look
        // afterwards. The same sections are used both times, so the two may differ only where the
        // title does.
        const auto bytes = [game](const QString& title) {
            XbeFixture::Game xbe;
            xbe.title = title;
            xbe.sections = {{"code", QByteArray(60000, 'c')}, {"data", QByteArray(9000, 'd')}};
            return game ? XbeFixture::gameXbe(xbe) : XbeFixture::largeImage(title);
        };
        const QByteArray old = bytes(QStringLiteral("Old"));
        const QString file = server.writeFile(QStringLiteral("E/g/default.xbe"), old);
        start({{QStringLiteral("Box"), &server}});
        QVERIFY(add(QStringLiteral("/E/g/default.xbe")));
        edit(QStringLiteral("/E/g/default.xbe"), QStringLiteral("New"));

        process();

        if (written) {
            QCOMPARE(texts(), QStringList());
            QCOMPARE(XbeFixture::read(file), bytes(QStringLiteral("New")));
        } else {
            // The cut copy and the one without proof get the same message, since in both cases the
            // program cannot tell what the length should be.
            QCOMPARE(texts(), QStringList{QStringLiteral(
                                  "The size of \"FTP:/E/g/default.xbe\" on the console cannot be "
                                  "known, so it was not replaced.")});
            QCOMPARE(XbeFixture::read(file), old);
            // The decision falls before the upload, so the console is not changed at all.
            QVERIFY(server.commandLog(QStringLiteral("CMD STOR")).isEmpty());
        }
        QCOMPARE(titles()->entry(0).modified, !written);
        QVERIFY(noScratchFiles());
    }

    // A console that takes no more users: the box says which console and what to do.
    void consoleWithNoRoomForUsers()
    {
        ConsoleFtpServer::Options options;
        // Room for a single user, which the connection below takes up.
        options.quirks = QStringList{QStringLiteral("max-users=1")};
        ConsoleFtpServer server(options);
        QVERIFY2(server.isRunning(), qPrintable(server.errorString()));
        // Has to stay connected until the window has tried, so it lives to the end of the test. It
        // logs in with the password that Console has by default.
        FtpConnection other;
        other.setHostName(QStringLiteral("127.0.0.1"));
        other.setPort(server.port());
        other.setLoginName(QStringLiteral("xbox"));
        other.setPassword(QStringLiteral("xbox"));
        QVERIFY(other.connectToHost());
        start({{QStringLiteral("Living room"), &server}});
        QVERIFY(!m_window->connectToConsole(id(0)));
        // The message begins with the console's alias, so a user with several consoles knows which
        // one is meant.
        QCOMPARE(texts(), QStringList{QStringLiteral(
                              "Living room: The console accepts no more connections. Close "
                              "other FTP programs connected to it.")});
        QCOMPARE(m_dialogs->shown[0].kind, Dialogs::Kind::Error);
    }

    // A refused upload: the console keeps its file under its own name, the changed
    // copy is kept where the message says, and the row stays modified.
    void uploadRefused_data()
    {
        // The file must survive the same way with and without backups, because the upload comes
        // before the steps in which the two differ.
        QTest::addColumn<bool>("backup");
        QTest::newRow("without backup") << false;
        QTest::newRow("with backup") << true;
    }

    void uploadRefused()
    {
        QFETCH(bool, backup);
        ConsoleFtpServer::Options options;
        // Refuses STOR each time, unlike a fault with a number, so trying again cannot help.
        options.refuse = {QStringLiteral("STOR")};
        ConsoleFtpServer server(options);
        const QByteArray before = XbeFixture::image(QStringLiteral("Old"));
        const QString file = server.writeFile(QStringLiteral("E/g/default.xbe"), before);
        start({{QStringLiteral("Box"), &server, backup}});
        QVERIFY(add(QStringLiteral("/E/g/default.xbe")));
        edit(QStringLiteral("/E/g/default.xbe"), QStringLiteral("New"));
        process();
        // Compared as bytes, because an unchanged title would not show damage elsewhere in the
        // file.
        QCOMPARE(XbeFixture::read(file), before);
        QVERIFY(titles()->entry(0).modified);
        QCOMPARE(m_window->changeCountText(), QStringLiteral("Changed:1"));
        QCOMPARE(m_dialogs->shown.size(), 1);
        const QString message = m_dialogs->shown[0].text;
        QVERIFY2(message.contains(QStringLiteral("FTP:/E/g/default.xbe")), qPrintable(message));
        QVERIFY2(message.contains(QStringLiteral("The console keeps its file.")),
                 qPrintable(message));
        // The last quoted text of the message is the path of the local copy, so what the user is
        // told is what gets opened here.
        const QString kept = message.section(QLatin1Char('"'), -2, -2);
        QCOMPARE(Xbe::readXbeTitle(kept).value_or(QString()), QStringLiteral("New"));
        QFile::remove(kept);
        QVERIFY(noScratchFiles());
    }

    // Two files of one name that cannot be written in one run: each changed copy is
    // kept under a name of its own.
    void recoveryCopiesOfOneName()
    {
        ConsoleFtpServer::Options options;
        options.refuse = {QStringLiteral("STOR")};
        ConsoleFtpServer server(options);
        // Both files are called default.xbe, so copies kept under the plain file name would
        // overwrite each other.
        for (const char* game : {"a", "b"})
            server.writeFile(QStringLiteral("E/%1/default.xbe").arg(QLatin1String(game)),
                             XbeFixture::image(QStringLiteral("Old")));
        start({{QStringLiteral("Box"), &server}});
        for (const char* game : {"a", "b"}) {
            const QString remote = QStringLiteral("/E/%1/default.xbe").arg(QLatin1String(game));
            QVERIFY(add(remote));
            edit(remote, QStringLiteral("New ") + QLatin1String(game));
        }
        process();
        // A box for each row: a refused upload does not end the run, unlike a lost connection.
        QCOMPARE(m_dialogs->shown.size(), 2);
        QStringList kept;
        for (const RecordingDialogs::Shown& box : m_dialogs->shown)
            kept << box.text.section(QLatin1Char('"'), -2, -2);
        // Different paths alone would not show that the contents are right, so the titles are read
        // from both copies below.
        QVERIFY(kept[0] != kept[1]);
        QStringList titlesKept;
        for (const QString& path : kept) {
            titlesKept << Xbe::readXbeTitle(path).value_or(QString());
            QFile::remove(path);
        }
        // Sorted, so the check does not depend on the order in which the two rows are processed.
        titlesKept.sort();
        QCOMPARE(titlesKept, (QStringList{"New a", "New b"}));
    }

    // Rows of two consoles named in turn: each console is connected once and its files
    // are read over that connection. Titles are set as typed, nothing is written before
    // Process, and the console's commands wait meanwhile.
    void importConsoleRows()
    {
        ConsoleFtpServer::Options slow;
        // Slows each reply of the first console, so that the probe, which ticks every 10 ms, finds
        // the connection busy.
        slow.replyDelayMs = 20;
        ConsoleFtpServer first(slow), second;
        const QString a = first.writeFile(QStringLiteral("E/a/default.xbe"),
                                          XbeFixture::image(QStringLiteral("A")));
        const QString c = first.writeFile(QStringLiteral("E/c/default.xbe"),
                                          XbeFixture::image(QStringLiteral("C")));
        const QString d = first.writeFile(QStringLiteral("E/d/default.xbe"),
                                          XbeFixture::image(QStringLiteral("D")));
        const QString b = second.writeFile(QStringLiteral("E/b/default.xbe"),
                                           XbeFixture::image(QStringLiteral("B")));
        const QString local = XbeFixture::writeXbe(m_dir->path(), QStringLiteral("local.xbe"),
                                                   QStringLiteral("Local"));
        start({{QStringLiteral("One"), &first}, {QStringLiteral("Two"), &second}});
        // This file is in the list before the import, so the import has to change an existing row
        // instead of adding one.
        QVERIFY(add(QStringLiteral("/E/d/default.xbe")));
        // The import has to make its own connection, which gives the first console its second
        // login in the count below.
        m_window->connection()->disconnectFromHost();
        // Kept in the order a, b, c, d, local. The array of paths further down uses the same
        // order, and before[2] at the end is c.
        const QByteArray before[] = {XbeFixture::read(a), XbeFixture::read(b), XbeFixture::read(c),
                                     XbeFixture::read(d), XbeFixture::read(local)};

        QStringList enabledWhileReading;
        int probes = 0;
        QTimer probe;
        connect(&probe, &QTimer::timeout, this, [&]() {
            // Only ticks during a transfer count; between two of them the state of the commands is
            // not the subject.
            if (!m_window->connection()->isBusy())
                return;
            ++probes;
            // Collects the commands that are enabled although they should wait. Keeping the names
            // makes a failure say which one it was.
            for (const char* name :
                 {"processButton", "processAction", "openConsoleButton", "scanConsoleButton",
                  "openLocalButton", "importTitlesAction", "clearListAction", "deleteFileAction"})
                if (commandEnabled(*m_window, QLatin1String(name)))
                    enabledWhileReading << QLatin1String(name);
            // Calls the two commands past their disabled buttons. Both have to return without
            // doing anything: a second import would ask for a list and show up in
            // m_dialogs->asked.
            m_window->processChanges();
            m_window->importTitles();
        });
        probe.start(10);
        import({"FTP:/E/a/default.xbe,One,New A", "FTP:/E/b/default.xbe,Two,New B",
                "FTP:/E/c/default.xbe,One,C", "HDD:" + local + ",,Local New",
                "FTP:/E/d/default.xbe,One,New D"});
        probe.stop();

        // Without a tick during a transfer the empty list in the next check would prove nothing.
        QVERIFY(probes > 0);
        QCOMPARE(enabledWhileReading, QStringList());
        QCOMPARE(m_dialogs->asked, QStringList{"open list"});
        QCOMPARE(texts(), QStringList());
        // One login for the earlier add() and one for the import. The list names One, Two, One, a
        // local file and One, so going through it line by line with one connection would have
        // needed more.
        QCOMPARE(first.commandLog(QStringLiteral("CMD USER")).size(), 2);
        QCOMPARE(second.commandLog(QStringLiteral("CMD USER")).size(), 1);
        QCOMPARE(titles()->rowCount(), 5);
        const struct {
            QString location;
            QString current;
            QString serverId;
            // False for C, whose line gives the title the file has already. Its row is added but
            // there is nothing to write.
            bool modified;
        } expected[] = {{"FTP:/E/a/default.xbe", "New A", serverId(0), true},
                        {"FTP:/E/b/default.xbe", "New B", serverId(1), true},
                        {"FTP:/E/c/default.xbe", "C", serverId(0), false},
                        {"FTP:/E/d/default.xbe", "New D", serverId(0), true},
                        {"HDD:" + local, "Local New", QString(), true}};
        // Looked up by location, as the order of the rows is not that of the list. The locations
        // are well formed, so the result of fromText() can be used without a check.
        for (const auto& e : expected) {
            const TitleEntry& entry =
                titles()->entry(titles()->rowOfLocation(*Location::fromText(e.location)));
            QCOMPARE(entry.current, e.current);
            QCOMPARE(entry.text(TitleColumns::ServerId), e.serverId);
            QCOMPARE(entry.modified, e.modified);
        }
        // Four of the five rows; C counts as unchanged.
        QCOMPARE(m_window->changeCount(), 4);
        QVERIFY(commandEnabled(*m_window, QStringLiteral("processButton")));
        QCOMPARE(first.commandLog(QStringLiteral("CMD STOR")), QStringList());
        QCOMPARE(second.commandLog(QStringLiteral("CMD STOR")), QStringList());
        const QString paths[] = {a, b, c, d, local};
        // Importing sets titles in the list only, so the files on both consoles and the local one
        // are still as they were.
        for (int i = 0; i < 5; ++i)
            QCOMPARE(XbeFixture::read(paths[i]), before[i]);
        QVERIFY(noScratchFiles());

        // Exported, console rows name their console.
        const QString exported = m_dir->filePath(QStringLiteral("export.csv"));
        // Queued before the action, which asks for the file name.
        m_dialogs->saveAnswers.enqueue(exported);
        m_window->findChild<QAction*>(QStringLiteral("exportListAction"))->trigger();
        // The rows come out in the order of the list, by title: C, Local New, New A, New B, New D.
        // The local row has an empty console field, so the file can be imported again.
        QCOMPARE(QString::fromUtf8(XbeFixture::read(exported)),
                 QStringLiteral(
                     "location,console,title\r\nFTP:/E/c/default.xbe,One,C\r\nHDD:%1,,Local New\r\n"
                     "FTP:/E/a/default.xbe,One,New A\r\nFTP:/E/b/default.xbe,Two,New B\r\n"
                     "FTP:/E/d/default.xbe,One,New D\r\n")
                     .arg(local));

        process();
        QCOMPARE(Xbe::readXbeTitle(a).value_or(QString()), QStringLiteral("New A"));
        QCOMPARE(Xbe::readXbeTitle(b).value_or(QString()), QStringLiteral("New B"));
        QCOMPARE(Xbe::readXbeTitle(d).value_or(QString()), QStringLiteral("New D"));
        QCOMPARE(Xbe::readXbeTitle(local).value_or(QString()), QStringLiteral("Local New"));
        // The row was not modified, so its file is not even rewritten with the same title.
        QCOMPARE(XbeFixture::read(c), before[2]);
        QCOMPARE(m_window->changeCount(), 0);
        QCOMPARE(texts(), QStringList());
    }

    // Console lines that cannot be used are told with the rest in one box at the end; a
    // console that does not let us in is told as a connect fails.
    void importConsoleProblems()
    {
        ConsoleFtpServer server, other;
        server.writeFile(QStringLiteral("E/g/default.xbe"), XbeFixture::image(QStringLiteral("G")));
        server.writeFile(QStringLiteral("E/g/readme.xbe"), "this is no executable at all");
        // The other console has a file at the same path. Its line is refused because the path is
        // listed from Box already, not because the file is missing.
        other.writeFile(QStringLiteral("E/g/default.xbe"),
                        XbeFixture::image(QStringLiteral("Other G")));
        // "Locked" uses the first server with a wrong password, so the server can be reached and
        // it is the login that fails.
        start({{QStringLiteral("Box"), &server},
               {QStringLiteral("Other"), &other},
               {QStringLiteral("Locked"), &server, false, false, QStringLiteral("wrong")}});

        import({"FTP:/E/g/default.xbe,Box,New G", "FTP:/E/g/missing.xbe,Box,Missing",
                "FTP:/E/g/readme.xbe,Box,Readme", "FTP:/E/g/default.xbe,Other,Other G",
                "FTP:/E/h/default.xbe,Locked,Locked", "FTP:/E/g/default.xbe,Attic,Attic"});

        // The failed login is told first in a box of its own; the lines that could not be used
        // follow together after the import.
        QCOMPARE(m_dialogs->shown.size(), 2);
        QCOMPARE(m_dialogs->shown[0].kind, Dialogs::Kind::Error);
        QCOMPARE(m_dialogs->shown[0].text,
                 QStringLiteral("Console \"Locked\" (127.0.0.1:%1) refused the login: 530 "
                                "Authentication failed. Check the user name and password in "
                                "Options.")
                     .arg(server.port()));
        QCOMPARE(m_dialogs->shown[1].kind, Dialogs::Kind::Warning);
        QCOMPARE(m_dialogs->shown[1].text,
                 QStringLiteral("5 lines of the list could not be used:\n"
                                "line 3: \"FTP:/E/g/missing.xbe\" cannot be read from the "
                                "console: 550 No such file or directory.\n"
                                "line 4: \"FTP:/E/g/readme.xbe\" is not an XBE\n"
                                "line 5: FTP:/E/g/default.xbe is listed from another console\n"
                                "line 6: no connection to the console \"Locked\"\n"
                                "line 7: no console is called \"Attic\""));
        QCOMPARE(titles()->rowCount(), 1);
        const TitleEntry& entry = titles()->entry(0);
        // The one good line took effect although the other five failed, so an import is not undone
        // as a whole.
        QCOMPARE(entry.current, QStringLiteral("New G"));
        QCOMPARE(entry.text(TitleColumns::ServerId), serverId(0));
        QVERIFY(entry.modified);
        QCOMPARE(server.commandLog(QStringLiteral("CMD STOR")), QStringList());
        QVERIFY(noScratchFiles());
    }

    // A row whose console was deleted in the Options window stays modified, silently.
    void consoleGone()
    {
        ConsoleFtpServer server;
        server.writeFile(QStringLiteral("E/g/default.xbe"),
                         XbeFixture::image(QStringLiteral("Old")));
        start({{QStringLiteral("Box"), &server}});
        QVERIFY(add(QStringLiteral("/E/g/default.xbe")));
        edit(QStringLiteral("/E/g/default.xbe"), QStringLiteral("New"));
        // Taken from the settings while its row is still in the list, so the row's id no longer
        // leads to a console.
        m_window->settings().deleteServer(0);
        process();
        QVERIFY(titles()->entry(0).modified);
        QVERIFY(m_dialogs->shown.isEmpty());
        // The status bar is the one place that reports the failure, since no box is shown.
        QCOMPARE(m_window->messageText(), QStringLiteral("0 titles written, 1 failed."));
    }

    // A console file that is gone when the title is written: the user learns which one,
    // nothing is uploaded, and a scratch copy of another file is never sent instead.
    void downloadFails()
    {
        ConsoleFtpServer server;
        const QString file = server.writeFile(QStringLiteral("E/g/default.xbe"),
                                              XbeFixture::image(QStringLiteral("Old")));
        start({{QStringLiteral("Box"), &server}});
        QVERIFY(add(QStringLiteral("/E/g/default.xbe")));
        edit(QStringLiteral("/E/g/default.xbe"), QStringLiteral("New"));
        // Removed on the server's disk after the row was added, so the program learns of it only
        // when it downloads the file to write the title.
        QFile::remove(file);
        process();
        QVERIFY(server.commandLog(QStringLiteral("CMD STOR")).isEmpty());
        QVERIFY(titles()->entry(0).modified);
        // The box has to name the file, as a run can cover many rows that are all called
        // default.xbe.
        QCOMPARE(m_dialogs->shown.size(), 1);
        QVERIFY(m_dialogs->shown[0].text.contains(QStringLiteral("FTP:/E/g/default.xbe")));
        QVERIFY(noScratchFiles());
    }

    // A console file that is missing while the copies a swap cut short leaves are beside
    // it (no note of that swap was kept): the box names them and offers the old file back;
    // No leaves the console as it is.
    void missingFileWithItsCopies_data()
    {
        QTest::addColumn<bool>("putBack");
        QTest::newRow("put back") << true;
        QTest::newRow("left as it is") << false;
    }

    void missingFileWithItsCopies()
    {
        QFETCH(bool, putBack);
        ConsoleFtpServer server;
        const QByteArray old = XbeFixture::image(QStringLiteral("Old"));
        const QString file = server.writeFile(QStringLiteral("E/g/default.xbe"), old);
        start({{QStringLiteral("Box"), &server, true}});
        QVERIFY(add(QStringLiteral("/E/g/default.xbe")));
        edit(QStringLiteral("/E/g/default.xbe"), QStringLiteral("New"));
        // Done on the server's disk and not by the program, so it has no note of a swap and has to
        // find the copies by their names.
        QVERIFY(QFile::rename(file, file + QStringLiteral(".BAK")));
        // With the rename above this is the state between the two renames of a swap: the old file
        // is the backup, the new one has its temporary name, and the file's own name is free.
        server.writeFile(QStringLiteral("E/g/") +
                             ConsoleTitleWrite::temporaryName(QStringLiteral("/E/g/")),
                         XbeFixture::image(QStringLiteral("New")));
        // True is Yes. It has to be queued before process(), because the question comes up during
        // the run.
        m_dialogs->answers.enqueue(putBack);

        process();

        // Yes adds a second box that confirms the result; after No the question is the only one.
        QCOMPARE(m_dialogs->shown.size(), putBack ? 2 : 1);
        QCOMPARE(m_dialogs->shown[0].kind, Dialogs::Kind::Confirm);
        const QString asked = m_dialogs->shown[0].text;
        for (const QString& phrase :
             {QStringLiteral("Could not read \"FTP:/E/g/default.xbe\" from the console"),
              QStringLiteral("The console holds no file at \"/E/g/default.xbe\", but copies of it "
                             "are there: the new file as \"%1\" on the console and the old file "
                             "as \"/E/g/default.xbe.BAK\" on the console.")
                  .arg(temporaryPath()),
              QStringLiteral("Put the old file back from its backup now?")})
            QVERIFY2(asked.contains(phrase), qPrintable(asked));
        if (putBack) {
            QCOMPARE(m_dialogs->shown[1].text,
                     QStringLiteral("The old file is back at \"FTP:/E/g/default.xbe\"."));
            QCOMPARE(XbeFixture::read(file), old);
            // The backup was renamed and not copied, so its name is free again.
            QVERIFY(!QFileInfo::exists(file + QStringLiteral(".BAK")));
        } else {
            QVERIFY(!QFileInfo::exists(file));
            QCOMPARE(XbeFixture::read(file + QStringLiteral(".BAK")), old);
        }
        // Putting the old file back is not writing the title: the row stays modified after either
        // answer, and nothing is uploaded in this run.
        QVERIFY(titles()->entry(0).modified);
        QVERIFY(server.commandLog(QStringLiteral("CMD STOR")).isEmpty());
    }

    // Process writes the new title into the game folder's dashboard file too, by the
    // same safe sequence as the XBE and with its backup setting; only the title's text
    // changes. The folder is not looked at with the setting off, and no file is made.
    void dashboardFileOnTheConsole_data()
    {
        QTest::addColumn<bool>("backup");
        QTest::addColumn<QByteArray>("settings");
        // A null array means that no file is made, which isNull() tells apart from an empty one.
        QTest::addColumn<QByteArray>("file"); // null: none
        QTest::addColumn<bool>("written");
        // Holds more than the title, with line breaks and indents, so a file written anew instead
        // of changed in place would differ.
        const QByteArray titled = "<?xml version=\"1.0\"?>\n<game>\n <title>Old</title>\n "
                                  "<year>2001</year>\n</game>\n";
        QTest::newRow("written") << false << QByteArray() << titled << true;
        QTest::newRow("written with backup") << true << QByteArray() << titled << true;
        QTest::newRow("setting off")
            << false << QByteArray("[Environment]\r\nUpdateDashboardXml=0\r\n") << titled << false;
        // There is a name but no title element. Nothing is added to such a file, so it has to stay
        // byte for byte the same even with backups on.
        QTest::newRow("no title element")
            << true << QByteArray() << QByteArray("<game><name>Old</name></game>") << false;
        QTest::newRow("no file") << true << QByteArray() << QByteArray() << false;
    }

    void dashboardFileOnTheConsole()
    {
        QFETCH(bool, backup);
        QFETCH(QByteArray, settings);
        QFETCH(QByteArray, file);
        QFETCH(bool, written);
        ConsoleFtpServer server;
        server.writeFile(QStringLiteral("E/g/default.xbe"),
                         XbeFixture::image(QStringLiteral("Old")));
        const bool present = !file.isNull();
        const QByteArray& before = file;
        // Put together here and not taken from writeFile(), because the path is needed for the
        // rows without the file too.
        const QString xml = server.root() + QStringLiteral("/E/g/_resources/default.xml");
        if (present)
            server.writeFile(QStringLiteral("E/g/_resources/default.xml"), before);
        start({{QStringLiteral("Box"), &server, backup}}, settings);
        QVERIFY(add(QStringLiteral("/E/g/default.xbe")));
        // The characters &, < and > have to be escaped in the XML but stay as they are in the XBE,
        // so the two files are checked for different texts.
        edit(QStringLiteral("/E/g/default.xbe"), QStringLiteral("Tom & Jerry <Deluxe>"));
        process();
        QCOMPARE(texts(), QStringList());
        QCOMPARE(Xbe::readXbeTitle(server.root() + QStringLiteral("/E/g/default.xbe")),
                 QStringLiteral("Tom & Jerry <Deluxe>"));
        QCOMPARE(m_window->messageText(),
                 QStringLiteral("Files processed! 1 title written. Dashboards that keep their "
                                "own list of titles may need it rebuilt to show the new titles."));
        if (!present) {
            // Not even the folder may appear, as the program only changes dashboard files that
            // exist.
            QVERIFY(!QFileInfo::exists(server.root() + QStringLiteral("/E/g/_resources")));
            QCOMPARE(server.commandLog(QStringLiteral("CMD STOR /E/g/_resources")), QStringList());
            return;
        }
        // Replaces the one element in a copy of the original bytes, so the rest of the file is
        // compared as well. The copy is needed because replace() changes the array it is called
        // on.
        const QByteArray after =
            written ? QByteArray(before).replace("<title>Old</title>",
                                                 "<title>Tom &amp; Jerry &lt;Deluxe&gt;</title>")
                    : before;
        QCOMPARE(XbeFixture::read(xml), after);
        // A backup is made only when the file is really replaced, so a run that leaves it alone
        // makes none.
        QCOMPARE(QFileInfo::exists(xml + QStringLiteral(".BAK")), backup && written);
        if (backup && written)
            QCOMPARE(XbeFixture::read(xml + QStringLiteral(".BAK")), before);
        // No temporary copy may be left beside the dashboard file.
        QCOMPARE(QDir(server.root() + QStringLiteral("/E/g/_resources")).entryList({"~vrn*"}),
                 QStringList());
        // Holds each command that names the folder, so that with the setting off even a listing or
        // a size request is found.
        QStringList asked;
        for (const QString& line : server.commandLog(QStringLiteral("CMD ")))
            if (line.contains(QLatin1String("_resources")))
                asked << line;
        // Three cases: after a write the row shows the new dashboard title; with the setting on
        // and no title element there may be reads but no upload; with the setting off, the one row
        // with extra settings, the folder is not named in any command.
        if (written)
            QCOMPARE(titles()->entry(0).dashboardTitle, QStringLiteral("Tom & Jerry <Deluxe>"));
        else if (settings.isEmpty())
            QCOMPARE(server.commandLog(QStringLiteral("CMD STOR /E/g/_resources")), QStringList());
        else
            QCOMPARE(asked, QStringList());
        QVERIFY(noScratchFiles());
    }

    // A dashboard file the console would not take: the message says that the XBE was
    // written, and the console keeps the old file.
    void dashboardFileThatCannotBeWritten()
    {
        ConsoleFtpServer::Options options;
        // STOR#1 uploads the XBE and STOR#2 the dashboard file, so only the second file is
        // refused. The fault depends on the XBE being written first.
        options.faults = {QStringLiteral("STOR#2:refuse=550")};
        ConsoleFtpServer server(options);
        server.writeFile(QStringLiteral("E/g/default.xbe"),
                         XbeFixture::image(QStringLiteral("Old")));
        const QString xml =
            server.writeFile(QStringLiteral("E/g/_resources/default.xml"), "<title>Old</title>");
        start({{QStringLiteral("Box"), &server}});
        QVERIFY(add(QStringLiteral("/E/g/default.xbe")));
        edit(QStringLiteral("/E/g/default.xbe"), QStringLiteral("New"));
        process();
        QCOMPARE(m_dialogs->shown.size(), 1);
        const QString text = m_dialogs->shown[0].text;
        QVERIFY2(text.startsWith(QStringLiteral(
                     "The title was written to \"FTP:/E/g/default.xbe\", but its dashboard file "
                     "was not changed.\n\nThe new title could not be written to "
                     "\"FTP:/E/g/_resources/default.xml\": ")),
                 qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("The console keeps its file.")), qPrintable(text));
        QCOMPARE(Xbe::readXbeTitle(server.root() + QStringLiteral("/E/g/default.xbe")),
                 QStringLiteral("New"));
        QCOMPARE(XbeFixture::read(xml), QByteArray("<title>Old</title>"));
        // The XBE has the new title, so the row is done in spite of the box, and the status bar
        // counts it as written.
        QVERIFY(!titles()->entry(0).modified);
        QCOMPARE(m_window->messageText(),
                 QStringLiteral("Files processed! 1 title written. Dashboards that keep their "
                                "own list of titles may need it rebuilt to show the new titles."));
    }

    // The dashboard title of a console row is read over the connection while its column
    // shows, and not while it is hidden.
    void dashboardTitleOfAConsoleRow_data()
    {
        QTest::addColumn<bool>("shown");
        QTest::addColumn<QByteArray>("style"); // ListViewStyle
        QTest::newRow("column shown") << true << QByteArray("3");
        QTest::newRow("column hidden") << false << QByteArray("3");
        // The images and facts are read, the dashboard file is not.
        QTest::newRow("icons, column hidden") << false << QByteArray("0");
    }

    void dashboardTitleOfAConsoleRow()
    {
        QFETCH(bool, shown);
        QFETCH(QByteArray, style);
        ConsoleFtpServer server;
        XbeFixture::Game game;
        game.title = QStringLiteral("Old");
        server.writeFile(QStringLiteral("E/g/default.xbe"), XbeFixture::gameXbe(game));
        server.writeFile(QStringLiteral("E/g/_resources/default.xml"),
                         "<game><title>Tom &amp; Jerry &lt;Deluxe&gt;</title></game>");
        // The extra section sets the view style, and names the column only in the row that shows
        // it. Without ListColumns the dashboard title is hidden.
        start({{QStringLiteral("Box"), &server}},
              "[Environment]\r\nListViewStyle=" + style + "\r\n" +
                  QByteArray(shown ? "ListColumns=DashboardTitle\r\n" : ""));
        QVERIFY(add(QStringLiteral("/E/g/default.xbe")));
        if (shown) {
            // The file is read after add() has returned, so the check waits for the title to
            // arrive.
            QTRY_COMPARE(titles()->entry(0).dashboardTitle, QStringLiteral("Tom & Jerry <Deluxe>"));
        } else {
            // In this style the facts of the XBE are read in any case, and their arrival shows
            // that the reading took place. In the other style there is no such sign, so a fixed
            // time is waited for commands that must not come.
            if (style == "0")
                QTRY_VERIFY(titles()->entry(0).facts.has_value());
            else
                QTest::qWait(300);
            QCOMPARE(titles()->entry(0).dashboardTitle, QString());
            // An empty title could also come from a failed read; the log shows that the file was
            // not asked for.
            for (const char* command : {"CMD RETR /E/g/_resources", "CMD SIZE /E/g/_resources"})
                QCOMPARE(server.commandLog(QLatin1String(command)), QStringList());
        }
    }

    // A connection lost in the middle of a scan ends the scan with one message, not
    // one for every folder level above.
    void scanEndsWhenTheConnectionIsLost()
    {
        ConsoleFtpServer::Options options;
        // Drops the connection during each download, also on the new connection, so trying again
        // fails in the same way.
        options.dropRetrAfter = 100;
        ConsoleFtpServer server(options);
        for (const char* game : {"A", "B", "C"})
            server.writeFile(QStringLiteral("E/Games/Deep/%1/default.xbe").arg(QLatin1String(game)),
                             XbeFixture::image(QLatin1String(game)));
        start({{QStringLiteral("Box"), &server}});
        QVERIFY(m_window->connectToConsole(id(0)));
        m_window->browser()->setFilter(QStringLiteral(".xbe"));
        // False tells the caller that the scan did not get to its end. The three games lie two
        // levels below the drive, so there are folders above in which a walk could go on by
        // mistake.
        QVERIFY(!m_window->scanFolder(QStringLiteral("/E/Games"), QString(), id(0)));
        // What could not be read is told at the end of the command, not in the walk.
        QVERIFY(m_dialogs->shown.isEmpty());
        // The read is tried once more over a new connection, which is lost as well.
        QCOMPARE(server.commandLog(QStringLiteral("CMD RETR")).size(), 2);
        // Two logins and two downloads for three games: after the second loss the walk stops and
        // does not try the remaining files.
        QCOMPARE(server.commandLog(QStringLiteral("CMD PASS")).size(), 2);
        QCOMPARE(titles()->rowCount(), 0);
    }

    // A local file goes to the desktop's Trash (of the test's own data folder here),
    // after a question whose default is No.
    void deleteLocal_data()
    {
        QTest::addColumn<bool>("answer");
        QTest::addColumn<bool>("gone"); // removed outside the program first
        QTest::newRow("Yes") << true << false;
        QTest::newRow("No") << false << false;
        // The file disappears before the question is answered with Yes. The row still has to go,
        // and without an error box.
        QTest::newRow("already gone") << true << true;
    }

    void deleteLocal()
    {
        QFETCH(bool, answer);
        QFETCH(bool, gone);
        const QByteArray dataHome = qgetenv("XDG_DATA_HOME");
        // Puts the variable back also when a check fails and the function returns early, so later
        // tests do not use a folder that is gone.
        const auto restore = qScopeGuard([&]() { qputenv("XDG_DATA_HOME", dataHome); });
        const QString data = m_dir->filePath(QStringLiteral("data"));
        QVERIFY(QDir().mkpath(data));
        // Set before the window is made and before anything is deleted, so the file goes to the
        // Trash below this folder and not to the user's own.
        qputenv("XDG_DATA_HOME", QFile::encodeName(data));
        start({});
        const QString path = XbeFixture::writeXbe(m_dir->path(), QStringLiteral("default.xbe"),
                                                  QStringLiteral("Halo"));
        m_window->openLocalFile(path);
        TitleListModel* model = titles();
        // Makes the row modified, so the count of changes shows whether it is taken back when the
        // row goes.
        QVERIFY(model->setData(model->index(0, 0), QStringLiteral("changed")));
        m_window->findChild<QAction*>(QStringLiteral("deleteFileAction"))
            ->trigger(); // nothing selected
        // With no row selected the action must not ask anything, so the count of 1 further down
        // belongs to the second trigger.
        QVERIFY(m_dialogs->shown.isEmpty());
        if (gone)
            QFile::remove(path);
        m_window->titleList()->selectRow(0);
        m_dialogs->answers.enqueue(answer);
        m_window->findChild<QAction*>(QStringLiteral("deleteFileAction"))->trigger();
        QCOMPARE(m_dialogs->shown.size(), 1);
        QCOMPARE(m_dialogs->shown[0].caption, QStringLiteral("Confirm"));
        QCOMPARE(m_dialogs->shown[0].kind, Dialogs::Kind::Destructive);
        QCOMPARE(
            m_dialogs->shown[0].text,
            QStringLiteral("Are you sure you wish to move \"HDD:%1\" to the Trash?").arg(path));
        // The file stays only after No. With "already gone" it is missing whatever the answer.
        QCOMPARE(QFile::exists(path), !answer && !gone);
        // The desktop's Trash keeps files in Trash/files below XDG_DATA_HOME, and the name is kept
        // because nothing else is in this Trash.
        const QString trashed = m_dir->filePath(QStringLiteral("data/Trash/files/default.xbe"));
        QCOMPARE(QFile::exists(trashed), answer && !gone);
        // The title is still "Halo": the edit in the list was never written to the file, and
        // deleting does not write it either.
        if (answer && !gone)
            QCOMPARE(Xbe::readXbeTitle(trashed).value_or(QString()), QStringLiteral("Halo"));
        // Yes takes the row out and the count back to 0, also for a file that was gone already;
        // after No the row stays modified.
        QCOMPARE(model->rowCount(), answer ? 0 : 1);
        QCOMPARE(m_window->changeCountText(),
                 answer ? QStringLiteral("Changed:0") : QStringLiteral("Changed:1"));
    }

    void deleteOnTheConsole_data()
    {
        QTest::addColumn<QStringList>("refuse");
        QTest::addColumn<bool>("configured");
        QTest::addColumn<QString>("message");
        QTest::newRow("deleted") << QStringList{} << true << "";
        QTest::newRow("refused") << QStringList{"DELE"} << true << "Error deleting file from FTP!";
        // The console is deleted from the settings after the row was added. Its file cannot be
        // reached then, so only the row goes, and the user is not told of an error.
        QTest::newRow("console no longer configured") << QStringList{} << false << "";
    }

    void deleteOnTheConsole()
    {
        QFETCH(QStringList, refuse);
        QFETCH(bool, configured);
        QFETCH(QString, message);
        ConsoleFtpServer::Options options;
        options.refuse = refuse;
        ConsoleFtpServer server(options);
        const QString file = server.writeFile(QStringLiteral("E/g/default.xbe"),
                                              XbeFixture::image(QStringLiteral("G")));
        start({{QStringLiteral("Box"), &server}});
        QVERIFY(add(QStringLiteral("/E/g/default.xbe")));
        // After add(), because the row can only be made while the console is known.
        if (!configured)
            m_window->settings().deleteServer(0);
        m_window->titleList()->selectRow(0);
        m_window->findChild<QAction*>(QStringLiteral("deleteFileAction"))->trigger();
        // Other words than for a local file, since a console's file cannot be fetched back from a
        // Trash.
        QCOMPARE(m_dialogs->shown[0].text,
                 QStringLiteral("Are you sure you wish to physically delete "
                                "\"FTP:/E/g/default.xbe\"?\n\nA console has no Trash: the file "
                                "is gone for good."));
        QCOMPARE(m_dialogs->shown[0].kind, Dialogs::Kind::Destructive);
        // The file stays if the console refuses the command or is no longer configured; only the
        // first row deletes it.
        QCOMPARE(QFile::exists(file), !refuse.isEmpty() || !configured);
        // The row leaves the list in all three cases, even when the file is still on the console.
        QCOMPARE(titles()->rowCount(), 0);
        // The question is the first box; a refusal adds the error as a second one.
        QCOMPARE(m_dialogs->shown.size(), message.isEmpty() ? 1 : 2);
        if (!message.isEmpty()) {
            QCOMPARE(m_dialogs->shown[1].caption, QStringLiteral("Varnelle"));
            QCOMPARE(m_dialogs->shown[1].text, message);
        }
    }
};

// The class has Q_OBJECT and is defined in a .cpp file, so the generated .moc has to be included
// below it, after the full definition.
VARNELLE_TEST(TestRemoteRows)
#include "tst_remoterows.moc"
