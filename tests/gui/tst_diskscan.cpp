// SPDX-License-Identifier: GPL-3.0-or-later
#include "MainWindowFixture.h"
#include "PlainFileRights.h"
#include "RecordingDialogs.h"
#include "TestMain.h"
#include "XbeFixture.h"
#include "core/disk/DiskScan.h"
#include "core/titles/TitleColumns.h"
#include "core/titles/TitleListModel.h"
#include "gui/MainWindow.h"
#include "gui/TitleListView.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QTreeView>
#include <QUrl>
#include <fcntl.h>
#include <memory>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

// Checks which files a local disk scan puts in the title list, and what the window shows, allows
// and reports while the scan runs and once it ends. A typical test builds a folder tree under a
// temporary root, starts the main window with given settings, queues a folder for the folder
// question and clicks the scan button, then compares the list, the status text and the recorded
// message boxes. The scan runs inside that click, so whatever must happen during it is put on a
// timer beforehand. The last tests call the walk and its path filter directly, without a window.
class TestDiskScan : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    // Set anew by init() for each test and not deleted here. It answers the folder question from a
    // queue and keeps the questions asked and the boxes shown.
    RecordingDialogs* m_dialogs = nullptr;
    StartedProgram m_window;
    // Paths that setReadOnly() has locked. cleanup() has to unlock them before the temporary
    // folder can be removed.
    QStringList m_readOnly;

    QString root() const { return m_dir->path(); }
    // Makes the file below the root: an XBE titled after its path, or text for ".txt"
    // and names starting with "text:".
    QString make(const QString& name)
    {
        // The prefix only selects the content and is cut off the path: "text:Apps/readme.txt"
        // becomes Apps/readme.txt below the root. An XBE gets the first 40 characters of its
        // relative path as title, so tests that compare titles with paths need short names.
        const bool text = name.startsWith(QLatin1String("text:"));
        const QString relative = text ? name.mid(5) : name;
        const QString path = root() + QLatin1Char('/') + relative;
        QDir().mkpath(QFileInfo(path).path());
        XbeFixture::write(path,
                          text ? QByteArray("plain text") : XbeFixture::image(relative.left(40)));
        return path;
    }
    void start(const QByteArray& settings)
    {
        // The settings file lies beside the root, not in it, so the scan never meets it. It must
        // be written before the window starts, as the window is given its path at the start.
        const QString ini = root() + QStringLiteral("/../varnelle-scan.ini");
        XbeFixture::write(ini, settings);
        m_window = startMainWindow({}, ini);
    }
    QStringList listed()
    {
        // An entry's text is "HDD:" and the full path. The first mid(4) drops the prefix and the
        // second drops the root with its slash, leaving for example "Games/Halo/default.xbe". The
        // result is sorted, so expected lists must be sorted too, and the order of the walk does
        // not matter.
        QStringList paths;
        for (int row = 0; row < m_window->titleModel()->rowCount(); ++row)
            paths << m_window->titleModel()->entry(row).location.text().mid(4).mid(root().size() +
                                                                                   1);
        paths.sort();
        return paths;
    }
    void scan(const QString& folder)
    {
        // The answer has to be queued before the click, because the folder is asked for within it.
        // The click returns only when the scan has ended, which lets callers check the result on
        // the next line; timers still fire meanwhile.
        m_dialogs->folderAnswers.enqueue(folder);
        QTest::mouseClick(m_window->findChild<QPushButton*>(QStringLiteral("scanLocalButton")),
                          Qt::LeftButton);
    }
    bool enabled(const char* name) { return commandEnabled(*m_window, QLatin1String(name)); }

private slots:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        m_dialogs = RecordingDialogs::install();
    }
    void cleanup()
    {
        // The window goes first, while its files still exist. The read-only marks are then taken
        // off, since an immutable file cannot be deleted, and only then is the folder removed with
        // its content. This also runs after a failed or skipped test.
        m_window.reset();
        for (const QString& path : m_readOnly)
            XbeFixture::setReadOnly(path, false);
        m_readOnly.clear();
        m_dir.reset();
    }

    void whatIsAdded_data()
    {
        QTest::addColumn<QByteArray>("settings");
        QTest::addColumn<QStringList>("added");
        // The three settings run over the same tree and widen the result step by step: 2 files,
        // then 4, then 6. Default.XBE is expected even with the first, so the name is compared
        // without regard to case.
        const QByteArray onlyDefault = "[HDD]\r\nScanOnlyDefaultXBE=1\r\n";
        const QByteArray every = "[HDD]\r\nScanOnlyDefaultXBE=0\r\n";
        const QByteArray everyHidden = "[HDD]\r\nScanOnlyDefaultXBE=0\r\nScanForHiddenFiles=1\r\n";
        QTest::newRow("only default.xbe")
            << onlyDefault << QStringList{"Games/Halo/default.xbe", "Games/Outrun/Default.XBE"};
        QTest::newRow("every XBE but backups")
            << every
            << QStringList{"Games/Halo/default.xbe", "Games/Outrun/Default.XBE",
                           "Games/Outrun/extras.xbe", "Apps/tool.XBE"};
        QTest::newRow("hidden folders too")
            << everyHidden << QStringList{"Games/Halo/default.xbe",    "Games/Outrun/Default.XBE",
                                          "Games/Outrun/extras.xbe",   "Apps/tool.XBE",
                                          "Games/.hidden/default.xbe", "Apps/.secret.xbe"};
    }

    void whatIsAdded()
    {
        QFETCH(QByteArray, settings);
        QFETCH(QStringList, added);
        // Every data row gets all eight names, so each one missing from the row's list must have
        // been left out by the scan: the two backups in all rows, the two hidden entries unless
        // the settings ask for them.
        for (const char* name :
             {"Games/Halo/default.xbe", "Games/Halo/default.xbe.BAK", "Games/Outrun/Default.XBE",
              "Games/Outrun/extras.xbe", "Games/Outrun/extras.xbe.bak", "Apps/tool.XBE",
              "Games/.hidden/default.xbe", "Apps/.secret.xbe"})
            make(QLatin1String(name));
        make(QStringLiteral("text:Apps/readme.txt"));
        start(settings);
        // The trailing slash is deliberate: it must not double the separator in the listed paths.
        // The second scan below passes the same folder without it.
        scan(root() + QStringLiteral("/"));
        added.sort();
        QCOMPARE(listed(), added);
        QVERIFY(m_dialogs->shown.isEmpty());
        QCOMPARE(m_dialogs->asked,
                 QStringList{QStringLiteral("folder:Select start folder for scan")});
        // The number counts the files the scan met, not the rows it added. That is why the second
        // scan, which adds nothing, must end with the same text.
        const QString complete =
            QStringLiteral("Scan of hard-drive complete: %1 files found.").arg(added.size());
        QCOMPARE(m_window->messageText(), complete);
        // One separator between the chosen folder and the rest.
        QVERIFY(!m_window->titleModel()->entry(0).location.text().contains(QLatin1String("//")));

        scan(root()); // again: nothing new, and the same files found
        QCOMPARE(listed(), added);
        QVERIFY(m_dialogs->shown.isEmpty());
        QCOMPARE(m_window->messageText(), complete);
    }

    // While the scan runs the window shows each entry, keeps the commands off and
    // still takes files pasted meanwhile.
    void duringTheScan()
    {
        make(QStringLiteral("Games/Halo/default.xbe"));
        // Written outside the scanned root, so its row can only come from the paste.
        const QString pasted = XbeFixture::writeXbe(
            QDir::tempPath(), QStringLiteral("varnelle-pasted.xbe"), QStringLiteral("P"));
        start("[HDD]\r\nScanOnlyDefaultXBE=1\r\n");
        QString message;
        // These start at the opposite of what is expected. If the timer never fired during the
        // scan, the checks below would fail instead of passing unnoticed.
        bool openEnabled = true;
        bool processEnabled = true;
        bool exitEnabled = false;
        // Queued before the click, this first gets its turn when the scan lets events run.
        QTimer::singleShot(0, m_window.get(), [&]() {
            message = m_window->messageText();
            openEnabled = enabled("openLocalButton");
            processEnabled = enabled("clearListAction");
            exitEnabled = enabled("closeButton") && enabled("aboutAction");
            // No delete is needed: the clipboard takes ownership of the data.
            auto* data = new QMimeData;
            data->setUrls({QUrl::fromLocalFile(pasted)});
            QApplication::clipboard()->setMimeData(data);
            m_window->titleList()->detailsView()->setFocus();
            QTest::keyClick(m_window->titleList()->detailsView(), Qt::Key_V, Qt::ControlModifier);
        });
        scan(root());
        QVERIFY2(
            message.startsWith(QStringLiteral("Scanning Hard-drive:") + root() + QLatin1Char('/')),
            qPrintable(message));
        QVERIFY(!openEnabled && !processEnabled && exitEnabled);
        QCOMPARE(m_window->titleModel()->rowCount(), 2);
        // The pasted file comes first in the model, ahead of the scanned one, although its title
        // "P" sorts after "Games/Halo/default.xbe".
        QCOMPARE(m_window->titleModel()->entry(0).location.text(), QStringLiteral("HDD:") + pasted);
        QVERIFY(enabled("openLocalButton") && enabled("clearListAction"));
        QFile::remove(pasted);
    }

    // A tree of a few hundred games: every game comes once and the list shows them in
    // title order; the window lets events run during the walk (a timer fires at its
    // start); files dropped and handed over meanwhile come once, whether the scan meets
    // them too or not; the change count stays right.
    void manyGames()
    {
        constexpr int Games = 300;
        // Files that are no XBE: their box, answered after a while, stands for a stretch
        // of the walk that takes long. One of them may be the walk's last entry.
        const QList<int> notXbe{10, 20};
        const auto game = [this](int i) {
            return root() + QStringLiteral("/Games/Game %1/default.xbe").arg(i);
        };
        QStringList titles;
        // Each folder also gets a backup and a second XBE one level deeper. With the empty
        // settings used here neither may be listed, so only the 300 default.xbe files count.
        for (int i = 0; i < Games; ++i) {
            make(QStringLiteral("Games/Game %1/default.xbe.bak").arg(i));
            make(QStringLiteral("Games/Game %1/media/intro.xbe").arg(i));
            // Titles in another order than the folders.
            const QString title =
                QStringLiteral("Title %1").arg(i * 7 % Games, 3, 10, QLatin1Char('0'));
            // 7 and 300 share no factor, so i * 7 % 300 gives each number from 0 to 299 exactly
            // once: game 1 is "Title 007", game 43 is "Title 001". No two games share a title, and
            // folder order differs from title order.
            XbeFixture::write(game(i), notXbe.contains(i) ? QByteArray("plain text")
                                                          : XbeFixture::image(title));
            // Games 10 and 20 would have been "Title 070" and "Title 140"; these two titles are
            // missing from the expected list, which leaves 298.
            if (!notXbe.contains(i))
                titles << title;
        }
        QTemporaryDir outside;
        const auto xbe = [&outside](const char* name, const char* title) {
            return XbeFixture::writeXbe(outside.path(), QLatin1String(name), QLatin1String(title));
        };
        const QString dropped = xbe("dropped.xbe", "Title 900");
        const QString handed = xbe("handed.xbe", "Title 901");
        // 900 and 901 arrive during the scan. 999 is the file opened as "Title 902" and retitled
        // before the scan. With the 298 games that makes 301 rows.
        titles << QStringLiteral("Title 900") << QStringLiteral("Title 901")
               << QStringLiteral("Title 999");
        start("");
        // The edit is made before the scan so that there is a change count of 1 for the scan to
        // preserve.
        m_window->openLocalFile(xbe("edited.xbe", "Title 902"));
        selectShownRow(*m_window, 0);
        typeTitle(*m_window, QStringLiteral("Title 999"));

        int ticks = 0;
        QStringList statuses;
        QTimer tick;
        bool busyThroughout = true; // files added meanwhile leave the scan's state alone
        connect(&tick, &QTimer::timeout, this, [&]() {
            statuses << m_window->messageText();
            busyThroughout = busyThroughout && m_window->titleModel()->isReadOnly() &&
                             !enabled("scanLocalButton") && m_window->work()->isRunning();
            // Every tick records the state, but only the first one adds files. Games 5 and 6 lie
            // in the scanned tree and may be met by the walk as well; the other two lie outside
            // it.
            if (++ticks > 1)
                return;
            dropFiles(*m_window, {game(5), dropped});
            m_window->handOverReceived(game(6));
            m_window->handOverReceived(handed);
        });
        // An interval of 0 makes the timer fire each time the scan lets events run.
        tick.start(0);
        scan(root());
        tick.stop();

        QVERIFY2(ticks >= 1, qPrintable(QString::number(ticks)));
        QVERIFY(busyThroughout);
        for (const QString& status : statuses)
            QVERIFY2(status.startsWith(QStringLiteral("Scanning Hard-drive:") + root() +
                                       QLatin1Char('/')),
                     qPrintable(status));
        // 298 found and 2 unreadable. Games 5 and 6 are part of the 298 although they were also
        // dropped and handed over, while the two files from outside the tree are not counted.
        QCOMPARE(
            m_window->messageText(),
            QStringLiteral("Scan of hard-drive complete: %1 files found, %2 could not be read.")
                .arg(Games - notXbe.size())
                .arg(notXbe.size()));
        QCOMPARE(m_dialogs->shown.size(), 1);
        titles.sort();
        QCOMPARE(shownColumn(*m_window, TitleColumns::Current), titles);
        QSet<QString> locations;
        for (int row = 0; row < m_window->titleModel()->rowCount(); ++row)
            locations.insert(m_window->titleModel()->entry(row).location.text());
        // The set drops duplicates, so a file listed twice would make it smaller than the 301
        // expected titles.
        QCOMPARE(locations.size(), titles.size());
        for (const QString& path : {game(5), game(6), dropped, handed})
            QVERIFY2(locations.contains(QStringLiteral("HDD:") + path), qPrintable(path));
        QCOMPARE(m_window->changeCountText(), QStringLiteral("Changed:1"));
        QVERIFY(enabled("processButton"));

        // Rows that come one by one again take their place; edits are counted.
        m_window->openLocalFile(xbe("later.xbe", "Title 150a"));
        // The new title belongs between "Title 150" and "Title 151". The lookup relies on titles
        // having been sorted above, and both neighbours exist because neither belongs to game 10
        // or 20.
        titles.insert(titles.indexOf(QStringLiteral("Title 151")), QStringLiteral("Title 150a"));
        QCOMPARE(shownColumn(*m_window, TitleColumns::Current), titles);
        // Row 0 is now "Title 000", a scanned row not edited before, so the count goes from 1 to
        // 2.
        selectShownRow(*m_window, 0);
        typeTitle(*m_window, QStringLiteral("Title 998"));
        QCOMPARE(m_window->changeCountText(), QStringLiteral("Changed:2"));
    }

    // A read-only file (its mode, and for root the immutable flag) is listed with the
    // others; the scan goes on past it.
    void readOnlyFileIsListed()
    {
        // Keep these in sorted order and within 40 characters: they are compared as they stand
        // with the sorted paths and with the sorted titles.
        const QStringList names = {"A/default.xbe", "B/default.xbe", "C/default.xbe"};
        for (const QString& name : names)
            make(name);
        const QString readOnly = root() + QStringLiteral("/B/default.xbe");
        QCOMPARE(::chmod(QFile::encodeName(readOnly).constData(), 0444), 0);
        if (!XbeFixture::setReadOnly(readOnly, true))
            QSKIP("this file system cannot make a file read-only for this user");
        // Noted before any further check, so that cleanup() takes the mark off even if one of them
        // fails.
        m_readOnly << readOnly;
        start("");
        scan(root());
        QCOMPARE(listed(), names);
        QVERIFY(m_dialogs->shown.isEmpty());
        QCOMPARE(m_window->messageText(),
                 QStringLiteral("Scan of hard-drive complete: 3 files found."));
        QStringList titles; // each file is titled after its path
        for (int row = 0; row < m_window->titleModel()->rowCount(); ++row)
            titles << m_window->titleModel()->entry(row).original;
        titles.sort();
        QCOMPARE(titles, names);
    }

    // A link to an XBE is listed under the link's own path; a FIFO named default.xbe is
    // never opened (a scan would hang on it), a link that leads nowhere is passed over,
    // and neither is told about.
    void linksAndFifosNamedLikeXbes()
    {
        const QString game = make(QStringLiteral("Games/Halo/default.xbe"));
        const QString linked = root() + QStringLiteral("/Games/Link/default.xbe");
        const QString fifo = root() + QStringLiteral("/Games/Pipe/default.xbe");
        const QString dangling = root() + QStringLiteral("/Games/Dangling/default.xbe");
        for (const QString& path : {linked, fifo, dangling})
            QVERIFY(QDir().mkpath(QFileInfo(path).path()));
        QCOMPARE(
            ::symlink(QFile::encodeName(game).constData(), QFile::encodeName(linked).constData()),
            0);
        // The target is relative and so is looked up beside the link, in Games/Dangling, where no
        // missing.xbe exists.
        QCOMPARE(::symlink("missing.xbe", QFile::encodeName(dangling).constData()), 0);
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        // Held open for reading and writing: an open by the scan would not block, and the
        // watch would see it.
        const int holder =
            ::open(QFile::encodeName(fifo).constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        QVERIFY(holder >= 0);
        const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        QVERIFY(watch >= 0);
        // Closes both descriptors on every way out, including the early return of a failed check.
        const auto closeBoth = qScopeGuard([&]() {
            ::close(watch);
            ::close(holder);
        });
        // Added after the holder has opened the FIFO; otherwise that open would itself be reported
        // as an event.
        QVERIFY(::inotify_add_watch(watch, QFile::encodeName(fifo).constData(), IN_OPEN) >= 0);

        start("");
        scan(root());
        QCOMPARE(listed(), QStringList({QStringLiteral("Games/Halo/default.xbe"),
                                        QStringLiteral("Games/Link/default.xbe")}));
        QVERIFY(m_dialogs->shown.isEmpty());
        QCOMPARE(m_window->messageText(),
                 QStringLiteral("Scan of hard-drive complete: 2 files found."));
        char buffer[4096];
        // The watch does not block, so a read with no event waiting gives -1. Any open of the FIFO
        // during the scan would have left an event and given a positive size.
        QCOMPARE(::read(watch, buffer, sizeof buffer), ssize_t(-1));
    }

    // Every entry that cannot be listed is passed over, the walk goes on, and all are
    // told in one box at the end, each with its reason; the rows found stay.
    void badEntriesAreToldOnce()
    {
        const QStringList good = {"A/default.xbe", "B/default.xbe", "Z/default.xbe"};
        for (const QString& name : good)
            make(name);
        const QString empty = root() + QStringLiteral("/Empty/default.xbe");
        QDir().mkpath(QFileInfo(empty).path());
        XbeFixture::write(empty, QByteArray());
        const QString cut = make(QStringLiteral("Cut/default.xbe"));
        // Ends the file 8 bytes past the title's offset: it still begins like an XBE, but the rest
        // is missing. This must give another reason than the empty file and the text file do.
        XbeFixture::write(cut, XbeFixture::read(cut).left(XbeFixture::TitleOffset + 8));
        const QString text = make(QStringLiteral("text:Text/default.xbe"));
        const QString locked = make(QStringLiteral("Locked/default.xbe"));
        const QString closed = root() + QStringLiteral("/Closed");
        make(QStringLiteral("Closed/default.xbe"));
        const QString folder = root() + QStringLiteral("/Folder/default.xbe");
        QDir().mkpath(folder);
        QCOMPARE(::chmod(QFile::encodeName(locked).constData(), 0), 0);
        // Locked only after the file in it has been made. The folder counts as one entry, and the
        // default.xbe inside it is not told about, since the walk cannot get that far.
        QCOMPARE(::chmod(QFile::encodeName(closed).constData(), 0), 0);
        // The temporary folder could not be emptied with this one closed. The locked file needs no
        // such step, as deleting a file depends on the rights of its folder.
        const auto reopen =
            qScopeGuard([&]() { ::chmod(QFile::encodeName(closed).constData(), 0700); });
        start("");
        {
            // Root can read entries of mode 0, so the two "permission denied" lines need a scan
            // that is bound by the file modes. The block ends this right after the scan.
            const PlainFileRights plain;
            scan(root());
        }

        QCOMPARE(listed(), good);
        QCOMPARE(m_dialogs->shown.size(), 1);
        QCOMPARE(m_dialogs->shown[0].kind, Dialogs::Kind::Warning);
        QStringList lines = m_dialogs->shown[0].text.split(QLatin1Char('\n'));
        QCOMPARE(lines.mid(0, 2),
                 QStringList(
                     {QStringLiteral("6 files or folders were left out of the list:"), QString()}));
        lines = lines.mid(2);
        // The order of the lines follows the walk, which the file system decides, so both sides
        // are sorted before they are compared.
        lines.sort();
        QStringList expected = {
            QStringLiteral("\"%1\" is 0 bytes long: not an XBE").arg(empty),
            QStringLiteral("\"%1\" is cut short: not a whole XBE").arg(cut),
            QStringLiteral("\"%1\" is not an XBE").arg(text),
            QStringLiteral("\"%1\" cannot be read: permission denied").arg(locked),
            QStringLiteral("\"%1\" cannot be read: permission denied").arg(closed),
            QStringLiteral("\"%1\" cannot be read: is a directory").arg(folder)};
        expected.sort();
        QCOMPARE(lines, expected);
        QCOMPARE(
            m_window->messageText(),
            QStringLiteral("Scan of hard-drive complete: 3 files found, 6 could not be read."));
        QCOMPARE(m_window->findChild<QLabel*>(QStringLiteral("listedCount"))->text(),
                 QStringLiteral("3 files"));
        for (const char* name : {"openLocalButton", "scanLocalButton", "openConsoleButton",
                                 "scanConsoleButton", "optionsAction"})
            QVERIFY2(enabled(name), name);
        QVERIFY(!m_window->titleModel()->isReadOnly());
    }

    // Cancel (its button or Escape) stops the walk at the entry at hand: the rows found
    // until then stay, the end text counts them and the commands come back.
    void cancelTheScan_data()
    {
        QTest::addColumn<bool>("escape");
        QTest::newRow("Cancel button") << false;
        QTest::newRow("Escape") << true;
    }

    void cancelTheScan()
    {
        QFETCH(bool, escape);
        // Enough games that the walk is still under way when the timer fires; a scan that had
        // ended would list all 200 and fail the check on the rows.
        for (int i = 0; i < 200; ++i)
            make(QStringLiteral("Games/Game %1/default.xbe").arg(i));
        start("");
        bool cancelShown = false;
        QTimer::singleShot(0, m_window.get(), [&]() {
            QPushButton* cancel = m_window->work()->cancelButton();
            cancelShown = cancel->isVisible();
            if (escape)
                QTest::keyClick(m_window->titleList()->detailsView(), Qt::Key_Escape);
            else
                QTest::mouseClick(cancel, Qt::LeftButton);
        });
        scan(root());

        QVERIFY(cancelShown);
        QVERIFY(!m_window->work()->cancelButton()->isVisible());
        // How many rows were found before the cancel depends on timing. The test therefore only
        // asks for fewer than 200 and then holds the status text to the actual number.
        const int rows = m_window->titleModel()->rowCount();
        QVERIFY2(rows < 200, qPrintable(QString::number(rows)));
        QCOMPARE(m_window->messageText(),
                 QStringLiteral("Scan of hard-drive cancelled: %1 files found.").arg(rows));
        QVERIFY(enabled("scanLocalButton"));
        QVERIFY(!m_window->titleModel()->isReadOnly());
        QVERIFY(m_dialogs->shown.isEmpty());
    }

    void cancelled()
    {
        // No folder is queued, which stands for a folder question that was cancelled. The old
        // status text must be cleared, no row added, and the keyboard focus given back to the
        // list.
        start("");
        m_window->setMessage(QStringLiteral("old"));
        QTest::mouseClick(m_window->findChild<QPushButton*>(QStringLiteral("scanLocalButton")),
                          Qt::LeftButton);
        QCOMPARE(m_window->messageText(), QString());
        QCOMPARE(m_window->titleModel()->rowCount(), 0);
        QVERIFY(m_window->titleList()->isAncestorOf(QApplication::focusWidget()));
    }

    // The root folder is walked as "" so paths come out as "/name".
    void theRootFolder()
    {
        QStringList seen;
        // Thrown from the entry callback to leave the walk after three entries; without it the
        // test would go through the whole disk. It relies on scanDisk() letting the exception
        // pass.
        struct Stop {
        };
        try {
            scanDisk(
                QStringLiteral("/"), {},
                [&](const QString& entry) {
                    seen << entry;
                    if (seen.size() == 3)
                        throw Stop();
                },
                [](const LocalFile&) {});
        } catch (const Stop&) {
        }
        QCOMPARE(seen.size(), 3);
        // Joining "/" and a name with another slash would give "//name", which the second
        // condition rules out.
        for (const QString& entry : seen)
            QVERIFY2(entry.startsWith(QLatin1Char('/')) && !entry.startsWith(QLatin1String("//")),
                     qPrintable(entry));
    }

    void wanted_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("onlyDefault");
        QTest::addColumn<bool>("wanted");
        QTest::newRow("default") << "/g/default.xbe" << true << true;
        QTest::newRow("DEFAULT") << "/g/DEFAULT.XBE" << true << true;
        QTest::newRow("game") << "/g/game.xbe" << true << false;
        QTest::newRow("backup") << "/g/default.xbe.BAK" << true << false;
        // With only-default off, ".xbe" counts anywhere in the path, even in a folder's name, so
        // this file is wanted. The backup ending is judged differently: ".bak" in a folder's name,
        // as in the last row, does not rule a file out.
        QTest::newRow("folder named .xbe, only-default off") << "/g.xbe/readme" << false << true;
        QTest::newRow("backup, only-default off") << "/g/game.xbe.bak" << false << false;
        QTest::newRow(".BAK in a folder name") << "/old.bak/game.xbe" << false << true;
    }

    void wanted()
    {
        QFETCH(QString, path);
        QFETCH(bool, onlyDefault);
        QFETCH(bool, wanted);
        // The decision is made from the path text and the setting alone, so none of these files is
        // created.
        QCOMPARE(diskScanWants(path, onlyDefault), wanted);
    }
};

VARNELLE_TEST(TestDiskScan)
#include "tst_diskscan.moc"
