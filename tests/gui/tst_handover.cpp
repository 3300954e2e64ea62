// SPDX-License-Identifier: GPL-3.0-or-later
#include "MainWindowFixture.h"
#include "RecordingDialogs.h"
#include "TestMain.h"
#include "XbeFixture.h"
#include "app/Application.h"
#include "core/base/AppPaths.h"
#include "core/shell/OneInstance.h"
#include "core/titles/TitleListModel.h"
#include "gui/MainWindow.h"
#include "gui/settings/OptionsDialog.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QLocalSocket>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

// The real program started a second time, next to a main window held by the test.
class TestHandOver : public QObject
{
    Q_OBJECT

private:
    // One folder serves all test functions of the run, so files written by one are still there for
    // the next. Tests therefore use file names of their own, and rows of a data-driven test write
    // theirs anew.
    QTemporaryDir m_dir;
    RecordingDialogs* m_dialogs = nullptr;
    StartedProgram m_window;
    // Owns the started processes. The pointers that startCopy() hands out stay valid while the
    // vector grows, because the objects live on the heap, and end when cleanup() clears it.
    std::vector<std::unique_ptr<QProcess>> m_copies;

    // A copy of the program, started with its settings in the test's folders: the usual
    // settings file there, as the test's window has it, or the one settings names.
    QProcess* startCopy(const QStringList& arguments,
                        const QString& program = QStringLiteral(VARNELLE_PROGRAM),
                        const QString& settings = QString())
    {
        auto process = std::make_unique<QProcess>();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // A value inherited from the shell that runs the tests would put the copy on other
        // settings, and so on another lock than the test's window. It is set again below when the
        // caller names a file.
        environment.remove(QStringLiteral("VARNELLE_SETTINGS"));
        if (!settings.isEmpty())
            environment.insert(QStringLiteral("VARNELLE_SETTINGS"), settings);
        // Keeps the copy away from the user's own configuration, data and cache. XDG_RUNTIME_DIR
        // stays as inherited, since the copy and the test's window must look for the socket in the
        // same folder.
        for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
            environment.insert(QLatin1String(name), m_dir.filePath(QStringLiteral("home")));
        process->setProcessEnvironment(environment);
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // Not the test's own working folder, nor the running copy's.
        process->setWorkingDirectory(m_dir.path());
        process->start(program, arguments);
        // Stored before returning, so that cleanup() also ends copies whose test stopped at a
        // failed check.
        m_copies.push_back(std::move(process));
        return m_copies.back().get();
    }
    // Lets the test's window handle hand-overs until the copy has ended.
    bool ended(QProcess* copy, int timeoutMs = 30000)
    {
        // The window that must answer the copy lives in this same thread. QTest::qWait() keeps its
        // event loop running, whereas a blocking QProcess::waitForFinished() would leave the copy
        // without an answer.
        QDeadlineTimer deadline(timeoutMs);
        while (copy->state() != QProcess::NotRunning && !deadline.hasExpired())
            QTest::qWait(20);
        // A copy still running at the deadline, one that crashed and one with a non-zero exit code
        // all give false.
        return copy->state() == QProcess::NotRunning &&
               copy->exitStatus() == QProcess::NormalExit && copy->exitCode() == 0;
    }
    void startWindow()
    {
        // The lock goes by the name of the program file. Without the override the window would
        // take the name of the test executable, and the copies would not find it. It has to be set
        // before the window starts, as the lock is taken during the start.
        AppPaths::setOverrideProgramPath(QStringLiteral(VARNELLE_PROGRAM));
        m_window = startMainWindow({}, m_dir.filePath(QStringLiteral("varnelle.ini")));
        // The hand-over tests rest on the window holding the lock. A failure here marks the test
        // as failed but returns from this helper alone, so the caller's next lines still run.
        QVERIFY(m_window.application().oneInstance()->isOwner());
    }
    int rows() { return m_window->titleModel()->rowCount(); }
    QString lockSocket() const
    {
        // The name is built from the user id and the program name: with a runtime folder of
        // /run/user/1000 and user id 1000 it is /run/user/1000/varnelle-1000-varnelle. It holds
        // for the usual settings file; ownSettingsRunBeside() shows that other settings give
        // another name.
        return qEnvironmentVariable("XDG_RUNTIME_DIR") +
               QStringLiteral("/varnelle-%1-varnelle").arg(::getuid());
    }

private slots:
    void init() { m_dialogs = RecordingDialogs::install(); }
    // Runs after each test function and each data row, also when a check failed halfway.
    void cleanup()
    {
        // A copy that got a lock of its own runs on until it is killed here. For one that has
        // already ended, both calls do nothing.
        for (auto& copy : m_copies) {
            copy->kill();
            copy->waitForFinished();
        }
        m_copies.clear();
        m_window.reset();
        AppPaths::setOverrideProgramPath(QString());
    }

    // A later copy with nothing to hand over still ends with exit code 0, and neither adds a row
    // nor brings up a message.
    void withoutArgument()
    {
        startWindow();
        QVERIFY(ended(startCopy({})));
        QCOMPARE(rows(), 0);
        QVERIFY(m_dialogs->shown.isEmpty());
    }

    void handOver_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("relative"); // given as typed in the copy's working folder
        QTest::addColumn<int>("times");
        // The number of rows expected in the window after all copies have ended.
        QTest::addColumn<int>("rows");
        QTest::newRow("an XBE") << "default.xbe" << false << 1 << 1;
        QTest::newRow("the same path twice") << "default.xbe" << false << 2 << 1;
        // The part below the test's folder is already 120 + 1 + 120 + 12 = 253 characters long, so
        // the folder's own path takes the whole beyond 255. Each single name stays short enough
        // for the file system to create it. The copy must still end normally, but no row is added
        // and no message shown.
        QTest::newRow("a path over 255 characters")
            << QString(120, QLatin1Char('a')) + QLatin1Char('/') + QString(120, QLatin1Char('b')) +
                   QStringLiteral("/default.xbe")
            << false << 1 << 0;
        QTest::newRow("a name in the copy's working folder") << "default.xbe" << true << 1 << 1;
        QTest::newRow("a path below the copy's working folder")
            << "Games/halo.xbe" << true << 1 << 1;
    }

    void handOver()
    {
        QFETCH(QString, name);
        QFETCH(bool, relative);
        QFETCH(int, times);
        QFETCH(int, rows);
        const QString path = m_dir.filePath(name);
        // Some rows name a file in folders that do not exist yet, such as Games/halo.xbe.
        QDir().mkpath(QFileInfo(path).path());
        XbeFixture::write(path, XbeFixture::image(QStringLiteral("Handed over")));
        startWindow();
        // Each copy has ended before the next one starts, so the second hand-over of a path meets
        // a row that is already listed and must not add another.
        for (int i = 0; i < times; ++i)
            QVERIFY(ended(startCopy({relative ? name : path})));
        // The fetched value hides the method of the same name, hence the explicit this.
        QCOMPARE(this->rows(), rows);
        // The location is compared as an absolute path. For a relative name this proves that it
        // was resolved against the copy's working folder, because the test itself runs in another
        // one.
        if (rows)
            QCOMPARE(m_window->titleModel()->entry(0).location.text(),
                     QStringLiteral("HDD:") + path);
        QVERIFY(m_dialogs->shown.isEmpty());
    }

    // The running copy tells about a file that is no XBE while the later copy waits.
    void notAnXbe()
    {
        const QString path = m_dir.filePath(QStringLiteral("text.xbe"));
        XbeFixture::write(path, "not an executable");
        startWindow();
        QProcess* copy = startCopy({path});
        bool waiting = false;
        // Called from within ended(), while the window handles the hand-over. The state is noted
        // at that moment because the copy is gone by the time the checks below run.
        m_dialogs->onShow = [&](const RecordingDialogs::Shown&) {
            waiting = copy->state() == QProcess::Running;
        };
        QVERIFY(ended(copy));
        QCOMPARE(m_dialogs->shown.size(), 1);
        QCOMPARE(m_dialogs->shown[0].text, QStringLiteral("\"%1\" is not an XBE.").arg(path));
        QVERIFY(waiting);
        QCOMPARE(rows(), 0);
    }

    // A program file of another name is another program: it runs side by side.
    void otherProgramName()
    {
        const QString other = m_dir.filePath(QStringLiteral("varnelle-copy"));
        QVERIFY(QFile::copy(QStringLiteral(VARNELLE_PROGRAM), other));
        // Without the execute bit the copied file could not be started.
        QFile::setPermissions(other, QFile::permissions(other) | QFile::ExeOwner);
        const QString path =
            XbeFixture::writeXbe(m_dir.path(), QStringLiteral("side.xbe"), QStringLiteral("S"));
        startWindow();
        QProcess* copy = startCopy({path}, other);
        const QString otherSocket = qEnvironmentVariable("XDG_RUNTIME_DIR") +
                                    QStringLiteral("/varnelle-%1-varnelle-copy").arg(::getuid());
        // The socket appearing shows that the copy has come up and holds a lock of its own.
        // Checking its state and the rows any earlier would prove nothing, since it might still
        // have been about to hand over.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(otherSocket), 30000);
        QCOMPARE(copy->state(), QProcess::Running);
        QCOMPARE(rows(), 0);
    }

    // Every file named at start is listed, in the running copy when there is one.
    void severalFiles_data()
    {
        QTest::addColumn<bool>("handedOver");
        QTest::newRow("at start") << false;
        QTest::newRow("handed over by a later copy") << true;
    }

    void severalFiles()
    {
        QFETCH(bool, handedOver);
        const QStringList paths{
            XbeFixture::writeXbe(m_dir.path(), QStringLiteral("one.xbe"), QStringLiteral("One")),
            XbeFixture::writeXbe(m_dir.path(), QStringLiteral("two.xbe"), QStringLiteral("Two")),
            XbeFixture::writeXbe(m_dir.path(), QStringLiteral("three.xbe"),
                                 QStringLiteral("Three"))};
        AppPaths::setOverrideProgramPath(QStringLiteral(VARNELLE_PROGRAM));
        // startWindow() passes no arguments, so the window is started directly here: with the
        // files themselves in one data row, and empty in the other, where a later copy brings
        // them.
        m_window = startMainWindow(handedOver ? QStringList() : paths,
                                   m_dir.filePath(QStringLiteral("varnelle.ini")));
        // The middle file is given by its bare name, so absolute and relative arguments are mixed
        // in one hand-over.
        if (handedOver)
            QVERIFY(ended(startCopy({paths[0], QFileInfo(paths[1]).fileName(), paths[2]})));
        // Files handed over one by one are shown in groups, soon after they come.
        const auto listed = [this]() {
            QStringList locations;
            for (int row = 0; row < rows(); ++row)
                locations << m_window->titleModel()->entry(row).location.text();
            return locations;
        };
        // Polls, because rows can still be missing when the copy has already ended. The order
        // counts too: it must be that of the arguments, whereas sorting by name would give one,
        // three, two.
        QTRY_COMPARE(listed(), (QStringList{QStringLiteral("HDD:") + paths[0],
                                            QStringLiteral("HDD:") + paths[1],
                                            QStringLiteral("HDD:") + paths[2]}));
        QVERIFY(m_dialogs->shown.isEmpty());
    }

    // A copy on settings of its own (as make demo starts one) runs beside the running
    // copy with its own lock; a copy on the same settings file hands over to it.
    void ownSettingsRunBeside()
    {
        const QString demo = m_dir.filePath(QStringLiteral("demo.ini"));
        const QString path =
            XbeFixture::writeXbe(m_dir.path(), QStringLiteral("demo.xbe"), QStringLiteral("D"));
        startWindow();
        QProcess* beside = startCopy({}, QStringLiteral(VARNELLE_PROGRAM), demo);
        // Asks OneInstance for the name it would use under the demo settings. It reads them from
        // the environment of this process, so the variable is set just for this call and removed
        // straight after.
        const QString besideSocket = [&demo] {
            qputenv("VARNELLE_SETTINGS", QFile::encodeName(demo));
            const QString name = OneInstance(nullptr).serverName();
            qunsetenv("VARNELLE_SETTINGS");
            return name;
        }();
        // With equal names, the wait below would be satisfied at once by the socket of the test's
        // own window.
        QVERIFY(besideSocket != lockSocket());
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(besideSocket), 30000);
        QCOMPARE(beside->state(), QProcess::Running);

        // The first demo copy takes this file: the second one ends, the first keeps running, and
        // the test's window gets no row.
        QVERIFY(ended(startCopy({path}, QStringLiteral(VARNELLE_PROGRAM), demo)));
        QCOMPARE(beside->state(), QProcess::Running);
        QCOMPARE(rows(), 0);
    }

    // Without a runtime folder, and with a private folder open to everybody, the
    // program starts without the lock, lists its file and says so once.
    void refusedSocketFolder()
    {
        QTemporaryDir temp;
        QVERIFY(temp.isValid());
        const QString folder = temp.filePath(QStringLiteral("varnelle-%1").arg(::getuid()));
        QVERIFY(QDir().mkdir(folder));
        // The mode given to mkdir is cut down by the umask, so the folder is opened to everybody
        // in a separate step.
        QCOMPARE(::chmod(QFile::encodeName(folder).constData(), 0777), 0);
        const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
        const QByteArray savedTemp = qgetenv("TMPDIR");
        // qgetenv() returns an empty array both for an unset variable and for an empty one; this
        // flag keeps the two apart for the restore.
        const bool tempWasSet = qEnvironmentVariableIsSet("TMPDIR");
        // Created before the variables change, so they are put back even when a check below
        // returns early. Later tests build the socket path from XDG_RUNTIME_DIR.
        const auto restore = qScopeGuard([&] {
            qputenv("XDG_RUNTIME_DIR", runtime);
            if (tempWasSet)
                qputenv("TMPDIR", savedTemp);
            else
                qunsetenv("TMPDIR");
        });
        qunsetenv("XDG_RUNTIME_DIR");
        qputenv("TMPDIR", QFile::encodeName(temp.path()));
        const QString path =
            XbeFixture::writeXbe(m_dir.path(), QStringLiteral("alone.xbe"), QStringLiteral("A"));

        AppPaths::setOverrideProgramPath(QStringLiteral(VARNELLE_PROGRAM));
        m_window = startMainWindow({path}, m_dir.filePath(QStringLiteral("varnelle.ini")));
        QVERIFY(m_window);
        QVERIFY(m_window->isVisible());
        // Neither owner nor second copy: the lock could not be set up at all, and the program must
        // not take that for another copy running.
        QVERIFY(!m_window.application().oneInstance()->isOwner());
        QVERIFY(!m_window.application().oneInstance()->otherCopyRuns());
        QCOMPARE(m_dialogs->shown.size(), 1);
        QCOMPARE(m_dialogs->shown[0].kind, Dialogs::Kind::Failure);
        QCOMPARE(m_dialogs->shown[0].text,
                 QStringLiteral("Unable to create Mutex! An Exception was raised with the "
                                "message : The socket folder \"%1\" is open to other users. Each "
                                "copy of the program runs on its own.")
                     .arg(folder));
        QCOMPARE(rows(), 1);
        // The refused folder must stay empty. QDir::System is needed because sockets are left out
        // of a listing without it.
        QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System),
                 QStringList());
    }

    // A copy that was killed leaves its socket behind; the next copy still starts.
    void staleLock()
    {
        // No window is held yet, so this copy takes the lock itself.
        QProcess* first = startCopy({});
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(lockSocket()), 30000);
        ::kill(pid_t(first->processId()), SIGKILL);
        first->waitForFinished();
        // Makes sure there really is a leftover socket; otherwise the start below would show
        // nothing about stale ones.
        QVERIFY(QFile::exists(lockSocket()));
        // Also checks that the window became the owner, which means that it took over the name
        // left behind.
        startWindow();
        const QString path =
            XbeFixture::writeXbe(m_dir.path(), QStringLiteral("after.xbe"), QStringLiteral("A"));
        QVERIFY(ended(startCopy({path})));
        QCOMPARE(rows(), 1);
    }

    // Two copies started at the same moment: one runs, the other hands over and ends.
    void startedTogether()
    {
        const QString path =
            XbeFixture::writeXbe(m_dir.path(), QStringLiteral("both.xbe"), QStringLiteral("B"));
        QProcess* a = startCopy({path});
        QProcess* b = startCopy({path});
        QVERIFY(a->waitForStarted() && b->waitForStarted());
        QDeadlineTimer deadline(30000);
        // Stops as soon as either copy ends; which of them gets the lock is not fixed.
        while (a->state() == QProcess::Running && b->state() == QProcess::Running &&
               !deadline.hasExpired())
            QTest::qWait(20);
        QVERIFY2((a->state() == QProcess::Running) != (b->state() == QProcess::Running),
                 qPrintable(QStringLiteral("states %1 %2, exit codes %3 %4")
                                .arg(a->state())
                                .arg(b->state())
                                .arg(a->exitCode())
                                .arg(b->exitCode())));
        QProcess* ended = a->state() == QProcess::Running ? b : a;
        QCOMPARE(ended->exitCode(), 0);
        // A short pause, then a second look: the copy that stayed must not end shortly after the
        // hand-over.
        QTest::qWait(300);
        QVERIFY(a->state() == QProcess::Running || b->state() == QProcess::Running);
    }

    // Blocks that are not whole are dropped; the next hand-over still works.
    void malformedBlock()
    {
        startWindow();
        QLocalSocket socket;
        socket.connectToServer(lockSocket());
        QVERIFY(socket.waitForConnected(5000));
        QByteArray block(10, '\0');
        block[0] = char(200);
        socket.write(block);
        socket.flush();
        socket.disconnectFromServer();
        // Gives the window's event loop time to accept the connection and read the block before
        // the rows are counted.
        QTest::qWait(100);
        QCOMPARE(rows(), 0);
        const QString path =
            XbeFixture::writeXbe(m_dir.path(), QStringLiteral("good.xbe"), QStringLiteral("G"));
        QVERIFY(ended(startCopy({path})));
        QCOMPARE(rows(), 1);
        QVERIFY(m_dialogs->shown.isEmpty());
    }

    // The Options window's buttons register and remove the file type.
    void installButtons()
    {
        QTemporaryDir xdg;
        const QByteArray oldData = qgetenv("XDG_DATA_HOME"), oldConfig = qgetenv("XDG_CONFIG_HOME");
        // Set in this process because the window runs in it. The file type is then registered
        // below the temporary folder and not in the user's own.
        qputenv("XDG_DATA_HOME", QFile::encodeName(xdg.filePath(QStringLiteral("data"))));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(xdg.filePath(QStringLiteral("config"))));
        startWindow();
        OptionsDialog* options = m_window->options();
        auto click = [options](const char* name) {
            QTest::mouseClick(options->findChild<QPushButton*>(QLatin1String(name)),
                              Qt::LeftButton);
        };
        click("installFileTypeButton");
        click("uninstallFileTypeButton");
        // A data folder that cannot be made.
        XbeFixture::write(xdg.filePath(QStringLiteral("file")), "x");
        // A plain file stands where the parent folder would have to be, so creating the folder
        // fails whatever the user's permissions are.
        qputenv("XDG_DATA_HOME", QFile::encodeName(xdg.filePath(QStringLiteral("file/data"))));
        click("installFileTypeButton");
        // Put back before the comparisons, since a failing one leaves the function at once.
        qputenv("XDG_DATA_HOME", oldData);
        qputenv("XDG_CONFIG_HOME", oldConfig);

        QStringList texts;
        for (const auto& shown : m_dialogs->shown) {
            QCOMPARE(shown.caption, QStringLiteral("Information"));
            texts << shown.text;
        }
        // One message for each click, in the order of the clicks: install, uninstall, and the
        // install that cannot succeed.
        QCOMPARE(texts, QStringList({"File extension installed successfully!",
                                     "File extension uninstalled successfully!",
                                     "There was a problem installing file extension!"}));
        QVERIFY(!QFile::exists(xdg.filePath(QStringLiteral("data/applications/varnelle.desktop"))));
    }
};

VARNELLE_TEST(TestHandOver)
#include "tst_handover.moc"
