// SPDX-License-Identifier: GPL-3.0-or-later
#include "ConsoleFtpServer.h"
#include "TestMain.h"
#include "XbeFixture.h"
#include "core/base/AppError.h"
#include "core/base/Closing.h"
#include "core/base/OutsideText.h"
#include "core/ftp/ConsoleTitles.h"
#include "core/ftp/FtpBrowser.h"
#include "core/ftp/FtpConnection.h"
#include "core/ftp/FtpNames.h"
#include "core/ftp/FtpSession.h"
#include "core/settings/Settings.h"

#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/SocketAddress.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QtEndian>
#include <csignal>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

using Options = ConsoleFtpServer::Options;

namespace
{

const QString Localhost = QStringLiteral("127.0.0.1");
const QString TimedOut = QStringLiteral("Connection timed-out!");
const QString Busy = QStringLiteral("The FTP connection is busy.");
// The file the range reads take their bytes from.
constexpr qint64 RangeFileSize = 1 << 20;

QByteArray bytes(qint64 size, quint32 seed = 1)
{
    QByteArray data(size, Qt::Uninitialized);
    QRandomGenerator random(seed);
    for (qint64 i = 0; i < size; ++i)
        data[i] = char(random.bounded(256));
    return data;
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

QStringList names(const FtpConnection::Listing& listing)
{
    QStringList list;
    for (const FtpListEntry& entry : listing)
        list << entry.name;
    return list;
}

const FtpListEntry* find(const FtpConnection::Listing& listing, const QString& name)
{
    for (const FtpListEntry& entry : listing)
        if (entry.name == name)
            return &entry;
    return nullptr;
}

void useServer(FtpConnection& connection, const ConsoleFtpServer& server)
{
    connection.setHostName(Localhost);
    connection.setPort(server.port());
    connection.setLoginName(QStringLiteral("xbox"));
    connection.setPassword(QStringLiteral("xbox"));
    connection.setTransferType(FtpConnection::TransferType::Binary);
}

// A console server with those quirks and faults, sending file data at rate bytes a second
// (0: no limit); one that does not start ends the test program.
std::unique_ptr<ConsoleFtpServer>
serverWith(const QStringList& quirks, const QStringList& faults = QStringList(), qint64 rate = 0)
{
    ConsoleFtpServer::Options options;
    options.quirks = quirks;
    options.faults = faults;
    options.rate = rate;
    auto server = std::make_unique<ConsoleFtpServer>(options);
    if (!server->isRunning())
        qFatal("server: %s", qPrintable(server->errorString()));
    return server;
}

// A port on which nothing listens.
quint16 closedPort()
{
    Poco::Net::ServerSocket socket(Poco::Net::SocketAddress("127.0.0.1", 0));
    const quint16 port = socket.address().port();
    socket.close();
    return port;
}

// Bytes of the finished transfer the server logged for path ("SENT /E/a 1024").
qint64 loggedBytes(const ConsoleFtpServer& server, const QString& word, const QString& path,
                   bool* complete = nullptr)
{
    const QStringList lines = server.commandLog(word + QLatin1Char(' ') + path + QLatin1Char(' '));
    if (lines.size() != 1)
        return -1;
    const QStringList parts = lines.first().split(QLatin1Char(' '));
    if (complete)
        *complete = !lines.first().endsWith(QLatin1String(" incomplete"));
    return parts.value(2).toLongLong();
}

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

class TestFtpConnection : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_local;

    QString local(const QString& name) const { return m_local.filePath(name); }

private slots:
    void cleanup() { FtpConnection::setTimeout(FtpConnection::DefaultTimeout); }

    // ---- listing lines --------------------------------------------------------------

    void parseLine_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("name"); // null: the line is skipped
        QTest::addColumn<bool>("isFolder");
        QTest::addColumn<bool>("isLink");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<QDateTime>("lastWrite");

        const auto at = [](int y, int mo, int d, int h = 0, int mi = 0) {
            return QDateTime(QDate(y, mo, d), QTime(h, mi));
        };
        // Listings are read as of 15 June 2024.
        QTest::newRow("unix folder, time: last year when later than today")
            << "drwxr-xr-x 1 owner group 4096 Dec 01 12:30 Games"
            << "Games" << true << false << qint64(4096) << at(2023, 12, 1, 12, 30);
        QTest::newRow("unix file, time: this year")
            << "-rw-r--r-- 1 owner group 1234 Jun 10 08:05 default.xbe"
            << "default.xbe" << false << false << qint64(1234) << at(2024, 6, 10, 8, 5);
        QTest::newRow("unix, year, padded columns, blanks in the name")
            << "-rw-r--r--   1 xbox     xbox      4194304 Jan  5  2004 Halo 2  (PAL).xbe\r"
            << "Halo 2  (PAL).xbe" << false << false << qint64(4194304) << at(2004, 1, 5);
        QTest::newRow("unix, a name that starts with a blank")
            << "-rw-r--r-- 1 a b 5 Jan 01 2001  spaced"
            << " spaced" << false << false << qint64(5) << at(2001, 1, 1);
        QTest::newRow("unix symbolic link: its name only")
            << "lrwxrwxrwx 1 root root 12 Mar 03 2020 link -> /C/target"
            << "link" << false << true << qint64(12) << at(2020, 3, 3);
        QTest::newRow("unix without group, leap day")
            << "drwxr-xr-x 1 xbox 0 Feb 29 2020 Saves"
            << "Saves" << true << false << qint64(0) << at(2020, 2, 29);
        QTest::newRow("unix with ACL mark")
            << "drwxr-xr-x+ 2 u g 512 Oct 7 2019 TDATA"
            << "TDATA" << true << false << qint64(512) << at(2019, 10, 7);
        QTest::newRow("unix impossible date keeps the name")
            << "-rw-r--r-- 1 u g 9 Feb 30 2020 odd.xbe"
            << "odd.xbe" << false << false << qint64(9) << QDateTime();
        QTest::newRow("dos folder")
            << "12-01-24  12:30PM  <DIR>  Games"
            << "Games" << true << false << qint64(0) << at(2024, 12, 1, 12, 30);
        QTest::newRow("dos file, midnight hour")
            << "12-01-24  12:30AM  1234 default.xbe"
            << "default.xbe" << false << false << qint64(1234) << at(2024, 12, 1, 0, 30);
        QTest::newRow("dos file, last century, blanks in the name")
            << "01-15-99  09:05PM       77 old file.txt"
            << "old file.txt" << false << false << qint64(77) << at(1999, 1, 15, 21, 5);
        QTest::newRow("dos, four-digit year, 24-hour clock")
            << "03-04-2005  17:45  <DIR>  Apps"
            << "Apps" << true << false << qint64(0) << at(2005, 3, 4, 17, 45);
        // The consoles' own servers.
        QTest::newRow("numeric date, unpadded")
            << "drwxr-xr-x 1 XBOX XBOX 0 2020-3-2 10:41 Games"
            << "Games" << true << false << qint64(0) << at(2020, 3, 2, 10, 41);
        QTest::newRow("numeric date, padded, one-digit hour, blanks in the name")
            << "-rw-r--r-- 1 XBOX XBOX 4096 2026-12-06 9:05 Halo 2.xbe"
            << "Halo 2.xbe" << false << false << qint64(4096) << at(2026, 12, 6, 9, 5);
        QTest::newRow("numeric date without a time")
            << "-rw-r--r-- 1 XBOX XBOX 7 2021-01-31 a.xbe"
            << "a.xbe" << false << false << qint64(7) << at(2021, 1, 31);
        QTest::newRow("facts: file")
            << "type=file;size=1234;modify=20201216104100; default.xbe"
            << "default.xbe" << false << false << qint64(1234) << at(2020, 12, 16, 10, 41);
        QTest::newRow("facts: folder, in any case, blanks in the name")
            << "Type=DIR;Size=0; Halo 2"
            << "Halo 2" << true << false << qint64(0) << QDateTime();
        QTest::newRow("facts: the folder listed, as \".\"")
            << "type=cdir;modify=20201216104100; /E/Games"
            << "." << true << false << qint64(0) << at(2020, 12, 16, 10, 41);

        const QList<std::pair<const char*, QString>> skipped = {
            {"total", QStringLiteral("total 12")},
            {"empty", QString()},
            {"blanks", QStringLiteral("   ")},
            {"prose", QStringLiteral("this is no listing")},
            {"unknown month", QStringLiteral("drwxr-xr-x 1 owner group 4096 Foo 01 12:30 name")},
            {"unix without name", QStringLiteral("-rw-r--r-- 1 owner group 12 Dec 01 12:30")},
            {"size not a number",
             QStringLiteral("-rw-r--r-- 1 owner group twelve Dec 01 12:30 name")},
            {"dos without name", QStringLiteral("12-01-24  12:30PM  <DIR>")},
            {"dos, neither size nor <DIR>", QStringLiteral("12-01-24  12:30PM  <FILE>  name")},
            {"control characters", QString(QChar(0xfffd)) + QStringLiteral("\x01\x02 -> x")},
            // No name holds a control character: a CR inside is two lines run together.
            {"CR inside the name", QStringLiteral("-rw-r--r-- 1 u g 5 Jan 01 2020 a\rb")},
            {"tab in the name", QStringLiteral("-rw-r--r-- 1 u g 5 Jan 01 2020 a\tb")},
            {"DOS name with a control character",
             QStringLiteral("12-01-24  12:30PM  1234 bell\x07")},
            {"C1 control in the name",
             QStringLiteral("-rw-r--r-- 1 u g 5 Jan 01 2020 a") + QChar(0x85)},
            {"bare name", QStringLiteral("default.xbe")},
            {"facts without a type", QStringLiteral("size=12; name")},
            {"facts without a name", QStringLiteral("type=file;size=12;")},
        };
        for (const auto& [label, line] : skipped)
            QTest::newRow(qPrintable(QStringLiteral("skipped: ") + QLatin1String(label)))
                << line << QString() << false << false << qint64(0) << QDateTime();
    }

    void parseLine()
    {
        QFETCH(QString, line);
        QFETCH(QString, name);
        const std::optional<FtpList::Line> parsed = FtpList::parseLine(line, QDate(2024, 6, 15));
        QCOMPARE(parsed.has_value(), !name.isNull());
        if (!parsed)
            return;
        QFETCH(bool, isFolder);
        QFETCH(bool, isLink);
        QFETCH(qint64, size);
        QFETCH(QDateTime, lastWrite);
        QCOMPARE(parsed->name, name);
        QCOMPARE(parsed->isFolder, isFolder);
        QCOMPARE(parsed->isLink, isLink);
        QCOMPARE(parsed->size, size);
        QCOMPARE(parsed->lastWrite, lastWrite);
    }

    // Without a year: the latest year, up to tomorrow, in which the date exists.
    void undatedLines_data()
    {
        QTest::addColumn<QDate>("today");
        QTest::addColumn<QString>("date");
        QTest::addColumn<QDate>("expected");
        QTest::newRow("earlier this year") << QDate(2025, 6, 15) << "Jun 10" << QDate(2025, 6, 10);
        QTest::newRow("tomorrow still this year")
            << QDate(2025, 6, 15) << "Jun 16" << QDate(2025, 6, 16);
        QTest::newRow("after tomorrow: last year")
            << QDate(2025, 6, 15) << "Jun 17" << QDate(2024, 6, 17);
        QTest::newRow("29 February, this year a leap year")
            << QDate(2024, 6, 15) << "Feb 29" << QDate(2024, 2, 29);
        QTest::newRow("29 February, last year a leap year")
            << QDate(2025, 6, 15) << "Feb 29" << QDate(2024, 2, 29);
        QTest::newRow("29 February, three years back")
            << QDate(2027, 2, 27) << "Feb 29" << QDate(2024, 2, 29);
        QTest::newRow("29 February tomorrow")
            << QDate(2024, 2, 28) << "Feb 29" << QDate(2024, 2, 29);
        QTest::newRow("29 February, no leap year in 2100")
            << QDate(2101, 3, 1) << "Feb 29" << QDate(2096, 2, 29);
        QTest::newRow("read on 31 December, 1 January is tomorrow")
            << QDate(2024, 12, 31) << "Jan 01" << QDate(2025, 1, 1);
        QTest::newRow("read on 31 December, 2 January was this year's")
            << QDate(2024, 12, 31) << "Jan 02" << QDate(2024, 1, 2);
        QTest::newRow("read on 1 January, 31 December was last year's")
            << QDate(2025, 1, 1) << "Dec 31" << QDate(2024, 12, 31);
        QTest::newRow("30 February: no date") << QDate(2024, 6, 15) << "Feb 30" << QDate();
        QTest::newRow("31 April: no date") << QDate(2024, 6, 15) << "Apr 31" << QDate();
    }

    void undatedLines()
    {
        QFETCH(QDate, today);
        QFETCH(QString, date);
        QFETCH(QDate, expected);
        const std::optional<FtpList::Line> parsed = FtpList::parseLine(
            QStringLiteral("-rw-r--r-- 1 u g 5 %1 10:00 a.xbe").arg(date), today);
        QVERIFY(parsed);
        QCOMPARE(parsed->lastWrite,
                 expected.isValid() ? QDateTime(expected, QTime(10, 0)) : QDateTime());
    }

    void splitLines_data()
    {
        QTest::addColumn<QByteArray>("raw");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("CR LF") << QByteArray("a\r\nb\r\n") << QStringList{"a", "b"};
        QTest::newRow("LF") << QByteArray("a\nb\n") << QStringList{"a", "b"};
        QTest::newRow("CR alone") << QByteArray("a\rb\r") << QStringList{"a", "b"};
        QTest::newRow("mixed, no final line end")
            << QByteArray("a\r\nb\nc\rd") << QStringList{"a", "b", "c", "d"};
        QTest::newRow("empty lines kept in place")
            << QByteArray("a\r\r\nb\n\nc") << QStringList{"a", "", "b", "", "c"};
        QTest::newRow("nothing") << QByteArray() << QStringList{};
        QTest::newRow("each line UTF-8 or else Latin-1")
            << QByteArray("caf\xc3\xa9\r\ncaf\xe9\r\n")
            << QStringList{QString::fromUtf8("café"), QString::fromUtf8("café")};
        QTest::newRow("valid UTF-8 holding U+FFFD stays UTF-8")
            << QByteArray("a\xef\xbf\xbd b\r\n")
            << QStringList{QStringLiteral("a") + QChar(0xFFFD) + QStringLiteral(" b")};
        QTest::newRow("not UTF-8: Windows-1252, its undefined bytes as controls")
            << QByteArray("\x80 caf\xe9 \x81\r\n")
            << QStringList{QString::fromUtf8("€ café ") + QChar(0x81)};
    }

    void splitLines()
    {
        QFETCH(QByteArray, raw);
        QFETCH(QStringList, lines);
        QCOMPARE(FtpList::splitLines(raw), lines);
    }

    // A server whose lines end in CR alone: each line is an entry of its own, none is
    // swallowed into the name before it.
    void listingWithCarriageReturnLineEnds()
    {
        const QByteArray raw = "drwxr-xr-x 2 u g 0 Jan 01 2020 Games\r"
                               "-rw-r--r-- 1 u g 100 Jan 01 2020 default.xbe\r"
                               "-rw-r--r-- 1 u g 5 Jan 01 2020 notes.txt\r";
        const FtpConnection::Listing listing = FtpList::buildListing(
            FtpList::splitLines(raw), QStringLiteral("/E/"), QString(), QDate(2024, 6, 15));
        QCOMPARE(names(listing), (QStringList{"..", "Games", "default.xbe", "notes.txt"}));
    }

    void buildListing_data()
    {
        QTest::addColumn<QString>("dir");
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QStringList>("expected");

        QTest::newRow("root: no '..'")
            << "/" << QString()
            << QStringList{"apps", "Games", "link", "b.XBE", "default.xbe", "notes.txt"};
        QTest::newRow("drive: '..' first even before '!'")
            << "/E/" << QString() << QStringList{"..",   "!first", "apps",        "Games",
                                                 "link", "b.XBE",  "default.xbe", "notes.txt"};
        QTest::newRow("filter in other case")
            << "/E"
            << ".XBE"
            << QStringList{"..", "!first", "apps", "Games", "link", "b.XBE", "default.xbe"};
        QTest::newRow("dot: folders only")
            << "/E"
            << "." << QStringList{"..", "!first", "apps", "Games", "link"};
        QTest::newRow("text anywhere in the name")
            << "/E"
            << "OTE" << QStringList{"..", "!first", "apps", "Games", "link", "notes.txt"};
    }

    // Folders (symbolic links too) before files, each sorted without regard to case;
    // the server's "." and ".." and lines that are no entries left out.
    void buildListing()
    {
        QFETCH(QString, dir);
        QFETCH(QString, filter);
        QFETCH(QStringList, expected);
        QStringList lines = {
            QStringLiteral("total 40"),
            QStringLiteral("drwxr-xr-x 2 u g 0 Jan 01 2020 ."),
            QStringLiteral("drwxr-xr-x 2 u g 0 Jan 01 2020 .."),
            QStringLiteral("-rw-r--r-- 1 u g 300 Jan 01 2020 notes.txt"),
            QStringLiteral("drwxr-xr-x 2 u g 0 Jan 01 2020 Games"),
            QStringLiteral("-rw-r--r-- 1 u g 100 Jan 01 2020 default.xbe"),
            QStringLiteral("broken line"),
            QStringLiteral("lrwxrwxrwx 1 u g 4 Jan 01 2020 link -> /C/"),
            QStringLiteral("12-01-24  12:30PM  <DIR>  apps"),
            QStringLiteral("12-01-24  12:30PM  200 b.XBE"),
        };
        if (dir != QLatin1String("/"))
            lines << QStringLiteral("drwxr-xr-x 2 u g 0 Jan 01 2020 !first");
        const FtpConnection::Listing listing =
            FtpList::buildListing(lines, dir, filter, QDate(2024, 6, 15));
        QCOMPARE(names(listing), expected);
        for (const FtpListEntry& entry : listing) {
            QCOMPARE(entry.isFolder,
                     !entry.name.contains(QLatin1Char('.')) || entry.name == QLatin1String(".."));
            QVERIFY(!entry.selected);
        }
        if (const FtpListEntry* file = find(listing, QStringLiteral("b.XBE")))
            QCOMPARE(file->size, qint64(200));
    }

    void filteredListing_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("empty: every file")
            << QString()
            << QStringList{"..", "Games", "link", "DASH.XBE", "default.xbe", "notes.txt"};
        QTest::newRow(".xbe: any case")
            << ".xbe" << QStringList{"..", "Games", "link", "DASH.XBE", "default.xbe"};
        QTest::newRow("dot: folders only") << "." << QStringList{"..", "Games", "link"};
        QTest::newRow("no match: folders only") << "zzz" << QStringList{"..", "Games", "link"};
    }

    // A listing filtered once it is made (what the panel shows, what a scan walks) holds
    // what a listing made with the filter holds, in the same order.
    void filteredListing()
    {
        QFETCH(QString, filter);
        QFETCH(QStringList, expected);
        const QStringList lines = {
            QStringLiteral("-rw-r--r-- 1 u g 5 Jan 01 2020 notes.txt"),
            QStringLiteral("-rw-r--r-- 1 u g 100 Jan 01 2020 default.xbe"),
            QStringLiteral("lrwxrwxrwx 1 u g 4 Jan 01 2020 link -> /C/"),
            QStringLiteral("-rw-r--r-- 1 u g 6 Jan 01 2020 DASH.XBE"),
            QStringLiteral("drwxr-xr-x 2 u g 0 Jan 01 2020 Games"),
        };
        const QDate today(2024, 6, 15);
        const FtpList::Listing all =
            FtpList::buildListing(lines, QStringLiteral("/E"), QString(), today);
        const FtpList::Listing shown = FtpList::filtered(all, filter);
        QCOMPARE(names(shown), expected);
        QCOMPARE(names(shown),
                 names(FtpList::buildListing(lines, QStringLiteral("/E"), filter, today)));
        if (const FtpListEntry* file = find(shown, QStringLiteral("DASH.XBE")))
            QCOMPARE(file->size, qint64(6));
    }

    // Some consoles' servers answer LIST with bare names: taken as they look, and
    // only when no line of the listing reads otherwise. Lines that cannot be read are
    // counted; blank lines and "total" lines are no fault.
    void parseListing_data()
    {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QStringList>("read"); // name, "/" for a folder, "?" for a guess
        QTest::addColumn<int>("unreadable");
        QTest::newRow("bare names")
            << QStringList{"Halo 2", "default.xbe", "", "README.TXT", "Apps.old2"}
            << QStringList{"Halo 2/?", "default.xbe?", "README.TXT?", "Apps.old2?"} << 0;
        QTest::newRow("bare names, one with a control character")
            << QStringList{"Games", QStringLiteral("a\x01b")} << QStringList{"Games/?"} << 1;
        QTest::newRow("read lines and lines that are not")
            << QStringList{"total 8",      "drwxr-xr-x 1 XBOX XBOX 0 2020-3-2 10:41 Games",
                           "Games2",       "-rw-r--r-- 1 XBOX XBOX 9 2020-3-2 10:41 a.xbe",
                           "?? broken ??", "  "}
            << QStringList{"Games/", "a.xbe"} << 2;
        QTest::newRow("only a total: an empty folder")
            << QStringList{"total 0"} << QStringList() << 0;
    }

    void parseListing()
    {
        QFETCH(QStringList, lines);
        QFETCH(QStringList, read);
        QFETCH(int, unreadable);
        const FtpList::Parsed parsed = FtpList::parseListing(lines, QDate(2024, 6, 15));
        QStringList described;
        for (const FtpList::Line& line : parsed.lines)
            described << line.name + (line.isFolder ? QStringLiteral("/") : QString()) +
                             (line.typeKnown ? QString() : QStringLiteral("?"));
        QCOMPARE(described, read);
        QCOMPARE(parsed.unreadable, unreadable);
    }

    // ---- connecting -----------------------------------------------------------------

    void connectAndList_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("passive");
        QTest::newRow("drives as /E/, passive") << 0 << true;
        QTest::newRow("drives as /E/, active") << 0 << false;
        QTest::newRow("drives as /E:/, passive") << 1 << true;
        QTest::newRow("drives as /E:/, active") << 1 << false;
    }

    void connectAndList()
    {
        QFETCH(int, type);
        QFETCH(bool, passive);
        Options options;
        options.type = type;
        ConsoleFtpServer server(options);
        QVERIFY2(server.isRunning(), qPrintable(server.errorString()));
        server.writeFile(QDir(server.drivePath("E")).filePath("Halo 2/default.xbe"), bytes(10));
        server.writeFile(QDir(server.drivePath("E")).filePath("dash.xbe"), bytes(77));

        FtpConnection connection;
        FtpBrowser browser(connection);
        useServer(connection, server);
        connection.setPassive(passive);
        QSignalSpy log(&connection, &FtpConnection::logLine);
        QSignalSpy changed(&browser, &FtpBrowser::listingChanged);

        QVERIFY2(connection.connectToHost(), qPrintable(connection.lastError()));
        QVERIFY(connection.isConnected());
        QCOMPARE(browser.currentDir(), QStringLiteral("/"));
        QStringList drives;
        for (const QString& drive : ConsoleFtpServer::Drives)
            drives << server.remoteDrive(drive).mid(1).chopped(1);
        QCOMPARE(names(browser.listing()), drives);
        QCOMPARE(changed.count(), 1);
        QStringList lines;
        for (const QList<QVariant>& args : log)
            lines << args.at(0).toString();
        QCOMPARE(lines, (QStringList{"Connecting to 127.0.0.1 as xbox",
                                     "xbox connected to 127.0.0.1", "Remote directory: /"}));

        QVERIFY(connection.changeDir(server.remoteDrive("E")));
        QCOMPARE(names(browser.listing()), drives); // changeDir alone leaves it
        QString dir = QStringLiteral("unchanged");
        QVERIFY(connection.fetchCurrentDir(dir));
        QCOMPARE(dir + QLatin1Char('/'), server.remoteDrive("E"));
        browser.refresh();
        QCOMPARE(browser.currentDir(), dir);
        QCOMPARE(names(browser.listing()), (QStringList{"..", "Halo 2", "dash.xbe"}));
        QVERIFY(browser.listing().at(1).isFolder);
        QCOMPARE(browser.listing().at(2).size, qint64(77));
        QVERIFY(browser.listing().at(2).lastWrite.isValid());

        QVERIFY(connection.changeDir(QStringLiteral("..")));
        browser.refresh();
        QCOMPARE(names(browser.listing()), drives);
        QCOMPARE(server.commandLog("CMD USER").size(), 1);

        // Connecting again ends the open connection first.
        QVERIFY(connection.connectToHost());
        QCOMPARE(server.commandLog("CMD USER").size(), 2);
        QCOMPARE(server.commandLog("CMD QUIT").size(), 1);
    }

    void listingFilter_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QStringList>("expected");
        const QStringList folders = {"..", "apps", "Games", "link"};
        QTest::newRow("empty: every file")
            << QString() << folders + QStringList{"DASH.XBE", "default.xbe", "my xbe notes.txt"};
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
        QVERIFY(QFile::link(server.drivePath("C"), e.filePath("link")));

        FtpConnection connection;
        FtpBrowser browser(connection);
        useServer(connection, server);
        connection.setRemoteDir(server.remoteDrive("E"));
        browser.setFilter(filter);
        QVERIFY2(connection.connectToHost(), qPrintable(connection.lastError()));
        QCOMPARE(names(browser.listing()), expected);
    }

    void filterIsCut()
    {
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
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("name"); // the console's name in the settings
        // The text, or its start when it ends in "*"; %1 stands for host:port.
        QTest::addColumn<QString>("message");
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

    void connectFailures()
    {
        QFETCH(QString, failure);
        QFETCH(QString, name);
        QFETCH(QString, message);
        Options options;
        if (failure == QLatin1String("login"))
            options.faults << QStringLiteral("PASS:refuse=530");
        ConsoleFtpServer server(options);
        QVERIFY2(server.isRunning(), qPrintable(server.errorString()));
        FtpConnection connection;
        FtpBrowser browser(connection);
        useServer(connection, server);
        if (failure == QLatin1String("password"))
            connection.setPassword(QStringLiteral("wrong"));
        if (failure == QLatin1String("refused"))
            connection.setPort(closedPort());
        if (failure == QLatin1String("remoteDir"))
            connection.setRemoteDir(QStringLiteral("/E/no such folder"));
        connection.setConsoleName(name);
        message =
            message.arg(QStringLiteral("%1:%2").arg(connection.hostName()).arg(connection.port()));
        QSignalSpy failed(&connection, &FtpConnection::failed);

        QVERIFY(!connection.connectToHost());
        QVERIFY(!connection.isConnected());
        QVERIFY(browser.listing().isEmpty());
        if (message.endsWith(QLatin1Char('*'))) {
            QVERIFY2(connection.lastError().startsWith(message.chopped(1)),
                     qPrintable(connection.lastError()));
            QVERIFY2(connection.lastError().contains(connection.lastReply()),
                     qPrintable(connection.lastError()));
        } else {
            QCOMPARE(connection.lastError(), message);
        }
        if (failure == QLatin1String("remoteDir")) {
            // The server was told goodbye.
            QTRY_COMPARE(server.commandLog("CMD QUIT").size(), 1);
        }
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
        FtpConnection::setTimeout(1500);
        FtpConnection connection;
        useServer(connection, server);

        int ticks = 0;
        QTimer timer;
        connect(&timer, &QTimer::timeout, this, [&ticks] { ++ticks; });
        timer.start(20);
        QVERIFY(!connection.connectToHost());
        timer.stop();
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
        QTest::newRow("listing") << "list" << QStringList{"LIST#2:delay=20000"} << false << false;
        QTest::newRow("download") << "get" << QStringList{"RETR:delay=20000"} << false << false;
        QTest::newRow("upload") << "put" << QStringList{"STOR:hang-after-data"} << false << false;
        QTest::newRow("pause before disconnecting") << "pause" << QStringList() << false << false;
        QTest::newRow("rename, uninterrupted")
            << "rename" << QStringList{"RNFR:delay=600"} << false << true;
        QTest::newRow("rename, uninterrupted beyond the grace")
            << "rename" << QStringList{"RNFR:delay=20000"} << false << false;
    }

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
        if (!silent)
            server.writeFile(QStringLiteral("E/a.xbe"), QByteArray(64 * 1024, 'a'));
        XbeFixture::write(local(QStringLiteral("up.xbe")), QByteArray(64 * 1024, 'u'));
        FtpConnection connection;
        FtpBrowser browser(connection);
        useServer(connection, server);
        if (!silent)
            QVERIFY(connection.connectToHost());
        auto reopen = qScopeGuard([]() { Closing::reset(); });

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
                connection.disconnectFromHost(20000);
            } else {
                const FtpConnection::Uninterrupted hold(connection);
                result =
                    connection.renameFile(QStringLiteral("/E/a.xbe"), QStringLiteral("/E/b.xbe"));
            }
        } catch (const Abandoned&) {
            abandoned = true;
        }
        const qint64 took = clock.elapsed();
        QCOMPARE(abandoned, !finishes);
        QCOMPARE(result, finishes);
        // Well before any time-out or fault delay would have ended it.
        QVERIFY2(took < 300 + FtpConnection::ClosingGraceMs + 1000,
                 qPrintable(QString::number(took)));
        QVERIFY(!connection.isBusy());
        if (finishes) {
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
        FtpConnection::setTimeout(1500);
        FtpConnection connection;
        FtpBrowser browser(connection);
        useServer(connection, server);

        QStringList errors;
        QTimer::singleShot(50, this, [&] {
            const std::function<void()> calls[] = {
                [&] { browser.refresh(); },
                [&] { connection.changeDir(QStringLiteral("/")); },
                [&] { connection.download(QStringLiteral("/a"), local(QStringLiteral("a")), 544); },
                [&] { connection.disconnectFromHost(0); },
                [&] { connection.connectToHost(); },
            };
            for (const auto& call : calls) {
                try {
                    call();
                    errors << QStringLiteral("no error");
                } catch (const AppError& error) {
                    errors << error.message();
                }
            }
        });
        QVERIFY(!connection.connectToHost());
        QCOMPARE(errors, QStringList(5, Busy));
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
        QSignalSpy log(&connection, &FtpConnection::logLine);
        QSignalSpy changed(&browser, &FtpBrowser::listingChanged);

        int ticks = 0;
        QTimer timer;
        connect(&timer, &QTimer::timeout, this, [&ticks] { ++ticks; });
        timer.start(10);
        connection.disconnectFromHost(300);
        timer.stop();
        QVERIFY2(ticks >= 5, qPrintable(QString::number(ticks)));
        QVERIFY(!connection.isConnected());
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
        server.writeFile(QDir(server.drivePath("E")).filePath("other.xbe"), bytes(1234));
        FtpConnection connection;
        useServer(connection, server);
        QVERIFY(connection.connectToHost());
        QSignalSpy log(&connection, &FtpConnection::logLine);

        const QString target = local(QStringLiteral("game.xbe"));
        QFile::remove(target);
        QVERIFY(connection.download(QStringLiteral("/E/game.xbe"), target, limit));
        QCOMPARE(readAll(target), content.left(stored));
        QCOMPARE(connection.remoteSize(QStringLiteral("/E/other.xbe")), qint64(1234));
        QVERIFY(connection.isConnected());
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
        FtpConnection::setTimeout(3000);
        FtpConnection connection;
        FtpBrowser browser(connection);
        useServer(connection, server);
        QVERIFY(connection.connectToHost());

        for (const QString& name : QStringList{"a.xbe", "b.xbe", "c.xbe"}) {
            const QString remote = QStringLiteral("/E/") + name;
            QVERIFY(connection.download(remote, local(name), 544));
            QCOMPARE(readAll(local(name)), content.left(1024));
            QTRY_VERIFY(loggedBytes(server, QStringLiteral("SENT"), remote) >= 0);
            bool complete = true;
            const qint64 sent = loggedBytes(server, QStringLiteral("SENT"), remote, &complete);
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

        QByteArray read("old");
        const QString remote = QStringLiteral("/E/game.xbe");
        QVERIFY2(connection.downloadRange(remote, offset, length, read),
                 qPrintable(connection.failureReason()));
        QCOMPARE(read.size(), stored);
        QCOMPARE(read, content.mid(offset, stored));
        QCOMPARE(server.commandLog("CMD REST"),
                 offset > 0 ? QStringList{QStringLiteral("CMD REST %1").arg(offset)}
                            : QStringList());
        QCOMPARE(connection.remoteSize(remote), RangeFileSize);
        QVERIFY(connection.isConnected());
        QVERIFY(server.commandLog("CMD ABOR").isEmpty());
        QVERIFY(server.commandLog("CMD NOOP").isEmpty());
        QTRY_VERIFY(loggedBytes(server, QStringLiteral("SENT"), remote) >= 0);
        bool complete = false;
        const qint64 sent = loggedBytes(server, QStringLiteral("SENT"), remote, &complete);
        QCOMPARE(complete, !cut);
        if (cut)
            QVERIFY2(sent >= stored && sent < RangeFileSize / 2 - offset / 2,
                     qPrintable(QString::number(sent)));
        else
            QCOMPARE(sent, stored);
    }

    void getFileRangeRefused_data()
    {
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
        QVERIFY2(connection.lastReply().startsWith(reply), qPrintable(connection.lastReply()));
        QVERIFY2(connection.failureReason().startsWith(reply),
                 qPrintable(connection.failureReason()));
        QCOMPARE(server.commandLog("CMD RETR").size(), retrs);
        QVERIFY(connection.isConnected());

        QVERIFY(connection.downloadRange(QStringLiteral("/E/game.xbe"), 0, 10, read));
        QCOMPARE(read, content.left(10));
        QVERIFY(connection.failureReason().isEmpty());
    }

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
        const QString target = local(QStringLiteral("no folder/a.xbe"));
        try {
            connection.download(QStringLiteral("/E/a.xbe"), target, -1);
            QFAIL("no error");
        } catch (const AppError& error) {
            QVERIFY2(error.message().contains(target), qPrintable(error.message()));
        }
        QCOMPARE(connection.remoteSize(QStringLiteral("/E/a.xbe")), qint64(300000));
    }

    // The server goes away in the middle of a file: the read fails, the connection is
    // closed and later calls fail at once.
    void connectionDroppedDuringRead()
    {
        Options options;
        options.dropRetrAfter = 1500;
        ConsoleFtpServer server(options);
        QVERIFY2(server.isRunning(), qPrintable(server.errorString()));
        server.writeFile(QDir(server.drivePath("E")).filePath("a.xbe"), bytes(100000));
        FtpConnection connection;
        FtpBrowser browser(connection);
        useServer(connection, server);
        QVERIFY(connection.connectToHost());
        QSignalSpy changed(&browser, &FtpBrowser::listingChanged);

        QVERIFY(
            !connection.download(QStringLiteral("/E/a.xbe"), local(QStringLiteral("a.xbe")), -1));
        QVERIFY(!connection.isConnected());
        QVERIFY(browser.listing().isEmpty());
        QCOMPARE(changed.count(), 1);
        QVERIFY(!connection.changeDir(QStringLiteral("/E/")));
    }

    void progressLines()
    {
        Options options;
        options.rate = 100 * 1024;
        ConsoleFtpServer server(options);
        QVERIFY2(server.isRunning(), qPrintable(server.errorString()));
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

        static const QRegularExpression progress(QStringLiteral(
            "^(\\d{1,3})% at \\d+(\\.\\d)? kb/sec\\. \\(remaining time: \\d+:\\d\\d:\\d\\d\\)$"));
        int lines = 0;
        int lastPercent = -1;
        for (const QList<QVariant>& args : log) {
            const QRegularExpressionMatch m = progress.match(args.at(0).toString());
            if (!m.hasMatch())
                continue;
            ++lines;
            QVERIFY(m.captured(1).toInt() > lastPercent && m.captured(1).toInt() <= 100);
            lastPercent = m.captured(1).toInt();
        }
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
        QCOMPARE(readAll(QDir(server.drivePath("E")).filePath("up.xbe")), content);
        // The server logs the transfer right after its 226.
        QTRY_COMPARE(loggedBytes(server, QStringLiteral("RECV"), QStringLiteral("/E/up.xbe")),
                     qint64(5000));
        QCOMPARE(connection.remoteSize(QStringLiteral("/E/up.xbe")), qint64(5000));
    }

    void putFileUnreadable_data()
    {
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
        QVERIFY(server.commandLog("CMD STOR").isEmpty());
        QVERIFY(connection.isConnected());
    }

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
        QCOMPARE(server.commandLog("CMD STOR /E/default.xbe").size(), 1);
        QCOMPARE(connection.remoteSize(QStringLiteral("/E/default.xbe")), qint64(3000));
    }

    // ---- other commands -------------------------------------------------------------

    void fileCommands_data()
    {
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
        server.writeFile(e.filePath("old.xbe"), bytes(10));
        QVERIFY(e.mkpath("Saves"));
        FtpConnection connection;
        useServer(connection, server);
        QVERIFY(connection.connectToHost());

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

        const bool renamed = operation == QLatin1String("rename") && result;
        const bool deleted = operation == QLatin1String("delete") && result;
        QCOMPARE(e.exists("old.xbe"), !renamed && !deleted);
        QCOMPARE(e.exists("new.xbe"), renamed);
        QCOMPARE(e.exists("Games"), operation == QLatin1String("mkdir"));
        QCOMPARE(e.exists("Saves"), operation != QLatin1String("rmdir"));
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

        QVERIFY(connection.sendCommand(QStringLiteral("execute shutdown.xbe")));
        QCOMPARE(server.commandLog("CMD execute").size(), 1);
        QCOMPARE(server.commandLog("CMD execute").first(),
                 QStringLiteral("CMD execute shutdown.xbe"));
        QCOMPARE(server.commandLog("EXECUTE "), QStringList{"EXECUTE shutdown.xbe"});
        QCOMPARE(log.count(), 2);
        QCOMPARE(log.at(0).at(0).toString(), QStringLiteral("execute shutdown.xbe"));
        QCOMPARE(log.at(1).at(0).toString(), QStringLiteral("Command executed with success"));

        QVERIFY(!connection.sendCommand(QStringLiteral("bogus thing")));
        QCOMPARE(log.count(), 3);
        QVERIFY(connection.lastReply().startsWith(QLatin1String("500 ")));
    }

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

VARNELLE_TEST(TestFtpConnection)
#include "tst_ftpconnection.moc"
