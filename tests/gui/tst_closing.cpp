// SPDX-License-Identifier: GPL-3.0-or-later
// Closing the program in the middle of any wait ends the process within two seconds
// and frees its single-instance lock; a console write in progress leaves the console
// with a complete file at the file's name. The program runs in a process of its own
// (tests/support/program_driver_main.cpp), driven through its standard input, against
// a console server that answers slowly.
#include "ConsoleFtpServer.h"
#include "ProgramDriver.h"
#include "TestMain.h"
#include "XbeFixture.h"
#include "core/shell/OneInstance.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <chrono>
#include <functional>
#include <memory>
#include <sys/stat.h>

namespace
{

// How long the process may take to end once its window is closed.
constexpr int EndWithinMs = 2000;

} // namespace

class TestClosing : public QObject
{
    Q_OBJECT

private slots:
    void closeDuringAWait_data()
    {
        QTest::addColumn<QString>("wait");
        QTest::addColumn<QStringList>("faults");
        QTest::addColumn<QString>(
            "atName"); // a console write: what its file must hold, "old|new" for either
        QTest::newRow("Scan FTP") << "scan ftp" << QStringList() << "";
        QTest::newRow("title reads of Open from FTP") << "open ftp" << QStringList() << "";
        QTest::newRow("image reads of the Icons style") << "images" << QStringList() << "";
        // The console holds the command until the window has closed, and the swap's
        // rename then goes on: the swap ends first, within the grace time.
        QTest::newRow("Process: the download") << "process" << QStringList{"RETR#2:hold"} << "old";
        QTest::newRow("Process: the upload")
            << "process" << QStringList{"STOR:hang-after-data"} << "old";
        QTest::newRow("Process: the swap") << "process" << QStringList{"RNFR#2:hold"} << "new";
        QTest::newRow("power command") << "power" << QStringList() << "";
        QTest::newRow("Scan HDD") << "scan hdd" << QStringList() << "";
    }

    void closeDuringAWait()
    {
        QFETCH(QString, wait);
        QFETCH(QStringList, faults);
        QFETCH(QString, atName);
        QTemporaryDir home;
        ConsoleFtpServer::Options options;
        options.replyDelayMs = 50;
        options.faults = faults;
        ConsoleFtpServer server(options);
        QVERIFY2(server.isRunning(), qPrintable(server.errorString()));
        const QByteArray old = XbeFixture::largeImage(QStringLiteral("Old"));
        const QByteArray changed = XbeFixture::largeImage(QStringLiteral("New"));
        for (int i = 0; i < 30; ++i) {
            server.writeFile(QStringLiteral("E/Games/G%1/default.xbe").arg(i), old);
            server.writeFile(QStringLiteral("E/Many/a%1.xbe").arg(i), old);
        }
        const QString file = server.writeFile(QStringLiteral("E/g/default.xbe"), old);
        const QString settings = home.filePath(QStringLiteral("varnelle.ini"));
        TestConsole console = consoleOf(QStringLiteral("Box"), server);
        console.backup = true;
        const bool images = wait == QLatin1String("images");
        XbeFixture::write(settings, consoleSettings({console}) +
                                        (images ? "[Environment]\r\nListViewStyle=0\r\n" : ""));
        XbeFixture::write(home.filePath(QStringLiteral("shutdown.xbe")),
                          QByteArray(64 * 1024, 's'));
        const QString tree = home.filePath(QStringLiteral("tree"));
        if (wait == QLatin1String("scan hdd"))
            makeTree(tree);

        ProgramDriver program(home.path(), settings, tree);
        QVERIFY(program.waitForLine(QStringLiteral("ready")));
        const auto whenLogged = [&](const QString& start, int count = 1) {
            return QTest::qWaitFor([&]() { return server.commandLog(start).size() >= count; },
                                   60000);
        };
        if (wait == QLatin1String("scan ftp")) {
            program.send(QStringLiteral("click scanConsoleButton"));
            QVERIFY(program.waitForLine(QStringLiteral("modal OpenFtpDialog")));
            program.send(QStringLiteral("modal-click openButton"));
            QVERIFY(program.waitForLine(QStringLiteral("status Scanning FTP:")));
        } else if (wait == QLatin1String("open ftp") || wait == QLatin1String("process") ||
                   images) {
            const bool one = wait == QLatin1String("process");
            program.send(QStringLiteral("click openConsoleButton"));
            QVERIFY(program.waitForLine(QStringLiteral("modal OpenFtpDialog")));
            // Into the folder of the files, then the files selected and opened.
            program.send(QStringLiteral("select ") +
                         (one ? QStringLiteral("g") : QStringLiteral("Many")));
            program.send(QStringLiteral("modal-click openButton"));
            QVERIFY(whenLogged(QStringLiteral("CMD LIST"), 2));
            QStringList names;
            for (int i = 0; i < 30; ++i)
                names << QStringLiteral("a%1.xbe").arg(i);
            program.send(QStringLiteral("select ") +
                         (one ? QStringLiteral("default.xbe") : names.join(QLatin1Char(','))));
            program.send(QStringLiteral("modal-click openButton"));
            if (one) {
                QVERIFY(program.waitForLine(QStringLiteral("rows 1")));
                program.send(QStringLiteral("edit FTP:/E/g/default.xbe New"));
                QVERIFY(program.waitForLine(QStringLiteral("done edit")));
                program.send(QStringLiteral("click processButton"));
                const QString step =
                    faults.value(0).section(QLatin1Char('#'), 0, 0).section(QLatin1Char(':'), 0, 0);
                QVERIFY(whenLogged(QStringLiteral("CMD ") + step,
                                   step == QLatin1String("STOR") ? 1 : 2));
            } else if (images) {
                // The Icons style reads the images of the rows once the titles are in,
                // each starting with the file's size.
                QVERIFY(whenLogged(QStringLiteral("CMD SIZE")));
            } else {
                QVERIFY(whenLogged(QStringLiteral("CMD RETR"), 2));
            }
        } else if (wait == QLatin1String("power")) {
            program.send(QStringLiteral("click shutdownButton"));
            QVERIFY(whenLogged(QStringLiteral("EXECUTE")));
        } else {
            program.send(QStringLiteral("click scanLocalButton"));
            QVERIFY(program.waitForLine(QStringLiteral("status Scanning Hard-drive:")));
        }

        const qint64 ended = program.closeAndTime(30000, [&]() {
            if (atName == QLatin1String("new"))
                server.release();
        });
        QVERIFY2(ended >= 0, qPrintable(program.lines().join(QLatin1Char('\n'))));
        qInfo("the process ended %lld ms after its window closed", ended);
        QVERIFY2(ended <= EndWithinMs, qPrintable(QString::number(ended)));
        QVERIFY(program.endedNormally());
        // The lock is free: a new copy is the first one again.
        QObject owner;
        OneInstance next(&owner);
        next.setProgramFileName(QFileInfo(QStringLiteral(VARNELLE_PROGRAM_DRIVER)).fileName());
        next.setRuntimeFolder(home.path());
        next.load();
        QVERIFY(next.isOwner());
        if (!atName.isEmpty()) {
            const QByteArray held = XbeFixture::read(file);
            const QString holds = held == old       ? QStringLiteral("old")
                                  : held == changed ? QStringLiteral("new")
                                                    : QStringLiteral("damaged");
            QVERIFY2(atName.split(QLatin1Char('|')).contains(holds), qPrintable(holds));
        }
    }

    // The program killed in the middle of a console's swap (the console carried the
    // step out and then stopped answering): started again, its first connection to the
    // console puts the complete new copy in its place, or else the old file back, and
    // says so; a swap that had ended is left as it is, and nothing is said.
    void killedDuringTheSwap_data()
    {
        QTest::addColumn<bool>("backup");
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("told");
        const QString finished =
            QStringLiteral("The write of \"FTP:/E/g/default.xbe\" interrupted earlier was "
                           "finished.");
        QTest::newRow("after the old file became its backup")
            << true << "RNTO#1:silent-after" << finished;
        QTest::newRow("after the old file was removed")
            << false << "DELE#1:silent-after" << finished;
        QTest::newRow("before the first step") << true << "DELE#1:hang" << finished;
        QTest::newRow("after the last rename") << true << "RNTO#2:silent-after" << QString();
    }

    void killedDuringTheSwap()
    {
        QFETCH(bool, backup);
        QFETCH(QString, fault);
        QFETCH(QString, told);
        QTemporaryDir home;
        ConsoleFtpServer::Options options;
        options.faults = QStringList{fault};
        ConsoleFtpServer server(options);
        QVERIFY2(server.isRunning(), qPrintable(server.errorString()));
        const QByteArray old = XbeFixture::largeImage(QStringLiteral("Old"));
        const QByteArray changed = XbeFixture::largeImage(QStringLiteral("New"));
        const QString file = server.writeFile(QStringLiteral("E/g/default.xbe"), old);
        const QString settings = home.filePath(QStringLiteral("varnelle.ini"));
        TestConsole console = consoleOf(QStringLiteral("Box"), server);
        console.backup = backup;
        XbeFixture::write(settings, consoleSettings({console}));
        {
            ProgramDriver program(home.path(), settings, home.path());
            QVERIFY(program.waitForLine(QStringLiteral("ready")));
            program.send(QStringLiteral("click openConsoleButton"));
            QVERIFY(program.waitForLine(QStringLiteral("modal OpenFtpDialog")));
            program.send(QStringLiteral("select g"));
            program.send(QStringLiteral("modal-click openButton"));
            QVERIFY(QTest::qWaitFor(
                [&]() { return server.commandLog(QStringLiteral("CMD LIST")).size() >= 2; },
                60000));
            program.send(QStringLiteral("select default.xbe"));
            program.send(QStringLiteral("modal-click openButton"));
            QVERIFY(program.waitForLine(QStringLiteral("rows 1")));
            program.send(QStringLiteral("edit FTP:/E/g/default.xbe New"));
            QVERIFY(program.waitForLine(QStringLiteral("done edit")));
            program.send(QStringLiteral("click processButton"));
            QVERIFY(QTest::qWaitFor(
                [&]() { return !server.commandLog(QStringLiteral("FAULT ")).isEmpty(); }, 60000));
            program.kill();
        }
        ProgramDriver again(home.path(), settings, home.path());
        QVERIFY(again.waitForLine(QStringLiteral("ready")));
        again.send(QStringLiteral("click openConsoleButton"));
        QVERIFY(again.waitForLine(QStringLiteral("modal OpenFtpDialog")));
        QCOMPARE(XbeFixture::read(file), changed);
        QCOMPARE(QDir(server.root() + QStringLiteral("/E/g"))
                     .entryList({QStringLiteral("~vrn*")}, QDir::Files),
                 QStringList());
        if (backup)
            QCOMPARE(XbeFixture::read(file + QStringLiteral(".BAK")), old);
        QStringList boxes;
        for (const QString& line : again.lines())
            if (line.startsWith(QLatin1String("box ")))
                boxes << line.mid(4);
        QCOMPARE(boxes, told.isEmpty() ? QStringList() : QStringList{told});
    }

private:
    // A folder tree the disk scan takes seconds to walk: 60,000 folders.
    static void makeTree(const QString& root)
    {
        for (int i = 0; i < 300; ++i) {
            const QByteArray game = QFile::encodeName(QStringLiteral("%1/game%2").arg(root).arg(i));
            QDir().mkpath(QString::fromLocal8Bit(game));
            for (int j = 0; j < 200; ++j)
                ::mkdir((game + "/media" + QByteArray::number(j)).constData(), 0755);
        }
    }
};

VARNELLE_TEST(TestClosing)

#include "tst_closing.moc"
