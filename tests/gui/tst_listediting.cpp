// SPDX-License-Identifier: GPL-3.0-or-later
// Working on many titles in the main window: the order numbers sort in, the filter bar
// and its toggles, and undo and redo of edits, imports and reverts.
#include "MainWindowFixture.h"
#include "ModalSteps.h"
#include "RecordingDialogs.h"
#include "TestMain.h"
#include "WindowSteps.h"
#include "XbeFixture.h"
#include "core/base/Location.h"
#include "core/titles/TitleColumns.h"
#include "core/titles/TitleListModel.h"
#include "core/xbe/XbeTitle.h"
#include "gui/MainWindow.h"
#include "gui/RenameDialog.h"
#include "gui/TitleFilterBar.h"
#include "gui/TitleListView.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>
#include <algorithm>
#include <memory>

class TestListEditing : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    RecordingDialogs* m_dialogs = nullptr;
    StartedProgram m_window;

    void start(const QByteArray& settings = QByteArray())
    {
        m_window = startMainWindowOn(m_dir->filePath(QStringLiteral("varnelle.ini")), settings);
    }
    // A game file of its own folder, with its title id, listed.
    QString addGame(const QString& folder, const QString& title, quint32 titleId = 0x4D530004)
    {
        QDir(m_dir->path()).mkpath(folder);
        const QString path = m_dir->filePath(folder + QStringLiteral("/default.xbe"));
        XbeFixture::Game game;
        game.title = title;
        game.titleId = titleId;
        XbeFixture::write(path, XbeFixture::gameXbe(game));
        m_window->openLocalFile(path);
        return path;
    }
    TitleListModel* titles() { return m_window->titleModel(); }
    QTreeView* details() { return detailsView(*m_window); }
    QStringList shownTitles() { return shownColumn(*m_window, TitleColumns::Current); }
    QString listedCount()
    {
        return m_window->findChild<QLabel*>(QStringLiteral("listedCount"))->text();
    }
    QAction* action(const char* name)
    {
        auto* found = m_window->findChild<QAction*>(QLatin1String(name));
        if (!found)
            qFatal("no action %s", name);
        return found;
    }
    void clickHeader(int section)
    {
        QHeaderView* header = details()->header();
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(section) + 10, 5));
    }
    QLineEdit* filterEdit()
    {
        return m_window->findChild<QLineEdit*>(QStringLiteral("filterEdit"));
    }
    // Types into the filter field key by key, as a user does, and lets it filter.
    void typeFilter(const QString& text)
    {
        QLineEdit* edit = filterEdit();
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Delete);
        QTest::keyClicks(edit, text);
        QTest::qWait(1);
        QCoreApplication::processEvents();
    }
    void selectShownRows(const QList<int>& shown)
    {
        QItemSelection selection;
        for (int row : shown) {
            const QModelIndex index = details()->model()->index(row, 0);
            selection.select(index, index);
        }
        details()->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect |
                                                           QItemSelectionModel::Rows);
    }
    const TitleEntry& row(const QString& path)
    {
        const int at = titles()->rowOfLocation(Location::local(path));
        if (at < 0)
            qFatal("%s is not listed", qPrintable(path));
        return titles()->entry(at);
    }

private slots:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        m_dialogs = RecordingDialogs::install();
    }
    void cleanup()
    {
        m_window.reset();
        m_dir.reset();
    }

    // Numbers sort by their value, in titles and in locations, either way round; letter
    // case still does not count.
    void naturalOrder_data()
    {
        QTest::addColumn<int>("section");
        QTest::addColumn<QStringList>("ascending");
        QTest::newRow("titles") << int(TitleColumns::Current)
                                << QStringList{"game 1", "Game 2", "Game 10", "Game number 1001",
                                               "Game number 10000"};
        QTest::newRow("locations")
            << int(TitleColumns::Location)
            << QStringList{"HDD:/g/disc 9/default.xbe", "HDD:/g/Disc 10/default.xbe",
                           "HDD:/g/disc 100/default.xbe"};
    }
    void naturalOrder()
    {
        QFETCH(int, section);
        QFETCH(QStringList, ascending);
        start();
        // Added in an order of their own: the last first, then the others in plain text
        // order, where "10" comes before "2".
        QStringList added = ascending;
        std::sort(added.begin(), added.end());
        std::reverse(added.begin(), added.end());
        for (const QString& text : added) {
            const Location place = section == TitleColumns::Current
                                       ? Location::local(QStringLiteral("/t/") + text)
                                       : *Location::parse(text);
            QVERIFY(titles()->addEntry(TitleEntry::fromFile(place, text)));
        }
        if (section != TitleColumns::Current)
            clickHeader(section);
        QCOMPARE(shownColumn(*m_window, section), ascending);
        clickHeader(section);
        QStringList descending = ascending;
        std::reverse(descending.begin(), descending.end());
        QCOMPARE(shownColumn(*m_window, section), descending);
    }

    // Ctrl+F opens the bar with the field ready for typing; each key filters by title,
    // location or title ID, ignoring case; the toggles narrow it; the status bar counts;
    // Escape shows every row again.
    void filterAndToggles()
    {
        start();
        addGame(QStringLiteral("Halo"), QStringLiteral("Halo"), 0x4D530004);
        const QString halo2 =
            addGame(QStringLiteral("Halo2"), QStringLiteral("Halo 2"), 0x4D530064);
        addGame(QStringLiteral("Copy of Halo"), QStringLiteral("Halo (copy)"), 0x4D530004);
        addGame(QStringLiteral("Outrun"), QStringLiteral("OutRun 2"), 0x53450010);
        QCOMPARE(listedCount(), QStringLiteral("4 files"));
        QVERIFY(!m_window->filterBar()->isVisible());

        QTest::keyClick(m_window.get(), Qt::Key_F, Qt::ControlModifier);
        QVERIFY(m_window->filterBar()->isVisible());
        QCOMPARE(QApplication::focusWidget(), filterEdit());

        const struct {
            const char* text;
            QStringList shown;
        } typed[] = {
            {"hALo", {"Halo", "Halo (copy)", "Halo 2"}},
            {"copy of", {"Halo (copy)"}}, // a folder of the location
            {"450010", {"OutRun 2"}},     // the title ID, known since read
            {"ms-100", {"Halo 2"}},       // the publisher's code of 4D530064
            {"nothing like it", {}},
            {"", {"Halo", "Halo (copy)", "Halo 2", "OutRun 2"}},
        };
        // Title IDs match once the files were read: those not read yet are read in the
        // background once the filter holds a text.
        for (const auto& step : typed) {
            typeFilter(QLatin1String(step.text));
            QTRY_COMPARE(shownTitles(), step.shown);
            // An empty field with no toggle hides nothing.
            QCOMPARE(listedCount(), *step.text
                                        ? QStringLiteral("Showing %1 of 4").arg(step.shown.size())
                                        : QStringLiteral("4 files"));
        }

        // Changed only: the row edited, and no other.
        selectShownRow(*m_window, 2);
        typeTitle(*m_window, QStringLiteral("Halo 2: Multiplayer"));
        auto* changedOnly = m_window->findChild<QCheckBox*>(QStringLiteral("changedOnlyBox"));
        changedOnly->click();
        QCOMPARE(shownTitles(), QStringList{"Halo 2: Multiplayer"});
        QCOMPARE(listedCount(), QStringLiteral("Showing 1 of 4"));
        changedOnly->click();

        // The same title ID twice: the game and its copy.
        auto* repeated = m_window->findChild<QCheckBox*>(QStringLiteral("repeatedTitleIdsBox"));
        repeated->click();
        QTRY_COMPARE(shownTitles(), QStringList({"Halo", "Halo (copy)"}));
        typeFilter(QStringLiteral("copy"));
        QCOMPARE(shownTitles(), QStringList{"Halo (copy)"});

        // Process writes the changed row though the filter hides it.
        QCOMPARE(row(halo2).modified, true);
        action("processAction")->trigger();
        QCOMPARE(Xbe::readXbeTitle(halo2), QStringLiteral("Halo 2: Multiplayer"));

        QTest::keyClick(filterEdit(), Qt::Key_Escape);
        QVERIFY(!m_window->filterBar()->isVisible());
        QCOMPARE(shownTitles().size(), 4);
        QCOMPARE(listedCount(), QStringLiteral("4 files"));
        QCOMPARE(QApplication::focusWidget(), details());
    }

    // "Same title ID more than once" before any file was read: the files are read in the
    // background, and the rows of a game listed twice show as they are.
    void repeatedTitleIdsOfFilesNotRead()
    {
        start();
        addGame(QStringLiteral("A"), QStringLiteral("Fable"), 0x4D530007);
        addGame(QStringLiteral("B"), QStringLiteral("Jade Empire"), 0x4D530010);
        addGame(QStringLiteral("C"), QStringLiteral("Fable (backup)"), 0x4D530007);
        for (int row = 0; row < titles()->rowCount(); ++row)
            QVERIFY(!titles()->entry(row).facts);
        QTest::keyClick(m_window.get(), Qt::Key_F, Qt::ControlModifier);
        m_window->findChild<QCheckBox*>(QStringLiteral("repeatedTitleIdsBox"))->click();
        QTRY_COMPARE(shownTitles(), QStringList({"Fable", "Fable (backup)"}));
        QCOMPARE(listedCount(), QStringLiteral("Showing 2 of 3"));
    }

    // Export writes every row in the order shown, those the filter hides too.
    void exportTakesHiddenRows()
    {
        start();
        for (const char* title : {"Beta", "Alpha", "Gamma"})
            addGame(QLatin1String(title), QLatin1String(title));
        QTest::keyClick(m_window.get(), Qt::Key_F, Qt::ControlModifier);
        typeFilter(QStringLiteral("gamma"));
        QCOMPARE(shownTitles(), QStringList{"Gamma"});
        const QString path = m_dir->filePath(QStringLiteral("list.txt"));
        m_dialogs->saveAnswers.enqueue(path);
        action("exportListAction")->trigger();
        QCOMPARE(XbeFixture::read(path), QByteArray("Alpha\r\nBeta\r\nGamma\r\n"));
    }

    // A typed title, an import, a revert and a rule are one step each: undone and redone in turn,
    // the titles and the modified state follow; Process ends the history.
    void undoAndRedo()
    {
        start();
        const QString alpha = addGame(QStringLiteral("A"), QStringLiteral("Alpha"));
        const QString beta = addGame(QStringLiteral("B"), QStringLiteral("Beta"));
        const QString gamma = addGame(QStringLiteral("C"), QStringLiteral("Gamma"));
        QVERIFY(!action("undoAction")->isEnabled());

        // 1: a title typed.
        selectShownRow(*m_window, 0);
        typeTitle(*m_window, QStringLiteral("Alpha One"));
        QCOMPARE(action("undoAction")->text(), QStringLiteral("&Undo Edit title"));
        // 2: an import of two titles.
        const QString list = m_dir->filePath(QStringLiteral("import.csv"));
        XbeFixture::write(list, (QStringLiteral("location,console,title\r\nHDD:") + beta +
                                 QStringLiteral(",,Beta Two\r\nHDD:") + gamma +
                                 QStringLiteral(",,Gamma Three\r\n"))
                                    .toUtf8());
        m_dialogs->listAnswers.enqueue(list);
        action("importTitlesAction")->trigger();
        QCOMPARE(action("undoAction")->text(), QStringLiteral("&Undo Import titles"));
        // 3: a revert of the two rows the import changed.
        selectShownRows({1, 2});
        action("revertTitlesAction")->trigger();
        // 4: a rule on every row, in the rename dialog.
        details()->clearSelection();
        ModalSteps steps;
        steps.then<RenameDialog>([](RenameDialog* dialog) {
            part<QAction>(dialog, "addSuffixRuleAction")->trigger();
            QTest::keyClicks(part<QLineEdit>(dialog, "affixEdit"), QStringLiteral(" (PAL)"));
            dialog->accept();
        });
        QTest::keyClick(m_window.get(), Qt::Key_R, Qt::ControlModifier);
        QCOMPARE(steps.pending(), 0);
        QCOMPARE(action("undoAction")->text(), QStringLiteral("&Undo Rename titles"));
        // The keys reach the window's shortcuts once it is the active window again.
        m_window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_window.get()));

        using State = QStringList;
        const auto state = [&]() -> State {
            return {row(alpha).current, row(beta).current, row(gamma).current,
                    QString::number(titles()->modifiedCount())};
        };
        const State afterEdit{"Alpha One", "Beta", "Gamma", "1"};
        const State afterImport{"Alpha One", "Beta Two", "Gamma Three", "3"};
        const State afterRevert{"Alpha One", "Beta", "Gamma", "1"};
        const State afterRule{"Alpha One (PAL)", "Beta (PAL)", "Gamma (PAL)", "3"};
        const State start{"Alpha", "Beta", "Gamma", "0"};
        QCOMPARE(state(), afterRule);

        const struct {
            Qt::KeyboardModifiers keys;
            State expected;
        } presses[] = {
            {Qt::ControlModifier, afterRevert},
            {Qt::ControlModifier, afterImport},
            {Qt::ControlModifier, afterEdit},
            {Qt::ControlModifier, start},
            {Qt::ControlModifier, start}, // nothing more to undo
            {Qt::ControlModifier | Qt::ShiftModifier, afterEdit},
            {Qt::ControlModifier | Qt::ShiftModifier, afterImport},
            {Qt::ControlModifier | Qt::ShiftModifier, afterRevert},
            {Qt::ControlModifier | Qt::ShiftModifier, afterRule},
            {Qt::ControlModifier | Qt::ShiftModifier, afterRule}, // nothing more to redo
            {Qt::ControlModifier, afterRevert},
            {Qt::ControlModifier, afterImport},
        };
        for (const auto& press : presses) {
            QTest::keyClick(details(), Qt::Key_Z, press.keys);
            QCOMPARE(state(), press.expected);
        }
        // Undone rows are drawn as their state says.
        QCOMPARE(m_window->changeCountText(), QStringLiteral("Changed:3"));

        // Process writes the titles; there is nothing to undo after it.
        action("processAction")->trigger();
        QCOMPARE(Xbe::readXbeTitle(beta), QStringLiteral("Beta Two"));
        QVERIFY(!action("undoAction")->isEnabled());
        QCOMPARE(action("undoAction")->text(), QStringLiteral("&Undo"));
        QTest::keyClick(details(), Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(row(beta).current, QStringLiteral("Beta Two"));
        QCOMPARE(row(beta).modified, false);
    }

    // A step whose row was removed meanwhile undoes the rows still listed; a file whose
    // own title is empty gets it back on a revert.
    void undoAfterRemovalAndEmptyTitles()
    {
        start();
        const QString blank =
            XbeFixture::writeXbe(m_dir->path(), QStringLiteral("blank.xbe"), QString());
        const QString other = addGame(QStringLiteral("O"), QStringLiteral("Other"));
        m_window->openLocalFile(blank);
        m_window->editTitles({{Location::local(blank), QStringLiteral("Named")},
                              {Location::local(other), QStringLiteral("Other 2")}},
                             QStringLiteral("Rename"));
        QCOMPARE(titles()->modifiedCount(), 2);
        selectShownRows({0, 1});
        action("revertTitlesAction")->trigger();
        QCOMPARE(row(blank).current, QString());
        QCOMPARE(titles()->modifiedCount(), 0);
        action("undoAction")->trigger();
        QCOMPARE(row(blank).current, QStringLiteral("Named"));

        selectShownRow(*m_window, shownRowOf(*m_window, Location::local(other)));
        action("removeRowsAction")->trigger();
        action("undoAction")->trigger(); // the rename
        QCOMPARE(row(blank).current, QString());
        QCOMPARE(titles()->rowCount(), 1);
        QCOMPARE(titles()->modifiedCount(), 0);
    }
};

VARNELLE_TEST(TestListEditing)
#include "tst_listediting.moc"
