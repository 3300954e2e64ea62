// SPDX-License-Identifier: GPL-3.0-or-later
// The protocol session against servers that behave as the consoles' own do, and against
// servers that lie, stall, flood or get out of step: what it learns of each server, its
// bounds and its texts, and the names it sends back.
#include "ConsoleFtpServer.h"
#include "FtpTest.h"
#include "TestMain.h"
#include "XbeFixture.h"
#include "core/base/OutsideText.h"
#include "core/ftp/FtpBrowser.h"
#include "core/ftp/FtpConnection.h"
#include "core/ftp/FtpListing.h"
#include "core/ftp/FtpNames.h"
#include "core/ftp/FtpSession.h"

#include <Poco/Net/SocketAddress.h>
#include <Poco/Net/StreamSocket.h>

#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <csignal>
#include <pthread.h>

using namespace FtpTest;

namespace
{

QStringList logged(const QSignalSpy& log)
{
    QStringList lines;
    for (const QList<QVariant>& args : log)
        lines << args.at(0).toString();
    return lines;
}

// What a text the program shows of a server's may look like: no control character, and
// not a whole flood.
bool shownSafely(const QString& text)
{
    return !OutsideText::hasControls(text) && text.size() < 1000;
}

} // namespace

class TestFtpSession : public Case
{
    Q_OBJECT

private slots:
    // ---- the consoles' own servers --------------------------------------------------

    // A data connection the console will not set up in one mode is set up in the other,
    // for that transfer; a mode refused outright, or failed twice, is left for the rest
    // of the connection. The user hears of it once. Five transfers each: the listing of
    // Connect and four reads.
    void dataConnectionModes_data()
    {
        QTest::addColumn<bool>("passive");
        QTest::addColumn<QStringList>("quirks");
        QTest::addColumn<QStringList>("faults");
        QTest::addColumn<QStringList>("sent"); // the data commands, in order
        QTest::addColumn<QString>("told");
        const QString activeInstead =
            QStringLiteral("The console refuses passive mode; using active mode.");
        const QString passiveInstead =
            QStringLiteral("The console refuses active mode; using passive mode.");
        QTest::newRow("PASV refused: active from then on")
            << true << QStringList{"no-epsv", "no-pasv"} << QStringList()
            << QStringList{"EPSV", "PASV", "EPRT", "EPRT", "EPRT", "EPRT", "EPRT"} << activeInstead;
        QTest::newRow("PASV answered 425 once: active for that transfer")
            << true << QStringList{"no-epsv"} << QStringList{"PASV#1:refuse=425"}
            << QStringList{"EPSV", "PASV", "EPRT", "PASV", "PASV", "PASV", "PASV"} << activeInstead;
        QTest::newRow("passive ports run out, then a port nobody listens on")
            << true << QStringList{"no-epsv", "pasv-ports=2"} << QStringList()
            << QStringList{"EPSV", "PASV", "PASV", "PASV", "EPRT", "PASV", "EPRT", "EPRT"}
            << activeInstead;
        QTest::newRow("PORT refused: passive from then on")
            << false << QStringList{"no-eprt"} << QStringList{"PORT:refuse=502"}
            << QStringList{"EPRT", "PORT", "EPSV", "EPSV", "EPSV", "EPSV", "EPSV"}
            << passiveInstead;
        QTest::newRow("PORT refused with no line end at all")
            << false << QStringList{"no-eprt"} << QStringList{"PORT#1:bare=425"}
            << QStringList{"EPRT", "PORT", "EPSV", "PORT", "PORT", "PORT", "PORT"}
            << passiveInstead;
        QTest::newRow("EPRT refused: PORT")
            << false << QStringList{"no-eprt"} << QStringList()
            << QStringList{"EPRT", "PORT", "PORT", "PORT", "PORT", "PORT"} << QString();
        QTest::newRow("PASV names an address out of reach (an emulator's guest)")
            << true << QStringList{"no-epsv", "pasv-address=10.0.2.15"} << QStringList()
            << QStringList{"EPSV", "PASV", "PASV", "PASV", "PASV", "PASV"} << QString();
    }

    void dataConnectionModes()
    {
        QFETCH(bool, passive);
        QFETCH(QStringList, quirks);
        QFETCH(QStringList, faults);
        QFETCH(QStringList, sent);
        QFETCH(QString, told);
        const auto server = serverWith(quirks, faults);
        const QByteArray content = bytes(3000);
        server->writeFile(QStringLiteral("E/a.xbe"), content);
        FtpConnection::setTimeout(5000);
        FtpConnection connection;
        FtpBrowser browser(connection);
        useServer(connection, *server);
        connection.setPassive(passive);
        connection.setRemoteDir(QStringLiteral("/E"));
        QSignalSpy notices(&connection, &FtpConnection::notice);

        QVERIFY(connection.connectToHost());
        QCOMPARE(names(browser.listing()), (QStringList{"..", "a.xbe"}));
        for (int i = 0; i < 4; ++i) {
            QVERIFY2(connection.download(QStringLiteral("/E/a.xbe"), local("a.xbe"), 544),
                     qPrintable(connection.failureReason()));
            QCOMPARE(readAll(local("a.xbe")), content.left(1024));
        }
        QVERIFY(connection.isConnected());
        QStringList dataCommands;
        for (const QString& line : server->commandLog(QStringLiteral("CMD ")))
            for (const char* verb : {"EPSV", "PASV", "EPRT", "PORT"})
                if (line.section(QLatin1Char(' '), 1, 1) == QLatin1String(verb))
                    dataCommands << QLatin1String(verb);
        QCOMPARE(dataCommands, sent);
        QCOMPARE(notices.count(), told.isEmpty() ? 0 : 1);
        if (!told.isEmpty())
            QCOMPARE(notices.first().first().toString(), told);
    }

    // Where SIZE is refused, whether a file is there and its size come from its folder's
    // listing (names compared without case where none is the same), and SIZE is not
    // asked again.
    void sizesWithoutSize()
    {
        const auto server = serverWith(QStringList{"no-size"});
        const QByteArray content = bytes(3000);
        server->writeFile(QStringLiteral("E/Games/a.xbe"), content);
        server->writeFile(QStringLiteral("E/Games/B.XBE"), bytes(10));
        FtpConnection connection;
        useServer(connection, *server);
        QVERIFY(connection.connectToHost());

        using File = FtpConnection::RemoteFile;
        const struct {
            const char* path;
            File::Presence presence;
            qint64 size;
        } cases[] = {{"/E/Games/a.xbe", File::Present, 3000},
                     {"/E/Games/b.xbe", File::Present, 10},
                     {"/E/Games/none.xbe", File::Absent, -1},
                     {"/E/Nowhere/a.xbe", File::Absent, -1}};
        for (const auto& c : cases) {
            const File file = connection.remoteFile(QLatin1String(c.path));
            QCOMPARE(int(file.presence), int(c.presence));
            QCOMPARE(file.size, c.size);
        }
        QVERIFY(connection.download(QStringLiteral("/E/Games/a.xbe"), local("a.xbe"), -1));
        QCOMPARE(readAll(local("a.xbe")), content);
        QCOMPARE(server->commandLog(QStringLiteral("CMD SIZE")).size(), 1);
    }

    // A console that does not restart transfers (REST refused) gives a range from byte
    // 0, the bytes before its offset skipped: the same bytes, and REST is not asked again.
    void rangesWithoutRest()
    {
        const auto server = serverWith(QStringList{"no-rest"});
        const QByteArray content = bytes(RangeFileSize);
        server->writeFile(QStringLiteral("E/game.xbe"), content);
        FtpConnection connection;
        useServer(connection, *server);
        QVERIFY(connection.connectToHost());
        for (const qint64 offset : {qint64(300001), qint64(0), RangeFileSize - 100}) {
            QByteArray read;
            QVERIFY2(connection.downloadRange(QStringLiteral("/E/game.xbe"), offset, 5000, read),
                     qPrintable(connection.failureReason()));
            QCOMPARE(read, content.mid(offset, 5000));
        }
        QCOMPARE(server->commandLog(QStringLiteral("CMD REST")).size(), 1);
        QVERIFY(connection.isConnected());
    }

    // Reads cut short need neither ABOR nor NOOP, also where the console refuses both
    // or calls a broken transfer complete: the transfer's own final reply keeps the
    // connection in step, and no reply is waited for in vain (that would run into the
    // time-out and lose the connection). A refused NOOP still shows the console answers.
    void cutReadsWithoutAbort_data()
    {
        QTest::addColumn<QStringList>("quirks");
        QTest::newRow("standard") << QStringList();
        QTest::newRow("ABOR and NOOP refused") << QStringList{"no-abor", "no-noop"};
        QTest::newRow("and 226 for a broken transfer")
            << QStringList{"no-abor", "no-noop", "ok-after-failure"};
    }

    void cutReadsWithoutAbort()
    {
        QFETCH(QStringList, quirks);
        const auto server = serverWith(quirks, QStringList(), 512 * 1024);
        const QByteArray content = bytes(4 << 20);
        for (const char* name : {"a.xbe", "b.xbe", "c.xbe"})
            server->writeFile(QStringLiteral("E/") + QLatin1String(name), content);
        FtpConnection::setTimeout(3000);
        FtpConnection connection;
        FtpBrowser browser(connection);
        useServer(connection, *server);
        QVERIFY(connection.connectToHost());
        for (const char* name : {"a.xbe", "b.xbe", "c.xbe"}) {
            QVERIFY(connection.download(QStringLiteral("/E/") + QLatin1String(name),
                                        local(QLatin1String(name)), 544));
            QCOMPARE(readAll(local(QLatin1String(name))), content.left(1024));
        }
        QVERIFY(connection.keepAlive());
        QVERIFY(connection.changeDir(QStringLiteral("/E")));
        browser.refresh();
        QCOMPARE(names(browser.listing()), (QStringList{"..", "a.xbe", "b.xbe", "c.xbe"}));
        QVERIFY(connection.isConnected());
        QVERIFY(server->commandLog(QStringLiteral("CMD ABOR")).isEmpty());
        QCOMPARE(server->commandLog(QStringLiteral("CMD NOOP")).size(), 1);
    }

    // A console that answers the transfer of a file it lacks with no data and 226, or an
    // upload into a folder it lacks with 226: neither is taken for done.
    void successRepliesToFailures()
    {
        const auto server = serverWith(QStringList{"ok-after-failure", "no-size"});
        XbeFixture::write(local("up.xbe"), bytes(5000));
        FtpConnection connection;
        useServer(connection, *server);
        QVERIFY(connection.connectToHost());
        for (const qint64 limit : {qint64(544), qint64(-1)}) {
            QVERIFY(!connection.download(QStringLiteral("/E/missing.xbe"), local("m.xbe"), limit));
            QCOMPARE(connection.failureReason(), QStringLiteral("The console has no such file."));
        }
        QVERIFY(connection.upload(local("up.xbe"), QStringLiteral("/E/Nowhere/up.xbe")));
        QCOMPARE(int(connection.remoteFile(QStringLiteral("/E/Nowhere/up.xbe")).presence),
                 int(FtpConnection::RemoteFile::Absent));
        QVERIFY(connection.isConnected());
    }

    // Folders go out without a trailing "/" and PWD's answer is taken with or without
    // one: a start folder written "/E/" works on a console that keeps CWD's argument
    // with "/" appended (and refuses "/E//"); names and ".." are taken from the folder
    // last changed to.
    void folderPaths()
    {
        const auto server = serverWith(QStringList{"cwd-appends-slash", "cwd-failure=530"});
        server->writeFile(QStringLiteral("E/Games/Halo/default.xbe"), bytes(10));
        FtpConnection connection;
        FtpBrowser browser(connection);
        useServer(connection, *server);
        connection.setRemoteDir(QStringLiteral(" /E/ "));
        QVERIFY2(connection.connectToHost(), qPrintable(connection.lastError()));
        QCOMPARE(browser.currentDir(), QStringLiteral("/E"));
        const struct {
            const char* to;
            const char* shown;
        } steps[] = {{"Games", "/E/Games"},
                     {"Halo/", "/E/Games/Halo"},
                     {"..", "/E/Games"},
                     {"/", "/"},
                     {"/E/Games/", "/E/Games"}};
        for (const auto& step : steps) {
            QVERIFY2(connection.changeDir(QLatin1String(step.to)), step.to);
            browser.refresh();
            QCOMPARE(browser.currentDir(), QLatin1String(step.shown));
        }
        QCOMPARE(server->commandLog(QStringLiteral("CMD CWD")),
                 (QStringList{"CMD CWD /E", "CMD CWD /E/Games", "CMD CWD /E/Games/Halo",
                              "CMD CWD /E/Games", "CMD CWD /", "CMD CWD /E/Games"}));
    }

    // A failed change of folder is no lost login (530 here), and the console may have
    // moved to the bad path all the same, or to a file's folder on a command with its
    // path: the next listing is of the folder last changed to.
    void consoleThatMoves()
    {
        const auto server =
            serverWith(QStringList{"cwd-failure=530", "cwd-failure-moves", "paths-move-cwd"});
        server->writeFile(QStringLiteral("E/Games/Halo/default.xbe"), bytes(2000));
        FtpConnection connection;
        FtpBrowser browser(connection);
        useServer(connection, *server);
        connection.setRemoteDir(QStringLiteral("/E/Games"));
        QVERIFY(connection.connectToHost());

        QVERIFY(!connection.changeDir(QStringLiteral("/E/Nowhere")));
        QCOMPARE(connection.lastReply(), QStringLiteral("530 Not logged in."));
        QVERIFY(connection.isConnected());
        browser.refresh();
        QCOMPARE(browser.currentDir(), QStringLiteral("/E/Games"));
        QCOMPARE(names(browser.listing()), (QStringList{"..", "Halo"}));

        QCOMPARE(connection.remoteSize(QStringLiteral("/E/Games/Halo/default.xbe")), qint64(2000));
        QVERIFY(connection.download(QStringLiteral("/E/Games/Halo/default.xbe"), local("d"), 544));
        browser.refresh();
        QCOMPARE(browser.currentDir(), QStringLiteral("/E/Games"));
        QCOMPARE(names(browser.listing()), (QStringList{"..", "Halo"}));
    }

    // LIST with a path is used once the console has shown it lists that path (the
    // folder by its path and by going there give the same, the folder it stood in
    // another); a console that lists its own folder whatever it is given, or refuses a
    // path, is asked folder by folder. The listings are right either way.
    void listingByPath_data()
    {
        QTest::addColumn<QStringList>("quirks");
        QTest::addColumn<QStringList>("faults");
        QTest::addColumn<int>("byPath");  // LIST with a path sent
        QTest::addColumn<int>("changes"); // CWD sent
        QTest::newRow("honoured: by path after the first")
            << QStringList() << QStringList() << 3 << 2;
        QTest::newRow("ignored: folder by folder")
            << QStringList{"list-ignores-path"} << QStringList() << 1 << 4;
        QTest::newRow("refused: folder by folder")
            << QStringList() << QStringList{"LIST:refuse-path=501"} << 1 << 4;
    }

    void listingByPath()
    {
        QFETCH(QStringList, quirks);
        QFETCH(QStringList, faults);
        QFETCH(int, byPath);
        QFETCH(int, changes);
        const auto server = serverWith(quirks, faults);
        server->writeFile(QStringLiteral("E/Games/Halo/default.xbe"), bytes(10));
        server->writeFile(QStringLiteral("E/Games/top.xbe"), bytes(10));
        server->writeFile(QStringLiteral("E/Apps/tool.xbe"), bytes(10));
        FtpConnection connection;
        useServer(connection, *server);
        connection.setRemoteDir(QStringLiteral("/E"));
        QVERIFY(connection.connectToHost());
        const struct {
            const char* folder;
            QStringList listed;
        } folders[] = {{"/E/Games", {"..", "Halo", "top.xbe"}},
                       {"/E/Games/Halo", {"..", "default.xbe"}},
                       {"/E/Apps", {"..", "tool.xbe"}}};
        for (const auto& folder : folders) {
            FtpConnection::Listing listing;
            QVERIFY(connection.listFolder(QLatin1String(folder.folder), false, listing));
            QCOMPARE(names(listing), folder.listed);
        }
        QCOMPARE(server->commandLog(QStringLiteral("CMD LIST /")).size(), byPath);
        QCOMPARE(server->commandLog(QStringLiteral("CMD CWD")).size(), changes);
    }

    // Lines of a listing that cannot be read are told, not taken for an empty folder.
    void unreadableListingLines()
    {
        const auto server = serverWith(QStringList{"listing-junk=2"});
        server->writeFile(QStringLiteral("E/Games/a.xbe"), bytes(10));
        FtpConnection connection;
        FtpBrowser browser(connection);
        useServer(connection, *server);
        connection.setRemoteDir(QStringLiteral("/E/Games"));
        QSignalSpy notices(&connection, &FtpConnection::notice);
        QVERIFY(connection.connectToHost());
        QCOMPARE(names(browser.listing()), (QStringList{"..", "a.xbe"}));
        QCOMPARE(notices.count(), 1);
        QCOMPARE(notices.first().first().toString(),
                 QStringLiteral("2 lines of the listing of /E/Games could not be read"));
    }

    // A console that takes no more users answers 421: the user is told which console and
    // what to do, not the server's words.
    void tooManyUsers()
    {
        const auto server = serverWith(QStringList{"max-users=1"});
        FtpConnection first;
        useServer(first, *server);
        QVERIFY(first.connectToHost());
        FtpConnection second;
        useServer(second, *server);
        second.setConsoleName(QStringLiteral("Living room"));
        QSignalSpy failed(&second, &FtpConnection::failed);
        QVERIFY(!second.connectToHost());
        const QString told = QStringLiteral("Living room: The console accepts no more "
                                            "connections. Close other FTP programs connected "
                                            "to it.");
        QCOMPARE(second.lastError(), told);
        QCOMPARE(failed.count(), 1);
        QCOMPARE(failed.first().first().toString(), told);
    }

    // A console that refuses QUIT is left all the same.
    void quitRefused()
    {
        const auto server = serverWith(QStringList{"no-quit"});
        FtpConnection connection;
        useServer(connection, *server);
        QVERIFY(connection.connectToHost());
        connection.disconnectFromHost(0);
        QVERIFY(!connection.isConnected());
        QCOMPARE(server->commandLog(QStringLiteral("CMD QUIT")).size(), 1);
        QVERIFY(connection.connectToHost());
    }

    // A drive that lists but fails every transfer (426): the read fails with its words.
    void driveThatFailsTransfers()
    {
        const auto server = serverWith(QStringList{"failing-drive=F"});
        server->writeFile(QStringLiteral("F/a.xbe"), bytes(100));
        FtpConnection connection;
        useServer(connection, *server);
        QVERIFY(connection.connectToHost());
        QVERIFY(!connection.download(QStringLiteral("/F/a.xbe"), local("f.xbe"), -1));
        QVERIFY2(connection.failureReason().startsWith(QLatin1String("426 ")),
                 qPrintable(connection.failureReason()));
        QVERIFY(connection.isConnected());
    }

    // ---- consoles that lie, stall, flood or get out of step --------------------------

    // Names go back to the server as the bytes they came as: a name that came as bytes
    // that are not UTF-8, component by component; any other as UTF-8.
    void namesGoBackAsTheyCame_data()
    {
        QTest::addColumn<QByteArray>("sent");    // a name the server sent
        QTest::addColumn<QString>("path");       // a path that holds it
        QTest::addColumn<QByteArray>("encoded"); // as it goes to the server
        QTest::newRow("Latin-1 name")
            << QByteArray("Jeux vid\xe9o") << QString::fromUtf8("/E/Jeux vidéo/default.xbe")
            << QByteArray("/E/Jeux vid\xe9o/default.xbe");
        QTest::newRow("Windows-1252 name")
            << QByteArray("Dash \x80\x99") << QString::fromUtf8("/E/Dash €™")
            << QByteArray("/E/Dash \x80\x99");
        QTest::newRow("the same letters in another component stay UTF-8")
            << QByteArray("Caf\xe9") << QString::fromUtf8("/E/Café au lait/Caf\u00e9")
            << QByteArray("/E/Caf\xc3\xa9 au lait/Caf\xe9");
        QTest::newRow("UTF-8 name") << QByteArray("Caf\xc3\xa9s") << QString::fromUtf8("/E/Cafés")
                                    << QByteArray("/E/Caf\xc3\xa9s");
    }

    void namesGoBackAsTheyCame()
    {
        QFETCH(QByteArray, sent);
        QFETCH(QString, path);
        QFETCH(QByteArray, encoded);
        const QStringList lines =
            FtpList::splitLines("drwxr-xr-x 1 u g 0 Jan 01 2020 " + sent + "\r\n");
        QCOMPARE(lines.size(), 1);
        QCOMPARE(FtpNames::encodePath(path), encoded);
        QCOMPARE(FtpNames::decodePath(encoded), path);
    }

    // What comes from the server is bounded: past a bound the connection is given up
    // (a reply) with a text that names the bound, and what was held stays near it.
    void replyBounds_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<qint64>("bound");
        QTest::addColumn<QString>("told");
        QTest::newRow("a reply line that never ends")
            << "SIZE#1:endless-line" << FtpSession::MaxLineBytes
            << "The console sent a reply line longer than 64 KiB.";
        QTest::newRow("a multi-line reply whose last line never comes")
            << "SIZE#1:endless-reply" << FtpSession::MaxReplyBytes
            << "The console sent a reply longer than 1 MiB.";
    }

    void replyBounds()
    {
        QFETCH(QString, fault);
        QFETCH(qint64, bound);
        QFETCH(QString, told);
        const auto server = serverWith(QStringList(), QStringList{fault});
        server->writeFile(QStringLiteral("E/a.xbe"), bytes(10));
        FtpConnection connection;
        useServer(connection, *server);
        QVERIFY(connection.connectToHost());
        QSignalSpy log(&connection, &FtpConnection::logLine);
        QCOMPARE(int(connection.remoteFile(QStringLiteral("/E/a.xbe")).presence),
                 int(FtpConnection::RemoteFile::Unknown));
        QVERIFY(!connection.isConnected());
        QCOMPARE(connection.failureReason(), told);
        QVERIFY2(connection.mostBytesHeld() >= bound &&
                     connection.mostBytesHeld() <= bound + FtpSession::MaxLineBytes + 1,
                 qPrintable(QString::number(connection.mostBytesHeld())));
        for (const QString& line : logged(log))
            QVERIFY2(shownSafely(line), qPrintable(line.left(200)));
        QVERIFY(connection.connectToHost());
        QCOMPARE(connection.remoteSize(QStringLiteral("/E/a.xbe")), qint64(10));
    }

    // A listing past its bound is cut off there: the folder is told as too large (as the
    // start folder of Connect, shown empty, and as a folder listed by path), what was held
    // stays within the bound, and the connection goes on.
    void listingBounds_data()
    {
        QTest::addColumn<QString>("generated");
        QTest::addColumn<QString>("told"); // %1: the folder
        QTest::newRow("a million entries and one")
            << "1000001"
            << "The listing of %1 is too large: more than a million entries.";
        QTest::newRow("more than 64 MiB") << "300000:230"
                                          << "The listing of %1 is too large: more than 64 MiB.";
    }

    void listingBounds()
    {
        QFETCH(QString, generated);
        QFETCH(QString, told);
        const auto server =
            serverWith(QStringList{QStringLiteral("generated-listing=") + generated});
        server->writeFile(QStringLiteral("E/a.xbe"), bytes(10));
        FtpConnection connection;
        FtpBrowser browser(connection);
        useServer(connection, *server);
        connection.setRemoteDir(QStringLiteral("/E"));
        QSignalSpy notices(&connection, &FtpConnection::notice);
        QVERIFY2(connection.connectToHost(), qPrintable(connection.lastError()));
        QCOMPARE(names(browser.listing()), QStringList{".."});
        QCOMPARE(notices.count(), 1);
        QCOMPARE(notices.at(0).at(0).toString(), told.arg(QStringLiteral("/E")));

        FtpConnection::Listing listing;
        QVERIFY(!connection.listFolder(QStringLiteral("/C"), false, listing));
        QCOMPARE(connection.failureReason(), told.arg(QStringLiteral("/C")));
        QCOMPARE(notices.count(), 2);
        QVERIFY(connection.isConnected());
        QVERIFY2(connection.mostBytesHeld() <= FtpSession::MaxListingBytes,
                 qPrintable(QString::number(connection.mostBytesHeld())));
        QCOMPARE(connection.remoteSize(QStringLiteral("/E/a.xbe")), qint64(10));
    }

    // Every reply has a deadline of its own, the greeting's too: one trickled in a byte
    // at a time that never ends is given up at the time-out.
    void endlessGreeting()
    {
        const auto server = serverWith(QStringList{QStringLiteral("endless-greeting=100")});
        FtpConnection::setTimeout(1500);
        FtpConnection connection;
        useServer(connection, *server);
        QVERIFY(!connection.connectToHost());
        QCOMPARE(connection.lastError(),
                 QStringLiteral("The console at %1:%2 does not answer: %3 Is the console on and "
                                "its FTP server running?")
                     .arg(connection.hostName())
                     .arg(connection.port())
                     .arg(TimedOut));
    }

    // A slow but valid greeting, one byte a second ("220 OK"), is read whole: neither
    // "2" nor "220 " is a reply, and "220 O" is not taken while the bytes keep coming.
    void slowGreeting()
    {
        const auto server = serverWith(QStringList{QStringLiteral("slow-greeting=1000")});
        FtpConnection connection;
        useServer(connection, *server);
        QVERIFY2(connection.connectToHost(), qPrintable(connection.lastError()));
        QCOMPARE(server->commandLog(QStringLiteral("CMD USER")).size(), 1);
        QVERIFY(connection.isConnected());
    }

    // A reply that comes while no command waits is dropped and logged before the next
    // command, whose own reply it is then not taken for.
    void unaskedReplyIsDropped()
    {
        const auto server =
            serverWith(QStringList(), QStringList{QStringLiteral("NOOP#1:extra-later=100")});
        server->writeFile(QStringLiteral("E/a.xbe"), bytes(10));
        FtpConnection connection;
        useServer(connection, *server);
        QVERIFY(connection.connectToHost());
        QSignalSpy log(&connection, &FtpConnection::logLine);
        QVERIFY(connection.keepAlive());
        QTRY_COMPARE(server->commandLog(QStringLiteral("FAULT ")).size(), 1);
        QCOMPARE(connection.remoteSize(QStringLiteral("/E/a.xbe")), qint64(10));
        QVERIFY(connection.isConnected());
        QVERIFY2(logged(log).contains(
                     QStringLiteral("The console sent a reply no command asked for: 200 Extra")),
                 qPrintable(logged(log).join(QLatin1Char('\n'))));
    }

    // What parsers found in replies: PASV answered "227" alone is a failure of passive
    // mode like any other (active mode for that transfer), not an error of the program;
    // a size that is no number is not told, the file being there.
    void passiveReplyWithoutAddress()
    {
        const auto server = serverWith(QStringList{QStringLiteral("no-epsv")},
                                       QStringList{QStringLiteral("PASV#1:reply=227")});
        const QByteArray content = bytes(3000);
        server->writeFile(QStringLiteral("E/a.xbe"), content);
        FtpConnection connection;
        FtpBrowser browser(connection);
        useServer(connection, *server);
        connection.setRemoteDir(QStringLiteral("/E"));
        QSignalSpy notices(&connection, &FtpConnection::notice);
        QVERIFY2(connection.connectToHost(), qPrintable(connection.lastError()));
        QCOMPARE(names(browser.listing()), (QStringList{"..", "a.xbe"}));
        QVERIFY(connection.download(QStringLiteral("/E/a.xbe"), local("a.xbe"), -1));
        QCOMPARE(readAll(local("a.xbe")), content);
        QStringList dataCommands;
        for (const QString& line : server->commandLog(QStringLiteral("CMD ")))
            for (const char* verb : {"EPSV", "PASV", "EPRT", "PORT"})
                if (line.section(QLatin1Char(' '), 1, 1) == QLatin1String(verb))
                    dataCommands << QLatin1String(verb);
        QCOMPARE(dataCommands, (QStringList{"EPSV", "PASV", "EPRT", "PASV"}));
        QCOMPARE(notices.count(), 1);
        QCOMPARE(notices.at(0).at(0).toString(),
                 QStringLiteral("The console refuses passive mode; using active mode."));
    }

    void sizeThatIsNoNumber_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::newRow("a word") << "213 lots";
        QTest::newRow("-1") << "213 -1";
        QTest::newRow("-2") << "213 -2";
        QTest::newRow("too large a number") << "213 99999999999999999999";
        QTest::newRow("nothing after the code") << "213";
        QTest::newRow("a number and more") << "213 12 bytes";
    }

    void sizeThatIsNoNumber()
    {
        QFETCH(QString, reply);
        const auto server =
            serverWith(QStringList(), QStringList{QStringLiteral("SIZE#1:reply=") + reply});
        server->writeFile(QStringLiteral("E/a.xbe"), bytes(10));
        FtpConnection connection;
        useServer(connection, *server);
        QVERIFY(connection.connectToHost());
        const FtpConnection::RemoteFile file = connection.remoteFile(QStringLiteral("/E/a.xbe"));
        QCOMPARE(int(file.presence), int(FtpConnection::RemoteFile::Present));
        QCOMPARE(file.size, qint64(-1));
        QVERIFY(connection.isConnected());
        QCOMPARE(connection.remoteSize(QStringLiteral("/E/a.xbe")), qint64(10));
    }

    // A failure is never explained by a reply that does not refuse; a time-out says how
    // long it waited, a closed connection says so; the server's words come out with
    // their control characters escaped and cut short.
    void failureTexts_data()
    {
        QTest::addColumn<QString>("call");
        QTest::addColumn<QStringList>("faults");
        QTest::addColumn<bool>("passive");
        QTest::addColumn<QString>("told"); // failureReason(); "*" at the end: its start
        QTest::newRow("no answer") << "size" << QStringList{"SIZE#1:hang"} << true
                                   << "The console did not answer within 1.5 s.";
        QTest::newRow("closed") << "size" << QStringList{"SIZE#1:drop"} << true
                                << "The console closed the connection.";
        QTest::newRow("150 and a data connection that stays silent")
            << "list" << QStringList{"LIST#2:reply=150 Here comes the directory listing"} << true
            << "The data connection broke off (the console sent no data for 1.5 s).";
        QTest::newRow("150 and no data connection in active mode")
            << "get"
            << QStringList{"EPRT#2:reply=200 EPRT ok", "RETR#1:reply=150 Opening data connection"}
            << false << "The console did not open the data connection within 1.5 s.";
        QTest::newRow("no data connection in either mode")
            << "get"
            << QStringList{"EPRT#2:reply=200 EPRT ok", "RETR#1:refuse=425",
                           "EPSV#1:reply=229 Entering extended passive mode (|||1|)"}
            << false << "The data connection to the console could not be opened.";
        QTest::newRow("a refusal with terminal controls")
            << "delete"
            << QStringList{"DELE:reply=550 \\x1b]0;Pwned\\x07\\x1b]52;c;SGk=\\x07\\x1b[2J gone"}
            << true << "550 \\x1b]0;Pwned\\x07\\x1b]52;c;SGk=\\x07\\x1b[2J gone";
        QTest::newRow("a refusal of 60,000 characters")
            << "delete" << QStringList{"DELE:reply=550 " + QString(60000, QLatin1Char('x'))} << true
            << "550 xxxxx*";
    }

    void failureTexts()
    {
        QFETCH(QString, call);
        QFETCH(QStringList, faults);
        QFETCH(bool, passive);
        QFETCH(QString, told);
        const auto server = serverWith(QStringList(), faults);
        server->writeFile(QStringLiteral("E/a.xbe"), bytes(3000));
        FtpConnection::setTimeout(1500);
        FtpConnection connection;
        FtpBrowser browser(connection);
        useServer(connection, *server);
        connection.setPassive(passive);
        QVERIFY(connection.connectToHost());
        QSignalSpy log(&connection, &FtpConnection::logLine);
        if (call == QLatin1String("size")) {
            QCOMPARE(connection.remoteSize(QStringLiteral("/E/a.xbe")), qint64(-1));
        } else if (call == QLatin1String("list")) {
            FtpConnection::Listing listing;
            QVERIFY(!connection.listFolder(QStringLiteral("/E"), false, listing));
        } else if (call == QLatin1String("get")) {
            QVERIFY(!connection.download(QStringLiteral("/E/a.xbe"), local("a.xbe"), 544));
        } else {
            QVERIFY(!connection.deleteFile(QStringLiteral("/E/a.xbe")));
        }
        const QString reason = connection.failureReason();
        if (told.endsWith(QLatin1Char('*')))
            QVERIFY2(reason.startsWith(told.chopped(1)), qPrintable(reason));
        else
            QCOMPARE(reason, told);
        QVERIFY2(shownSafely(reason), qPrintable(reason));
        for (const QString& line : logged(log))
            QVERIFY2(shownSafely(line), qPrintable(line));
        QVERIFY2(shownSafely(connection.lastReply()), qPrintable(connection.lastReply()));
    }

    // Connect's own texts: a login refused with a reply that does not refuse names none,
    // a refusal and a greeting of random bytes are shown escaped.
    void connectTexts_data()
    {
        QTest::addColumn<QStringList>("quirks");
        QTest::addColumn<QStringList>("faults");
        QTest::addColumn<QString>("told"); // %1: the console; "*" at the end: its start
        QTest::newRow("332 to PASS (an account wanted)")
            << QStringList() << QStringList{"PASS:reply=332 Need account for login."}
            << "%1 refused the login. Check the user name and password in Options.";
        QTest::newRow("331 to PASS, which it cannot answer")
            << QStringList() << QStringList{"PASS:reply=331 Password required"}
            << "%1: The console's replies are out of step with the commands: it answered PASS "
               "with 331.";
        QTest::newRow("530 with terminal controls")
            << QStringList()
            << QStringList{"PASS:reply=530 \\x1b]0;Pwned\\x07 \\x1b]52;c;SGk=\\x07 \\x1b[2J"}
            << "%1 refused the login: 530 \\x1b]0;Pwned\\x07 \\x1b]52;c;SGk=\\x07 \\x1b[2J. Check "
               "the user name and password in Options.";
        QString noise;
        QRandomGenerator random(5);
        for (int i = 0; i < 400; ++i) {
            const int byte = int(random.bounded(1, 256));
            if (byte != '\r' && byte != '\n' && !(i < 3 && byte >= '0' && byte <= '9'))
                noise += QStringLiteral("\\x%1").arg(byte, 2, 16, QLatin1Char('0'));
        }
        QTest::newRow("a greeting of random bytes")
            << QStringList{"greeting=" + noise} << QStringList() << "%1 refused the connection: *";
        QTest::newRow("USER answered with another command's reply")
            << QStringList() << QStringList{"USER:reply=200 Command okay"}
            << "%1: The console's replies are out of step with the commands: it answered USER "
               "with 200.";
        QTest::newRow("a reply line that never ends")
            << QStringList() << QStringList{"USER:endless-line"}
            << "%1 sent a reply line longer than 64 KiB.";
    }

    void connectTexts()
    {
        QFETCH(QStringList, quirks);
        QFETCH(QStringList, faults);
        QFETCH(QString, told);
        const auto server = serverWith(quirks, faults);
        FtpConnection connection;
        useServer(connection, *server);
        connection.setConsoleName(QStringLiteral("Box"));
        told = told.arg(QStringLiteral("Console \"Box\" (%1:%2)")
                            .arg(connection.hostName())
                            .arg(connection.port()));
        QSignalSpy log(&connection, &FtpConnection::logLine);
        QVERIFY(!connection.connectToHost());
        const QString error = connection.lastError();
        if (told.endsWith(QLatin1Char('*')))
            QVERIFY2(error.startsWith(told.chopped(1)), qPrintable(error));
        else
            QCOMPARE(error, told);
        QVERIFY2(shownSafely(error), qPrintable(error));
        for (const QString& line : logged(log))
            QVERIFY2(shownSafely(line), qPrintable(line));
    }

    // No SIGPIPE is needed, nor set: when the program closes during an upload, the
    // sockets are shut down under the session, and its next write fails, with the signal
    // at its default (which would end the program) and not blocked (Poco blocks it in the
    // thread that loads it). The connection sets no handler of its own either.
    void writesAfterTheSocketsWereShutDown()
    {
        struct sigaction before {
        };
        struct sigaction byDefault {
        };
        byDefault.sa_handler = SIG_DFL;
        sigemptyset(&byDefault.sa_mask);
        sigaction(SIGPIPE, &byDefault, &before);
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        sigset_t blocked;
        pthread_sigmask(SIG_UNBLOCK, &pipe, &blocked);
        auto restore = qScopeGuard([&before, &blocked]() {
            pthread_sigmask(SIG_SETMASK, &blocked, nullptr);
            sigaction(SIGPIPE, &before, nullptr);
        });
        const auto server = serverWith(QStringList());
        {
            // A connection leaves the signal alone.
            FtpConnection connection;
            useServer(connection, *server);
            QVERIFY(connection.connectToHost());
        }
        Poco::Net::StreamSocket control;
        control.connect(Poco::Net::SocketAddress("127.0.0.1", server->port()));
        SocketInterrupter interrupter;
        FtpSession session(control, true, interrupter);
        session.useTimeout(Poco::Timespan(5, 0));
        QVERIFY(session.greet() && session.logIn("xbox", "xbox"));
        QVERIFY(session.ensureBinary() && session.openData("STOR", "/E/up.xbe"));
        const QByteArray block = bytes(1024);
        session.writeData(block.constData(), int(block.size()));
        interrupter.fire();
        QVERIFY_THROWS_EXCEPTION(DataBroken,
                                 session.writeData(block.constData(), int(block.size())));
        QVERIFY_THROWS_EXCEPTION(ConnectionLost, session.command("NOOP"));
        struct sigaction now {
        };
        sigaction(SIGPIPE, nullptr, &now);
        QVERIFY(now.sa_handler == SIG_DFL);
    }
};

VARNELLE_TEST(TestFtpSession)
#include "tst_ftpsession.moc"
