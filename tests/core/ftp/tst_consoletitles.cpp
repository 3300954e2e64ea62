// SPDX-License-Identifier: GPL-3.0-or-later
// The console titles' work over a real connection: a game's facts and image read from
// its headers and image section, the scan of a console's folders, the safe write of a
// title when the replies get out of step, and folders named in Latin-1.
#include "ConsoleFtpServer.h"
#include "FtpTest.h"
#include "TestMain.h"
#include "XbeFixture.h"
#include "core/ftp/ConsoleTitleWrite.h"
#include "core/ftp/ConsoleTitles.h"
#include "core/ftp/FtpBrowser.h"
#include "core/ftp/FtpConnection.h"
#include "core/ftp/FtpListing.h"
#include "core/settings/Settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

using namespace FtpTest;

namespace
{

// A game XBE's certificate facts, every one of them set.
XbeFixture::Game gameFacts()
{
    XbeFixture::Game game;
    game.titleId = 0x4D530004;
    game.regions = 0x3;
    game.discNumber = 2;
    game.version = 0x10003;
    return game;
}

// Where the readGameInfo files keep their sections: far behind the headers.
constexpr qint64 FarAway = 2 << 20;

// 4 x 4 opaque pixels of distinct colours, as 32-bit ARGB values.
QVector<QRgb> argbValues()
{
    QVector<QRgb> values;
    for (int i = 0; i < 16; ++i)
        values << qRgb(i * 16, 255 - i * 8, i * 5 + 3);
    return values;
}

// The values as a linear ARGB texture stores them.
QByteArray argbPixels()
{
    QByteArray pixels(16 * 4, '\0');
    const QVector<QRgb> values = argbValues();
    for (int i = 0; i < values.size(); ++i)
        XbeFixture::putU32(pixels, i * 4, values.at(i));
    return pixels;
}

QImage argbImage()
{
    QImage image(4, 4, QImage::Format_ARGB32);
    const QVector<QRgb> values = argbValues();
    for (int i = 0; i < values.size(); ++i)
        image.setPixel(i % 4, i / 4, values.at(i));
    return image;
}

// A file under the server's root whose path is these bytes (a name that need not be
// UTF-8), its folders made as needed.
void writeRawFile(const ConsoleFtpServer& server, const QByteArray& relativePath,
                  const QByteArray& bytes)
{
    const QByteArray path = QFile::encodeName(server.root()) + '/' + relativePath;
    for (qsizetype slash = path.indexOf('/', 1); slash > 0; slash = path.indexOf('/', slash + 1))
        ::mkdir(path.left(slash).constData(), 0755);
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || ::write(fd, bytes.constData(), size_t(bytes.size())) != bytes.size())
        qFatal("cannot write %s", path.constData());
    ::close(fd);
}

QByteArray readRawFile(const ConsoleFtpServer& server, const QByteArray& relativePath)
{
    const QByteArray path = QFile::encodeName(server.root()) + '/' + relativePath;
    const int fd = ::open(path.constData(), O_RDONLY);
    if (fd < 0)
        return QByteArray("<missing>");
    QByteArray bytes;
    char buffer[65536];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
        bytes.append(buffer, n);
    ::close(fd);
    return bytes;
}

// The commands of one console title write (ConsoleTitles::write of /E/g/default.xbe,
// beside an older backup, right after connecting), counted over all the commands the server
// receives as a
// "*#N" fault counts them: each number with the command ("CMD SIZE /E/g/default.xbe").
QList<std::pair<int, QString>> commandsOfOneWrite(bool backup)
{
    ConsoleFtpServer server;
    if (!server.isRunning())
        qFatal("server: %s", qPrintable(server.errorString()));
    server.writeFile(QStringLiteral("E/g/default.xbe"), XbeFixture::image(QStringLiteral("Old")));
    server.writeFile(QStringLiteral("E/g/default.xbe.BAK"), "an older backup");
    FtpConnection connection;
    useServer(connection, server);
    if (!connection.connectToHost())
        qFatal("no connection");
    const qsizetype connecting = server.commandLog(QStringLiteral("CMD ")).size();
    const QTemporaryDir folder;
    const Settings settings(folder.filePath(QStringLiteral("settings.ini")));
    ConsoleTitles titles(connection, settings);
    if (titles.write(QStringLiteral("/E/g/default.xbe"), QStringLiteral("New"), backup).result !=
        ConsoleTitleWrite::Result::Written)
        qFatal("the write failed");
    const QStringList commands = server.commandLog(QStringLiteral("CMD "));
    QList<std::pair<int, QString>> numbered;
    for (qsizetype i = connecting; i < commands.size(); ++i)
        numbered << std::make_pair(int(i + 1), commands.at(i));
    return numbered;
}

} // namespace

class TestConsoleTitles : public Case
{
    Q_OBJECT

private slots:
    void readGameInfo_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<bool>("xbe");
        QTest::addColumn<QImage>("image");
        QTest::addColumn<QStringList>("rests");
        QTest::addColumn<qint64>("section"); // bytes of the image section
        const QByteArray texture = XbeFixture::xprTexture(0x12, 2, 2, argbPixels());
        const QByteArray tail = bytes(1 << 20, 7);
        XbeFixture::Game game = gameFacts();
        game.sections = {{"$$XTIMAGE", texture, FarAway}, {"tail", tail, FarAway + 4096}};
        const QByteArray withImage = XbeFixture::gameXbe(game);
        QTest::newRow("title image far into the file")
            << withImage << true << argbImage()
            << QStringList{"CMD REST 268", QStringLiteral("CMD REST %1").arg(FarAway)}
            << qint64(texture.size());
        game.sections = {{"tail", tail, FarAway}};
        QTest::newRow("no title image") << XbeFixture::gameXbe(game) << true << QImage()
                                        << QStringList{"CMD REST 268"} << qint64(0);
        QTest::newRow("no XBE") << bytes(3 << 20, 9) << false << QImage() << QStringList()
                                << qint64(0);
        QByteArray tooLarge = withImage;
        XbeFixture::putU32(tooLarge, 0x108, quint32(tooLarge.size() + 16));
        QTest::newRow("headers larger than the file")
            << tooLarge << false << QImage() << QStringList() << qint64(0);
    }

    // The facts and the picture of a large console file come from its headers and its
    // image section alone: REST jumps to the section, and the server sends little more
    // than those bytes (the pieces it had on the line before each abort reached it).
    void readGameInfo()
    {
        QFETCH(QByteArray, file);
        QFETCH(bool, xbe);
        QFETCH(QImage, image);
        QFETCH(QStringList, rests);
        QFETCH(qint64, section);
        Options options;
        options.rate = 16 * 1024; // a piece of 819 bytes each 50 ms
        ConsoleFtpServer server(options);
        QVERIFY2(server.isRunning(), qPrintable(server.errorString()));
        server.writeFile(QDir(server.drivePath("E")).filePath("game.xbe"), file);
        FtpConnection connection;
        useServer(connection, server);
        QVERIFY(connection.connectToHost());
        const Settings settings(local(QStringLiteral("settings.ini")));
        ConsoleTitles titles(connection, settings);

        const QString remote = QStringLiteral("/E/game.xbe");
        const std::optional<ConsoleGameInfo> read = titles.readGameInfo(remote);
        QCOMPARE(read.has_value(), xbe);
        if (read) {
            const XbeFixture::Game facts = gameFacts();
            QCOMPARE(read->size, qint64(file.size()));
            QCOMPARE(read->info.facts.titleId, facts.titleId);
            QCOMPARE(read->info.facts.regions, facts.regions);
            QCOMPARE(read->info.facts.discNumber, facts.discNumber);
            QCOMPARE(read->info.facts.version, facts.version);
            QCOMPARE(read->info.image.isNull(), image.isNull());
            if (!image.isNull())
                QCOMPARE(read->info.image.convertToFormat(QImage::Format_ARGB32), image);
        }
        QCOMPARE(server.commandLog("CMD REST"), rests);
        QVERIFY(server.commandLog("CMD NOOP").isEmpty());
        QVERIFY(connection.isConnected());

        const QString sentPrefix = QStringLiteral("SENT ") + remote + QLatin1Char(' ');
        QTRY_COMPARE(server.commandLog(sentPrefix).size(), rests.size() + 1);
        // The first 0x10C bytes of any file, the headers and the section of an XBE.
        const qint64 needed =
            xbe ? qFromLittleEndian<quint32>(file.constData() + 0x108) + section : 0x10C;
        qint64 sent = 0;
        for (const QString& line : server.commandLog(sentPrefix))
            sent += line.split(QLatin1Char(' ')).value(2).toLongLong();
        QVERIFY2(sent >= needed && sent <= needed + 8 * 1024,
                 qPrintable(QStringLiteral("%1 bytes sent, %2 needed").arg(sent).arg(needed)));
    }

    // A scan lists with the connection alone: the panel's folder, listing and filter stay
    // as they were. It walks the folders and the names holding ".xbe" (a file is not
    // taken for a folder to enter) and tells the folder it starts in with all its
    // entries.
    void scanLeavesThePanelAlone()
    {
        const auto server = serverWith(QStringList());
        server->writeFile(QStringLiteral("E/Games/Halo/default.xbe"), bytes(10));
        server->writeFile(QStringLiteral("E/Games/notes.txt"), bytes(10));
        FtpConnection connection;
        FtpBrowser browser(connection);
        useServer(connection, *server);
        browser.setFilter(QStringLiteral("."));
        QVERIFY(connection.connectToHost());
        const QStringList shown = names(browser.listing());
        const QString shownDir = browser.currentDir();
        QSignalSpy changed(&browser, &FtpBrowser::listingChanged);

        const Settings settings(local(QStringLiteral("settings.ini")));
        ConsoleTitles titles(connection, settings);
        QString startFolder;
        QStringList startEntries;
        QStringList found;
        QStringList failed;
        ConsoleTitles::ScanEvents events;
        events.listed = [&](const QString& folder, const FtpList::Listing& listing) {
            startFolder = folder;
            startEntries = names(listing);
        };
        events.found = [&](const QString& path) { found << path; };
        events.failedFolder = [&](const QString& folder, const QString&) { failed << folder; };
        QVERIFY(titles.scan(QStringLiteral("/E/Games/"), ConsoleTitles::ScanRules(), events));

        QCOMPARE(found, QStringList{"/E/Games/Halo/default.xbe"});
        QCOMPARE(failed, QStringList());
        QCOMPARE(startFolder, QStringLiteral("/E/Games"));
        QCOMPARE(startEntries, (QStringList{"..", "Halo", "notes.txt"}));
        QCOMPARE(changed.count(), 0);
        QCOMPARE(browser.filter(), QStringLiteral("."));
        QCOMPARE(browser.currentDir(), shownDir);
        QCOMPARE(names(browser.listing()), shown);
        QCOMPARE(connection.workingDir(), QStringLiteral("/E/Games"));
    }

    // One unasked reply after the reply to command N, for every N of a console title
    // write, at once after that reply or at once before the next command's: the
    // replies are out of step, the connection is given up at that command, and the
    // write finishes or undoes the swap over a new one. Every file is complete at the end,
    // and the outcome says written exactly when the file holds the new title.
    void outOfStepWrite_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<bool>("backup");
        for (const bool backup : {true, false}) {
            for (const auto& [n, command] : commandsOfOneWrite(backup)) {
                const QString verb = command.section(QLatin1Char(' '), 1, 1);
                QTest::addRow("after command %d (%s), backup %s", n, qPrintable(verb),
                              backup ? "on" : "off")
                    << QStringLiteral("*#%1:extra-after").arg(n) << backup;
                QTest::addRow("before the reply to command %d (%s), backup %s", n, qPrintable(verb),
                              backup ? "on" : "off")
                    << QStringLiteral("*#%1:extra-before").arg(n) << backup;
            }
        }
    }

    void outOfStepWrite()
    {
        QFETCH(QString, fault);
        QFETCH(bool, backup);
        const auto server = serverWith(QStringList(), QStringList{fault});
        const QByteArray old = XbeFixture::image(QStringLiteral("Old"));
        const QByteArray changed = XbeFixture::image(QStringLiteral("New"));
        const QByteArray older = "an older backup";
        const QString file = server->writeFile(QStringLiteral("E/g/default.xbe"), old);
        server->writeFile(QStringLiteral("E/g/default.xbe.BAK"), older);
        FtpConnection connection;
        useServer(connection, *server);
        QVERIFY(connection.connectToHost());
        const Settings settings(local(QStringLiteral("settings.ini")));
        ConsoleTitles titles(connection, settings);

        const ConsoleTitleWrite::Outcome outcome =
            titles.write(QStringLiteral("/E/g/default.xbe"), QStringLiteral("New"), backup);

        QCOMPARE(server->commandLog(QStringLiteral("FAULT ")).size(), 1);
        const auto content = [&](const QString& path) -> QString {
            if (!QFileInfo::exists(path))
                return QStringLiteral("none");
            const QByteArray held = readAll(path);
            return held == old       ? QStringLiteral("old")
                   : held == changed ? QStringLiteral("new")
                   : held == older   ? QStringLiteral("older")
                                     : QStringLiteral("damaged");
        };
        const QString atName = content(file);
        const bool written = outcome.result == ConsoleTitleWrite::Result::Written;
        QVERIFY2(atName == QLatin1String(written ? "new" : "old"),
                 qPrintable(atName + QStringLiteral(": ") + outcome.message));
        const QString backupFile = content(file + QStringLiteral(".BAK"));
        if (!backup)
            QCOMPARE(backupFile, QStringLiteral("older"));
        else if (written)
            QCOMPARE(backupFile, QStringLiteral("old"));
        else
            QVERIFY2(backupFile == QLatin1String("older") || backupFile == QLatin1String("none"),
                     qPrintable(backupFile));
        const QString temporary =
            content(server->root() + QStringLiteral("/E/g/") +
                    ConsoleTitleWrite::temporaryName(QStringLiteral("/E/g/")));
        QVERIFY2(temporary == QLatin1String("none") || temporary == QLatin1String("new"),
                 qPrintable(temporary));
        if (written) {
            QCOMPARE(outcome.title, QStringLiteral("New"));
        } else {
            QVERIFY(!outcome.message.isEmpty());
            QVERIFY2(!outcome.message.contains(QLatin1String("200 Extra")),
                     qPrintable(outcome.message));
        }
    }

    // A console that names its game folders in Latin-1: the names are shown decoded and
    // go back as the bytes the console sent, in every command: the folder is listed, a
    // title read and written (with its backup) in it. A UTF-8 name holding U+FFFD stays
    // UTF-8.
    void namesInLatin1()
    {
        const auto server = serverWith(QStringList{QStringLiteral("latin1-names")});
        const QByteArray old = XbeFixture::image(QStringLiteral("Old"));
        writeRawFile(*server, "E/Jeux vid\xe9o/default.xbe", old);
        // A name that is not UTF-8 is more than the temporary folder's own removal takes.
        auto removeIt = qScopeGuard([&server]() {
            const QByteArray folder = QFile::encodeName(server->root()) + "/E/Jeux vid\xe9o";
            for (const char* name : {"/default.xbe", "/default.xbe.BAK"})
                ::unlink((folder + name).constData());
            ::rmdir(folder.constData());
        });
        writeRawFile(*server, "E/Odd \xef\xbf\xbd name/default.xbe", old);
        const QString latin1 = QString::fromUtf8("Jeux vidéo");
        const QString replacement =
            QStringLiteral("Odd ") + QChar(0xFFFD) + QStringLiteral(" name");
        FtpConnection connection;
        FtpBrowser browser(connection);
        useServer(connection, *server);
        connection.setRemoteDir(QStringLiteral("/E"));
        QVERIFY2(connection.connectToHost(), qPrintable(connection.lastError()));
        QCOMPARE(names(browser.listing()), (QStringList{"..", latin1, replacement}));

        const Settings settings(local(QStringLiteral("settings.ini")));
        ConsoleTitles titles(connection, settings);
        for (const QString& folder : {latin1, replacement}) {
            const QString path = QStringLiteral("/E/") + folder;
            FtpConnection::Listing listing;
            QVERIFY2(connection.listFolder(path, false, listing),
                     qPrintable(connection.failureReason()));
            QCOMPARE(names(listing), (QStringList{"..", "default.xbe"}));
            const ConsoleTitles::Title read = titles.read(path + QStringLiteral("/default.xbe"));
            QCOMPARE(int(read.result), int(ConsoleTitles::Title::Read));
            QCOMPARE(read.title, QStringLiteral("Old"));
        }
        const ConsoleTitleWrite::Outcome outcome =
            titles.write(QStringLiteral("/E/") + latin1 + QStringLiteral("/default.xbe"),
                         QStringLiteral("New"), true);
        QVERIFY2(outcome.result == ConsoleTitleWrite::Result::Written, qPrintable(outcome.message));
        QCOMPARE(readRawFile(*server, "E/Jeux vid\xe9o/default.xbe"),
                 XbeFixture::image(QStringLiteral("New")));
        QCOMPARE(readRawFile(*server, "E/Jeux vid\xe9o/default.xbe.BAK"), old);
        QCOMPARE(readRawFile(*server, "E/Jeux vid\xe9o/" +
                                          ConsoleTitleWrite::temporaryName(
                                              QStringLiteral("/E/") + latin1 + QLatin1Char('/'))
                                              .toUtf8()),
                 QByteArray("<missing>"));
        // Nothing went to a folder of the name in UTF-8.
        QVERIFY(
            !QFileInfo::exists(server->drivePath(QStringLiteral("E")) + QLatin1Char('/') + latin1));
    }
};

VARNELLE_TEST(TestConsoleTitles)
#include "tst_consoletitles.moc"
