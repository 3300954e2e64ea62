// SPDX-License-Identifier: GPL-3.0-or-later
#include "MainWindowFixture.h"
#include "RecordingDialogs.h"
#include "TestMain.h"
#include "XbeFixture.h"
#include "core/base/AppPaths.h"
#include "core/settings/PasswordKey.h"
#include "core/settings/PasswordVault.h"
#include "core/settings/Settings.h"
#include "core/titles/TitleColumns.h"
#include "core/titles/TitleListModel.h"
#include "gui/MainWindow.h"
#include "gui/TitleListView.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QTreeView>
#include <algorithm>
#include <memory>

namespace
{

// The exact wording the exit question has to show: exit() compares the recorded text with this,
// line breaks included.
const QString ExitQuestion =
    QStringLiteral("You have unsaved changes!\n\nAre you sure you wish to exit now?");
const QString ClearQuestion =
    QStringLiteral("Are you sure you wish to clear the list of opened files?");

// The commands that follow the list's rows and its change count.
const QStringList ListActions = {"clearListAction", "deleteFileAction", "exportListAction",
                                 "removeRowsAction"};
// Object names of buttons and menu actions alike. These work on an empty list too, and
// enableCommands(false) turns them off together with ListActions.
const QStringList OpenCommands = {"openLocalButton",    "scanLocalButton",   "openConsoleButton",
                                  "scanConsoleButton",  "optionsButton",     "openLocalAction",
                                  "scanLocalAction",    "openConsoleAction", "scanConsoleAction",
                                  "importTitlesAction", "optionsAction"};

} // namespace

// Drives a real main window through its widgets and checks what the user would see: texts, enabled
// states, focus, rows and the questions asked. Qt Test makes one object of this class and calls
// init() before and cleanup() after each data row, so a row gets a new dialog recorder and no
// window from the row before, while m_dir and the files in it carry over. A test usually writes
// XBE files into m_dir, calls start() with their paths, acts through the small helpers below, and
// then compares the title model, the view and the recorded dialogs. Queued answers must be in
// place before the command that asks.
class TestMainWindow : public QObject
{
    Q_OBJECT

private:
    // One folder serves the whole run, because the test object is made once. Files such as a.xbe
    // stay behind between tests, so a test writes the ones it needs anew before it starts the
    // window.
    QTemporaryDir m_dir;
    // Set anew by init() and not deleted here. Its shown list holds the boxes raised so far, and
    // its answers queue supplies the replies to questions.
    RecordingDialogs* m_dialogs = nullptr;
    // Holds the running window for the current row; start() replaces it and cleanup() lets it go.
    StartedProgram m_window;

    // The returned pointer does not own the window: it is good until the next start or cleanup().
    // The arguments stand for the files named on the command line.
    MainWindow* start(const QStringList& arguments = {})
    {
        m_window = startMainWindow(arguments, m_dir.filePath(QStringLiteral("varnelle.ini")));
        return m_window.get();
    }
    // A wrong name ends the whole run through qFatal() instead of failing one test, so callers use
    // the result without a null check. The search goes through all levels below the window and
    // works for actions as well as widgets.
    template <typename T> T* child(const QString& name)
    {
        T* found = m_window->findChild<T*>(name);
        if (!found)
            qFatal("no child %s", qPrintable(name));
        return found;
    }
    // Starts with the power commands' helper files in the working folder, as asked.
    void startWithHelpers(bool shutdown, bool reboot, const QStringList& arguments = {})
    {
        // The files have to exist while start() runs, since that is when the window looks for
        // them. They are removed straight afterwards because m_dir is shared: left there, the
        // helpers of a "both" row would still be found by a later "neither" row.
        const QStringList helpers{m_dir.filePath(QStringLiteral("shutdown.xbe")),
                                  m_dir.filePath(QStringLiteral("reboot.xbe"))};
        // The presence of the file is what counts; its bytes need not form an XBE.
        if (shutdown)
            XbeFixture::write(helpers[0], "any bytes");
        if (reboot)
            XbeFixture::write(helpers[1], "any bytes");
        start(arguments);
        for (const QString& helper : helpers)
            QFile::remove(helper);
    }
    bool enabled(const QString& name) { return commandEnabled(*m_window, name); }
    QString xbe(const QString& name, const QString& title)
    {
        return XbeFixture::writeXbe(m_dir.path(), name, title);
    }
    QTreeView* details() { return detailsView(*m_window); }
    // The texts of one column in the order the view shows them, which is the sorted order and not
    // the order in which files were opened.
    QStringList column(int column) { return shownColumn(*m_window, column); }
    // Takes a row as shown in the view, not a row of titleModel(). The leading :: is needed:
    // without it the name would find this method, which hides the free function.
    void selectShownRow(int shownRow) { ::selectShownRow(*m_window, shownRow); }
    // With commit false the text is typed and then abandoned, so the old title has to survive; see
    // the "cancelled" row of editRules().
    void typeTitle(const QString& text, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
                   bool commit = true)
    {
        ::typeTitle(*m_window, text, modifiers, commit);
    }

private slots:
    // The recorder goes in before a window is started, so that boxes raised during start-up are
    // caught too. The working folder is set for each row because the helper files are looked for
    // there, and because powerCommands() moves it to a folder that is deleted when that test
    // returns.
    void init()
    {
        m_dialogs = RecordingDialogs::install();
        QDir::setCurrent(m_dir.path());
    }
    // Runs after a failed check as well, which returns early from its test. The window is
    // therefore gone before the next init() installs another recorder.
    void cleanup() { m_window.reset(); }

    void startsEmpty()
    {
        MainWindow* window = start();
        QCOMPARE(window->windowTitle(), QStringLiteral("Varnelle"));
        // 800 × 568 where the screen has room: the tests' screen is 800 wide, the frame
        // included. No minimum size beyond what the controls need.
        QCOMPARE(window->height(), 568);
        QVERIFY(window->screen()->availableGeometry().contains(window->frameGeometry()));
        // Equal values mean the window sets no larger minimum of its own on top of what its layout
        // asks for.
        QCOMPARE(window->minimumSize(), window->minimumSizeHint());
        QVERIFY(window->minimumSize().width() < 800);
        QVERIFY(!(window->windowFlags() & Qt::WindowMinimizeButtonHint));
        QVERIFY(!(window->windowFlags() & Qt::WindowMaximizeButtonHint));
        QVERIFY(window->windowFlags() & Qt::WindowCloseButtonHint);
        QCOMPARE(window->titleModel()->rowCount(), 0);
        QCOMPARE(window->changeCountText(), QStringLiteral("Changed:0"));
        QCOMPARE(window->changeCount(), 0);
        // 1 stands for ascending and -1 for descending; sortedByCurrentTitle() sees it change
        // sign.
        QCOMPARE(window->sortState(), 1);
        QVERIFY(window->lastRemoteDir().isEmpty());
        QVERIFY(!window->progressBar()->isVisible());
        // Process needs a changed title and the list commands need a row, so both groups are off
        // here, while the commands that fill the list are on.
        QVERIFY(!enabled("processButton") && !enabled("processAction"));
        for (const QString& name : ListActions)
            QVERIFY2(!enabled(name), qPrintable(name));
        for (const QString& name : OpenCommands)
            QVERIFY2(enabled(name), qPrintable(name));
        QVERIFY(m_dialogs->shown.isEmpty());
        // The focus sits on a widget inside the title list, not on the list widget itself, hence
        // the ancestor check. The keyboard can be used at once without a click.
        QVERIFY(window->titleList()->isAncestorOf(QApplication::focusWidget()));
    }

    // No keyring answers the tests: the password key lives in its file, and the status
    // bar says so once the key is first needed, whether for the passwords read at start
    // (before the window was made) or for the first password saved.
    void keyNotice_data()
    {
        QTest::addColumn<bool>("protectedAtStart");
        QTest::newRow("a saved password at start") << true;
        QTest::newRow("the first password saved") << false;
    }

    void keyNotice()
    {
        QFETCH(bool, protectedAtStart);
        const QString path = m_dir.filePath(QStringLiteral("varnelle.ini"));
        // One row stores the password in protected form, so reading the settings needs the key at
        // once. The other stores it as plain text, which can be read without the key.
        const QString stored =
            protectedAtStart ? PasswordVault::protect(QStringLiteral("pw")) : QStringLiteral("pw");
        // This comes after protect() above, so that the key is first needed by the window under
        // test and not by the preparation of its settings file.
        PasswordKey::reset();
        // A failed check returns from the test early; the guard still resets the key, so the next
        // test does not inherit this one's state.
        const auto resetAfter = qScopeGuard([]() { PasswordKey::reset(); });
        m_window = startMainWindowOn(path, "[FTP]\r\nPassWord=" + stored.toUtf8() + "\r\n");
        auto* notice = child<QLabel>(QStringLiteral("keyNotice"));
        const QString text =
            QStringLiteral("No keyring answered; the password key is kept in the file \"%1\".")
                .arg(AppPaths::keyPath());
        // With a plain password nothing has needed the key yet, so no notice may stand there.
        // Saving writes the password in protected form, and that first use brings the notice up.
        if (!protectedAtStart) {
            // isHidden() looks at the label's own state, while isVisible() further down also
            // requires its parents to be shown.
            QVERIFY(notice->isHidden());
            QCOMPARE(notice->text(), QString());
            m_window->settings().save();
        }
        QCOMPARE(notice->text(), text);
        QVERIFY(notice->isVisible());
        // Both rows end with the same readable password: the protected one was decoded at start,
        // and saving has not altered the plain one in memory.
        QCOMPARE(m_window->settings().server(0).password, QStringLiteral("pw"));
        QVERIFY(m_dialogs->shown.isEmpty());
    }

    // The ampersands are part of what text() returns and mark the Alt key of each button. The
    // seven marked letters H, S, F, T, O, P and X differ from one another, so no two buttons
    // compete for a key; a new caption should keep that up.
    void controls_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("tip");
        QTest::newRow("openLocalButton") << "openLocalButton"
                                         << "Open from &HDD"
                                         << "Open one or more XBE-files from hard-drive";
        QTest::newRow("scanLocalButton") << "scanLocalButton"
                                         << "&Scan HDD"
                                         << "Scan for XBE-files on hard-drive(s)";
        QTest::newRow("openConsoleButton") << "openConsoleButton"
                                           << "Open from &FTP"
                                           << "Open one or more XBE-files from FTP";
        QTest::newRow("scanConsoleButton") << "scanConsoleButton"
                                           << "Scan F&TP"
                                           << "Scan for XBE-files on FTP";
        QTest::newRow("shutdownButton") << "shutdownButton"
                                        << "Shutdown Xbox"
                                        << "";
        QTest::newRow("rebootButton") << "rebootButton"
                                      << "Reboot Xbox"
                                      << "";
        QTest::newRow("optionsButton") << "optionsButton"
                                       << "&Options"
                                       << "Application options";
        QTest::newRow("processButton") << "processButton"
                                       << "&Process"
                                       << "Process changes";
        QTest::newRow("closeButton") << "closeButton"
                                     << "E&xit"
                                     << "Exit application";
    }

    void controls()
    {
        QFETCH(QString, name);
        QFETCH(QString, caption);
        QFETCH(QString, tip);
        start();
        auto* button = child<QPushButton>(name);
        QCOMPARE(button->text(), caption);
        QCOMPARE(button->toolTip(), tip);
        // The height is checked for shown buttons alone, since a hidden one takes no part in the
        // layout. The two power buttons are hidden when their helper files are missing.
        if (button->isVisible())
            QCOMPARE(button->height(), 25);
    }

    // Compares names and texts as two parallel lists of 26 entries, so a moved, added or renamed
    // entry shows up. Hidden actions are still part of actions(), which is why the power commands
    // are listed whether or not their helper files exist.
    void popupMenuOrder()
    {
        start();
        QStringList names, texts;
        for (QAction* action : m_window->popupMenu()->actions()) {
            // Separators carry object names too, because one of them, listSeparator, is shown and
            // hidden together with the power commands.
            names << action->objectName();
            texts << (action->isSeparator() ? QStringLiteral("-") : action->text());
        }
        QCOMPARE(names,
                 QStringList({"openLocalAction",    "scanLocalAction",    "openConsoleAction",
                              "scanConsoleAction",  "settingsSeparator",  "optionsAction",
                              "listStyleAction",    "consoleSeparator",   "shutdownAction",
                              "rebootAction",       "listSeparator",      "renameTitleAction",
                              "renameTitlesAction", "revertTitlesAction", "exportListAction",
                              "importTitlesAction", "clearListAction",    "removeRowsAction",
                              "deleteSeparator",    "deleteFileAction",   "processSeparator",
                              "processAction",      "aboutSeparator",     "aboutAction",
                              "exitSeparator",      "exitAction"}));
        QCOMPARE(texts, QStringList({"Open from &hard-drive",
                                     "&Scan hard-drive",
                                     "Open from &FTP",
                                     "Scan F&TP",
                                     "-",
                                     "&Options",
                                     "List style",
                                     "-",
                                     "Shutdown Xbox",
                                     "Reboot Xbox",
                                     "-",
                                     "Re&name title",
                                     "Rena&me titles...",
                                     "Re&vert to the file's title",
                                     "&Export list",
                                     "&Import titles...",
                                     "&Clear list",
                                     "&Remove selected from list",
                                     "-",
                                     "&Delete selected file",
                                     "-",
                                     "&Process changes",
                                     "-",
                                     "&About...",
                                     "-",
                                     "E&xit"}));
    }

    void columns()
    {
        start();
        QHeaderView* header = details()->header();
        QCOMPARE(column(0).size(), 0);
        const QStringList captions = {"Current", "Original", "Filename", "Location", "Modified"};
        for (int i = 0; i < captions.size(); ++i)
            QCOMPARE(details()->model()->headerData(i, Qt::Horizontal).toString(), captions[i]);
        QCOMPARE(header->sectionSize(0), 192);
        QCOMPARE(header->sectionSize(1), 192);
        // Location and Modified are columns of the model like the others and have captions, but
        // the view keeps them hidden; tests read them from the entries instead.
        QVERIFY(!header->isSectionHidden(2));
        QVERIFY(header->isSectionHidden(3) && header->isSectionHidden(4));
        QCOMPARE(header->sortIndicatorSection(), 0);
        QCOMPARE(header->sortIndicatorOrder(), Qt::AscendingOrder);
    }

    // Which power commands show, and where the Options button goes, follows the
    // helper executables found in the working folder at start.
    void powerCommands_data()
    {
        QTest::addColumn<bool>("shutdown");
        QTest::addColumn<bool>("reboot");
        QTest::addColumn<QString>("optionsPlace"); // the slot Options takes; empty: hidden
        // Options takes the last free slot. With no helper both are free and it stands in
        // rebootSlot; with reboot alone that one is taken and it moves to shutdownSlot; with both
        // helpers no slot is left and the button is hidden.
        QTest::newRow("neither") << false << false << "rebootSlot";
        QTest::newRow("shutdown only") << true << false << "rebootSlot";
        QTest::newRow("reboot only") << false << true << "shutdownSlot";
        QTest::newRow("both") << true << true << "";
    }

    void powerCommands()
    {
        QFETCH(bool, shutdown);
        QFETCH(bool, reboot);
        QFETCH(QString, optionsPlace);
        // A folder of its own, so the helper files vanish with the test and cannot be found by
        // later rows. It becomes the working folder before start(), which looks for the helpers
        // there.
        QTemporaryDir work;
        QDir::setCurrent(work.path());
        if (shutdown)
            XbeFixture::write(work.filePath(QStringLiteral("shutdown.xbe")), "any bytes");
        if (reboot)
            XbeFixture::write(work.filePath(QStringLiteral("reboot.xbe")), "any bytes");
        // A not-XBE argument: the setup still runs after the information box.
        XbeFixture::write(work.filePath(QStringLiteral("bad.xbe")), "not an xbe at all");
        start({work.filePath(QStringLiteral("bad.xbe"))});
        // Exactly one box, the one about bad.xbe. The checks below then show that the buttons were
        // still placed after it.
        QCOMPARE(m_dialogs->shown.size(), 1);

        auto* options = child<QPushButton>("optionsButton");
        auto* shutdownButton = child<QPushButton>("shutdownButton");
        auto* rebootButton = child<QPushButton>("rebootButton");
        QCOMPARE(shutdownButton->isVisible(), shutdown);
        QCOMPARE(rebootButton->isVisible(), reboot);
        QCOMPARE(child<QAction>("shutdownAction")->isVisible(), shutdown);
        QCOMPARE(child<QAction>("rebootAction")->isVisible(), reboot);
        // This separator closes the group of power commands, so it shows as soon as one of them
        // does.
        QCOMPARE(child<QAction>("listSeparator")->isVisible(), shutdown || reboot);
        QWidget* row = child<QWidget>("buttonPanel");
        // Positions are taken relative to the panel. A button and its slot need not share a
        // parent, so their own x() values could not be compared.
        auto x = [row](QWidget* w) { return w->mapTo(row, QPoint(0, 0)).x(); };
        QCOMPARE(options->isVisible(), !optionsPlace.isEmpty());
        if (!optionsPlace.isEmpty())
            QCOMPARE(x(options), x(child<QWidget>(optionsPlace)));
        if (shutdown)
            QCOMPARE(x(shutdownButton), x(child<QWidget>("shutdownSlot")));
        if (reboot)
            QCOMPARE(x(rebootButton), x(child<QWidget>("rebootSlot")));
        // The two places after Scan FTP, the first button at the left edge, and Process
        // and Exit at the right end.
        QVERIFY(x(child<QWidget>("scanConsoleButton")) < x(child<QWidget>("shutdownSlot")));
        QVERIFY(x(child<QWidget>("shutdownSlot")) < x(child<QWidget>("rebootSlot")));
        QCOMPARE(x(child<QWidget>("openLocalButton")), 8);
        auto* close = child<QWidget>("closeButton");
        auto* process = child<QWidget>("processButton");
        // x plus width is the first pixel past the button. In a panel 800 wide Exit ends at 795;
        // if it is 75 wide it starts at 720, and Process must then end at 715, which leaves a gap
        // of 5.
        QCOMPARE(x(close) + close->width(), row->width() - 5);
        QCOMPARE(x(process) + process->width() + 5, x(close));
    }

    // Tab walks the window in reading order: the list, then the buttons from left to
    // right, wherever the power commands put Options; Shift+Tab walks back.
    void tabInReadingOrder_data()
    {
        QTest::addColumn<bool>("shutdown");
        QTest::addColumn<bool>("reboot");
        QTest::addColumn<ListStyle>("style");
        QTest::addColumn<QStringList>("order");
        // The expected walk begins with the list, where the focus is put before the first key, and
        // last ends with the list again, so the step from Exit round to the start is checked too.
        const QStringList first{"list", "openLocalButton", "scanLocalButton", "openConsoleButton",
                                "scanConsoleButton"};
        const QStringList last{"processButton", "closeButton", "list"};
        const ListStyle details = ListStyle::Details;
        QTest::newRow("neither") << false << false << details
                                 << first + QStringList{"optionsButton"} + last;
        QTest::newRow("shutdown only")
            << true << false << details
            << first + QStringList{"shutdownButton", "optionsButton"} + last;
        QTest::newRow("reboot only") << false << true << details
                                     << first + QStringList{"optionsButton", "rebootButton"} + last;
        QTest::newRow("both") << true << true << details
                              << first + QStringList{"shutdownButton", "rebootButton"} + last;
        QTest::newRow("Icons style")
            << false << false << ListStyle::Icons << first + QStringList{"optionsButton"} + last;
    }

    void tabInReadingOrder()
    {
        QFETCH(bool, shutdown);
        QFETCH(bool, reboot);
        QFETCH(ListStyle, style);
        QFETCH(QStringList, order);
        // The helper files are gone again once the window is up; the buttons keep the places they
        // were given at start.
        startWithHelpers(shutdown, reboot, {xbe(QStringLiteral("a.xbe"), QStringLiteral("Halo"))});
        // A changed title makes Process one of the stops.
        selectShownRow(0);
        typeTitle(QStringLiteral("Halo 2"));
        QVERIFY(enabled("processButton"));
        m_window->titleList()->setViewStyle(style);
        // The focus is set last, after the edit and the change of style, so that the walk starts
        // from the list whatever those did to it.
        m_window->titleList()->setFocus();

        // A widget inside the list is reported as "list", because the view that really holds the
        // focus differs with the list style. A missing focus widget gives "nothing", so a lost
        // focus shows up as a readable difference.
        auto focused = [this]() {
            QWidget* widget = QApplication::focusWidget();
            return m_window->titleList()->isAncestorOf(widget) ? QStringLiteral("list")
                   : widget                                    ? widget->objectName()
                                                               : QStringLiteral("nothing");
        };
        // Notes the starting place and then one place per key press, so the result is as long as
        // order. In the "neither" row that is 9 names from 8 presses. The key goes to whichever
        // widget has the focus at that moment.
        auto walk = [&](Qt::Key key) {
            QStringList seen{focused()};
            for (int k = 1; k < order.size(); ++k) {
                QTest::keyClick(QApplication::focusWidget(), key);
                seen << focused();
            }
            return seen;
        };
        QCOMPARE(walk(Qt::Key_Tab), order);
        // The forward walk ended on the list, which is also where the backward one must begin. As
        // order starts and ends with the list, reversing it gives the expected way back.
        // Key_Backtab is what Qt delivers for Shift+Tab.
        std::reverse(order.begin(), order.end());
        QCOMPARE(walk(Qt::Key_Backtab), order);
    }

    // The buttons stand in one row on one line, each as wide as its text needs and
    // apart from the next, wherever the power commands put Options.
    void buttonRow_data()
    {
        QTest::addColumn<bool>("shutdown");
        QTest::addColumn<bool>("reboot");
        QTest::newRow("neither") << false << false;
        QTest::newRow("shutdown only") << true << false;
        QTest::newRow("reboot only") << false << true;
        QTest::newRow("both") << true << true;
    }

    void buttonRow()
    {
        QFETCH(bool, shutdown);
        QFETCH(bool, reboot);
        startWithHelpers(shutdown, reboot);
        QWidget* row = child<QWidget>("buttonPanel");
        QList<QPushButton*> buttons;
        for (QPushButton* button : row->findChildren<QPushButton*>())
            if (button->isVisible())
                buttons << button;
        // There are nine buttons in the row. Without helpers the two power buttons are hidden and
        // 7 remain; one helper brings that to 8; with both, the power buttons show but Options is
        // hidden, which is 8 again.
        QCOMPARE(buttons.size(), shutdown || reboot ? 8 : 7);
        auto place = [row](const QWidget* button) {
            return QRect(button->mapTo(row, QPoint(0, 0)), button->size());
        };
        // findChildren() follows the object tree, not the screen. The neighbour checks below need
        // the buttons from left to right.
        std::sort(buttons.begin(), buttons.end(),
                  [&place](QWidget* a, QWidget* b) { return place(a).x() < place(b).x(); });
        const QRect first = place(buttons[0]);
        QVERIFY(row->rect().contains(first));
        for (int k = 0; k < buttons.size(); ++k) {
            const QRect here = place(buttons[k]);
            // The byte array must stay alive in its own variable: name points into it, and a
            // temporary would be gone before QVERIFY2 uses the pointer.
            const QByteArray named = buttons[k]->objectName().toLatin1();
            const char* name = named.constData();
            QVERIFY2(here.top() == first.top() && here.height() == first.height(), name);
            QVERIFY2(here.width() >= buttons[k]->sizeHint().width(), name);
            QVERIFY2(here.height() >= buttons[k]->sizeHint().height(), name);
            // QRect::right() is the last pixel inside the rectangle. A button at 8 that is 90 wide
            // has right() 97; a neighbour touching it would start at 98, so the test asks for 99
            // or more, at least one pixel between them.
            if (k > 0)
                QVERIFY2(here.left() > place(buttons[k - 1]).right() + 1, name);
        }
        // The first and the last button lie inside the panel and each one starts to the right of
        // the one before, so none between them can stick out at the sides.
        QVERIFY(row->rect().contains(place(buttons.last())));
    }

    void commandLine_data()
    {
        // An argument is taken up when its path contains .xbe in either letter case, be it in the
        // file name or in a folder. Others are passed over without a row or a message; of those
        // taken up, files that are not an XBE give a message and no row.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("rows");
        QTest::addColumn<QString>("message");
        QTest::newRow("an XBE") << "default.xbe" << XbeFixture::image(QStringLiteral("Halo")) << 1
                                << "";
        QTest::newRow("upper-case name")
            << "GAME.XBE" << XbeFixture::image(QStringLiteral("Halo")) << 1 << "";
        QTest::newRow("no .XBE in the name")
            << "default.bin" << XbeFixture::image(QStringLiteral("Halo")) << 0 << "";
        // The path as a whole is searched, so the folder's name is enough to have default.bin
        // read, and its content then makes it a row.
        QTest::newRow(".XBE only in a folder name")
            << "games.xbe/default.bin" << XbeFixture::image(QStringLiteral("Halo")) << 1 << "";
        QTest::newRow("not an XBE")
            << "default.xbe" << QByteArray("MZ this is no xbe") << 0 << "is not an XBE";
        QTest::newRow("empty") << "default.xbe" << QByteArray() << 0
                               << "is 0 bytes long: not an XBE";
        // The title is an ordinary text like any other: it must yield a row and no message.
        QTest::newRow("titled like the old sentinel")
            << "default.xbe" << XbeFixture::image(QStringLiteral("-666")) << 1 << "";
    }

    void commandLine()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(int, rows);
        QFETCH(QString, message);
        const QString path = m_dir.filePath(name);
        // One row places its file in the folder games.xbe, which does not exist yet. For the other
        // rows the folder is m_dir and nothing changes.
        QDir().mkpath(QFileInfo(path).path());
        XbeFixture::write(path, bytes);
        start({path});

        QCOMPARE(m_window->titleModel()->rowCount(), rows);
        if (rows) {
            const TitleEntry& entry = m_window->titleModel()->entry(0);
            // The location's text is the path as given with HDD: in front. A title just read is
            // unchanged, so current equals original and Modified reads False.
            QCOMPARE(entry.location.text(), QStringLiteral("HDD:") + path);
            QCOMPARE(entry.current, entry.original);
            QCOMPARE(entry.text(TitleColumns::ServerId), QString());
            QCOMPARE(entry.text(TitleColumns::Modified), QStringLiteral("False"));
        }
        QCOMPARE(m_dialogs->shown.size(), message.isEmpty() ? 0 : 1);
        if (!message.isEmpty()) {
            QCOMPARE(m_dialogs->shown[0].caption, QStringLiteral("Warning"));
            // For the empty file this gives the quoted path followed by "is 0 bytes long: not an
            // XBE" and a full stop. Both parts go into one arg() call, so a percent sign in the
            // path would not be taken for a place marker.
            QCOMPARE(m_dialogs->shown[0].text, QStringLiteral("\"%1\" %2.").arg(path, message));
        }
        QCOMPARE(enabled("clearListAction"), rows > 0);
    }

    // A file that cannot be read: a warning that names it and says why, and no row;
    // start-up goes on.
    void commandLineUnreadable()
    {
        // The folder "gone" is never created, so opening the file fails with a missing path and
        // not because of its content.
        const QString path = m_dir.filePath(QStringLiteral("gone/default.xbe"));
        start({path});
        QCOMPARE(m_window->titleModel()->rowCount(), 0);
        QCOMPARE(m_dialogs->shown.size(), 1);
        QCOMPARE(m_dialogs->shown[0].kind, Dialogs::Kind::Warning);
        QCOMPARE(m_dialogs->shown[0].text,
                 QStringLiteral("\"%1\" cannot be read: no such file or directory.").arg(path));
        QVERIFY(m_window->isVisible());
    }

    void duplicates()
    {
        const QString path = xbe(QStringLiteral("default.xbe"), QStringLiteral("Halo"));
        start({path});
        // The same path a second time adds no row and raises no box.
        m_window->openLocalFile(path);
        QCOMPARE(m_window->titleModel()->rowCount(), 1);
        // Another spelling of the same file counts as another location.
        m_window->openLocalFile(m_dir.path() + QStringLiteral("//default.xbe"));
        QCOMPARE(m_window->titleModel()->rowCount(), 2);
        // A name of nothing but spaces is ignored silently and not reported as an unreadable file.
        m_window->openLocalFile(QStringLiteral("   "));
        QCOMPARE(m_window->titleModel()->rowCount(), 2);
        QVERIFY(m_dialogs->shown.isEmpty());
    }

    void editAndEditBack()
    {
        start({xbe(QStringLiteral("a.xbe"), QStringLiteral("Halo"))});
        selectShownRow(0);
        typeTitle(QStringLiteral("Halo: Combat Evolved"));
        const TitleEntry& entry = m_window->titleModel()->entry(0);
        QCOMPARE(entry.current, QStringLiteral("Halo: Combat Evolved"));
        QCOMPARE(entry.original, QStringLiteral("Halo"));
        QVERIFY(entry.modified);
        QCOMPARE(m_window->changeCountText(), QStringLiteral("Changed:1"));
        QVERIFY(enabled("processButton") && enabled("processAction"));
        // This index belongs to the view's own model, where row 0 is the first shown row. With a
        // single file it is also row 0 of titleModel().
        const QModelIndex shown = details()->model()->index(0, 0);
        QCOMPARE(shown.data(Qt::ForegroundRole).value<QBrush>().color(), QColor(255, 0, 0));

        // The modified mark follows from comparing the current title with the original one, not
        // from the fact that an edit took place. Typing "Halo" again therefore clears the mark and
        // brings the count from 1 back to 0.
        typeTitle(QStringLiteral("Halo"), Qt::ShiftModifier);
        QVERIFY(!m_window->titleModel()->entry(0).modified);
        QCOMPARE(m_window->changeCountText(), QStringLiteral("Changed:0"));
        QVERIFY(!enabled("processButton") && !enabled("processAction"));
        // An invalid value leaves the colour to the view, so unchanged rows follow the user's
        // palette instead of a fixed black.
        QVERIFY(!details()->model()->index(0, 0).data(Qt::ForegroundRole).isValid());
    }

    void editRules_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("commit");
        QTest::addColumn<QString>("current");
        QTest::addColumn<bool>("modified");
        // Five times the ten digits 1234567890. The title keeps the first 40, so four groups
        // remain.
        const QString fifty = QStringLiteral("12345678901234567890123456789012345678901234567890");
        QTest::newRow("50 characters keep 40") << fifty << true << fifty.left(40) << true;
        // Titles are compared with regard to letter case, so "halo" in place of "Halo" counts as a
        // change, although sorting treats the two alike.
        QTest::newRow("case only")
            << QStringLiteral("halo") << true << QStringLiteral("halo") << true;
        QTest::newRow("emptied: refused") << QString() << true << QStringLiteral("Halo") << false;
        QTest::newRow("cancelled")
            << QStringLiteral("Other") << false << QStringLiteral("Halo") << false;
    }

    void editRules()
    {
        QFETCH(QString, typed);
        QFETCH(bool, commit);
        QFETCH(QString, current);
        QFETCH(bool, modified);
        start({xbe(QStringLiteral("a.xbe"), QStringLiteral("Halo"))});
        selectShownRow(0);
        typeTitle(typed, Qt::NoModifier, commit);
        QCOMPARE(m_window->titleModel()->entry(0).current, current);
        QCOMPARE(m_window->titleModel()->entry(0).modified, modified);
        QCOMPARE(m_window->changeCount(), modified ? 1 : 0);
    }

    // The editor takes the 40 characters a title holds and shows the count as it goes;
    // an empty title is refused, and the status bar says why.
    void editorLengthAndRefusal()
    {
        start({xbe(QStringLiteral("a.xbe"), QStringLiteral("Halo"))});
        selectShownRow(0);
        QTreeView* view = details();
        view->setFocus();
        QTest::keyClick(view, Qt::Key_F2);
        // The open editor is the widget with the focus. The cast gives null if F2 opened none, and
        // the check below then stops the test before the pointer is used.
        auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        QVERIFY(editor);
        // The count is there as soon as the editor opens: "Halo" has 4 of the 40 characters.
        QCOMPARE(m_window->messageText(), QStringLiteral("4/40"));
        // 57 key presses are more than fit whatever the editor held before, so the text has to
        // stop at exactly 40.
        QTest::keyClicks(editor, QString(57, QLatin1Char('x')));
        QCOMPARE(editor->text().size(), 40);
        QCOMPARE(m_window->messageText(), QStringLiteral("40/40"));
        QTest::keyClick(editor, Qt::Key_Escape);
        // The view takes the editor away through the event loop, so the test waits for the focus
        // to leave. Without this the next typeTitle() could meet the old editor.
        QTRY_VERIFY(QApplication::focusWidget() != editor);

        typeTitle(QString());
        QCOMPARE(m_window->titleModel()->entry(0).current, QStringLiteral("Halo"));
        QVERIFY(!m_window->titleModel()->entry(0).modified);
        QCOMPARE(m_window->messageText(),
                 QStringLiteral("A title cannot be empty: the old one stays."));
    }

    // The editor's limit of 40 UTF-16 units never keeps half of a character: one that no
    // longer fits, typed or pasted, does not go in.
    void editorKeepsCharactersWhole_data()
    {
        QTest::addColumn<QString>("before"); // the editor's text
        QTest::addColumn<int>("cursor");
        QTest::addColumn<QString>("typed"); // one key's text, or pasted
        QTest::addColumn<bool>("paste");
        QTest::addColumn<QString>("after");
        // This character lies outside the basic plane and takes two UTF-16 units. After 39 units
        // it would need 41 and is refused whole; after 38 it makes exactly 40 and goes in. In the
        // pasted row "a" brings 38 to 39, and the character behind it is dropped.
        const QString game = QStringLiteral("\U0001F3AE");
        const QString pad39(39, QLatin1Char('x'));
        const QString pad38(38, QLatin1Char('x'));
        QTest::newRow("typed at the end") << pad39 << 39 << game << false << pad39;
        QTest::newRow("typed in the middle") << pad39 << 10 << game << false << pad39;
        QTest::newRow("typed where it fits") << pad38 << 38 << game << false << pad38 + game;
        QTest::newRow("pasted, cut before it")
            << pad38 << 38 << QStringLiteral("a") + game << true << pad38 + QStringLiteral("a");
    }

    void editorKeepsCharactersWhole()
    {
        QFETCH(QString, before);
        QFETCH(int, cursor);
        QFETCH(QString, typed);
        QFETCH(bool, paste);
        QFETCH(QString, after);
        start({xbe(QStringLiteral("a.xbe"), QStringLiteral("Halo"))});
        selectShownRow(0);
        details()->setFocus();
        QTest::keyClick(details(), Qt::Key_F2);
        auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        QVERIFY(editor);
        // setText() leaves nothing selected and puts the cursor at the end, so the position is set
        // afterwards. A selection left from opening the editor would be replaced by the typed
        // text.
        editor->setText(before);
        editor->setCursorPosition(cursor);
        if (paste) {
            QApplication::clipboard()->setText(typed);
            QTest::keyClick(editor, Qt::Key_V, Qt::ControlModifier);
        } else {
            // The event is built by hand so that both halves of the character arrive as the text
            // of one key press. QTest::keyClicks() sends a string one unit at a time and could not
            // do that.
            QKeyEvent key(QEvent::KeyPress, 0, Qt::NoModifier, typed);
            QApplication::sendEvent(editor, &key);
        }
        QCOMPARE(editor->text(), after);
        // The pointer turns null when the editor is deleted, which happens later in the event
        // loop. Waiting for it makes sure the edit has ended before the title is compared.
        QPointer<QLineEdit> open(editor);
        QTest::keyClick(editor, Qt::Key_Return);
        QTRY_VERIFY(open.isNull());
        QCOMPARE(m_window->titleModel()->entry(0).current, after);
    }

    // Rows are kept in order by their current title, letter case aside; an edit puts
    // the row at its new place.
    void sortedByCurrentTitle()
    {
        start();
        for (const QString title : {"beta", "Alpha", "gamma", "Delta"})
            m_window->openLocalFile(xbe(title + QStringLiteral(".xbe"), title));
        // Compared by letter case, Delta would stand before beta, because capitals sort first.
        // This order shows that case is left aside.
        QCOMPARE(column(0), QStringList({"Alpha", "beta", "Delta", "gamma"}));
        selectShownRow(0);
        typeTitle(QStringLiteral("zulu"));
        QCOMPARE(column(0), QStringList({"beta", "Delta", "gamma", "zulu"}));
        // The edited row stays the current one at its new place, in view, and the keys
        // go on from there.
        QTRY_COMPARE(details()->currentIndex().row(), 3);
        // selectedRow() counts in titleModel(), where rows need not be in the shown order. The row
        // is looked up by its location, which still says Alpha.xbe although the title is now zulu.
        QCOMPARE(m_window->titleList()->selectedRow(),
                 m_window->titleModel()->rowOfLocation(
                     Location::local(m_dir.filePath(QStringLiteral("Alpha.xbe")))));
        QCOMPARE(QApplication::focusWidget(), details());
        // One step up from zulu in shown row 3 leads to gamma in row 2. Had the current row stayed
        // at the old place, the key would have gone elsewhere.
        QTest::keyClick(details(), Qt::Key_Up);
        QCOMPARE(m_window->titleModel()->entry(m_window->titleList()->selectedRow()).current,
                 QStringLiteral("gamma"));
        // The first click on the sorted column turns the order round.
        QTest::mouseClick(details()->header()->viewport(), Qt::LeftButton, {},
                          QPoint(details()->header()->sectionViewportPosition(0) + 20, 5));
        QCOMPARE(m_window->sortState(), -1);
        QCOMPARE(column(0), QStringList({"zulu", "gamma", "Delta", "beta"}));
        QCOMPARE(details()->header()->sortIndicatorOrder(), Qt::DescendingOrder);
    }

    void clearList_data()
    {
        QTest::addColumn<bool>("answer");
        QTest::newRow("No") << false;
        QTest::newRow("Yes") << true;
    }

    void clearList()
    {
        QFETCH(bool, answer);
        start({xbe(QStringLiteral("a.xbe"), QStringLiteral("A"))});
        m_window->openLocalFile(xbe(QStringLiteral("b.xbe"), QStringLiteral("B")));
        selectShownRow(0);
        typeTitle(QStringLiteral("changed"));
        // The answer is queued first because trigger() runs the command to its end, question
        // included, before it returns.
        m_dialogs->answers.enqueue(answer);
        child<QAction>("clearListAction")->trigger();
        QCOMPARE(m_dialogs->shown.size(), 1);
        QCOMPARE(m_dialogs->shown[0].caption, QStringLiteral("Confirm"));
        QCOMPARE(m_dialogs->shown[0].text, ClearQuestion);
        // No leaves both rows and the pending change as they were; Yes drops the rows, and with
        // them the count and the Process command.
        QCOMPARE(m_window->titleModel()->rowCount(), answer ? 0 : 2);
        QCOMPARE(m_window->changeCountText(),
                 answer ? QStringLiteral("Changed:0") : QStringLiteral("Changed:1"));
        QCOMPARE(enabled("processButton"), !answer);

        // An empty list is cleared without a question.
        if (answer) {
            child<QAction>("clearListAction")->trigger();
            QCOMPARE(m_dialogs->shown.size(), 1);
        }
    }

    void removeSelected()
    {
        start({xbe(QStringLiteral("a.xbe"), QStringLiteral("A"))});
        m_window->openLocalFile(xbe(QStringLiteral("b.xbe"), QStringLiteral("B")));
        // With no row selected the command leaves the list as it is and asks nothing.
        child<QAction>("removeRowsAction")->trigger(); // nothing selected
        QCOMPARE(m_window->titleModel()->rowCount(), 2);

        selectShownRow(1);
        typeTitle(QStringLiteral("B changed"));
        QCOMPARE(m_window->changeCount(), 1);
        // The edited row is selected again by its shown place; "B changed" still sorts after "A",
        // so that is row 1 as before.
        selectShownRow(1);
        child<QAction>("removeRowsAction")->trigger();
        QCOMPARE(m_window->titleModel()->rowCount(), 1);
        QCOMPARE(m_window->titleModel()->entry(0).current, QStringLiteral("A"));
        // A removed row takes its change out of the count. Nothing is asked, although the typed
        // title is lost, since the file itself stays as it was.
        QCOMPARE(m_window->changeCountText(), QStringLiteral("Changed:0"));
        QVERIFY(m_dialogs->shown.isEmpty());
        QVERIFY(QFile::exists(m_dir.filePath(QStringLiteral("b.xbe"))));
    }

    // Exit, and closing the window from the window manager (close box, Alt+F4), ask
    // before changed titles are dropped; once, either way.
    void exit_data()
    {
        QTest::addColumn<bool>("closeBox");
        QTest::addColumn<bool>("changed");
        QTest::addColumn<bool>("answer");
        QTest::addColumn<bool>("asked");
        QTest::addColumn<bool>("closed");
        // Both ways of leaving run through the same three cases, six rows in all, so the Exit
        // button and the close box cannot drift apart.
        for (const bool closeBox : {false, true}) {
            const char* way = closeBox ? "close box" : "Exit";
            QTest::addRow("%s, no changes", way) << closeBox << false << false << false << true;
            QTest::addRow("%s, changes, No", way) << closeBox << true << false << true << false;
            QTest::addRow("%s, changes, Yes", way) << closeBox << true << true << true << true;
        }
    }

    void exit()
    {
        QFETCH(bool, closeBox);
        QFETCH(bool, changed);
        QFETCH(bool, answer);
        QFETCH(bool, asked);
        QFETCH(bool, closed);
        const QString path = xbe(QStringLiteral("a.xbe"), QStringLiteral("Halo"));
        const QByteArray before = XbeFixture::read(path);
        start({path});
        if (changed) {
            selectShownRow(0);
            typeTitle(QStringLiteral("New"));
        }
        // Queued in every row, also where no question is expected. An answer that is not used goes
        // away with the recorder that the next init() replaces.
        m_dialogs->answers.enqueue(answer);
        if (closeBox)
            QCOMPARE(m_window->close(), closed);
        else
            QTest::mouseClick(child<QPushButton>("closeButton"), Qt::LeftButton);
        // The exact number matters: leaving by the button must not ask once for the button and
        // again for the closing window.
        QCOMPARE(m_dialogs->shown.size(), asked ? 1 : 0);
        if (asked) {
            QCOMPARE(m_dialogs->shown[0].text, ExitQuestion);
            QCOMPARE(m_dialogs->shown[0].kind, Dialogs::Kind::Destructive);
        }
        // The window object has to outlive its closing, because it is still asked here; cleanup()
        // is what lets it go.
        QCOMPARE(m_window->isVisible(), !closed);
        // Nothing is written on the way out.
        QCOMPARE(XbeFixture::read(path), before);
    }

    // The program's real boxes: Enter and Escape answer a question whose Yes destroys
    // something with No, any other question's Enter with Yes.
    void defaultAnswers_data()
    {
        QTest::addColumn<Dialogs::Kind>("kind");
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("answer");
        QTest::newRow("destructive, Enter")
            << Dialogs::Kind::Destructive << int(Qt::Key_Return) << false;
        QTest::newRow("destructive, Escape")
            << Dialogs::Kind::Destructive << int(Qt::Key_Escape) << false;
        QTest::newRow("a question, Enter") << Dialogs::Kind::Confirm << int(Qt::Key_Return) << true;
    }

    void defaultAnswers()
    {
        QFETCH(Dialogs::Kind, kind);
        QFETCH(int, key);
        QFETCH(bool, answer);
        // The real boxes are used here in place of the recorder, since the default button is a
        // property of the box itself.
        QtDialogs dialogs;
        QTimer press;
        QString caption;
        // show() does not return until the box is answered, so the key has to come from a timer
        // that runs in the box's own event loop. It fires every 10 ms and does nothing until a
        // modal box is up.
        connect(&press, &QTimer::timeout, this, [&]() {
            if (QWidget* box = QApplication::activeModalWidget()) {
                // The timer stops before the key is sent, so the key is pressed once. The caption
                // is read first because the key closes the box.
                press.stop();
                caption = box->windowTitle();
                QTest::keyClick(box, Qt::Key(key));
            }
        });
        press.start(10);
        QCOMPARE(dialogs.show(nullptr, kind, QStringLiteral("Do it?")), answer);
        QCOMPARE(caption, QStringLiteral("Confirm"));
    }

    void commandsDuringAScan()
    {
        // Both helpers are in place before the start, so that the power commands are offered and
        // can be checked below.
        XbeFixture::write(m_dir.filePath(QStringLiteral("shutdown.xbe")), "any");
        XbeFixture::write(m_dir.filePath(QStringLiteral("reboot.xbe")), "any");
        start({xbe(QStringLiteral("a.xbe"), QStringLiteral("A"))});
        selectShownRow(0);
        // With one row and one change, Process and the list commands would all be on. That they
        // are off after the next call is then the work of enableCommands(false) alone.
        typeTitle(QStringLiteral("changed"));
        m_window->enableCommands(false);

        for (const QString& name :
             OpenCommands + ListActions + QStringList{"processButton", "processAction"})
            QVERIFY2(!enabled(name), qPrintable(name));
        // These stay usable while a scan runs: leaving, the power commands, the list style and the
        // about box.
        for (const QString name : {"closeButton", "exitAction", "aboutAction", "listStyleAction",
                                   "shutdownAction", "rebootAction"})
            QVERIFY2(enabled(name), qPrintable(name));
        // The list is read-only: F2 opens no editor, but the count is still kept.
        selectShownRow(0);
        details()->setFocus();
        QTest::keyClick(details(), Qt::Key_F2);
        QVERIFY(!qobject_cast<QLineEdit*>(QApplication::focusWidget()));
        QCOMPARE(m_window->messageText(), TitleListModel::ReadOnlyText);
        // A scan adds rows in this state. The new row must not switch the list commands back on,
        // and as it is unchanged the count stays at 1.
        m_window->openLocalFile(xbe(QStringLiteral("b.xbe"), QStringLiteral("B")));
        QCOMPARE(m_window->titleModel()->rowCount(), 2);
        QCOMPARE(m_window->changeCountText(), QStringLiteral("Changed:1"));
        QVERIFY(!enabled("clearListAction") && !enabled("processButton"));

        m_window->enableCommands(true);
        for (const QString& name :
             OpenCommands + ListActions + QStringList{"processButton", "processAction"})
            QVERIFY2(enabled(name), qPrintable(name));
        // The shown order is now B, changed. The first row is therefore B, and naming it "again"
        // shows that editing works once more and leaves two changed titles.
        selectShownRow(0);
        typeTitle(QStringLiteral("again"));
        QCOMPARE(column(0), QStringList({"again", "changed"}));
    }

    // Long work shows its progress at its first step, then at most every IntervalMs of
    // work; a word for the user stays over it a while; Cancel ends the work at its next
    // step, and the button goes with the work.
    void workProgressPace()
    {
        start();
        WorkProgress* work = m_window->work();
        int shown = 0;
        // Counts how often the text really changes on screen, as opposed to how often step() is
        // called.
        connect(work, &WorkProgress::showing, this, [&shown]() { ++shown; });
        // step() takes a callable that yields the text, not the text itself.
        const auto step = [work](const char* text) {
            work->step([text]() { return QLatin1String(text); });
        };
        bool cancelled = false;
        {
            // The work lasts as long as this object lives: the Cancel button appears with it and
            // goes at the closing brace, also when an exception ends the work.
            const WorkProgress::Run run(*work);
            QVERIFY(work->cancelButton()->isVisible());
            step("first");
            QCOMPARE(m_window->messageText(), QStringLiteral("first"));
            // Comes within the interval after "first", so the message stays and nothing is shown
            // for this step.
            step("second");
            QCOMPARE(m_window->messageText(), QStringLiteral("first"));
            // The thread sleeps without running events, so the next showing must come from step()
            // looking at the elapsed time. The extra 10 ms keep the wait clear of the limit.
            QThread::msleep(WorkProgress::IntervalMs + 10);
            step("third");
            QCOMPARE(m_window->messageText(), QStringLiteral("third"));
            // "first" and "third" were shown and "second" was passed over, which makes two.
            QCOMPARE(shown, 2);
            work->hint(QStringLiteral("a word"));
            QThread::msleep(WorkProgress::IntervalMs + 10);
            step("fourth");
            // The interval has passed again and "fourth" would be due, but the hint is still held
            // on screen, so it has to last longer than one interval.
            QCOMPARE(m_window->messageText(), QStringLiteral("a word"));
            // The click by itself does not interrupt the work. The next call of step() throws
            // WorkCancelled, so long work can be stopped only where it calls step().
            QTest::mouseClick(work->cancelButton(), Qt::LeftButton);
            try {
                step("fifth");
            } catch (const WorkCancelled&) {
                cancelled = true;
            }
        }
        QVERIFY(cancelled);
        QVERIFY(!work->cancelButton()->isVisible());
    }

    // A long status text (a deep path during a scan) is cut: the window keeps its size.
    void longStatusKeepsTheWindowsSize()
    {
        start();
        const QSize before = m_window->size();
        m_window->setMessage(QStringLiteral("Scanning Hard-drive:") +
                             QString(400, QLatin1Char('x')));
        // A changed size hint reaches the window's layout as a posted event. Without handling
        // events here the size would be compared before the layout could have reacted.
        QCoreApplication::processEvents();
        QCOMPARE(m_window->size(), before);
        // The minimum must stay small too, or the window could not keep its size at the next
        // layout.
        QCOMPARE(m_window->minimumSizeHint().width() <= before.width(), true);
    }

    // Every command of the pop-up menu is in the menu bar too, with the same shortcut.
    void menuBarHoldsEveryCommand()
    {
        start();
        QSet<QAction*> inBar;
        // The lambda calls itself to go down into submenus, which it can do through a
        // std::function with a name but not as a plain auto variable.
        const std::function<void(QMenu*)> collect = [&](QMenu* menu) {
            for (QAction* action : menu->actions()) {
                inBar.insert(action);
                if (action->menu())
                    collect(action->menu());
            }
        };
        // Each entry of the bar has to carry a menu, because collect() uses the pointer without a
        // check.
        for (QAction* top : m_window->menuBar()->actions())
            collect(top->menu());
        for (QAction* action : m_window->popupMenu()->actions())
            if (!action->isSeparator())
                QVERIFY2(inBar.contains(action), qPrintable(action->text()));
        // Open, Save, Quit and Delete are Qt's standard keys, whose actual keys depend on the
        // platform; F2 and Ctrl+R are fixed.
        const QList<std::pair<const char*, QKeySequence>> keys = {
            {"openLocalAction", QKeySequence::Open},
            {"processAction", QKeySequence::Save},
            {"exitAction", QKeySequence::Quit},
            {"renameTitleAction", QKeySequence(Qt::Key_F2)},
            {"renameTitlesAction", QKeySequence(Qt::CTRL | Qt::Key_R)},
            {"removeRowsAction", QKeySequence::Delete}};
        for (const auto& [name, sequence] : keys)
            QCOMPARE(m_window->findChild<QAction*>(QLatin1String(name))->shortcut(), sequence);
        // Deleting a file from disk has no key of its own, so that the Delete key, which takes
        // rows off the list, cannot be confused with it.
        QVERIFY(m_window->findChild<QAction*>(QStringLiteral("deleteFileAction"))
                    ->shortcut()
                    .isEmpty());
    }

    // The Delete key takes the selected row off the list and leaves its file alone; the
    // empty list shows how to fill it.
    void deleteKeyAndEmptyHint()
    {
        const QString path = xbe(QStringLiteral("a.xbe"), QStringLiteral("A"));
        start();
        // The same label is kept for the whole test: it hides with the first row and comes back
        // when the last one is removed.
        QLabel* hint = m_window->titleList()->emptyHint();
        QVERIFY(hint->isVisible());
        QCOMPARE(hint->text(), QStringLiteral("Open XBE files, drop them here, or scan a folder."));
        m_window->openLocalFile(path);
        QVERIFY(!hint->isVisible());
        selectShownRow(0);
        // The key press goes to the view, so the view gets the focus first, as it would have after
        // a click on the row.
        details()->setFocus();
        QTest::keyClick(details(), Qt::Key_Delete);
        QCOMPARE(m_window->titleModel()->rowCount(), 0);
        QVERIFY(QFile::exists(path));
        QVERIFY(m_dialogs->shown.isEmpty());
        QVERIFY(hint->isVisible());
        QCOMPARE(m_window->findChild<QLabel*>(QStringLiteral("listedCount"))->text(),
                 QStringLiteral("0 files"));
    }
};

// The class has Q_OBJECT and is defined in a source file, so the code that moc generates is
// included below, where the full class is known.
VARNELLE_TEST(TestMainWindow)
#include "tst_mainwindow.moc"
