// SPDX-License-Identifier: GPL-3.0-or-later
#include "MainWindowFixture.h"
#include "RecordingDialogs.h"
#include "TestMain.h"
#include "XbeFixture.h"
#include "core/titles/TitleListModel.h"
#include "core/xbe/XbeTitle.h"
#include "gui/MainWindow.h"
#include "gui/TitleListView.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <memory>

// Checks the run that writes changed titles from the list into XBE files, with its backups,
// dashboard file, failures and cancelling. A test has start() create files and open them in a new
// window, changes titles with edit() and clicks the button through process(). It then compares
// three things: the files through stored() or their raw bytes, the model's entries, and the texts
// the window and the dialogs show. The run handles events while it works, so a timer set before
// process() can look at the window in the middle of it. The folder, the window and the recorded
// dialogs are set up anew for each test.
class TestProcessing : public QObject
{
    Q_OBJECT

private:
    // A pointer, so that init() can make a fresh folder for each test and data row; no backup or
    // damaged file is carried over.
    std::unique_ptr<QTemporaryDir> m_dir;
    RecordingDialogs* m_dialogs = nullptr;
    StartedProgram m_window;
    // Files a test has locked; cleanup() unlocks them before the folder is removed.
    QStringList m_readOnly;

    // Lists files titled t0, t1, ... (shown in that order) with the settings given.
    QStringList start(int files, const QByteArray& settings = QByteArray())
    {
        // The files and the settings must be on disk before the window starts and opens them. The
        // paths come back in the order of the numbers, so paths[2] is the file titled t2.
        QStringList paths;
        for (int i = 0; i < files; ++i)
            paths << XbeFixture::writeXbe(m_dir->path(), QStringLiteral("f%1.xbe").arg(i),
                                          QStringLiteral("t%1").arg(i));
        XbeFixture::write(m_dir->filePath(QStringLiteral("varnelle.ini")), settings);
        m_window = startMainWindow({}, m_dir->filePath(QStringLiteral("varnelle.ini")));
        for (const QString& path : paths)
            m_window->openLocalFile(path);
        return paths;
    }
    // Finds the entry by location, so tests need not rely on the order of the list, which may
    // change with the titles. Gives -1 for a path that is not listed.
    int rowOf(const QString& path)
    {
        for (int row = 0; row < m_window->titleModel()->rowCount(); ++row)
            if (m_window->titleModel()->entry(row).location.text() == QStringLiteral("HDD:") + path)
                return row;
        return -1;
    }
    void edit(const QString& path, const QString& title)
    {
        TitleListModel* model = m_window->titleModel();
        // Column 0 is the title. The change goes through the model's setData() and stays in the
        // list until process() writes it to the file.
        QVERIFY(model->setData(model->index(rowOf(path), 0), title));
    }
    QString stored(const QString& path)
    {
        return Xbe::readXbeTitle(path).value_or(QStringLiteral("<none>"));
    }
    void process()
    {
        // The click returns when the run is over, so the callers can check the results on the next
        // line.
        QTest::mouseClick(m_window->findChild<QPushButton*>(QStringLiteral("processButton")),
                          Qt::LeftButton);
    }
    bool enabled(const char* name) { return commandEnabled(*m_window, QLatin1String(name)); }

private slots:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        // Installed before a window exists, so boxes are recorded from the start.
        m_dialogs = RecordingDialogs::install();
    }
    void cleanup()
    {
        // The order matters: the window goes first because it works with the files, then the
        // locked files become writable again, and the folder is removed last.
        m_window.reset();
        for (const QString& path : m_readOnly)
            XbeFixture::setReadOnly(path, false);
        m_readOnly.clear();
        m_dir.reset();
    }

    void oneOfFive()
    {
        const QStringList paths = start(5);
        QByteArray before[5];
        for (int i = 0; i < 5; ++i)
            before[i] = XbeFixture::read(paths[i]);
        edit(paths[2], QStringLiteral("Renamed"));
        QProgressBar* bar = m_window->progressBar();
        // Starting values that a run could not give: if the timer never fired, the checks after
        // process() would fail.
        int maximum = -1;
        bool shownDuringRun = false;
        QString said;
        // Set before the click and fired by the events the run handles, so it sees the bar and the
        // message while the one file is being processed.
        QTimer::singleShot(0, m_window.get(), [&]() {
            maximum = bar->maximum();
            shownDuringRun = bar->isVisible();
            said = m_window->messageText();
        });
        process();
        // The bar counts all five rows, while the message counts the changed ones alone: "1 of 1".
        QCOMPARE(maximum, 5);
        QVERIFY(shownDuringRun);
        QCOMPARE(said, QStringLiteral("Processing 1 of 1: HDD:") + paths[2]);
        QCOMPARE(bar->value(), 5);
        QVERIFY(!bar->isVisible());
        QCOMPARE(m_window->messageText(), QStringLiteral("Files processed! 1 title written."));
        QCOMPARE(m_window->changeCountText(), QStringLiteral("Changed:0"));
        QVERIFY(!enabled("processButton"));
        QCOMPARE(stored(paths[2]), QStringLiteral("Renamed"));
        const TitleEntry& entry = m_window->titleModel()->entry(rowOf(paths[2]));
        // The title written becomes the new original, which is why the row no longer counts as
        // modified.
        QCOMPARE(entry.original, QStringLiteral("Renamed"));
        QVERIFY(!entry.modified);
        // Compared byte for byte: the rows without a change must not be written at all, not even
        // with the same title.
        for (int i : {0, 1, 3, 4})
            QCOMPARE(XbeFixture::read(paths[i]), before[i]);
        // No backup is made unless the settings ask for one.
        QVERIFY(!QFile::exists(paths[2] + QStringLiteral(".BAK")));
        QVERIFY(m_dialogs->shown.isEmpty());
    }

    // The end text counts the titles written and those that failed: "Files processed!"
    // only when none failed. A file no longer an XBE fails (after its box).
    void endTexts_data()
    {
        QTest::addColumn<int>("failing");
        QTest::addColumn<QString>("said");
        QTest::newRow("none failing") << 0 << "Files processed! 3 titles written.";
        QTest::newRow("one failing") << 1 << "2 titles written, 1 failed.";
        QTest::newRow("all failing") << 3 << "0 titles written, 3 failed.";
    }

    void endTexts()
    {
        QFETCH(int, failing);
        QFETCH(QString, said);
        const QStringList paths = start(3);
        for (int i = 0; i < 3; ++i)
            edit(paths[i], QStringLiteral("New %1").arg(i));
        // The files are spoiled after they were listed and edited, so the failure comes up in the
        // run and not when they are opened.
        for (int i = 0; i < failing; ++i) {
            QByteArray bytes = XbeFixture::read(paths[i]);
            bytes.replace(0, 4, "MZ\0\0");
            XbeFixture::write(paths[i], bytes);
        }
        process();
        QCOMPARE(m_window->messageText(), said);
        // Failed rows keep their change, so the count left over equals the number of failures:
        // with one failing out of three it is "Changed:1".
        QCOMPARE(m_window->changeCountText(), QStringLiteral("Changed:%1").arg(failing));
        QCOMPARE(m_dialogs->shown.size(), failing);
    }

    // The list and the file hold 40 characters: the row shows what the file holds.
    void longTitle()
    {
        const QStringList paths = start(1);
        // 44 characters: four times the ten digits, then "ABCD", which is the part cut off.
        const QString typed = QStringLiteral("0123456789012345678901234567890123456789ABCD");
        edit(paths[0], typed);
        process();
        QCOMPARE(stored(paths[0]), typed.left(40));
        const TitleEntry& entry = m_window->titleModel()->entry(0);
        // The entry must be cut as well. If it kept all 44 characters it would differ from the
        // file it was just written to.
        QCOMPARE(entry.current, typed.left(40));
        QCOMPARE(entry.original, typed.left(40));
        QVERIFY(!entry.modified);
    }

    void backupReplacesTheOldOne()
    {
        const QStringList paths = start(1, "[HDD]\r\nBackupXBE=1\r\n");
        // Taken before the run: the backup has to hold the file with its old title, not the older
        // backup and not the new title.
        const QByteArray before = XbeFixture::read(paths[0]);
        XbeFixture::write(paths[0] + QStringLiteral(".BAK"), "an old backup");
        edit(paths[0], QStringLiteral("New"));
        process();
        QCOMPARE(XbeFixture::read(paths[0] + QStringLiteral(".BAK")), before);
        QCOMPARE(stored(paths[0]), QStringLiteral("New"));
    }

    // A backup that was asked for but cannot be made stops the run before the file
    // is written.
    void backupThatCannotBeMade()
    {
        const QStringList paths = start(1, "[HDD]\r\nBackupXBE=1\r\n");
        const QByteArray before = XbeFixture::read(paths[0]);
        // A folder with the backup's name is in the way, so the copy cannot be made under that
        // name.
        QDir().mkpath(paths[0] + QStringLiteral(".BAK"));
        edit(paths[0], QStringLiteral("New"));
        process();
        QCOMPARE(m_dialogs->shown.size(), 1);
        QVERIFY(m_dialogs->shown[0].text.contains(paths[0] + QStringLiteral(".BAK")));
        QCOMPARE(XbeFixture::read(paths[0]), before);
        // Nothing was written, so the row keeps its change and can be processed again.
        QVERIFY(m_window->titleModel()->entry(0).modified);
    }

    // The game folder's dashboard title file takes the new title too, unless the setting
    // is off: only its title's text changes; a file without a title is left alone, and
    // none is ever made.
    void dashboardFile_data()
    {
        QTest::addColumn<QByteArray>("settings");
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QByteArray>("expected");
        // The attribute, the tab, the line ends and the other element are there to be preserved:
        // the expected bytes come from replacing the title text alone.
        const QByteArray file = "<?xml version=\"1.0\"?>\r\n<game>\r\n\t<title id=\"1\">Old &amp; "
                                "Gold</title>\r\n\t<genre>Racing</genre>\r\n</game>\r\n";
        // In the file the characters &, < and > of the new title must appear as entities, while
        // the XBE holds them as typed.
        QTest::newRow("written") << QByteArray() << file
                                 << QByteArray(file).replace("Old &amp; Gold",
                                                             "Tom &amp; Jerry &lt;Deluxe&gt;");
        QTest::newRow("setting off")
            << QByteArray("[Environment]\r\nUpdateDashboardXml=0\r\n") << file << file;
        QTest::newRow("no title element")
            << QByteArray() << QByteArray("<game>\n<name>Old</name>\n</game>\n")
            << QByteArray("<game>\n<name>Old</name>\n</game>\n");
        // Null bytes mean that no dashboard file is created for this row; an empty file would be
        // another case.
        QTest::newRow("no file") << QByteArray() << QByteArray() << QByteArray();
    }

    void dashboardFile()
    {
        QFETCH(QByteArray, settings);
        QFETCH(QByteArray, file);
        QFETCH(QByteArray, expected);
        // The test files lie directly in m_dir, so this is the _resources folder beside the XBE.
        const QString xml = m_dir->filePath(QStringLiteral("_resources/default.xml"));
        if (!file.isNull()) {
            QDir().mkpath(m_dir->filePath(QStringLiteral("_resources")));
            XbeFixture::write(xml, file);
        }
        const QStringList paths = start(1, settings);
        edit(paths[0], QStringLiteral("Tom & Jerry <Deluxe>"));
        process();
        QCOMPARE(m_dialogs->shown.size(), 0);
        QCOMPARE(stored(paths[0]), QStringLiteral("Tom & Jerry <Deluxe>"));
        QCOMPARE(m_window->messageText(), QStringLiteral("Files processed! 1 title written."));
        if (file.isNull()) {
            // Not even the folder may be made when there was no dashboard file.
            QVERIFY(!QFileInfo::exists(m_dir->filePath(QStringLiteral("_resources"))));
            return;
        }
        QCOMPARE(XbeFixture::read(xml), expected);
        // Nothing else may be left beside the file, neither a backup nor a temporary copy.
        QCOMPARE(QDir(m_dir->filePath(QStringLiteral("_resources"))).entryList(QDir::Files),
                 QStringList{QStringLiteral("default.xml")});
        // The entry's dashboard title is checked only for the row in which the file was to change.
        if (expected != file)
            QCOMPARE(m_window->titleModel()->entry(0).dashboardTitle,
                     QStringLiteral("Tom & Jerry <Deluxe>"));
    }

    // A dashboard file that cannot be written is told about; the XBE keeps its new title
    // and its row is written.
    void dashboardFileThatCannotBeWritten()
    {
        const QString xml = m_dir->filePath(QStringLiteral("_resources/default.xml"));
        // Creates _resources on the way, which the write below needs, and a folder that blocks the
        // backup of the dashboard file. The XBE's own backup has another name and is not hindered.
        QDir().mkpath(xml + QStringLiteral(".BAK"));
        XbeFixture::write(xml, "<title>Old</title>");
        const QStringList paths = start(1, "[HDD]\r\nBackupXBE=1\r\n");
        edit(paths[0], QStringLiteral("New"));
        process();
        QCOMPARE(m_dialogs->shown.size(), 1);
        // The text is compared up to the colon, because the reason after it is not fixed. Passing
        // both values to one arg() call keeps a percent sign in the first path from being taken as
        // a place for the second.
        const QString start =
            QStringLiteral("The title was written to \"HDD:%1\", but its dashboard file was not "
                           "changed.\n\nCannot make the backup copy \"%2.BAK\": ")
                .arg(paths[0], xml);
        QVERIFY2(m_dialogs->shown[0].text.startsWith(start), qPrintable(m_dialogs->shown[0].text));
        QCOMPARE(stored(paths[0]), QStringLiteral("New"));
        QCOMPARE(XbeFixture::read(xml), QByteArray("<title>Old</title>"));
        // The row counts as written although the dashboard file failed, and the end text mentions
        // no failure.
        QVERIFY(!m_window->titleModel()->entry(0).modified);
        QCOMPARE(m_window->messageText(), QStringLiteral("Files processed! 1 title written."));
    }

    // A file that cannot be written is told about on its own and keeps its change; the
    // run goes on with the rows after it.
    void failureSkipsTheRow_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::newRow("read-only file") << "read-only";
        QTest::newRow("no longer an XBE") << "magic";
    }

    void failureSkipsTheRow()
    {
        QFETCH(QString, fault);
        // The second of four files fails, so there is a row before it and there are rows after it
        // to show that the run goes on.
        const QStringList paths = start(4);
        for (int i = 0; i < 4; ++i)
            edit(paths[i], QStringLiteral("u%1").arg(i));
        if (fault == QLatin1String("read-only")) {
            if (!XbeFixture::setReadOnly(paths[1], true))
                QSKIP("this file system cannot make a file read-only for this user");
            // Noted as soon as it is locked, so cleanup() unlocks it even when a later check ends
            // the test.
            m_readOnly << paths[1];
        } else {
            QByteArray bytes = XbeFixture::read(paths[1]);
            bytes.replace(0, 4, "MZ\0\0");
            XbeFixture::write(paths[1], bytes);
        }
        // Read after the fault was put in: the run must leave even the damaged file exactly as it
        // found it.
        const QByteArray failing = XbeFixture::read(paths[1]);
        process();
        QCOMPARE(m_dialogs->shown.size(), 1);
        QCOMPARE(m_dialogs->shown[0].kind, Dialogs::Kind::Failure);
        QVERIFY(m_dialogs->shown[0].text.contains(paths[1]));
        // The box ends with the system's reason; which of the two it gives depends on how the file
        // was locked.
        if (fault == QLatin1String("read-only"))
            QVERIFY2(m_dialogs->shown[0].text.endsWith(QStringLiteral("Operation not permitted")) ||
                         m_dialogs->shown[0].text.endsWith(QStringLiteral("Permission denied")),
                     qPrintable(m_dialogs->shown[0].text));
        QCOMPARE(XbeFixture::read(paths[1]), failing);
        for (int i : {0, 2, 3}) {
            QCOMPARE(stored(paths[i]), QStringLiteral("u%1").arg(i));
            QVERIFY(!m_window->titleModel()->entry(rowOf(paths[i])).modified);
        }
        QVERIFY(m_window->titleModel()->entry(rowOf(paths[1])).modified);
        QCOMPARE(m_window->changeCountText(), QStringLiteral("Changed:1"));
        QCOMPARE(m_window->messageText(), QStringLiteral("3 titles written, 1 failed."));
        QVERIFY(!m_window->progressBar()->isVisible());
        QVERIFY(enabled("processButton") && enabled("openLocalButton"));
    }

    // Cancel stops the run between rows: the rows written stay written, the others stay
    // changed and the end text counts each kind.
    void cancelBetweenRows()
    {
        const QStringList paths = start(5);
        for (int i = 0; i < 5; ++i)
            edit(paths[i], QStringLiteral("u%1").arg(i));
        if (!XbeFixture::setReadOnly(paths[1], true))
            QSKIP("this file system cannot make a file read-only for this user");
        m_readOnly << paths[1];
        // The failure's box stands for the moment the user clicks Cancel.
        m_dialogs->onShow = [this](const RecordingDialogs::Shown&) {
            QTest::mouseClick(m_window->work()->cancelButton(), Qt::LeftButton);
        };
        process();
        QCOMPARE(m_dialogs->shown.size(), 1);
        QCOMPARE(stored(paths[0]), QStringLiteral("u0"));
        for (int i = 1; i < 5; ++i) {
            QCOMPARE(stored(paths[i]), QStringLiteral("t%1").arg(i));
            QVERIFY(m_window->titleModel()->entry(rowOf(paths[i])).modified);
        }
        // The three numbers add up to the five rows: t0 written, t1 failed, t2 to t4 not reached.
        // The failed row and the three others make up the "Changed:4" checked next.
        QCOMPARE(m_window->messageText(),
                 QStringLiteral("Process cancelled: 1 title written, 1 failed, 3 not written."));
        QCOMPARE(m_window->changeCountText(), QStringLiteral("Changed:4"));
        QVERIFY(!m_window->work()->cancelButton()->isVisible());
        QVERIFY(enabled("processButton"));
    }

    // During a run the commands that change the list wait, files dropped meanwhile are
    // added at once, and a second run cannot start.
    void duringTheRun()
    {
        const QStringList paths = start(2);
        edit(paths[0], QStringLiteral("x"));
        edit(paths[1], QStringLiteral("y"));
        // Made before the run but not listed, so it can enter the list only through the drop.
        const QString dropped =
            XbeFixture::writeXbe(m_dir->path(), QStringLiteral("dropped.xbe"), QStringLiteral("a"));
        // Both start as true, so the check for false also fails if the timer never fired.
        bool openEnabled = true;
        bool clearEnabled = true;
        QTimer::singleShot(0, m_window.get(), [&]() {
            openEnabled = enabled("openLocalButton");
            clearEnabled =
                m_window->findChild<QAction*>(QStringLiteral("clearListAction"))->isEnabled();
            m_window->addDroppedFiles({dropped});
            m_window->writeChanges(); // ignored while the run goes on
        });
        process();
        QVERIFY(!openEnabled && !clearEnabled);
        // Two listed files and the dropped one. That row has no change of its own, so the count of
        // changes still comes down to 0.
        QCOMPARE(m_window->titleModel()->rowCount(), 3);
        QCOMPARE(stored(paths[0]), QStringLiteral("x"));
        QCOMPARE(stored(paths[1]), QStringLiteral("y"));
        QCOMPARE(m_window->changeCountText(), QStringLiteral("Changed:0"));
        QVERIFY(m_dialogs->shown.isEmpty());
    }
};

VARNELLE_TEST(TestProcessing)
#include "tst_processing.moc"
