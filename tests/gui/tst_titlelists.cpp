// SPDX-License-Identifier: GPL-3.0-or-later
// The title list in files, as the main window writes and reads it: Export list to a CSV
// file, and Import titles from one, with local files (console rows: tests/ftp).
#include "ConsoleFtpServer.h"
#include "MainWindowFixture.h"
#include "ModalSteps.h"
#include "RecordingDialogs.h"
#include "TestMain.h"
#include "WindowSteps.h"
#include "XbeFixture.h"
#include "core/base/Location.h"
#include "core/titles/TitleCsv.h"
#include "core/titles/TitleListModel.h"
#include "core/xbe/XbeTitle.h"
#include "gui/MainWindow.h"
#include "gui/settings/OptionsDialog.h"

#include <QAction>
#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <memory>

namespace
{
// Fifty UTF-16 units, ten more than the title field of an XBE holds, so a row or file given this
// title must end up with Fifty.left(40), the digits 1234567890 four times over.
const QString Fifty = QStringLiteral("12345678901234567890123456789012345678901234567890");
} // namespace

// Each test writes its XBE files into a fresh directory, starts the main window on a settings file
// there, queues the answers the file dialogs will give, and triggers the command by its object
// name. The command has finished when trigger() returns, so the checks follow at once: the rows of
// the model, the status message, the boxes shown, and the bytes on disk. Import changes rows only;
// the files follow when the process button is clicked.
class TestTitleLists : public QObject
{
    Q_OBJECT

private:
    // Holds the settings file, the XBE files and the lists of one test. init() makes it before any
    // helper needs a path, and it has to outlive the window that works on those files.
    std::unique_ptr<QTemporaryDir> m_dir;
    // Taken anew from install() in init() for each test and not deleted by this class. Answers are
    // queued in it before a command runs; asked and shown tell afterwards which dialogs were
    // opened and which boxes appeared.
    RecordingDialogs* m_dialogs = nullptr;
    // Empty until a test calls start(), so titles(), row(), enabled() and trigger() may only be
    // used after that.
    StartedProgram m_window;

    // The settings must be on disk before the window starts, since the window is given the path of
    // that file. Console rows and console names in a list need settings made with
    // consoleSettings(); the default is an empty settings file.
    void start(const QByteArray& settings = QByteArray())
    {
        const QString ini = m_dir->filePath(QStringLiteral("varnelle.ini"));
        XbeFixture::write(ini, settings);
        m_window = startMainWindow({}, ini);
    }
    // Writes an XBE with a title but no title ID that the import can find: such a file is counted
    // among those with no known title ID. Tests that match by ID use game() instead.
    QString xbe(const QString& name, const QString& title)
    {
        return XbeFixture::writeXbe(m_dir->path(), name, title);
    }
    TitleListModel* titles() { return m_window->titleModel(); }
    // The path must be listed. A missing one ends the whole test program through qFatal, because
    // QVERIFY returns without a value and cannot be used in a function that returns a reference.
    const TitleEntry& row(const QString& path)
    {
        const int at = titles()->rowOfLocation(Location::local(path));
        if (at < 0)
            qFatal("%s is not listed", qPrintable(path));
        return titles()->entry(at);
    }
    bool enabled(const char* name) { return commandEnabled(*m_window, QLatin1String(name)); }
    void trigger(const char* name)
    {
        m_window->findChild<QAction*>(QLatin1String(name))->trigger();
    }
    // Import titles with the list file answering the open dialog.
    void import(const QByteArray& list)
    {
        // The name is the same for each call, so a second import in one test overwrites the first
        // list. The answer is queued before the trigger because the open dialog asks for it while
        // the command runs.
        const QString path = m_dir->filePath(QStringLiteral("import.csv"));
        XbeFixture::write(path, list);
        m_dialogs->listAnswers.enqueue(path);
        trigger("importTitlesAction");
    }
    // The extension of the name picks the form of the file: titles.CSV gives CSV, titles.txt the
    // text form. The title-ID list is not reachable this way, as it needs the flag that
    // exportTitleIdList() queues along with the path.
    QByteArray exportTo(const QString& name)
    {
        const QString path = m_dir->filePath(name);
        m_dialogs->saveAnswers.enqueue(path);
        trigger("exportListAction");
        return XbeFixture::read(path);
    }
    // A game's XBE with its certificate's title id.
    QString game(const QString& name, quint32 titleId, const QString& title)
    {
        // From here to the end of the body this variable hides the method of the same name.
        XbeFixture::Game game;
        game.titleId = titleId;
        game.title = title;
        const QString path = m_dir->filePath(name);
        XbeFixture::write(path, XbeFixture::gameXbe(game));
        return path;
    }
    // A console row, with its title ID known or not.
    void addConsoleRow(const QString& path, const QString& title, std::optional<quint32> titleId)
    {
        // The row belongs to the first console of the settings, so start() must have been given at
        // least one.
        TitleEntry entry =
            TitleEntry::fromFile(Location::console(path), title, m_window->settings().server(0).id);
        // Without an ID the facts stay unset, which is how a row says that its title ID is not
        // known. The import then counts the row in its box and does not match it.
        if (titleId)
            entry.facts = Xbe::CertificateFacts{*titleId, 1, 0, 1};
        // A failure here returns from this helper only: the test is marked as failed but goes on
        // with the row missing.
        QVERIFY(titles()->addEntry(entry));
    }
    // The path must be that of a console row added before; local rows are looked up with row().
    const TitleEntry& consoleRow(const QString& path)
    {
        return titles()->entry(titles()->rowOfLocation(Location::console(path)));
    }
    static QByteArray list(const QStringList& lines)
    {
        return (QStringLiteral("location,console,title\r\n") + lines.join(QStringLiteral("\r\n")) +
                QStringLiteral("\r\n"))
            .toUtf8();
    }

private slots:
    // Qt Test runs this before each test function and again before each data row, so no file,
    // queued answer or recorded box passes from one to the next.
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        m_dialogs = RecordingDialogs::install();
    }
    void cleanup()
    {
        // The window goes first, while its settings file and the listed XBE files still exist;
        // resetting the directory deletes them. Qt Test calls this after a failed test too.
        m_window.reset();
        m_dir.reset();
    }

    // A title cut to the 40 units of the field ends before a character the cut would
    // split, in the row and in the file.
    void importKeepsCharactersWhole()
    {
        const QString path = xbe(QStringLiteral("game.xbe"), QStringLiteral("Game"));
        start();
        m_window->openLocalFile(path);
        // The emoji takes two UTF-16 units, the 40th and 41st of the title. A plain cut at 40
        // would leave half of the pair at the end, so the title has to stop at the 39 letters
        // before it.
        const QString pad39(39, QLatin1Char('x'));
        import(list({"HDD:" + path + ",," + pad39 + QStringLiteral("\U0001F3AE and more")}));
        QCOMPARE(row(path).current, pad39);
        QTest::mouseClick(m_window->findChild<QPushButton*>(QStringLiteral("processButton")),
                          Qt::LeftButton);
        QCOMPARE(Xbe::readXbeTitle(path), std::optional<QString>(pad39));
    }

    // Rows listed or not, titles equal to the file's or not: every row ends with the
    // list's title, as if typed; the files change only with Process.
    void importLocalRows()
    {
        const QString alpha = xbe(QStringLiteral("alpha.xbe"), QStringLiteral("Alpha"));
        const QString beta = xbe(QStringLiteral("beta.xbe"), QStringLiteral("Beta"));
        const QString gamma = xbe(QStringLiteral("gamma.xbe"), QStringLiteral("Gamma"));
        const QString delta = xbe(QStringLiteral("delta.xbe"), QStringLiteral("Delta"));
        const QString longer = xbe(QStringLiteral("long.xbe"), QStringLiteral("Long"));
        const QStringList paths{alpha, beta, gamma, delta, longer};
        start();
        // Only alpha and beta are listed beforehand. The import has to add rows for the other
        // three, which is why five rows are expected after it.
        m_window->openLocalFile(alpha);
        m_window->openLocalFile(beta);
        // The bytes before the import, compared twice: all five files must be unchanged after the
        // import, and beta and delta still after Process, as their titles in the list equal those
        // in the files.
        QByteArray before[5];
        for (int i = 0; i < 5; ++i)
            before[i] = XbeFixture::read(paths[i]);

        import(list({"HDD:" + alpha + ",,Alpha Two", "HDD:" + beta + ",,Beta",
                     "HDD:" + gamma + ",,\"Gamma, the \"\"Game\"\"\"", "HDD:" + delta + ",,Delta",
                     "HDD:" + longer + "," + "," + Fifty}));

        QCOMPARE(m_dialogs->asked, QStringList{"open list"});
        QCOMPARE(titles()->rowCount(), 5);
        // The original title stays the one read from the file, and a row counts as modified only
        // if its current title differs from that. Beta and delta are in the list with the title
        // they already have, so they stay unmodified whether they were listed before or not.
        const struct {
            QString path;
            QString current;
            QString original;
            bool modified;
        } expected[] = {{alpha, "Alpha Two", "Alpha", true},
                        {beta, "Beta", "Beta", false},
                        {gamma, "Gamma, the \"Game\"", "Gamma", true},
                        {delta, "Delta", "Delta", false},
                        {longer, Fifty.left(40), "Long", true}};
        for (const auto& e : expected) {
            QCOMPARE(row(e.path).current, e.current);
            QCOMPARE(row(e.path).original, e.original);
            QCOMPARE(row(e.path).modified, e.modified);
        }
        // Alpha, gamma and the long title differ from their files; beta and delta do not.
        QCOMPARE(m_window->changeCount(), 3);
        QCOMPARE(m_window->changeCountText(), QStringLiteral("Changed:3"));
        QCOMPARE(m_window->messageText(), QStringLiteral("Import of titles complete."));
        QVERIFY(enabled("processButton") && enabled("processAction") &&
                enabled("importTitlesAction") && enabled("openLocalButton"));
        QVERIFY(!m_window->progressBar()->isVisible());
        QVERIFY(m_dialogs->shown.isEmpty());
        for (int i = 0; i < 5; ++i)
            QCOMPARE(XbeFixture::read(paths[i]), before[i]);

        QTest::mouseClick(m_window->findChild<QPushButton*>(QStringLiteral("processButton")),
                          Qt::LeftButton);
        QCOMPARE(Xbe::readXbeTitle(alpha).value_or(QString()), QStringLiteral("Alpha Two"));
        QCOMPARE(Xbe::readXbeTitle(gamma).value_or(QString()),
                 QStringLiteral("Gamma, the \"Game\""));
        QCOMPARE(Xbe::readXbeTitle(longer).value_or(QString()), Fifty.left(40));
        QCOMPARE(XbeFixture::read(beta), before[1]);
        QCOMPARE(XbeFixture::read(delta), before[3]);
        // Once written, the new titles are the files' own, so no change is left to count.
        QCOMPARE(m_window->changeCount(), 0);
        QVERIFY(m_dialogs->shown.isEmpty());
    }

    // Lines that cannot be used are told in one box at the end, by line; the other
    // lines are used all the same.
    void problemsInOneBox()
    {
        const QString good = xbe(QStringLiteral("good.xbe"), QStringLiteral("Good"));
        // Two files are refused for different reasons. This one has the right extension but plain
        // text inside; notes.txt below comes from the same helper as good.xbe, with only its name
        // and title differing. The box words the two cases differently.
        const QString readme = m_dir->filePath(QStringLiteral("readme.xbe"));
        XbeFixture::write(readme, "this is no executable at all");
        const QString missing = m_dir->filePath(QStringLiteral("missing.xbe"));
        const QString text = xbe(QStringLiteral("notes.txt"), QStringLiteral("Notes"));
        start(consoleSettings({TestConsole{QStringLiteral("Living room")}}));

        import(list({"HDD:" + missing + ",,Missing",              // 2
                     "FTP:/E/Games/default.xbe,Attic,Attic game", // 3
                     "HDD:" + readme + ",,Readme",                // 4
                     "\"C:\\Games\\default.xbe\",,Windows",       // 5
                     "HDD:" + good + ",,Good Two",                // 6
                     "HDD:games/default.xbe,,Relative",           // 7
                     "HDD:" + good + "2,,",                       // 8
                     "FTP:/E/Games/default.xbe,,No console",      // 9
                     "HDD:" + text + ",,Text"}));                 // 10

        QCOMPARE(m_dialogs->shown.size(), 1);
        QCOMPARE(m_dialogs->shown[0].caption, QStringLiteral("Warning"));
        QCOMPARE(m_dialogs->shown[0].text,
                 QStringLiteral(
                     "8 lines of the list could not be used:\n"
                     "line 2: \"HDD:%1\" cannot be read: no such file or directory\n"
                     "line 3: no console is called \"Attic\"\n"
                     "line 4: \"HDD:%2\" is not an XBE\n"
                     "line 5: \"C:\\Games\\default.xbe\" is no location (HDD:/path or FTP:/path)\n"
                     "line 7: \"HDD:games/default.xbe\" is no location (HDD:/path or FTP:/path)\n"
                     "line 8: HDD:%3: no title\n"
                     "line 9: no console is called \"\"\n"
                     "line 10: HDD:%4: not a valid XBE")
                     .arg(missing, readme, good + "2", text));
        QCOMPARE(titles()->rowCount(), 1);
        QCOMPARE(row(good).current, QStringLiteral("Good Two"));
        QCOMPARE(m_window->changeCount(), 1);
        QCOMPARE(m_window->messageText(), QStringLiteral("Import of titles complete."));
    }

    // The box names 20 lines at the most.
    void manyProblems_data()
    {
        QTest::addColumn<int>("bad");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("last");
        QTest::addColumn<int>("lines"); // of the box
        QTest::newRow("one") << 1 << "1 line of the list could not be used:"
                             << "line 2: no console is called \"c2\"" << 2;
        // Twenty is the last count at which each bad line is named: one heading and 20 lines make
        // 21, with no closing line.
        QTest::newRow("twenty") << 20 << "20 lines of the list could not be used:"
                                << "line 21: no console is called \"c21\"" << 21;
        // Past the limit a closing line counts the rest: the heading, 20 named lines and "and 3
        // more" make 22 lines for 23 problems.
        QTest::newRow("twenty-three") << 23 << "23 lines of the list could not be used:"
                                      << "and 3 more" << 22;
    }

    void manyProblems()
    {
        QFETCH(int, bad);
        QFETCH(QString, first);
        QFETCH(QString, last);
        QFETCH(int, lines);
        start();
        QStringList csv;
        for (int line = 2; line < 2 + bad; ++line)
            csv << QStringLiteral("FTP:/E/%1.xbe,c%1,Title").arg(line);
        import(list(csv));
        QCOMPARE(m_dialogs->shown.size(), 1);
        const QStringList box = m_dialogs->shown[0].text.split(QLatin1Char('\n'));
        QCOMPARE(box.size(), lines);
        QCOMPARE(box.first(), first);
        QCOMPARE(box.last(), last);
    }

    // A list that cannot be read ends the command in the error box, the list as it was.
    void unreadableList_data()
    {
        // A null array and an empty one differ here: null means that the file is not written at
        // all, while an empty array would make an empty file.
        QTest::addColumn<QByteArray>("bytes"); // null: no file
        QTest::addColumn<QString>("error");
        // The first line is a usable row, but a list is known by its header, so the whole list is
        // refused instead of the row being read.
        QTest::newRow("no header") << QByteArray("HDD:/g/a.xbe,,A\r\n")
                                   << "The list has no header row \"location,console,title\" or "
                                      "\"title_id,title\".";
        QTest::newRow("quote never closed")
            << QByteArray("location,console,title\r\nHDD:/g/a.xbe,,\"A\r\n")
            << "Line 2: a quoted field has no closing quote.";
        // The path is known only once the test has its directory, so %1 stands for it until the
        // comparison puts it in.
        QTest::newRow("no such file")
            << QByteArray() << "Cannot read the list \"%1\": No such file or directory";
    }

    void unreadableList()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, error);
        const QString path = xbe(QStringLiteral("a.xbe"), QStringLiteral("A"));
        start();
        m_window->openLocalFile(path);
        const QString file = m_dir->filePath(QStringLiteral("list.csv"));
        if (!bytes.isNull())
            XbeFixture::write(file, bytes);
        m_dialogs->listAnswers.enqueue(file);
        trigger("importTitlesAction");
        QCOMPARE(m_dialogs->shown.size(), 1);
        QCOMPARE(m_dialogs->shown[0].kind, Dialogs::Kind::Failure);
        QCOMPARE(m_dialogs->shown[0].text, error.replace(QStringLiteral("%1"), file));
        QCOMPARE(titles()->rowCount(), 1);
        QCOMPARE(m_window->changeCount(), 0);
        QVERIFY(enabled("importTitlesAction") && enabled("openLocalButton"));

        // Cancelling the open dialog does nothing.
        trigger("importTitlesAction");
        // The one queued answer was used by the first command, so the second open dialog gets none
        // and counts as cancelled. It is recorded as asked, but no second box follows.
        QCOMPARE(m_dialogs->shown.size(), 1);
        QCOMPARE(m_dialogs->asked, QStringList({"open list", "open list"}));
    }

    // What Export list writes to a .csv file, Import titles reads back: with titles
    // edited in the file in between, the next export writes the edited file again.
    void exportEditImport()
    {
        const QString halo =
            xbe(QStringLiteral("halo.xbe"), QStringLiteral("Halo, Combat Evolved"));
        const QString jet = xbe(QStringLiteral("jet.xbe"), QStringLiteral("Jet \"Set\" Radio"));
        const QString japanese = xbe(QStringLiteral("jp.xbe"), QStringLiteral("ヘイロー 2"));
        start(consoleSettings({TestConsole{QStringLiteral("Living room")}}));
        for (const QString& path : {halo, jet, japanese})
            m_window->openLocalFile(path);
        // Console rows: of a console in the settings, and of one deleted since.
        const QUuid console = m_window->settings().server(0).id;
        // Both rows go straight into the model, so no console is contacted. The first uses the ID
        // of the console in the settings, the second a fresh ID that matches none.
        QVERIFY(titles()->addEntry(
            TitleEntry::fromFile(Location::console(QStringLiteral("/E/x/default.xbe")),
                                 QStringLiteral("Console game"), console)));
        QVERIFY(titles()->addEntry(
            TitleEntry::fromFile(Location::console(QStringLiteral("/E/y/default.xbe")),
                                 QStringLiteral("Gone game"), QUuid::createUuid())));

        // The extension in capitals shows that the CSV form is chosen whatever the case of the
        // extension.
        const QByteArray exported = exportTo(QStringLiteral("titles.CSV"));
        // The console rows come first although the local files were listed before them, so the
        // order is not that of adding. The deleted console leaves its name field empty. Only
        // titles with a comma or quotes are quoted, with inner quotes doubled.
        QCOMPARE(QString::fromUtf8(exported),
                 QStringLiteral("location,console,title\r\n"
                                "FTP:/E/x/default.xbe,Living room,Console game\r\n"
                                "FTP:/E/y/default.xbe,,Gone game\r\n"
                                "HDD:%1,,\"Halo, Combat Evolved\"\r\n"
                                "HDD:%2,,\"Jet \"\"Set\"\" Radio\"\r\n"
                                "HDD:%3,,ヘイロー 2\r\n")
                     .arg(halo, jet, japanese));

        QString edited = QString::fromUtf8(exported);
        // Three titles are edited as a spreadsheet or editor would leave them, and the Jet line is
        // left alone to show that an equal title makes no change. Commas and doubled quotes go
        // into the new titles, and Cyrillic replaces Japanese, so quoting and UTF-8 are both
        // tested on the way back.
        edited.replace(QStringLiteral(",Console game"),
                       QStringLiteral(",\"Console, \"\"the\"\" game\""));
        edited.replace(QStringLiteral("\"Halo, Combat Evolved\""),
                       QStringLiteral("\"Halo: Combat, \"\"Evolved\"\"\""));
        edited.replace(QStringLiteral("ヘイロー 2"), QStringLiteral("Хало 2"));
        import(edited.toUtf8());

        QCOMPARE(row(halo).current, QStringLiteral("Halo: Combat, \"Evolved\""));
        QCOMPARE(row(jet).current, QStringLiteral("Jet \"Set\" Radio"));
        QVERIFY(!row(jet).modified);
        QCOMPARE(row(japanese).current, QStringLiteral("Хало 2"));
        QCOMPARE(titles()
                     ->entry(titles()->rowOfLocation(
                         Location::console(QStringLiteral("/E/x/default.xbe"))))
                     .current,
                 QStringLiteral("Console, \"the\" game"));
        // The changed rows are Halo, the Japanese title and the game of the known console.
        QCOMPARE(m_window->changeCount(), 3);
        // The row of the deleted console names none: it cannot be imported.
        QCOMPARE(m_dialogs->shown.size(), 1);
        QCOMPARE(m_dialogs->shown[0].text,
                 QStringLiteral(
                     "1 line of the list could not be used:\nline 3: no console is called \"\""));
        // The whole file matches, even the line that the import refused: its title was not edited,
        // so the row of the deleted console still holds what that line says.
        QCOMPARE(exportTo(QStringLiteral("again.csv")), edited.toUtf8());
        // A name of another kind still gets the text form.
        QCOMPARE(exportTo(QStringLiteral("titles.txt")).left(16), QByteArray("Console, \"the\" g"));
    }

    // A title-ID list gives each listed row of a game its title, as typed: local files
    // are read for their title ID first, console rows go by what is known of them. The
    // box names the lines that cannot be used, the IDs that matched no row and those
    // the list gives different titles, and counts the rows whose title ID is not known.
    void importByTitleId()
    {
        // Two files share one title ID, so a single line of the list has to change both rows.
        const QString halo = game(QStringLiteral("halo.xbe"), 0x4D530004, QStringLiteral("Halo"));
        const QString copy =
            game(QStringLiteral("halo copy.xbe"), 0x4D530004, QStringLiteral("Halo"));
        const QString jsrf =
            game(QStringLiteral("jsrf.xbe"), 0x53450012, QStringLiteral("Jet Set Radio Future"));
        const QString other =
            game(QStringLiteral("other.xbe"), 0x54430001, QStringLiteral("Other"));
        // This file and the console row "Unread" below are the two rows with no known title ID
        // that the end of the box counts.
        const QString plain = xbe(QStringLiteral("plain.xbe"), QStringLiteral("Plain"));
        start(consoleSettings({TestConsole{QStringLiteral("Living room")}}));
        for (const QString& path : {halo, copy, jsrf, other, plain})
            m_window->openLocalFile(path);
        addConsoleRow(QStringLiteral("/E/Games/Fable/default.xbe"), QStringLiteral("Fable"),
                      0x4D530007);
        addConsoleRow(QStringLiteral("/E/Games/Unread/default.xbe"), QStringLiteral("Unread"),
                      std::nullopt);
        const QByteArray before = XbeFixture::read(halo);

        import("Title,Notes,TITLE_ID\r\n"
               "Halo: Combat Evolved,,MS-004\r\n"        // 2
               "JSRF,,0x53450012\r\n"                    // 3
               "Fable: The Lost Chapters,,4d530007\r\n"  // 4
               "Halo: Combat Evolved,again,4D530004\r\n" // 5
               "Nobody,,MS-999\r\n"                      // 6
               "Other A,,54430001\r\n"                   // 7
               "Other B,,TC-001\r\n"                     // 8
               "X,,XY-123456\r\n"                        // 9
               ",,MS-005\r\n");                          // 10

        QCOMPARE(row(halo).current, QStringLiteral("Halo: Combat Evolved"));
        QCOMPARE(row(copy).current, QStringLiteral("Halo: Combat Evolved"));
        QCOMPARE(row(jsrf).current, QStringLiteral("JSRF"));
        QCOMPARE(consoleRow(QStringLiteral("/E/Games/Fable/default.xbe")).current,
                 QStringLiteral("Fable: The Lost Chapters"));
        QVERIFY(row(halo).modified && row(jsrf).modified);
        QCOMPARE(row(other).current, QStringLiteral("Other"));
        QVERIFY(!row(other).modified && !row(plain).modified);
        QVERIFY(!consoleRow(QStringLiteral("/E/Games/Unread/default.xbe")).modified);
        // Four rows, not four lines: halo and its copy, jsrf, and the console row of Fable.
        QCOMPARE(m_window->changeCount(), 4);
        QCOMPARE(m_window->messageText(),
                 QStringLiteral("Import of titles complete: 4 files matched."));
        QCOMPARE(m_dialogs->shown.size(), 1);
        QCOMPARE(m_dialogs->shown[0].kind, Dialogs::Kind::Warning);
        QCOMPARE(
            m_dialogs->shown[0].text,
            QStringLiteral("4 lines of the list could not be used:\n"
                           "line 6: MS-999 (4D5303E7): no listed file has this title ID\n"
                           "line 7: 54430001 is ambiguous: lines 7 and 8 give it different titles\n"
                           "line 9: \"XY-123456\" is no title ID (such as 4D530004, 0x4D530004 or "
                           "MS-004)\n"
                           "line 10: MS-005 (4D530005): no title\n"
                           "2 listed files have no known title ID, and could not be matched."));
        QVERIFY(!m_window->progressBar()->isVisible());
        QVERIFY(enabled("importTitlesAction") && enabled("processButton"));
        // Nothing is written before Process.
        QCOMPARE(XbeFixture::read(halo), before);
    }

    // Cancel while the local files are read for their title IDs: the rows whose ID is
    // known by then take the title, the others are counted in the box.
    void cancelImportByTitleId()
    {
        // There must be enough files that some are still unread when Cancel is clicked; the test
        // fails if all were read by then. They share one title ID, so one line of the list fits
        // them all.
        QStringList paths;
        for (int i = 0; i < 300; ++i)
            paths << game(QStringLiteral("g%1.xbe").arg(i, 3, 10, QLatin1Char('0')), 0x4D530004,
                          QStringLiteral("Game"));
        start();
        for (const QString& path : paths)
            m_window->openLocalFile(path);
        // Checked after the import, because a QVERIFY inside the lambda would return from the
        // lambda only and not stop the test.
        bool cancelShown = false;
        // Queued before the import, the click arrives when the running command first lets events
        // through. The lambda may refer to local variables because the import does not return
        // until the command has ended, and the timer is dropped if the window goes first.
        QTimer::singleShot(0, m_window.get(), [&]() {
            QPushButton* cancel = m_window->work()->cancelButton();
            cancelShown = cancel->isVisible();
            QTest::mouseClick(cancel, Qt::LeftButton);
        });
        import("title_id,title\r\nMS-004,Halo\r\n");

        QVERIFY(cancelShown);
        // How many files were read depends on timing, so the expected numbers come from the rows:
        // a row with facts was read and must have the new title, one without must have kept the
        // old.
        int known = 0;
        for (const QString& path : paths) {
            if (row(path).facts) {
                QCOMPARE(row(path).current, QStringLiteral("Halo"));
                ++known;
            } else {
                QCOMPARE(row(path).current, QStringLiteral("Game"));
            }
        }
        const int unknown = int(paths.size()) - known;
        QVERIFY2(unknown > 0, "every file was read");
        // Each row that was read goes from "Game" to "Halo", so the number of changes equals the
        // number of known IDs.
        QCOMPARE(m_window->changeCount(), known);
        const QRegularExpressionMatch end =
            QRegularExpression(QStringLiteral("^Import of titles cancelled: (\\d+) of (\\d+) files "
                                              "read\\.$"))
                .match(m_window->messageText());
        QVERIFY2(end.hasMatch(), qPrintable(m_window->messageText()));
        // The message gives files read and files in total; their difference must be the rows still
        // without an ID.
        QCOMPARE(end.captured(2).toInt() - end.captured(1).toInt(), unknown);
        QCOMPARE(texts(m_dialogs->shown),
                 QStringList{QStringLiteral("%1 listed files have no known title ID, and could "
                                            "not be matched.")
                                 .arg(unknown)});
        QVERIFY(enabled("importTitlesAction") && !m_window->work()->cancelButton()->isVisible());
    }

    // Export list with the title-ID type writes one line per game, from the rows whose
    // title ID is known (local files are read for it), and counts the others; edited and
    // imported again, it gives every row of the game the new title.
    void exportTitleIdList()
    {
        const QString halo = game(QStringLiteral("a.xbe"), 0x4D530004, QStringLiteral("Halo"));
        const QString copy = game(QStringLiteral("b.xbe"), 0x4D530004, QStringLiteral("Halo"));
        const QString jsrf = game(QStringLiteral("c.xbe"), 0x53450012, QStringLiteral("JSRF"));
        const QString plain = xbe(QStringLiteral("d.xbe"), QStringLiteral("Plain"));
        start(consoleSettings({TestConsole{QStringLiteral("Living room")}}));
        for (const QString& path : {halo, copy, jsrf, plain})
            m_window->openLocalFile(path);
        addConsoleRow(QStringLiteral("/E/x/default.xbe"), QStringLiteral("Console game"),
                      std::nullopt);

        const QString path = m_dir->filePath(QStringLiteral("ids.csv"));
        // The flag stands for the title-ID type in the save dialog. The extension cannot tell,
        // since both this list and the plain CSV form end in .csv.
        m_dialogs->saveAnswers.enqueue({path, true});
        trigger("exportListAction");
        const QByteArray exported = XbeFixture::read(path);
        // The two copies of Halo become one line, and IDs are written as eight hexadecimal digits
        // without a prefix. The message below counts rows, not lines: 3 of 5 rows went into these
        // two lines.
        QCOMPARE(exported, QByteArray("title_id,title\r\n4D530004,Halo\r\n53450012,JSRF\r\n"));
        QCOMPARE(m_window->messageText(),
                 QStringLiteral(
                     "Title ID list written: 3 of 5 rows; 2 without a known title ID left out."));
        QVERIFY(m_dialogs->shown.isEmpty());

        // The comma in the pattern ties the edit to the start of the title field. The edit is made
        // in a copy, as exported is const.
        XbeFixture::write(path, QByteArray(exported).replace(",Halo", ",Halo 2"));
        m_dialogs->listAnswers.enqueue(path);
        trigger("importTitlesAction");
        QCOMPARE(row(halo).current, QStringLiteral("Halo 2"));
        QCOMPARE(row(copy).current, QStringLiteral("Halo 2"));
        QVERIFY(!row(jsrf).modified);
        // Three files match but only two change: the line for jsrf gives the title that it already
        // has.
        QCOMPARE(m_window->changeCount(), 2);
        QCOMPARE(m_window->messageText(),
                 QStringLiteral("Import of titles complete: 3 files matched."));
        QCOMPARE(m_dialogs->shown.size(), 1);
        QCOMPARE(
            m_dialogs->shown[0].text,
            QStringLiteral("2 listed files have no known title ID, and could not be matched."));
    }

    // The save dialog of Export list offers the three forms; a name without extension
    // gets the one of the type chosen.
    void saveDialogSuffix_data()
    {
        QTest::addColumn<int>("type"); // 0 text, 1 CSV, 2 title-ID list
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("saved");
        QTest::newRow("text, no extension") << 0 << "list"
                                            << "list.txt";
        QTest::newRow("CSV, no extension") << 1 << "list"
                                           << "list.csv";
        QTest::newRow("CSV, own extension") << 1 << "list.CSV"
                                            << "list.CSV";
        // An extension typed by the user wins over the type chosen; the type adds one only to a
        // name that has none.
        QTest::newRow("text, a .csv name") << 0 << "list.csv"
                                           << "list.csv";
        QTest::newRow("title IDs, no extension") << 2 << "ids"
                                                 << "ids.csv";
    }

    void saveDialogSuffix()
    {
        QFETCH(int, type);
        QFETCH(QString, typed);
        QFETCH(QString, saved);
        // The real dialogs are used here, not the recording ones, because the file dialog itself
        // is under test.
        QtDialogs dialogs;
        ModalSteps steps;
        QStringList filters;
        // The step is queued first, since saveTextFile() blocks until the dialog closes. The
        // object names looked up are those of Qt's own file dialog; a native one has no such child
        // widgets.
        steps.then<QFileDialog>([&](QFileDialog* dialog) {
            auto* types = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
            for (int i = 0; i < types->count(); ++i)
                filters << types->itemText(i);
            // One press of Down moves one type on, so type 2 takes two presses from the first
            // entry. Key presses emit the combo box's activated signal, as a user's choice does;
            // setCurrentIndex() would not, and the dialog would keep its old filter.
            for (int i = 0; i < type; ++i)
                QTest::keyClick(types, Qt::Key_Down);
            auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            // The full path keeps the result in the test's own directory, whatever folder the
            // dialog opened in.
            name->setText(m_dir->filePath(typed));
            QTest::keyClick(name, Qt::Key_Return);
        });
        const Dialogs::ExportFile file = dialogs.saveTextFile(nullptr);
        QCOMPARE(file.path, m_dir->filePath(saved));
        // "CSV" and "Title ID list" both save as .csv, so only this flag tells the caller which of
        // them was chosen.
        QCOMPARE(file.titleIdList, type == 2);
        QCOMPARE(filters,
                 QStringList({"Text Documents (*.txt)", "CSV (*.csv)", "Title ID list (*.csv)"}));
        // Nothing left pending means that the dialog did open and the step ran.
        QCOMPARE(steps.pending(), 0);
    }
};

VARNELLE_TEST(TestTitleLists)
#include "tst_titlelists.moc"
