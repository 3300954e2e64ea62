// SPDX-License-Identifier: GPL-3.0-or-later
// The connection: connecting and disconnecting, downloads, uploads and the other
// commands against the test console server, the waits it makes and how closing the
// program ends them.
#include "ConsoleFtpServer.h"
#include "FtpTest.h"
#include "TestMain.h"
#include "XbeFixture.h"
#include "core/base/AppError.h"
#include "core/base/Closing.h"
#include "core/ftp/FtpBrowser.h"
#include "core/ftp/FtpConnection.h"

#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/SocketAddress.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <functional>

using namespace FtpTest;

namespace
{

// The message the connection throws in an AppError when it is called while an earlier call still
// waits. reentrantCallWhileBusyThrows expects it word for word from five different calls.
const QString Busy = QStringLiteral("The FTP connection is busy.");

// A port on which nothing listens.
quint16 closedPort()
{
    // Port 0 lets the system pick a free port. Closing the socket again leaves that number without
    // a listener, so a connect to it is refused at once instead of running into the time-out.
    Poco::Net::ServerSocket socket(Poco::Net::SocketAddress("127.0.0.1", 0));
    // Read while the socket is still open: only the bound socket knows which number the system
    // picked.
    const quint16 port = socket.address().port();
    socket.close();
    return port;
}

// Bytes of the finished transfer the server logged for path ("SENT /E/a 1024").
qint64 loggedBytes(const ConsoleFtpServer& server, const QString& word, const QString& path,
                   bool* complete = nullptr)
{
    // The space after the path ends the match there: a search for "/E/a" does not pick up the line
    // of "/E/a.xbe".
    const QStringList lines = server.commandLog(word + QLatin1Char(' ') + path + QLatin1Char(' '));
    // No line yet, or more than one, gives -1 and leaves *complete as it was. Tests rely on this
    // to wait for the log with QTRY_VERIFY(... >= 0) before they ask for the flag, and they
    // transfer a path once per server.
    if (lines.size() != 1)
        return -1;
    // "SENT /E/a 1024" splits into "SENT", "/E/a" and "1024", so the count is part 2. A path
    // holding a space would shift the parts; callers pass paths without one.
    const QStringList parts = lines.first().split(QLatin1Char(' '));
    // A transfer cut off before its end has " incomplete" as the last word of its line. The caller
    // may leave complete out when the byte count is enough.
    if (complete)
        *complete = !lines.first().endsWith(QLatin1String(" incomplete"));
    return parts.value(2).toLongLong();
}

} // namespace

// Tests of FtpConnection, and of FtpBrowser where a listing matters. Apart from filterIsCut, each
// test starts its own server with the quirks and faults it needs, points a new connection at it,
// makes the calls, and compares three views: what the call returned, what the server logged or
// holds on disk, and what the next command answers. Logins and remote files are therefore never
// shared, but the local folder is: Qt Test runs all rows on one object, so a local file outlives
// its row. The static time-out is shared too, and cleanup() restores it.
class TestFtpConnection : public Case
{
    Q_OBJECT

private slots:
    // ---- connecting -----------------------------------------------------------------

    void connectAndList_data()
    {
        // The type is handed to the server and picks how it names its drives. Each naming is tried
        // with passive and with active data connections, as the listing itself travels over one.
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("passive");
        QTest::newRow("drives as /E/, passive") << 0 << true;
        QTest::newRow("drives as /E/, active") << 0 << false;
        QTest::newRow("drives as /E:/, passive") << 1 << true;
        QTest::newRow("drives as /E:/, active") << 1 << false;
    }

    // Follows one session from the connect through a drive and back to the root, checking at each
    // step which calls change the browser and which only move the server's current folder.
    void connectAndList()
    {
        QFETCH(int, type);
        QFETCH(bool, passive);
        Options options;
        options.type = type;
        ConsoleFtpServer server(options);
        QVERIFY2(server.isRunning(), qPrintable(server.errorString()));
        // The folder's name holds a space, so the listing's names must be taken whole and not cut
        // at the first blank.
        server.writeFile(QDir(server.drivePath("E")).filePath("Halo 2/default.xbe"), bytes(10));
        server.writeFile(QDir(server.drivePath("E")).filePath("dash.xbe"), bytes(77));

        FtpConnection connection;
        // The browser is made before the connect and gets its first listing from it: no refresh()
        // comes before the checks below.
        FtpBrowser browser(connection);
        useServer(connection, server);
        connection.setPassive(passive);
        // Both spies start before the connect, so the counts and lines below cover all that it
        // emits.
        QSignalSpy log(&connection, &FtpConnection::logLine);
        QSignalSpy changed(&browser, &FtpBrowser::listingChanged);

        QVERIFY2(connection.connectToHost(), qPrintable(connection.lastError()));
        QVERIFY(connection.isConnected());
        QCOMPARE(browser.currentDir(), QStringLiteral("/"));
        QStringList drives;
        // Turns the remote path of a drive into its name in the root listing: "/E/" loses its
        // first and last character and gives "E", "/E:/" gives "E:". The comparison below also
        // fixes the order and shows that the root has no ".." entry.
        for (const QString& drive : ConsoleFtpServer::Drives)
            drives << server.remoteDrive(drive).mid(1).chopped(1);
        QCOMPARE(names(browser.listing()), drives);
        // Connecting announces one change, not one for a cleared list and another for the filled
        // one.
        QCOMPARE(changed.count(), 1);
        QStringList lines;
        for (const QList<QVariant>& args : log)
            lines << args.at(0).toString();
        // The whole log of a connect, in order. The listing that follows the login adds no line of
        // its own.
        QCOMPARE(lines, (QStringList{"Connecting to 127.0.0.1 as xbox",
                                     "xbox connected to 127.0.0.1", "Remote directory: /"}));

        QVERIFY(connection.changeDir(server.remoteDrive("E")));
        QCOMPARE(names(browser.listing()), drives); // changeDir alone leaves it
        // A starting value that is no path, so the comparison below can hold only if
        // fetchCurrentDir() wrote the answer.
        QString dir = QStringLiteral("unchanged");
        QVERIFY(connection.fetchCurrentDir(dir));
        // The server tells its folder without a slash at the end, while remoteDrive() has one:
        // "/E" and "/" make "/E/".
        QCOMPARE(dir + QLatin1Char('/'), server.remoteDrive("E"));
        browser.refresh();
        QCOMPARE(browser.currentDir(), dir);
        // After ".." come the folders, then the files. The checks below depend on this order:
        // index 1 is the folder and index 2 the file of 77 bytes.
        QCOMPARE(names(browser.listing()), (QStringList{"..", "Halo 2", "dash.xbe"}));
        QVERIFY(browser.listing().at(1).isFolder);
        QCOMPARE(browser.listing().at(2).size, qint64(77));
        QVERIFY(browser.listing().at(2).lastWrite.isValid());

        QVERIFY(connection.changeDir(QStringLiteral("..")));
        browser.refresh();
        QCOMPARE(names(browser.listing()), drives);
        // Up to here all the listings and folder changes ran over the one login.
        QCOMPARE(server.commandLog("CMD USER").size(), 1);

        // Connecting again ends the open connection first.
        QVERIFY(connection.connectToHost());
        // A second login and a single QUIT: the first session was closed properly, not just
        // dropped, before the new one began.
        QCOMPARE(server.commandLog("CMD USER").size(), 2);
        QCOMPARE(server.commandLog("CMD QUIT").size(), 1);
    }

    void listingFilter_data()
    {
        // The filter applies to files alone; folders stay in every row. It is looked for anywhere
        // in the name and without regard to case, and a single dot is a special case that hides
        // all files, though each of the names here contains or could contain one.
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QStringList>("expected");
        // "apps" stands before "Games", so the order ignores case; by character codes the capital
        // G would come first.
        const QStringList folders = {"..", "apps", "Games", "link"};
        QTest::newRow("empty: every file")
            << QString() << folders + QStringList{"DASH.XBE", "default.xbe", "my xbe notes.txt"};
        // "my xbe notes.txt" drops out here because its "xbe" has no dot before it, while the next
        // row's filter, without the dot, keeps it.
        QTest::newRow(".XBE: any case, anywhere")
            << ".XBE" << folders + QStringList{"DASH.XBE", "default.xbe"};
        QTest::newRow("xbe") << "xbe"
                             << folders +
                                    QStringList{"DASH.XBE", "default.xbe", "my xbe notes.txt"};
        QTest::newRow("dot: folders only") << "." << folders;
        QTest::newRow("no match: folders only") << "zzz" << folders;
    }

    // Connects straight into remoteDir(); a symbolic link is listed as a folder.
    void listingFilter()
    {
        QFETCH(QString, filter);
        QFETCH(QStringList, expected);
        ConsoleFtpServer server;
        QVERIFY2(server.isRunning(), qPrintable(server.errorString()));
        const QDir e(server.drivePath("E"));
        QVERIFY(e.mkpath("Games") && e.mkpath("apps"));
        server.writeFile(e.filePath("default.xbe"), bytes(5));
        server.writeFile(e.filePath("DASH.XBE"), bytes(6));
        server.writeFile(e.filePath("my xbe notes.txt"), bytes(7));
        // The link leads to the folder of drive C, so it has something real to point to and is
        // expected among the folders.
        QVERIFY(QFile::link(server.drivePath("C"), e.filePath("link")));

        FtpConnection connection;
        FtpBrowser browser(connection);
        useServer(connection, server);
        connection.setRemoteDir(server.remoteDrive("E"));
        // Set before connecting, so the very first listing must already be filtered; nothing is
        // refreshed afterwards.
        browser.setFilter(filter);
        QVERIFY2(connection.connectToHost(), qPrintable(connection.lastError()));
        QCOMPARE(names(browser.listing()), expected);
    }

    void filterIsCut()
    {
        // setFilter() needs no open connection, so this test does without a server. Of 300
        // characters the first 255 are kept.
        FtpConnection connection;
        FtpBrowser browser(connection);
        browser.setFilter(QString(300, QLatin1Char('x')));
        QCOMPARE(browser.filter().size(), 255);
    }

    // A failed connect tells what happened, naming the console and where it is: the
    // server's own words when it answered, with what to check; that nothing answers when
    // the connection was refused.
    void connectFailures_data()
    {
        // The failure word tells connectFailures() what to break: "login" makes the server refuse
        // a correct password, and the other three words change a setting of the connection.
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("name"); // the console's name in the settings
        // The text, or its start when it ends in "*"; %1 stands for host:port.
        QTest::addColumn<QString>("message");
        // With no console name the text says "The console at host:port"; with one it says Console
        // "Box" and puts the address in brackets. The star leaves the server's own wording after
        // the code open.
        QTest::newRow("wrong password") << "password"
                                        << ""
                                        << "The console at %1 refused the login: 530 *";
        QTest::newRow("login refused")
            << "login"
            << "Box"
            << "Console \"Box\" (%1) refused the login: 530 Login incorrect. Check the user "
               "name and password in Options.";
        QTest::newRow("nothing listens")
            << "refused"
            << "Box"
            << "Console \"Box\" (%1) does not answer: Connection refused. Is the console on "
               "and its FTP server running?";
        QTest::newRow("RemoteDir missing") << "remoteDir"
                                           << ""
                                           << "The console at %1: 550 *";
    }

    // Breaks one thing, connects, and checks that the same text reaches the caller by every way
    // there is: lastError(), failureReason() and the failed signal.
    void connectFailures()
    {
        QFETCH(QString, failure);
        QFETCH(QString, name);
        QFETCH(QString, message);
        Options options;
        // Faults are part of the options, so this one has to be added before the server is made
        // from them.
        if (failure == QLatin1String("login"))
            options.faults << QStringLiteral("PASS:refuse=530");
        ConsoleFtpServer server(options);
        QVERIFY2(server.isRunning(), qPrintable(server.errorString()));
        FtpConnection connection;
        FtpBrowser browser(connection);
        useServer(connection, server);
        if (failure == QLatin1String("password"))
            connection.setPassword(QStringLiteral("wrong"));
        // The server keeps running but is passed over: the connection is sent to a port without a
        // listener.
        if (failure == QLatin1String("refused"))
            connection.setPort(closedPort());
        if (failure == QLatin1String("remoteDir"))
            connection.setRemoteDir(QStringLiteral("/E/no such folder"));
        connection.setConsoleName(name);
        // Built after the changes above, since the "refused" row has replaced the port. The inner
        // arg() calls make the "host:port" text, which then takes the place of %1.
        message =
            message.arg(QStringLiteral("%1:%2").arg(connection.hostName()).arg(connection.port()));
        QSignalSpy failed(&connection, &FtpConnection::failed);

        QVERIFY(!connection.connectToHost());
        QVERIFY(!connection.isConnected());
        QVERIFY(browser.listing().isEmpty());
        // For a text ending in a star, only the part before it is compared, "530 " or "550 "
        // included. The full reply must still appear in the message, which the second check makes
        // sure of.
        if (message.endsWith(QLatin1Char('*'))) {
            QVERIFY2(connection.lastError().startsWith(message.chopped(1)),
                     qPrintable(connection.lastError()));
            QVERIFY2(connection.lastError().contains(connection.lastReply()),
                     qPrintable(connection.lastError()));
        } else {
            QCOMPARE(connection.lastError(), message);
        }
        // In this row the login went through and only the change of folder failed, so there is a
        // session to end. The server may log the QUIT a little after the connect has returned,
        // hence the wait.
        if (failure == QLatin1String("remoteDir")) {
            // The server was told goodbye.
            QTRY_COMPARE(server.commandLog("CMD QUIT").size(), 1);
        }
        // One failure gives one signal, even when several steps of the connect are undone.
        QCOMPARE(failed.count(), 1);
        QCOMPARE(failed.at(0).at(0).toString(), connection.lastError());
        QCOMPARE(connection.failureReason(), connection.lastError());
        // Nothing left behind that would refuse the next call.
        QVERIFY(!connection.changeDir(QStringLiteral("/")));
    }

    // A host that accepts the connection and never greets: the connect gives up after
    // the time-out, and the caller's events are delivered all the while.
    void silentHostTimesOut()
    {
        Options options;
        options.silent = true;
        ConsoleFtpServer server(options);
        QVERIFY2(server.isRunning(), qPrintable(server.errorString()));
        // The time-out is static and so counts for all connections. The short value keeps the test
        // quick, and cleanup() puts the default back.
        FtpConnection::setTimeout(1500);
        FtpConnection connection;
        useServer(connection, server);

        // Counts timer events that arrive during the blocking connect. In 1500 ms a 20 ms timer
        // could fire some 75 times; asking for 10 leaves room for a slow machine, while a connect
        // that froze the thread would give none.
        int ticks = 0;
        QTimer timer;
        connect(&timer, &QTimer::timeout, this, [&ticks] { ++ticks; });
        timer.start(20);
        QVERIFY(!connection.connectToHost());
        timer.stop();
        // The time-out's own text takes the place of %3 and brings its exclamation mark, which is
        // why the pattern has no full stop there.
        QCOMPARE(connection.lastError(),
                 QStringLiteral("The console at %1:%2 does not answer: %3 Is the console on and "
                                "its FTP server running?")
                     .arg(connection.hostName())
                     .arg(connection.port())
                     .arg(TimedOut));
        QVERIFY2(ticks >= 10, qPrintable(QString::number(ticks)));
    }

    // Closing the program ends a wait at once: its sockets are shut down, the call
    // throws Abandoned and the connection is closed. A call inside Uninterrupted may
    // end first, within the grace time. Each wait is one the server would make last.
    void closingEndsAWait_data()
    {
        QTest::addColumn<QString>("call");
        QTest::addColumn<QStringList>("faults");
        QTest::addColumn<bool>("silent");
        QTest::addColumn<bool>("finishes"); // the call ends normally instead
        QTest::newRow("connect to a host that never answers")
            << "connect" << QStringList() << true << false;
        // Connecting already makes the first LIST of the session, so the delay is put on the
        // second, the one refresh() asks for. Without the "#2" the connect would be caught in it.
        QTest::newRow("listing") << "list" << QStringList{"LIST#2:delay=20000"} << false << false;
        QTest::newRow("download") << "get" << QStringList{"RETR:delay=20000"} << false << false;
        QTest::newRow("upload") << "put" << QStringList{"STOR:hang-after-data"} << false << false;
        QTest::newRow("pause before disconnecting") << "pause" << QStringList() << false << false;
        // Closing begins 300 ms into the call and the reply is due at about 600 ms, so the rename
        // needs some 300 ms of the grace time and ends normally. In the row below the reply would
        // come long after the grace is over, and the call is abandoned.
        QTest::newRow("rename, uninterrupted")
            << "rename" << QStringList{"RNFR:delay=600"} << false << true;
        QTest::newRow("rename, uninterrupted beyond the grace")
            << "rename" << QStringList{"RNFR:delay=20000"} << false << false;
    }

    // Starts the row's call, lets Closing::begin() fire while the call waits, and checks how it
    // ended, how soon, and the state it left.
    void closingEndsAWait()
    {
        QFETCH(QString, call);
        QFETCH(QStringList, faults);
        QFETCH(bool, silent);
        QFETCH(bool, finishes);
        Options options;
        options.faults = faults;
        options.silent = silent;
        ConsoleFtpServer server(options);
        QVERIFY2(server.isRunning(), qPrintable(server.errorString()));
        // A silent server never completes a login, so in that row the connect is the call under
        // test and must not be made beforehand.
        if (!silent)
            server.writeFile(QStringLiteral("E/a.xbe"), QByteArray(64 * 1024, 'a'));
        XbeFixture::write(local(QStringLiteral("up.xbe")), QByteArray(64 * 1024, 'u'));
        FtpConnection connection;
        FtpBrowser browser(connection);
        useServer(connection, server);
        if (!silent)
            QVERIFY(connection.connectToHost());
        // Closing is a state of the whole program. The guard takes it back even when a failed
        // check leaves the function early; otherwise each connect in the tests that follow would
        // throw Abandoned.
        auto reopen = qScopeGuard([]() { Closing::reset(); });

        // The timer can fire only because the waiting call delivers events. The 300 ms give the
        // call time to reach its wait first.
        QTimer::singleShot(300, this, []() { Closing::begin(); });
        QElapsedTimer clock;
        clock.start();
        bool abandoned = false;
        bool result = false;
        try {
            if (call == QLatin1String("connect")) {
                result = connection.connectToHost();
            } else if (call == QLatin1String("list")) {
                browser.refresh();
            } else if (call == QLatin1String("get")) {
                result =
                    connection.download(QStringLiteral("/E/a.xbe"), local(QStringLiteral("a.xbe")));
            } else if (call == QLatin1String("put")) {
                result =
                    connection.upload(local(QStringLiteral("up.xbe")), QStringLiteral("/E/up.xbe"));
            } else if (call == QLatin1String("pause")) {
                // The 20 seconds of this pause are themselves the wait to be ended, so the row
                // needs no fault.
                connection.disconnectFromHost(20000);
            } else {
                // Held for the whole rename, which takes two commands, RNFR and RNTO. It lets the
                // call finish within the grace time so that closing does not part the two.
                const FtpConnection::Uninterrupted hold(connection);
                result =
                    connection.renameFile(QStringLiteral("/E/a.xbe"), QStringLiteral("/E/b.xbe"));
            }
        } catch (const Abandoned&) {
            abandoned = true;
        }
        const qint64 took = clock.elapsed();
        QCOMPARE(abandoned, !finishes);
        // Stays false when the call threw. The "list" and "pause" rows never set it, which fits as
        // both are expected to be abandoned.
        QCOMPARE(result, finishes);
        // Well before any time-out or fault delay would have ended it.
        QVERIFY2(took < 300 + FtpConnection::ClosingGraceMs + 1000,
                 qPrintable(QString::number(took)));
        QVERIFY(!connection.isBusy());
        if (finishes) {
            // The rename that was allowed to finish really took place on the server, and was not
            // merely reported as done.
            QVERIFY(QFileInfo::exists(server.root() + QStringLiteral("/E/b.xbe")));
        } else {
            QVERIFY(!connection.isConnected());
            // A new connection is not even tried.
            QVERIFY_THROWS_EXCEPTION(Abandoned, connection.connectToHost());
        }
    }

    // Calls made from events delivered while the connection waits must not touch it.
    void reentrantCallWhileBusyThrows()
    {
        Options options;
        options.silent = true;
        ConsoleFtpServer server(options);
        QVERIFY2(server.isRunning(), qPrintable(server.errorString()));
        // The silent server keeps connectToHost() waiting for 1500 ms, long enough for the timer
        // below to fire at 50 ms, in the middle of the wait.
        FtpConnection::setTimeout(1500);
        FtpConnection connection;
        FtpBrowser browser(connection);
        useServer(connection, server);

        QStringList errors;
        QTimer::singleShot(50, this, [&] {
            // One call of each kind that would use the connection, disconnecting included. The
            // number of entries has to match the count in the comparison of errors below.
            const std::function<void()> calls[] = {
                [&] { browser.refresh(); },
                [&] { connection.changeDir(QStringLiteral("/")); },
                [&] { connection.download(QStringLiteral("/a"), local(QStringLiteral("a")), 544); },
                [&] { connection.disconnectFromHost(0); },
                [&] { connection.connectToHost(); },
            };
            for (const auto& call : calls) {
                // Each call has its own try, so one refusal does not skip the rest, and no
                // exception leaves the timer's function: Qt does not support exceptions passing
                // through its event loop.
                try {
                    call();
                    errors << QStringLiteral("no error");
                } catch (const AppError& error) {
                    errors << error.message();
                }
            }
        });
        // The refused calls did not disturb the outer one: it runs on and fails by its own
        // time-out.
        QVERIFY(!connection.connectToHost());
        QCOMPARE(errors, QStringList(5, Busy));
        // The download was refused before it created its local file.
        QVERIFY(!QFile::exists(local(QStringLiteral("a"))));
        // Busy no longer.
        connection.disconnectFromHost(0);
    }

    void disconnectWaitsWithoutFreezing()
    {
        ConsoleFtpServer server;
        QVERIFY2(server.isRunning(), qPrintable(server.errorString()));
        FtpConnection connection;
        FtpBrowser browser(connection);
        useServer(connection, server);
        QVERIFY(connection.connectToHost());
        // Made after the connect, so only what the disconnect emits is counted.
        QSignalSpy log(&connection, &FtpConnection::logLine);
        QSignalSpy changed(&browser, &FtpBrowser::listingChanged);

        // The pause of 300 ms leaves room for about 30 ticks of a 10 ms timer. Five are enough to
        // show that events were delivered during it.
        int ticks = 0;
        QTimer timer;
        connect(&timer, &QTimer::timeout, this, [&ticks] { ++ticks; });
        timer.start(10);
        connection.disconnectFromHost(300);
        timer.stop();
        QVERIFY2(ticks >= 5, qPrintable(QString::number(ticks)));
        QVERIFY(!connection.isConnected());
        // Losing the connection empties the browser's listing, and that is announced once.
        QVERIFY(browser.listing().isEmpty());
        QCOMPARE(changed.count(), 1);
        QCOMPARE(log.count(), 2);
        QCOMPARE(log.at(0).at(0).toString(), QStringLiteral("Disconnecting from 127.0.0.1"));
        QCOMPARE(log.at(1).at(0).toString(), QStringLiteral("xbox disconnected from 127.0.0.1"));
        QTRY_COMPARE(server.commandLog("CMD QUIT").size(), 1);
    }

    // ---- downloads ------------------------------------------------------------------

    void getFile_data()
    {
        // A limit is not exact: reading stops after the first block of 1024 bytes that reaches it.
        // A limit of 544 or 0 thus stores 1024 bytes, 2048 stores two blocks, and a shorter file
        // ends the read earlier. A limit of -1 means the whole file.
        QTest::addColumn<qint64>("size");
        QTest::addColumn<qint64>("limit");
        QTest::addColumn<qint64>("stored");
        QTest::newRow("whole file") << qint64(1 << 20) << qint64(-1) << qint64(1 << 20);
        QTest::newRow("whole empty file") << qint64(0) << qint64(-1) << qint64(0);
        QTest::newRow("limit 544: first block") << qint64(5000) << qint64(544) << qint64(1024);
        QTest::newRow("limit 544, shorter than a block")
            << qint64(600) << qint64(544) << qint64(600);
        QTest::newRow("limit 544, exactly one block")
            << qint64(1024) << qint64(544) << qint64(1024);
        QTest::newRow("limit 0: first block") << qint64(5000) << qint64(0) << qint64(1024);
        QTest::newRow("limit 2048: two blocks") << qint64(5000) << qint64(2048) << qint64(2048);
        QTest::newRow("limit beyond the end") << qint64(5000) << qint64(10000) << qint64(5000);
    }

    // The stored bytes are the file's first ones, and the connection answers the next
    // command correctly (no reply of the transfer is left over).
    void getFile()
    {
        QFETCH(qint64, size);
        QFETCH(qint64, limit);
        QFETCH(qint64, stored);
        ConsoleFtpServer server;
        QVERIFY2(server.isRunning(), qPrintable(server.errorString()));
        const QByteArray content = bytes(size);
        server.writeFile(QDir(server.drivePath("E")).filePath("game.xbe"), content);
        // A size unlike any in the rows: if a reply of the transfer were left over, the size asked
        // for below would not come out as 1234.
        server.writeFile(QDir(server.drivePath("E")).filePath("other.xbe"), bytes(1234));
        FtpConnection connection;
        useServer(connection, server);
        QVERIFY(connection.connectToHost());
        QSignalSpy log(&connection, &FtpConnection::logLine);

        const QString target = local(QStringLiteral("game.xbe"));
        // The rows share the local folder, so the previous row's file is removed; the comparison
        // below then sees only what this download wrote.
        QFile::remove(target);
        QVERIFY(connection.download(QStringLiteral("/E/game.xbe"), target, limit));
        QCOMPARE(readAll(target), content.left(stored));
        QCOMPARE(connection.remoteSize(QStringLiteral("/E/other.xbe")), qint64(1234));
        QVERIFY(connection.isConnected());
        // Only the first and last lines are fixed, as progress lines may come between them. The
        // total counts the bytes stored, not the size of the remote file.
        QCOMPARE(log.first().at(0).toString(), QStringLiteral("Transferring data for /E/game.xbe"));
        QCOMPARE(log.last().at(0).toString(),
                 QStringLiteral("Transfer completed (%1 bytes in 1 files)").arg(stored));
    }

    // Reading the start of many titles: a 4 MB file is not sent on after the limit,
    // the one login serves every read, and nothing waits for a reply that never comes.
    void limitedReadKeepsConnection()
    {
        Options options;
        options.rate = 512 * 1024; // the whole file would take 8 seconds
        ConsoleFtpServer server(options);
        QVERIFY2(server.isRunning(), qPrintable(server.errorString()));
        const qint64 size = 4 << 20;
        const QByteArray content = bytes(size);
        for (const char* name : {"a.xbe", "b.xbe", "c.xbe"})
            server.writeFile(QDir(server.drivePath("E")).filePath(name), content);
        // Shorter than the 8 seconds a whole file takes, so a read that let the server send on
        // could not pass unnoticed, and a wait for a missing reply would end in a failure here.
        FtpConnection::setTimeout(3000);
        FtpConnection connection;
        FtpBrowser browser(connection);
        useServer(connection, server);
        QVERIFY(connection.connectToHost());

        for (const QString& name : QStringList{"a.xbe", "b.xbe", "c.xbe"}) {
            const QString remote = QStringLiteral("/E/") + name;
            QVERIFY(connection.download(remote, local(name), 544));
            QCOMPARE(readAll(local(name)), content.left(1024));
            // The server writes its line once it has noticed the closed data connection, which can
            // be after download() has returned.
            QTRY_VERIFY(loggedBytes(server, QStringLiteral("SENT"), remote) >= 0);
            // Starts as true, so the check below passes only if the log line really says that the
            // transfer was incomplete.
            bool complete = true;
            const qint64 sent = loggedBytes(server, QStringLiteral("SENT"), remote, &complete);
            // The server may have sent more than the 1024 bytes that were kept, since some were
            // already on the way when the data connection closed. It must not have sent the whole
            // file.
            QVERIFY2(sent >= 1024 && sent < size, qPrintable(QString::number(sent)));
            QVERIFY(!complete);
        }

        QVERIFY(connection.changeDir(QStringLiteral("/E/")));
        browser.refresh();
        QCOMPARE(names(browser.listing()), (QStringList{"..", "a.xbe", "b.xbe", "c.xbe"}));
        QCOMPARE(server.commandLog("CMD USER").size(), 1);
        QCOMPARE(server.commandLog("CMD PASS").size(), 1);
        // Closing the data connection ends each transfer, and its final reply keeps the
        // connection in step: no ABOR, nor a command to find the replies' end.
        QVERIFY(server.commandLog("CMD ABOR").isEmpty());
        QVERIFY(server.commandLog("CMD NOOP").isEmpty());
        // PWD only for the two listings.
        QCOMPARE(server.commandLog("CMD PWD").size(), 2);

        // A leftover reply or an unfinished transfer would make the disconnect wait, up to the
        // time-out of 3000 ms. With a pause of 0 it has to be done in half of that.
        QElapsedTimer clock;
        clock.start();
        connection.disconnectFromHost(0);
        QVERIFY2(clock.elapsed() < 1500, qPrintable(QString::number(clock.elapsed())));
        QTRY_COMPARE(server.commandLog("CMD QUIT").size(), 1);
    }

    void getFileRefused()
    {
        ConsoleFtpServer server;
        QVERIFY2(server.isRunning(), qPrintable(server.errorString()));
        FtpConnection connection;
        useServer(connection, server);
        QVERIFY(connection.connectToHost());
        const QString target = local(QStringLiteral("kept.xbe"));
        // A local file already stands at the target. A refused download must not empty it, so the
        // file may be opened for writing only once the server has agreed to send.
        QFile file(target);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write("old content") == 11);
        file.close();

        QVERIFY(!connection.download(QStringLiteral("/E/missing.xbe"), target, -1));
        QCOMPARE(readAll(target), QByteArray("old content"));
        QVERIFY(connection.lastReply().startsWith(QLatin1String("550 ")));
        QVERIFY(connection.isConnected());
    }

    void getFileRange_data()
    {
        // The cut column says whether the range stops before the end of the file, in which case
        // the server's transfer is broken off. The tail row asks for 1000 bytes where only 100 are
        // left and gets those. An offset equal to the file's size is valid and gives nothing.
        QTest::addColumn<qint64>("offset");
        QTest::addColumn<qint64>("length");
        QTest::addColumn<qint64>("stored");
        QTest::addColumn<bool>("cut");
        const qint64 size = RangeFileSize;
        QTest::newRow("start") << qint64(0) << qint64(0x10C) << qint64(0x10C) << true;
        QTest::newRow("middle") << qint64(300001) << qint64(5000) << qint64(5000) << true;
        QTest::newRow("middle, several reads")
            << qint64(400000) << qint64(200000) << qint64(200000) << true;
        QTest::newRow("tail shorter than length")
            << size - 100 << qint64(1000) << qint64(100) << false;
        QTest::newRow("offset at the end") << size << qint64(10) << qint64(0) << false;
    }

    // Exactly the range arrives, REST carries its offset, and a range that stops
    // before the end of the file is cut off there: the server does not send on, and the
    // transfer's final reply keeps the connection in step without ABOR or NOOP.
    void getFileRange()
    {
        QFETCH(qint64, offset);
        QFETCH(qint64, length);
        QFETCH(qint64, stored);
        QFETCH(bool, cut);
        Options options;
        options.rate = 512 * 1024; // the whole file would take 2 seconds
        ConsoleFtpServer server(options);
        QVERIFY2(server.isRunning(), qPrintable(server.errorString()));
        const QByteArray content = bytes(RangeFileSize);
        server.writeFile(QDir(server.drivePath("E")).filePath("game.xbe"), content);
        FtpConnection connection;
        useServer(connection, server);
        QVERIFY(connection.connectToHost());

        // Holds old bytes on purpose: the read has to replace them, not add to them.
        QByteArray read("old");
        const QString remote = QStringLiteral("/E/game.xbe");
        QVERIFY2(connection.downloadRange(remote, offset, length, read),
                 qPrintable(connection.failureReason()));
        QCOMPARE(read.size(), stored);
        QCOMPARE(read, content.mid(offset, stored));
        // A read from offset 0 sends no REST at all, so it does not depend on the server knowing
        // the command.
        QCOMPARE(server.commandLog("CMD REST"),
                 offset > 0 ? QStringList{QStringLiteral("CMD REST %1").arg(offset)}
                            : QStringList());
        QCOMPARE(connection.remoteSize(remote), RangeFileSize);
        QVERIFY(connection.isConnected());
        QVERIFY(server.commandLog("CMD ABOR").isEmpty());
        QVERIFY(server.commandLog("CMD NOOP").isEmpty());
        QTRY_VERIFY(loggedBytes(server, QStringLiteral("SENT"), remote) >= 0);
        // Starts as false, the opposite of getFile's limited reads, so that the rows read to the
        // end prove the flag was set.
        bool complete = false;
        const qint64 sent = loggedBytes(server, QStringLiteral("SENT"), remote, &complete);
        QCOMPARE(complete, !cut);
        // The upper bound is half of what lies behind the offset. For offset 400000 that is 524288
        // - 200000 = 324288 bytes, above the 200000 wanted and well below the 648576 the server
        // could have sent. A range that reaches the end must match to the byte.
        if (cut)
            QVERIFY2(sent >= stored && sent < RangeFileSize / 2 - offset / 2,
                     qPrintable(QString::number(sent)));
        else
            QCOMPARE(sent, stored);
    }

    void getFileRangeRefused_data()
    {
        // The retrs column tells how far the read got: a refused REST stops it before any RETR,
        // while in the other rows the RETR is sent and is what the server refuses. The file has
        // 5000 bytes, so 5001 is the first offset too far.
        QTest::addColumn<QStringList>("faults");
        QTest::addColumn<QString>("name");
        QTest::addColumn<qint64>("offset");
        QTest::addColumn<QString>("reply");
        QTest::addColumn<int>("retrs");
        QTest::newRow("REST refused for this offset")
            << QStringList{"REST:refuse=501"} << "game.xbe" << qint64(100) << "501" << 0;
        QTest::newRow("offset beyond the end")
            << QStringList() << "game.xbe" << qint64(5001) << "554" << 1;
        QTest::newRow("no such file")
            << QStringList() << "missing.xbe" << qint64(100) << "550" << 1;
        QTest::newRow("no such file, from the start")
            << QStringList() << "missing.xbe" << qint64(0) << "550" << 1;
    }

    // A refused step fails the read with the server's words, and the next read on the
    // same connection works.
    void getFileRangeRefused()
    {
        QFETCH(QStringList, faults);
        QFETCH(QString, name);
        QFETCH(qint64, offset);
        QFETCH(QString, reply);
        QFETCH(int, retrs);
        Options options;
        options.faults = faults;
        ConsoleFtpServer server(options);
        QVERIFY2(server.isRunning(), qPrintable(server.errorString()));
        const QByteArray content = bytes(5000);
        server.writeFile(QDir(server.drivePath("E")).filePath("game.xbe"), content);
        FtpConnection connection;
        useServer(connection, server);
        QVERIFY(connection.connectToHost());

        QByteArray read;
        QVERIFY(!connection.downloadRange(QStringLiteral("/E/") + name, offset, 10, read));
        // The server's code must show both in its last reply and in the reason given to the
        // caller.
        QVERIFY2(connection.lastReply().startsWith(reply), qPrintable(connection.lastReply()));
        QVERIFY2(connection.failureReason().startsWith(reply),
                 qPrintable(connection.failureReason()));
        QCOMPARE(server.commandLog("CMD RETR").size(), retrs);
        QVERIFY(connection.isConnected());

        // Read from the start without a REST. Getting the first 10 bytes also shows that an offset
        // accepted before the refused RETR does not carry over into this read.
        QVERIFY(connection.downloadRange(QStringLiteral("/E/game.xbe"), 0, 10, read));
        QCOMPARE(read, content.left(10));
        // A call that succeeds clears the reason of the failure before it.
        QVERIFY(connection.failureReason().isEmpty());
    }

    // The local file cannot be created: the error names it, and the abandoned
    // transfer leaves the connection in step with the server.
    void getFileLocalError()
    {
        ConsoleFtpServer server;
        QVERIFY2(server.isRunning(), qPrintable(server.errorString()));
        server.writeFile(QDir(server.drivePath("E")).filePath("a.xbe"), bytes(300000));
        FtpConnection connection;
        useServer(connection, server);
        QVERIFY(connection.connectToHost());
        // The folder in this path does not exist, and the download does not create it, so opening
        // the file fails.
        const QString target = local(QStringLiteral("no folder/a.xbe"));
        // A local error is thrown as AppError, unlike a refusal by the server, which makes
        // download() return false. QFAIL leaves the test if nothing was thrown.
        try {
            connection.download(QStringLiteral("/E/a.xbe"), target, -1);
            QFAIL("no error");
        } catch (const AppError& error) {
            QVERIFY2(error.message().contains(target), qPrintable(error.message()));
        }
        // The right size here means that no reply of the given-up transfer was taken for the
        // answer to this command.
        QCOMPARE(connection.remoteSize(QStringLiteral("/E/a.xbe")), qint64(300000));
    }

    // The server goes away in the middle of a file: the read fails, the connection is
    // closed and later calls fail at once.
    void connectionDroppedDuringRead()
    {
        Options options;
        // The server breaks off after 1500 of the 100000 bytes, so the data has begun to arrive
        // when the connection goes.
        options.dropRetrAfter = 1500;
        ConsoleFtpServer server(options);
        QVERIFY2(server.isRunning(), qPrintable(server.errorString()));
        server.writeFile(QDir(server.drivePath("E")).filePath("a.xbe"), bytes(100000));
        FtpConnection connection;
        FtpBrowser browser(connection);
        useServer(connection, server);
        QVERIFY(connection.connectToHost());
        QSignalSpy changed(&browser, &FtpBrowser::listingChanged);

        // A lost connection is reported by the return value, not by an exception. It also empties
        // the browser's listing, with a single signal.
        QVERIFY(
            !connection.download(QStringLiteral("/E/a.xbe"), local(QStringLiteral("a.xbe")), -1));
        QVERIFY(!connection.isConnected());
        QVERIFY(browser.listing().isEmpty());
        QCOMPARE(changed.count(), 1);
        QVERIFY(!connection.changeDir(QStringLiteral("/E/")));
    }

    // Checks the form of the progress lines, that their percentage rises, and that they come no
    // more than once a second on average.
    void progressLines()
    {
        Options options;
        options.rate = 100 * 1024;
        ConsoleFtpServer server(options);
        QVERIFY2(server.isRunning(), qPrintable(server.errorString()));
        // At 100 KB a second, 250 KB take about 2.5 seconds: long enough for at least one line.
        const qint64 size = 250 * 1024;
        server.writeFile(QDir(server.drivePath("E")).filePath("a.xbe"), bytes(size));
        FtpConnection connection;
        useServer(connection, server);
        QVERIFY(connection.connectToHost());
        QSignalSpy log(&connection, &FtpConnection::logLine);

        QElapsedTimer clock;
        clock.start();
        QVERIFY(
            connection.download(QStringLiteral("/E/a.xbe"), local(QStringLiteral("p.xbe")), -1));
        const qint64 seconds = clock.elapsed() / 1000;

        // Matches, for example, "40% at 100.0 kb/sec. (remaining time: 0:00:01)". The lines for
        // the start and the end of the transfer do not match and are passed over below.
        static const QRegularExpression progress(QStringLiteral(
            "^(\\d{1,3})% at \\d+(\\.\\d)? kb/sec\\. \\(remaining time: \\d+:\\d\\d:\\d\\d\\)$"));
        int lines = 0;
        int lastPercent = -1;
        for (const QList<QVariant>& args : log) {
            const QRegularExpressionMatch m = progress.match(args.at(0).toString());
            if (!m.hasMatch())
                continue;
            ++lines;
            // Starting from -1 lets a first line of 0% pass; after that each line must show more
            // than the one before, and 100 at most.
            QVERIFY(m.captured(1).toInt() > lastPercent && m.captured(1).toInt() <= 100);
            lastPercent = m.captured(1).toInt();
        }
        // Division has cut the time to whole seconds: a transfer of 2.5 seconds allows one or two
        // lines, and a third would fail.
        QVERIFY2(lines >= 1 && lines <= seconds,
                 qPrintable(QStringLiteral("%1 lines in %2 s").arg(lines).arg(seconds)));
    }

    // ---- uploads --------------------------------------------------------------------

    void putFile()
    {
        ConsoleFtpServer server;
        QVERIFY2(server.isRunning(), qPrintable(server.errorString()));
        FtpConnection connection;
        useServer(connection, server);
        QVERIFY(connection.connectToHost());
        const QByteArray content = bytes(5000, 7);
        const QString source = local(QStringLiteral("up.xbe"));
        QFile file(source);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(content) == content.size());
        file.close();

        QVERIFY(connection.upload(source, QStringLiteral("/E/up.xbe")));
        // Can be compared at once: upload() returns after the server's final reply, when the file
        // is complete.
        QCOMPARE(readAll(QDir(server.drivePath("E")).filePath("up.xbe")), content);
        // The server logs the transfer right after its 226.
        QTRY_COMPARE(loggedBytes(server, QStringLiteral("RECV"), QStringLiteral("/E/up.xbe")),
                     qint64(5000));
        QCOMPARE(connection.remoteSize(QStringLiteral("/E/up.xbe")), qint64(5000));
    }

    void putFileUnreadable_data()
    {
        // The reasons are the system's own words for the two errors, expected at the end of the
        // message.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason");
        QTest::newRow("missing file") << "missing"
                                      << "No such file or directory";
        QTest::newRow("folder") << "folder"
                                << "Is a directory";
    }

    // The local file is opened before the server is asked: the remote file keeps its
    // bytes and no STOR is sent.
    void putFileUnreadable()
    {
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        ConsoleFtpServer server;
        QVERIFY2(server.isRunning(), qPrintable(server.errorString()));
        const QByteArray old = bytes(3000, 3);
        const QString remoteFile = server.writeFile("E/default.xbe", old);
        FtpConnection connection;
        useServer(connection, server);
        QVERIFY(connection.connectToHost());
        // Gives "missing-source", which is never created, or "folder-source", which is made as a
        // folder below. The message must name this path.
        const QString source = local(kind + QStringLiteral("-source"));
        if (kind == QLatin1String("folder"))
            QVERIFY(QDir().mkpath(source));

        try {
            connection.upload(source, QStringLiteral("/E/default.xbe"));
            QFAIL("no error");
        } catch (const AppError& error) {
            QVERIFY2(error.message().contains(source), qPrintable(error.message()));
            QVERIFY2(error.message().endsWith(reason), qPrintable(error.message()));
        }
        QCOMPARE(readAll(remoteFile), old);
        // With no STOR sent, the server never had a reason to touch its file, and the old content
        // above is not kept by luck.
        QVERIFY(server.commandLog("CMD STOR").isEmpty());
        QVERIFY(connection.isConnected());
    }

    // The counterpart of putFileUnreadable: the local file is fine and the server says no. That is
    // a false result with a 550 reply, not an exception.
    void putFileRefused()
    {
        Options options;
        options.refuse = QStringList{"STOR"};
        ConsoleFtpServer server(options);
        QVERIFY2(server.isRunning(), qPrintable(server.errorString()));
        const QByteArray old = bytes(3000, 3);
        const QString remoteFile = server.writeFile("E/default.xbe", old);
        FtpConnection connection;
        useServer(connection, server);
        QVERIFY(connection.connectToHost());
        const QString source = local(QStringLiteral("new.xbe"));
        QFile file(source);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(bytes(100)) == 100);
        file.close();

        QVERIFY(!connection.upload(source, QStringLiteral("/E/default.xbe")));
        QCOMPARE(readAll(remoteFile), old);
        QVERIFY(connection.lastReply().startsWith(QLatin1String("550 ")));
        // The refused command was sent once; the upload does not try again by itself.
        QCOMPARE(server.commandLog("CMD STOR /E/default.xbe").size(), 1);
        QCOMPARE(connection.remoteSize(QStringLiteral("/E/default.xbe")), qint64(3000));
    }

    // ---- other commands -------------------------------------------------------------

    void fileCommands_data()
    {
        // The refuse column lists commands the server turns down although they would work. The
        // "Missing" and "Existing" operations fail because of what is, or is not, on the drive.
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QStringList>("refuse");
        QTest::addColumn<bool>("result");
        QTest::newRow("rename") << "rename" << QStringList() << true;
        QTest::newRow("rename refused") << "rename" << QStringList{"RNFR"} << false;
        QTest::newRow("rename of a missing file") << "renameMissing" << QStringList() << false;
        QTest::newRow("delete") << "delete" << QStringList() << true;
        QTest::newRow("delete refused") << "delete" << QStringList{"DELE"} << false;
        QTest::newRow("make folder") << "mkdir" << QStringList() << true;
        QTest::newRow("make existing folder") << "mkdirExisting" << QStringList() << false;
        QTest::newRow("remove folder") << "rmdir" << QStringList() << true;
        QTest::newRow("remove missing folder") << "rmdirMissing" << QStringList() << false;
        QTest::newRow("size of a missing file") << "sizeMissing" << QStringList() << false;
    }

    void fileCommands()
    {
        QFETCH(QString, operation);
        QFETCH(QStringList, refuse);
        QFETCH(bool, result);
        Options options;
        options.refuse = refuse;
        ConsoleFtpServer server(options);
        QVERIFY2(server.isRunning(), qPrintable(server.errorString()));
        const QDir e(server.drivePath("E"));
        // The starting state for each row: a file of 10 bytes and a folder "Saves". The names
        // "gone.xbe" and "None" used below are left out on purpose.
        server.writeFile(e.filePath("old.xbe"), bytes(10));
        QVERIFY(e.mkpath("Saves"));
        FtpConnection connection;
        useServer(connection, server);
        QVERIFY(connection.connectToHost());

        // A missing file's size is reported as -1, so "sizeMissing" turns that into false to fit
        // the result column.
        bool done = false;
        if (operation == QLatin1String("rename"))
            done =
                connection.renameFile(QStringLiteral("/E/old.xbe"), QStringLiteral("/E/new.xbe"));
        else if (operation == QLatin1String("renameMissing"))
            done =
                connection.renameFile(QStringLiteral("/E/gone.xbe"), QStringLiteral("/E/new.xbe"));
        else if (operation == QLatin1String("delete"))
            done = connection.deleteFile(QStringLiteral("/E/old.xbe"));
        else if (operation == QLatin1String("mkdir"))
            done = connection.makeDir(QStringLiteral("/E/Games"));
        else if (operation == QLatin1String("mkdirExisting"))
            done = connection.makeDir(QStringLiteral("/E/Saves"));
        else if (operation == QLatin1String("rmdir"))
            done = connection.removeDir(QStringLiteral("/E/Saves"));
        else if (operation == QLatin1String("rmdirMissing"))
            done = connection.removeDir(QStringLiteral("/E/None"));
        else if (operation == QLatin1String("sizeMissing"))
            done = connection.remoteSize(QStringLiteral("/E/gone.xbe")) >= 0;
        QCOMPARE(done, result);

        // The result is part of both flags, so a refused rename or delete is expected to leave the
        // old file in place.
        const bool renamed = operation == QLatin1String("rename") && result;
        const bool deleted = operation == QLatin1String("delete") && result;
        // All four names are checked after each operation, not only the one it was meant for, so
        // an unwanted change elsewhere shows as well.
        QCOMPARE(e.exists("old.xbe"), !renamed && !deleted);
        QCOMPARE(e.exists("new.xbe"), renamed);
        QCOMPARE(e.exists("Games"), operation == QLatin1String("mkdir"));
        QCOMPARE(e.exists("Saves"), operation != QLatin1String("rmdir"));
        // FTP replies starting with 5 are permanent refusals; each failing row must have got one
        // from the server.
        if (!result)
            QVERIFY2(connection.lastReply().startsWith(QLatin1Char('5')),
                     qPrintable(connection.lastReply()));
        // Still in step: the next command gets its own answer.
        QCOMPARE(connection.remoteSize(QStringLiteral("/E/") + (renamed ? "new.xbe" : "old.xbe")),
                 deleted ? qint64(-1) : qint64(10));
    }

    void sendCommand()
    {
        ConsoleFtpServer server;
        QVERIFY2(server.isRunning(), qPrintable(server.errorString()));
        FtpConnection connection;
        useServer(connection, server);
        QVERIFY(connection.connectToHost());
        QSignalSpy log(&connection, &FtpConnection::logLine);

        // The text goes to the server as typed, lower case included, and the server's log shows
        // both the command and its running.
        QVERIFY(connection.sendCommand(QStringLiteral("execute shutdown.xbe")));
        QCOMPARE(server.commandLog("CMD execute").size(), 1);
        QCOMPARE(server.commandLog("CMD execute").first(),
                 QStringLiteral("CMD execute shutdown.xbe"));
        QCOMPARE(server.commandLog("EXECUTE "), QStringList{"EXECUTE shutdown.xbe"});
        // A command that succeeds logs two lines, its own text and the success. The refused one
        // below adds a single line, which brings the count to 3.
        QCOMPARE(log.count(), 2);
        QCOMPARE(log.at(0).at(0).toString(), QStringLiteral("execute shutdown.xbe"));
        QCOMPARE(log.at(1).at(0).toString(), QStringLiteral("Command executed with success"));

        QVERIFY(!connection.sendCommand(QStringLiteral("bogus thing")));
        QCOMPARE(log.count(), 3);
        QVERIFY(connection.lastReply().startsWith(QLatin1String("500 ")));
    }
};

// The class has Q_OBJECT and is defined in a .cpp file, so moc's code for it has to be included
// here, after the class.
VARNELLE_TEST(TestFtpConnection)
#include "tst_ftpconnection.moc"
