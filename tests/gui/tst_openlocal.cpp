// SPDX-License-Identifier: GPL-3.0-or-later
#include "MainWindowFixture.h"
#include "RecordingDialogs.h"
#include "TestMain.h"
#include "XbeFixture.h"
#include "core/titles/TitleListModel.h"
#include "gui/MainWindow.h"
#include "gui/TitleListView.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QMimeData>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>
#include <memory>

// Drives a real main window through the ways local files enter and leave the title list: the open
// dialog, a drop, a paste, a title written back and a delete to the Trash. Each test gets a new
// window and a dialog recorder. The tests queue the answers first, then trigger the action, then
// compare the list, the boxes shown and the bytes on disk. The folder for test files is shared by
// the whole run, so files made by one test are still there for the next.
class TestOpenLocalFiles : public QObject
{
    Q_OBJECT

private:
    // Lives as long as the test object, not one test. Names such as "a.xbe" are written anew by
    // each test that uses them, and "missing.xbe" must never be made by any test, as
    // openDialogFailures() counts on its absence.
    QTemporaryDir m_dir;
    // Set anew by init() and not deleted here. "asked" and "shown" record what the window did;
    // "openAnswers" and "answers" are queues read in order.
    RecordingDialogs* m_dialogs = nullptr;
    StartedProgram m_window;

    QString xbe(const QString& name, const QString& title)
    {
        return XbeFixture::writeXbe(m_dir.path(), name, title);
    }
    // The content is never an XBE, whatever the name, so a name ending in ".xbe" gets past a test
    // of names and fails only when the file is read.
    QString textFile(const QString& name)
    {
        const QString path = m_dir.filePath(name);
        XbeFixture::write(path, "just some text, not an executable");
        return path;
    }
    // Goes by the model's rows, so a comparison with it checks the order and any duplicates, not
    // just which files are there.
    QStringList locations()
    {
        QStringList list;
        for (int row = 0; row < m_window->titleModel()->rowCount(); ++row)
            list << m_window->titleModel()->entry(row).location.text();
        return list;
    }
    QStringList hdd(const QStringList& paths)
    {
        QStringList list;
        for (const QString& path : paths)
            list << QStringLiteral("HDD:") + path;
        return list;
    }

private slots:
    // The recorder goes in before the window starts, so it is already in place for whatever the
    // window does from then on.
    void init()
    {
        m_dialogs = RecordingDialogs::install();
        m_window = startMainWindow({}, m_dir.filePath(QStringLiteral("varnelle.ini")));
    }
    // Qt Test runs this after a failed test too, so no list or message carries over into the next
    // window.
    void cleanup() { m_window.reset(); }

    // Files chosen in the dialog are added in the dialog's order; one already listed
    // is passed over silently.
    void openDialog()
    {
        // The titles run against the file names: sorted by title the files would be c, b, a, while
        // the order of adding gives b, a, c. The two cannot be mistaken for each other.
        const QString a = xbe(QStringLiteral("a.xbe"), QStringLiteral("Zeta"));
        const QString b = xbe(QStringLiteral("b.xbe"), QStringLiteral("Beta"));
        const QString c = xbe(QStringLiteral("c.xbe"), QStringLiteral("Alpha"));
        // Lists b beforehand, making it the duplicate in the dialog's answer. It must keep its
        // first place and not be added again.
        m_window->openLocalFile(b);
        // A message left from earlier, to show that opening files clears it.
        m_window->setMessage(QStringLiteral("old text"));
        m_dialogs->openAnswers.enqueue({a, b, c});
        QTest::mouseClick(m_window->findChild<QWidget*>(QStringLiteral("openLocalButton")),
                          Qt::LeftButton);

        QCOMPARE(m_dialogs->asked, QStringList{QStringLiteral("open")});
        QCOMPARE(locations(), hdd({b, a, c}));
        QVERIFY(m_dialogs->shown.isEmpty());
        QCOMPARE(m_window->messageText(), QString());
        // The click was on the button, so this shows that focus went on to the list or a child of
        // it. With no focus widget at all the check fails.
        QVERIFY(m_window->titleList()->isAncestorOf(QApplication::focusWidget()));
    }

    // No answer is queued, which stands for a cancelled dialog. The count of one in "asked" proves
    // that the dialog did come up, so the empty list is not just an action that did nothing.
    void openDialogCancelled()
    {
        m_window->findChild<QAction*>(QStringLiteral("openLocalAction"))->trigger();
        QCOMPARE(m_dialogs->asked.size(), 1);
        QCOMPARE(m_window->titleModel()->rowCount(), 0);
        QVERIFY(m_window->titleList()->isAncestorOf(QApplication::focusWidget()));
    }

    // Files that are no XBE or cannot be read are left out and told in one box at the
    // end, naming each with its reason; the files after them are added all the same.
    void openDialogFailures()
    {
        // The two bad files stand between two good ones, so stopping at the first failure would
        // lose later.xbe.
        const QString good = xbe(QStringLiteral("good.xbe"), QStringLiteral("Good"));
        const QString text = textFile(QStringLiteral("text.xbe"));
        const QString missing = m_dir.filePath(QStringLiteral("missing.xbe"));
        const QString later = xbe(QStringLiteral("later.xbe"), QStringLiteral("Later"));
        m_dialogs->openAnswers.enqueue({good, text, missing, later});
        m_window->findChild<QAction*>(QStringLiteral("openLocalAction"))->trigger();

        QCOMPARE(locations(), hdd({good, later}));
        QCOMPARE(m_dialogs->shown.size(), 1);
        QCOMPARE(m_dialogs->shown[0].kind, Dialogs::Kind::Warning);
        // The two-argument arg() fills both places in one pass, so a "%1" inside a path would not
        // be replaced in turn.
        QCOMPARE(m_dialogs->shown[0].text,
                 QStringLiteral("2 files or folders were left out of the list:\n\n"
                                "\"%1\" is not an XBE\n"
                                "\"%2\" cannot be read: no such file or directory")
                     .arg(text, missing));
        QCOMPARE(m_dialogs->shown[0].owner, m_window.get());
        QVERIFY(m_window->titleList()->isAncestorOf(QApplication::focusWidget()));
    }

    // A name holding terminal controls (a title set, the clipboard written, the screen
    // cleared) is shown with them as escapes; one of thousands of characters is cut.
    void hostileNamesInTheBox()
    {
        const QString hostile =
            textFile(QStringLiteral("\x1b]0;owned\x07\x1b]52;c;cm0gLXJm\x07\x1b[2J\u009b.xbe"));
        // 3004 characters is longer than common file systems allow for one name, so the file is
        // not made; it only has to fail and be named in the box.
        const QString longName =
            m_dir.filePath(QString(3000, QLatin1Char('n')) + QStringLiteral(".xbe"));
        m_dialogs->openAnswers.enqueue({hostile, longName});
        m_window->findChild<QAction*>(QStringLiteral("openLocalAction"))->trigger();

        QCOMPARE(m_dialogs->shown.size(), 1);
        const QStringList lines = m_dialogs->shown[0].text.split(QLatin1Char('\n'));
        QCOMPARE(lines.value(2), QStringLiteral("\"%1/\\x1b]0;owned\\x07\\x1b]52;c;cm0gLXJm\\x07"
                                                "\\x1b[2J\\x9b.xbe\" is not an XBE")
                                     .arg(m_dir.path()));
        // The one extra character is the ellipsis, U+2026, that marks the cut.
        QVERIFY(lines.value(3).size() <= Dialogs::MaxBoxLine + 1);
        QVERIFY(lines.value(3).endsWith(QChar(0x2026)));
        // Covers the whole box: nothing below 0x20 and nothing from 0x7F to 0x9F, which takes in
        // the C1 controls. Line feeds were already removed by the split.
        for (const QString& line : lines)
            for (const QChar c : line)
                QVERIFY(c.unicode() >= 0x20 && (c.unicode() < 0x7F || c.unicode() > 0x9F));
    }

    // A file opened from the disk whose header places its title field, or says of none,
    // is listed with its title and written where the field lies; or it is left out, told
    // in the words varnelle-cli uses, and nothing is written.
    void headerPlacesTheField_data() { XbeFixture::addHeaderCaseRows(); }

    void headerPlacesTheField()
    {
        // A negative "field" marks a header that gives no usable place for the title; otherwise it
        // is the byte offset of the title in the file.
        const XbeFixture::HeaderCase header = XbeFixture::currentHeaderCase();
        const QString path = m_dir.filePath(QStringLiteral("placed.xbe"));
        const QByteArray before = XbeFixture::headerCaseImage(header, QStringLiteral("Old"));
        XbeFixture::write(path, before);
        m_dialogs->openAnswers.enqueue({path});
        m_window->findChild<QAction*>(QStringLiteral("openLocalAction"))->trigger();
        if (header.field < 0) {
            QCOMPARE(m_window->titleModel()->rowCount(), 0);
            QCOMPARE(m_dialogs->shown.size(), 1);
            QCOMPARE(m_dialogs->shown[0].text,
                     QStringLiteral("\"%1\" has no title field where its header says.").arg(path));
            QCOMPARE(XbeFixture::read(path), before);
            return;
        }
        QVERIFY(m_dialogs->shown.isEmpty());
        QCOMPARE(m_window->titleModel()->entry(0).current, QStringLiteral("Old"));
        selectShownRow(*m_window, 0);
        typeTitle(*m_window, QStringLiteral("New"));
        m_window->findChild<QAction*>(QStringLiteral("processAction"))->trigger();
        QVERIFY(m_dialogs->shown.isEmpty());
        const QByteArray after = XbeFixture::read(path);
        // Together with the check after the 80 bytes of the field, this shows that the write
        // touched nothing outside it. Bytes 6 to 79 of the field are not compared.
        QCOMPARE(after.left(header.field), before.left(header.field));
        // "New" in UTF-16LE is six bytes with a zero after each letter. The length must be given,
        // as QByteArray would otherwise stop at the first zero and hold just "N".
        QCOMPARE(after.mid(header.field, 6), QByteArray("N\0e\0w\0", 6));
        QCOMPARE(after.mid(header.field + 80), before.mid(header.field + 80));
    }

    // Delete moves a local file to the desktop's Trash in the user's data folder, which is
    // made when it is missing (XDG_DATA_HOME not set, no ~/.local/share), never in the
    // current folder. A data folder that cannot be made is told, and the user asked
    // whether to delete the file for good.
    void deleteToTheTrash_data()
    {
        QTest::addColumn<bool>("dataFolderCanBeMade");
        QTest::newRow("no ~/.local/share") << true;
        QTest::newRow("home is a file") << false;
    }

    void deleteToTheTrash()
    {
        QFETCH(bool, dataFolderCanBeMade);
        // A folder of its own, apart from m_dir, so that its listing at the end can be expected to
        // hold "home" and nothing else.
        QTemporaryDir place;
        const QString home = place.filePath(QStringLiteral("home"));
        if (dataFolderCanBeMade)
            QVERIFY(QDir().mkpath(home));
        else
            XbeFixture::write(home, "not a folder");
        const QByteArray oldHome = qgetenv("HOME");
        const QByteArray oldData = qgetenv("XDG_DATA_HOME");
        const QString oldCurrent = QDir::currentPath();
        // A failed QCOMPARE returns from the function at once, so the environment is put back by a
        // guard. Being declared after "place", the guard runs before that folder is removed, and
        // the process has left it by then.
        const auto restore = qScopeGuard([&]() {
            qputenv("HOME", oldHome);
            if (oldData.isNull())
                qunsetenv("XDG_DATA_HOME");
            else
                qputenv("XDG_DATA_HOME", oldData);
            QDir::setCurrent(oldCurrent);
        });
        qputenv("HOME", QFile::encodeName(home));
        qunsetenv("XDG_DATA_HOME");
        // Makes "place" the current folder, so a Trash wrongly made relative to it would show up
        // in the listing below.
        QVERIFY(QDir::setCurrent(place.path()));

        const QString path = xbe(QStringLiteral("default.xbe"), QStringLiteral("Halo"));
        m_window->openLocalFile(path);
        selectShownRow(*m_window, 0);
        // When the Trash can be made only this first question comes up and the second answer stays
        // in the queue.
        m_dialogs->answers.enqueue(true);  // move it to the Trash
        m_dialogs->answers.enqueue(false); // not for good
        m_window->findChild<QAction*>(QStringLiteral("deleteFileAction"))->trigger();

        const QString trash = home + QStringLiteral("/.local/share/Trash");
        QCOMPARE(QFile::exists(path), !dataFolderCanBeMade);
        QCOMPARE(QFile::exists(trash + QStringLiteral("/files/default.xbe")), dataFolderCanBeMade);
        QCOMPARE(QFile::exists(trash + QStringLiteral("/info/default.xbe.trashinfo")),
                 dataFolderCanBeMade);
        QCOMPARE(QDir(place.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral("home")});
        QCOMPARE(m_window->titleModel()->rowCount(), dataFolderCanBeMade ? 0 : 1);
        // Questions count as shown boxes: one for the move, and a second, at index 1, only when
        // the Trash could not be made.
        QCOMPARE(m_dialogs->shown.size(), dataFolderCanBeMade ? 1 : 2);
        if (!dataFolderCanBeMade)
            QCOMPARE(m_dialogs->shown[1].text,
                     QStringLiteral("\"%1\" could not be moved to the Trash: cannot make the "
                                    "folder \"%2/.local\": not a directory\n\nDelete it for good?")
                         .arg(path, home));
    }

    void drops_data()
    {
        QTest::addColumn<QStringList>("names"); // files to make; "dir:" makes a folder
        QTest::addColumn<QStringList>("added"); // names expected in the list
        // Endings of the expected boxes, one for each box in order, as each text starts with a
        // full path that differs from run to run.
        QTest::addColumn<QStringList>("messages");
        QTest::newRow("a text file and an XBE")
            << QStringList{"readme.txt", "game.xbe"} << QStringList{"game.xbe"} << QStringList{};
        // The name test takes more than a plain ".xbe" ending: this copy is listed like any other
        // file.
        QTest::newRow("a backup copy")
            << QStringList{"default.xbe.BAK"} << QStringList{"default.xbe.BAK"} << QStringList{};
        QTest::newRow("not an XBE, then an XBE")
            << QStringList{"text:fake.xbe", "game.xbe"} << QStringList{"game.xbe"}
            << QStringList{"fake.xbe\" is not an XBE."};
        // The folder is left out but still told, unlike readme.txt above, which brings up no box.
        QTest::newRow("a folder named like an XBE is passed over")
            << QStringList{"one.xbe", "dir:folder.xbe", "two.xbe"}
            << QStringList{"one.xbe", "two.xbe"}
            << QStringList{"folder.xbe\" cannot be read: is a directory."};
    }

    void drops()
    {
        QFETCH(QStringList, names);
        QFETCH(QStringList, added);
        QFETCH(QStringList, messages);
        QStringList paths;
        for (const QString& name : names) {
            if (name.startsWith(QLatin1String("dir:"))) {
                paths << m_dir.filePath(name.mid(4));
                QDir().mkpath(paths.last());
            } else if (name.startsWith(QLatin1String("text:")) ||
                       name.endsWith(QLatin1String(".txt"))) {
                // Takes the part after the last colon: "text:fake.xbe" gives "fake.xbe", while
                // "readme.txt" has no colon and stays whole.
                paths << textFile(name.section(QLatin1Char(':'), -1));
            } else {
                paths << xbe(name, name);
            }
        }
        dropFiles(*m_window, paths);
        QStringList expected;
        for (const QString& name : added)
            expected << QStringLiteral("HDD:") + m_dir.filePath(name);
        QCOMPARE(locations(), expected);
        // Must come before the loop: on a mismatch it returns, so shown[i] cannot run past the
        // end.
        QCOMPARE(m_dialogs->shown.size(), messages.size());
        for (int i = 0; i < messages.size(); ++i)
            QVERIFY2(m_dialogs->shown[i].text.endsWith(messages[i]),
                     qPrintable(m_dialogs->shown[i].text));
    }

    void longDroppedName()
    {
        // Taken up to 1024 characters: the ".xbe" beyond that is cut off, so the name
        // no longer passes the name test.
        const QString dir = m_dir.filePath(QString(200, QLatin1Char('d')));
        // Each part is 200 characters, within the usual limit of 255 for one name, and only the
        // whole path is long. Starting from 221, the loop gives 422, 623, 824, 1025 and 1226, so
        // "/default.xbe" lies wholly beyond character 1024.
        QString path = dir;
        while (path.size() < 1030)
            path += QLatin1Char('/') + QString(200, QLatin1Char('d'));
        QDir().mkpath(path);
        path += QStringLiteral("/default.xbe");
        // A valid XBE that really exists, so the length of its path is what keeps it out.
        XbeFixture::write(path, XbeFixture::image(QStringLiteral("Deep")));
        m_window->addDroppedFiles({path});
        QCOMPARE(m_window->titleModel()->rowCount(), 0);
        QVERIFY(m_dialogs->shown.isEmpty());
    }

    void paste_data()
    {
        // Keys and modifiers travel as int and are cast back to the Qt types in paste().
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("pastes");
        QTest::newRow("Ctrl+V") << int(Qt::Key_V) << int(Qt::ControlModifier) << true;
        QTest::newRow("Ctrl+Shift+V")
            << int(Qt::Key_V) << int(Qt::ControlModifier | Qt::ShiftModifier) << true;
        QTest::newRow("Shift+Insert") << int(Qt::Key_Insert) << int(Qt::ShiftModifier) << true;
        QTest::newRow("V") << int(Qt::Key_V) << int(Qt::NoModifier) << false;
        QTest::newRow("Shift+V") << int(Qt::Key_V) << int(Qt::ShiftModifier) << false;
        QTest::newRow("Insert") << int(Qt::Key_Insert) << int(Qt::NoModifier) << false;
    }

    void paste()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(bool, pastes);
        const QString a = xbe(QStringLiteral("a.xbe"), QStringLiteral("A"));
        const QString text = textFile(QStringLiteral("notes.txt"));
        // The text file comes along to show that a paste passes it over without a box, as a drop
        // does.
        QApplication::clipboard()->setMimeData(fileList({a, text}));
        QWidget* list = m_window->titleList()->detailsView();
        list->setFocus();
        for (int i = 0; i < 2; ++i) // the second paste finds the file listed
            QTest::keyClick(list, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(locations(), pastes ? hdd({a}) : QStringList());
        QVERIFY(m_dialogs->shown.isEmpty());
    }

    void pasteOfText()
    {
        // The path is that of a real XBE, but it is on the clipboard as plain text and not as a
        // list of files, so Ctrl+V must add nothing.
        QApplication::clipboard()->setText(xbe(QStringLiteral("a.xbe"), QStringLiteral("A")));
        QTest::keyClick(m_window->titleList()->detailsView(), Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(m_window->titleModel()->rowCount(), 0);
        QVERIFY(m_dialogs->shown.isEmpty());
    }
};

// The .moc include has to follow the class: Q_OBJECT in a .cpp file needs its generated code in
// the same file, and Qt Test finds the private slots through it.
VARNELLE_TEST(TestOpenLocalFiles)
#include "tst_openlocal.moc"
