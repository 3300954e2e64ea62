// SPDX-License-Identifier: GPL-3.0-or-later
#include "MainWindowFixture.h"
#include "RecordingDialogs.h"
#include "TestMain.h"
#include "XbeFixture.h"
#include "core/base/Location.h"
#include "core/titles/TitleListModel.h"
#include "gui/MainWindow.h"
#include "gui/TitleListView.h"
#include "gui/settings/AboutDialog.h"
#include "gui/settings/LinkLabel.h"
#include "gui/settings/OptionsDialog.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QComboBox>
#include <QDesktopServices>
#include <QHeaderView>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <QUrl>
#include <QUrlQuery>
#include <algorithm>
#include <memory>
#include <optional>

// Receives the links the program hands to the desktop.
class UrlCatcher : public QObject
{
    Q_OBJECT
public:
    // In order of arrival; aboutBox() expects exactly one entry and takes it apart.
    QList<QUrl> opened;
public slots:
    // QDesktopServices finds this by the name that aboutBox() passes as text, so it must remain a
    // slot taking one QUrl. After a rename the program would still compile, but the links would no
    // longer arrive here.
    void open(const QUrl& url) { opened << url; }
};

// Tests call start() for a window of their own, put rows straight into the title model with
// addRow() and read back the shown order with column(). Answers for the save dialog are queued in
// m_dialogs before the command that asks for them is triggered.
class TestPresentation : public QObject
{
    Q_OBJECT

private:
    // Made once for the whole class, not per test: a file such as list.txt is still there for the
    // tests that follow.
    QTemporaryDir m_dir;
    RecordingDialogs* m_dialogs = nullptr;
    // Declared after m_dir, so it is destroyed before the folder that holds its settings file.
    StartedProgram m_window;

    QString settingsPath() const { return m_dir.filePath(QStringLiteral("varnelle.ini")); }
    void start(const QByteArray& settings = QByteArray())
    {
        // The old window has to end first. In the assignment alone the right side is evaluated
        // before the old value is dropped, so two windows would be alive at once on the same
        // settings file.
        m_window.reset();
        m_window = startMainWindowOn(settingsPath(), settings);
    }
    QTreeView* details() { return detailsView(*m_window); }
    QStringList column(int column) { return shownColumn(*m_window, column); }
    // A row as the connection adds it for a console file, or as a local file does.
    void addRow(const QString& title, const QString& location, const QString& original = QString())
    {
        const std::optional<Location> place = Location::parse(location);
        // A failed check in a helper returns from the helper alone: the test is marked as failed,
        // but its remaining lines still run.
        QVERIFY(place);
        TitleEntry entry = TitleEntry::fromFile(*place, title);
        // Tests for null, not for empty: without the third argument the entry stays as fromFile()
        // made it. With title "b" and original "z" the row counts as modified.
        if (!original.isNull()) {
            entry.original = original;
            entry.modified = original != title;
        }
        QVERIFY(m_window->titleModel()->addEntry(entry));
    }
    void clickHeader(int section)
    {
        // Ten pixels into the section keeps the press off its edge, where the header would take it
        // as the start of a resize. The section's position is already in viewport coordinates, as
        // the click needs.
        QHeaderView* header = details()->header();
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(section) + 10, 5));
    }
    QList<QAction*> styleEntries()
    {
        // In menu order: 0 is Icons, 1 is List and 2 is Details; styleMenu() checks this order by
        // the texts.
        return m_window->findChild<QAction*>(QStringLiteral("listStyleAction"))->menu()->actions();
    }
    QByteArray exportTo(const QString& name)
    {
        const QString path = m_dir.filePath(name);
        // The answer must be queued before the trigger, because the export has asked for its path
        // and finished by the time trigger() returns.
        m_dialogs->saveAnswers.enqueue(path);
        m_window->findChild<QAction*>(QStringLiteral("exportListAction"))->trigger();
        // A file that was not made gives empty bytes, so the caller's comparison reports the
        // failure.
        return QFile::exists(path) ? XbeFixture::read(path) : QByteArray();
    }

private slots:
    // Qt Test calls init() and cleanup() around each test function and also around each row of a
    // data table.
    void init() { m_dialogs = RecordingDialogs::install(); }
    void cleanup() { m_window.reset(); }

    // Header clicks: another column sorts ascending by it, the same column turns the
    // order round; the header shows which.
    void headerClicks()
    {
        start();
        // The three columns each give a different order, so a sort by the wrong column shows: by
        // title a, b, c; by original title c, a, b; by location c, b, a.
        addRow(QStringLiteral("b"), QStringLiteral("HDD:/2"), QStringLiteral("z"));
        addRow(QStringLiteral("a"), QStringLiteral("HDD:/3"), QStringLiteral("y"));
        addRow(QStringLiteral("c"), QStringLiteral("HDD:/1"), QStringLiteral("x"));
        // The state is the column number plus one, negative when descending: column 1 gives 2,
        // then -2. The first click already gives -1, because a new list is sorted ascending by
        // title and the click turns that round.
        const struct {
            int section;
            int state;
            QStringList current;
        } clicks[] = {{0, -1, {"c", "b", "a"}}, {0, 1, {"a", "b", "c"}}, {1, 2, {"c", "a", "b"}},
                      {1, -2, {"b", "a", "c"}}, {2, 3, {"c", "b", "a"}}, {0, 1, {"a", "b", "c"}}};
        for (const auto& click : clicks) {
            clickHeader(click.section);
            QCOMPARE(m_window->sortState(), click.state);
            QCOMPARE(column(0), click.current);
            QCOMPARE(details()->header()->sortIndicatorSection(), click.section);
            QCOMPARE(details()->header()->sortIndicatorOrder(),
                     click.state > 0 ? Qt::AscendingOrder : Qt::DescendingOrder);
        }
    }

    void compareRules()
    {
        // The comparison follows the user's locale, where Ä sorts with A.
        const QLocale before;
        // The default locale is put back as soon as the window has started, before a row is added.
        // The order expected below therefore rests on the locale taken up during the start.
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        start();
        QLocale::setDefault(before);
        // Equal but for letter case: the order among them stays as added, both ways.
        addRow(QStringLiteral("halo"), QStringLiteral("HDD:/a"));
        addRow(QStringLiteral("HALO"), QStringLiteral("HDD:/b"));
        addRow(QStringLiteral("Äpfel"), QStringLiteral("HDD:/c"));
        addRow(QStringLiteral("zebra"), QStringLiteral("FTP:/E/z"));
        QCOMPARE(column(0), QStringList({"Äpfel", "halo", "HALO", "zebra"}));
        clickHeader(0);
        // Not the plain reverse of the list above: "halo" still stands before "HALO", since equal
        // titles keep the order in which they were added.
        QCOMPARE(column(0), QStringList({"zebra", "halo", "HALO", "Äpfel"}));
        // By location: every console row before every local one.
        clickHeader(2);
        QCOMPARE(column(2).first(), QStringLiteral("FTP:/E/z"));
    }

    void newRowsTakeTheirPlace()
    {
        start();
        addRow(QStringLiteral("one"), QStringLiteral("HDD:/1"), QStringLiteral("b"));
        addRow(QStringLiteral("two"), QStringLiteral("HDD:/2"), QStringLiteral("d"));
        // The list is sorted by title at first, so this click goes to another column and sorts it
        // ascending; the next one turns it round.
        clickHeader(1);
        clickHeader(1); // descending by Original
        // "c" belongs between "d" and "b", so the row has to go into the middle and not to either
        // end.
        addRow(QStringLiteral("three"), QStringLiteral("HDD:/3"), QStringLiteral("c"));
        QCOMPARE(column(1), QStringList({"d", "c", "b"}));
        // Processing sets the original title: the row stays until the next sort.
        const int two = 1;
        QCOMPARE(m_window->titleModel()->entry(two).current, QStringLiteral("two"));
        m_window->titleModel()->markProcessed(two, QStringLiteral("two"));
        QCOMPARE(column(1), QStringList({"two", "c", "b"}));
        // Once processed the title equals the original, so the row no longer has a text colour of
        // its own.
        QVERIFY(!details()->model()->index(0, 0).data(Qt::ForegroundRole).isValid());
        clickHeader(1);
        QCOMPARE(column(1), QStringList({"b", "c", "two"}));
    }

    // Rows that pour in while held (a scan) come in groups, and sorting every group in
    // could be left for later: once the rows stop coming, the list is in order, either
    // way round.
    void heldRowsEndInOrder_data()
    {
        // The number of clicks on the title header before rows arrive: none leaves the ascending
        // order, one makes it descending.
        QTest::addColumn<int>("clicks");
        QTest::newRow("ascending") << 0;
        QTest::newRow("descending") << 1;
    }
    void heldRowsEndInOrder()
    {
        QFETCH(int, clicks);
        start();
        for (int i = 0; i < clicks; ++i)
            clickHeader(0);
        TitleListModel& model = *m_window->titleModel();
        QStringList titles;
        {
            // The inner block ends the hold. The order may be compared only after that, as rows
            // can still be out of place while it stands.
            const TitleListModel::Hold hold(model);
            // Groups in quick succession, each in another order than the titles.
            for (int group = 0; group < 3; ++group) {
                for (int i = 0; i < 1000; ++i) {
                    // Steps of 7919 modulo 3000 scatter the numbers: group 0 begins with 0000,
                    // 1919, 0838. As 7919 and 3000 share no factor, no number repeats within a
                    // group. Four digits with leading zeros make the text order equal the numeric
                    // one.
                    const QString title =
                        QStringLiteral("Game %1").arg((i * 7919 + group) % 3000, 4, 10, QChar('0'));
                    titles << title;
                    // Group and index together give every row a location of its own, even where
                    // two groups produce the same title.
                    addRow(title, QStringLiteral("HDD:/%1/%2").arg(group).arg(i));
                }
                model.showWaitingRows();
            }
        }
        const auto inOrder = [clicks](QStringList list) {
            // A plain string sort is enough here, because the titles are ASCII and differ in their
            // digits alone, so the locale cannot change their order.
            list.sort();
            if (clicks % 2)
                std::reverse(list.begin(), list.end());
            return list;
        };
        QCOMPARE(column(0), inOrder(titles));
        // A row that comes alone takes its place.
        addRow(QStringLiteral("Game 1500a"), QStringLiteral("HDD:/alone"));
        // "Game 1500a" belongs right after "Game 1500", of which it is a longer form. The << also
        // adds it to titles itself.
        QCOMPARE(column(0), inOrder(titles << QStringLiteral("Game 1500a")));
    }

    void styleMenu()
    {
        start();
        const QList<QAction*> entries = styleEntries();
        QStringList texts;
        for (QAction* entry : entries)
            texts << entry->text();
        QCOMPARE(texts, QStringList({"Icons - Full-sized icon with label below",
                                     "List - Small icon with label to the right",
                                     "Details - Small icon and columns with details"}));
        QVERIFY(entries[2]->isChecked());
        QCOMPARE(m_window->titleList()->viewStyle(), ListStyle::Details);

        entries[1]->trigger();
        QVERIFY(entries[1]->isChecked() && !entries[2]->isChecked());
        QCOMPARE(m_window->titleList()->viewStyle(), ListStyle::List);
        QVERIFY(m_window->titleList()->iconView()->isVisible());
        QCOMPARE(m_window->titleList()->iconView()->viewMode(), QListView::ListMode);
        QCOMPARE(m_window->settings().listViewStyle(), ListStyle::List);
        // Read while the window is still open, which shows that the style is stored when it is
        // chosen and not when the program ends.
        QVERIFY(XbeFixture::read(settingsPath()).contains("[Environment]\r\nListViewStyle=2\r\n"));

        // After a restart the list shows the stored style.
        m_window.reset();
        // Opens the settings file as the first window left it; start() would hand over settings of
        // its own.
        m_window = startMainWindow({}, settingsPath());
        QCOMPARE(m_window->titleList()->viewStyle(), ListStyle::List);
        QVERIFY(styleEntries()[1]->isChecked());
        // The actions are looked up again, since those in entries belonged to the window that is
        // gone.
        styleEntries()[0]->trigger();
        QCOMPARE(m_window->titleList()->iconView()->viewMode(), QListView::IconMode);
    }

    // A style chosen in the Options window reaches the list when it closes with OK.
    void optionsOkAppliesTheStyle()
    {
        start();
        OptionsDialog* options = m_window->options();
        // The trigger below does not return until the Options window closes. The timer is
        // therefore set first and fires in that window's event loop, where it picks entry 0,
        // Icons, and clicks OK.
        QTimer::singleShot(0, options, [options]() {
            options->findChild<QComboBox*>(QStringLiteral("listStyleBox"))->setCurrentIndex(0);
            QTest::mouseClick(options->findChild<QPushButton*>(QStringLiteral("okButton")),
                              Qt::LeftButton);
        });
        m_window->findChild<QAction*>(QStringLiteral("optionsAction"))->trigger();
        QCOMPARE(m_window->titleList()->viewStyle(), ListStyle::Icons);
        QVERIFY(styleEntries()[0]->isChecked());
    }

    void exportCancelled()
    {
        start();
        addRow(QStringLiteral("Halo"), QStringLiteral("HDD:/g/default.xbe"));
        // No answer is queued, which stands for a save dialog the user cancels.
        m_window->findChild<QAction*>(QStringLiteral("exportListAction"))->trigger();
        QCOMPARE(m_dialogs->asked, QStringList{QStringLiteral("save")});
        // The folder is shared and Qt Test runs the functions in the order declared, so this check
        // has to stay ahead of the tests that leave list.txt behind.
        QCOMPARE(QDir(m_dir.path()).entryList(QDir::Files), QStringList());
    }

    void exportBytes_data()
    {
        QTest::addColumn<bool>("includePath");
        QTest::addColumn<QStringList>("rows"); // title|location
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("one row") << false << QStringList{"Halo|HDD:/g/default.xbe"}
                                 << QByteArray("Halo\r\n");
        // Locations start three blanks after the longest title: 12 + 3 = 15, so "Halo" is followed
        // by 11 blanks. The rows come out by title, not as added.
        QTest::newRow("titles 4 and 12 long")
            << true
            << QStringList{"Halo|HDD:/a/default.xbe", "Fable: Chaps|FTP:/E/Games/Fable/default.xbe"}
            << QByteArray("Fable: Chaps   FTP:/E/Games/Fable/default.xbe\r\n"
                          "Halo           HDD:/a/default.xbe\r\n");
        // The empty title is padded like the others: "Outrun" has 6 characters, so 6 + 3 = 9
        // blanks come before its location.
        QTest::newRow("an empty title")
            << true << QStringList{"|HDD:/x.xbe", "Outrun|HDD:/o.xbe"}
            << QByteArray("         HDD:/x.xbe\r\nOutrun   HDD:/o.xbe\r\n");
        // The file is UTF-8 without a byte order mark. The "d" is written as \x64 because a plain
        // d is a hex digit and would be read as part of the escape before it.
        QTest::newRow("not Latin-1") << false << QStringList{QString::fromUtf8("Łódź|HDD:/l.xbe")}
                                     << QByteArray("\xC5\x81\xC3\xB3\x64\xC5\xBA\r\n");
    }

    void exportBytes()
    {
        QFETCH(bool, includePath);
        QFETCH(QStringList, rows);
        QFETCH(QByteArray, bytes);
        start(includePath ? QByteArray("[Export]\r\nIncludePath=1\r\n") : QByteArray());
        // The title ends at the first bar and the location is the whole rest.
        for (const QString& row : rows)
            addRow(row.section(QLatin1Char('|'), 0, 0), row.section(QLatin1Char('|'), 1));
        QCOMPARE(exportTo(QStringLiteral("list.txt")), bytes);
        QVERIFY(m_dialogs->shown.isEmpty());
    }

    // The lines follow the order shown, and a file that is there already is replaced.
    void exportFollowsTheOrder()
    {
        start();
        addRow(QStringLiteral("b"), QStringLiteral("HDD:/1"));
        addRow(QStringLiteral("a"), QStringLiteral("HDD:/2"));
        // The old text has 26 bytes and the new one 6, so a file that was overwritten but not
        // shortened would show leftovers at its end.
        XbeFixture::write(m_dir.filePath(QStringLiteral("list.txt")),
                          "an older and longer text\r\n");
        QCOMPARE(exportTo(QStringLiteral("list.txt")), QByteArray("a\r\nb\r\n"));
        clickHeader(0);
        QCOMPARE(exportTo(QStringLiteral("list.txt")), QByteArray("b\r\na\r\n"));
    }

    void exportFailures_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("message");
        QTest::newRow("no such folder")
            << m_dir.filePath(QStringLiteral("none/list.txt")) << "File not found";
        QTest::newRow("a folder") << m_dir.path() << "Invalid filename";
        // This row and the next two rely on special files of Linux. Opening /dev/full succeeds and
        // writing to it fails for lack of space; the 5 in the last message is the system's error
        // number for an I/O error.
        QTest::newRow("access denied") << "/sys/kernel/notes"
                                       << "File access denied";
        QTest::newRow("disk full") << "/dev/full"
                                   << "Disk full";
        QTest::newRow("other") << "/proc/version"
                               << "I/O error 5";
    }

    void exportFailures()
    {
        QFETCH(QString, path);
        QFETCH(QString, message);
        start();
        addRow(QStringLiteral("Halo"), QStringLiteral("HDD:/g/default.xbe"));
        m_dialogs->saveAnswers.enqueue(path);
        m_window->findChild<QAction*>(QStringLiteral("exportListAction"))->trigger();
        QCOMPARE(m_dialogs->shown.size(), 1);
        QCOMPARE(m_dialogs->shown[0].kind, Dialogs::Kind::Failure);
        QCOMPARE(m_dialogs->shown[0].text, message);
        // A failed export shows its one box and leaves the list as it was.
        QCOMPARE(m_window->titleModel()->rowCount(), 1);
    }

    void aboutBox()
    {
        start();
        UrlCatcher catcher;
        // Takes over mailto links for the whole process, so the click below reaches the catcher
        // and starts no mail program.
        QDesktopServices::setUrlHandler(QStringLiteral("mailto"), &catcher, "open");
        AboutDialog about(m_window.get());
        QCOMPARE(about.windowTitle(), QStringLiteral("About Varnelle"));
        QCOMPARE(about.findChild<QLabel*>(QStringLiteral("titleLabel"))->text(),
                 QStringLiteral("Varnelle"));
        QCOMPARE(about.findChild<QLabel*>(QStringLiteral("versionLabel"))->text(),
                 QStringLiteral("Version 0.8"));
        QVERIFY(about.findChild<QLabel*>(QStringLiteral("descriptionLabel"))
                    ->text()
                    .startsWith(QStringLiteral("This program was created")));
        // No label begins or ends with a stray blank or line break.
        for (const QLabel* label : about.findChildren<QLabel*>())
            QVERIFY2(label->text() == label->text().trimmed(), qPrintable(label->objectName()));
        LinkLabel* link = about.urlLink();
        QCOMPARE(link->toolTip(), QStringLiteral("mailto:") + link->text());
        QCOMPARE(link->link(), link->toolTip() + QStringLiteral("?subject=Regarding Varnelle 0.8"));
        // Opened with show() and not exec(), so the test goes on and can send the click and the
        // key itself.
        about.show();
        QTest::mouseClick(link, Qt::LeftButton);
        QCOMPARE(catcher.opened.size(), 1);
        QCOMPARE(catcher.opened[0].scheme(), QStringLiteral("mailto"));
        // Blanks in the subject may be percent-encoded in the URL, hence the full decoding before
        // the comparison.
        QCOMPARE(QUrlQuery(catcher.opened[0])
                     .queryItemValue(QStringLiteral("subject"), QUrl::FullyDecoded),
                 QStringLiteral("Regarding Varnelle 0.8"));
        QTest::keyClick(&about, Qt::Key_Escape);
        QVERIFY(!about.isVisible());
        // The registration is global while the catcher is a local object, so it has to end before
        // the function does.
        QDesktopServices::unsetUrlHandler(QStringLiteral("mailto"));
    }

    // F2 edits the row selected with the mouse, in every style.
    void f2InEveryStyle_data()
    {
        QTest::addColumn<ListStyle>("style");
        QTest::newRow("Icons") << ListStyle::Icons;
        QTest::newRow("List") << ListStyle::List;
        QTest::newRow("Details") << ListStyle::Details;
    }

    void f2InEveryStyle()
    {
        QFETCH(ListStyle, style);
        start();
        addRow(QStringLiteral("Alpha"), QStringLiteral("HDD:/games/a/default.xbe"));
        addRow(QStringLiteral("Beta"), QStringLiteral("HDD:/games/b/default.xbe"));
        // Set before currentView() is asked, as the view that answers depends on the style.
        m_window->titleList()->setViewStyle(style);
        QAbstractItemView* view = m_window->titleList()->currentView();
        const QModelIndex beta = view->model()->index(1, 0);
        QCOMPARE(beta.data().toString(), QStringLiteral("Beta"));
        // The click goes to the viewport, whose coordinates visualRect() uses; the key goes to the
        // view itself.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(beta).center());
        QTest::keyClick(view, Qt::Key_F2);
        // The open editor is recognised by its focus; the cast gives null when something other
        // than a line edit has it.
        auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        QVERIFY2(editor, "F2 opened no editor");
        QCOMPARE(editor->text(), QStringLiteral("Beta"));
        // With the old text selected, typing replaces "Beta" instead of adding to it.
        editor->selectAll();
        QTest::keyClicks(editor, QStringLiteral("Gamma"));
        QTest::keyClick(editor, Qt::Key_Return);
        // Return may be committed only after the event loop has turned, so the check is repeated
        // until the title arrives.
        QTRY_COMPARE(m_window->titleModel()->entry(1).current, QStringLiteral("Gamma"));
        QCOMPARE(m_window->titleModel()->entry(0).current, QStringLiteral("Alpha"));
    }
};

VARNELLE_TEST(TestPresentation)
#include "tst_presentation.moc"
