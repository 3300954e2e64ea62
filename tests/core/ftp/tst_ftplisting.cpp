// SPDX-License-Identifier: GPL-3.0-or-later
// The listing parser: lines of every style the servers send, the listing the panel shows
// built from them, and its filter.
#include "FtpTest.h"
#include "TestMain.h"
#include "core/ftp/FtpConnection.h"
#include "core/ftp/FtpListing.h"

#include <QTest>

using namespace FtpTest;

namespace
{

// Gives the first entry whose name is exactly equal, case included, or null if there is none. The
// pointer leads into the listing passed in, so that listing must outlive it and stay unchanged
// meanwhile.
const FtpListEntry* find(const FtpConnection::Listing& listing, const QString& name)
{
    // Bound by reference, so that the address returned is that of the element in the listing and
    // not of a copy that ends with the loop.
    for (const FtpListEntry& entry : listing)
        if (entry.name == name)
            return &entry;
    return nullptr;
}

} // namespace

// Checks the way from a server's raw bytes to the entries shown: splitLines makes text lines,
// parseLine reads one of them, parseListing a whole answer, buildListing sorts and filters it, and
// filtered narrows a listing already made. Qt Test runs a slot once for each row its _data partner
// adds, and QFETCH takes the row's values by column name. The tests share no state and need no
// server. The day of reading is always passed in, so no result depends on the clock.
class TestFtpListing : public QObject
{
    Q_OBJECT

private slots:
    // ---- listing lines --------------------------------------------------------------

    void parseLine_data()
    {
        // Each row below must stream its values in this order and in exactly these types, or Qt
        // Test aborts. That is why sizes are written as qint64(4096) and not as a plain int.
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("name"); // null: the line is skipped
        QTest::addColumn<bool>("isFolder");
        QTest::addColumn<bool>("isLink");
        QTest::addColumn<qint64>("size");
        // An invalid QDateTime stands for an entry whose date is absent or impossible.
        QTest::addColumn<QDateTime>("lastWrite");

        // The time defaults to midnight, which is what the rows whose line gives a date but no
        // time expect.
        const auto at = [](int y, int mo, int d, int h = 0, int mi = 0) {
            return QDateTime(QDate(y, mo, d), QTime(h, mi));
        };
        // Listings are read as of 15 June 2024.
        QTest::newRow("unix folder, time: last year when later than today")
            << "drwxr-xr-x 1 owner group 4096 Dec 01 12:30 Games"
            << "Games" << true << false << qint64(4096) << at(2023, 12, 1, 12, 30);
        // 10 June is before 15 June 2024, so the year is 2024; 1 December in the row above would
        // lie ahead and so falls in 2023.
        QTest::newRow("unix file, time: this year")
            << "-rw-r--r-- 1 owner group 1234 Jun 10 08:05 default.xbe"
            << "default.xbe" << false << false << qint64(1234) << at(2024, 6, 10, 8, 5);
        // A year in place of the time leaves midnight. The two blanks inside the name must
        // survive, while the CR at the end must go.
        QTest::newRow("unix, year, padded columns, blanks in the name")
            << "-rw-r--r--   1 xbox     xbox      4194304 Jan  5  2004 Halo 2  (PAL).xbe\r"
            << "Halo 2  (PAL).xbe" << false << false << qint64(4194304) << at(2004, 1, 5);
        // One blank ends the date; the second already belongs to the name. Skipping all blanks
        // there would give a name the server does not have.
        QTest::newRow("unix, a name that starts with a blank")
            << "-rw-r--r-- 1 a b 5 Jan 01 2001  spaced"
            << " spaced" << false << false << qint64(5) << at(2001, 1, 1);
        // A link is not marked as a folder at this level; only buildListing places it among the
        // folders.
        QTest::newRow("unix symbolic link: its name only")
            << "lrwxrwxrwx 1 root root 12 Mar 03 2020 link -> /C/target"
            << "link" << false << true << qint64(12) << at(2020, 3, 3);
        // With one field fewer before the size, the columns cannot be found by counting from the
        // left alone.
        QTest::newRow("unix without group, leap day")
            << "drwxr-xr-x 1 xbox 0 Feb 29 2020 Saves"
            << "Saves" << true << false << qint64(0) << at(2020, 2, 29);
        QTest::newRow("unix with ACL mark")
            << "drwxr-xr-x+ 2 u g 512 Oct 7 2019 TDATA"
            << "TDATA" << true << false << qint64(512) << at(2019, 10, 7);
        // A known month with a day it lacks costs only the date. An unknown month, among the
        // skipped lines below, costs the whole line.
        QTest::newRow("unix impossible date keeps the name")
            << "-rw-r--r-- 1 u g 9 Feb 30 2020 odd.xbe"
            << "odd.xbe" << false << false << qint64(9) << QDateTime();
        // The month comes first: 12-01-24 is 1 December 2024. It is later than the day of reading
        // but stays, since the year is given.
        QTest::newRow("dos folder")
            << "12-01-24  12:30PM  <DIR>  Games"
            << "Games" << true << false << qint64(0) << at(2024, 12, 1, 12, 30);
        // 12 AM is hour 0, whereas 12:30PM in the row above stays 12:30.
        QTest::newRow("dos file, midnight hour")
            << "12-01-24  12:30AM  1234 default.xbe"
            << "default.xbe" << false << false << qint64(1234) << at(2024, 12, 1, 0, 30);
        // The two-digit year 99 means 1999 while 24 means 2024, and 09:05PM becomes 21:05.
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
        // What follows the date is no time, so it has to be taken as the name.
        QTest::newRow("numeric date without a time")
            << "-rw-r--r-- 1 XBOX XBOX 7 2021-01-31 a.xbe"
            << "a.xbe" << false << false << qint64(7) << at(2021, 1, 31);
        QTest::newRow("facts: file")
            << "type=file;size=1234;modify=20201216104100; default.xbe"
            << "default.xbe" << false << false << qint64(1234) << at(2020, 12, 16, 10, 41);
        // No modify fact, so no date; the entry is still good.
        QTest::newRow("facts: folder, in any case, blanks in the name")
            << "Type=DIR;Size=0; Halo 2"
            << "Halo 2" << true << false << qint64(0) << QDateTime();
        // The path sent with cdir is replaced by ".", the name buildListing leaves out, so the
        // folder does not turn up inside itself.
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
        // The null name is what tells parseLine() to expect no result. The other values are never
        // looked at but must be there, as a row needs a value for every column.
        for (const auto& [label, line] : skipped)
            QTest::newRow(qPrintable(QStringLiteral("skipped: ") + QLatin1String(label)))
                << line << QString() << false << false << qint64(0) << QDateTime();
    }

    void parseLine()
    {
        QFETCH(QString, line);
        QFETCH(QString, name);
        const std::optional<FtpList::Line> parsed = FtpList::parseLine(line, QDate(2024, 6, 15));
        // Tests for null, not for empty. QCOMPARE leaves the function on a mismatch, so past this
        // line a result exists exactly when the row names one.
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
        // The allowance is one day: 16 June 2025 is tomorrow and keeps 2025, 17 June is two days
        // ahead and goes back to 2024.
        QTest::newRow("after tomorrow: last year")
            << QDate(2025, 6, 15) << "Jun 17" << QDate(2024, 6, 17);
        QTest::newRow("29 February, this year a leap year")
            << QDate(2024, 6, 15) << "Feb 29" << QDate(2024, 2, 29);
        QTest::newRow("29 February, last year a leap year")
            << QDate(2025, 6, 15) << "Feb 29" << QDate(2024, 2, 29);
        // 2027, 2026 and 2025 have no such day, so the search has to go on to 2024.
        QTest::newRow("29 February, three years back")
            << QDate(2027, 2, 27) << "Feb 29" << QDate(2024, 2, 29);
        QTest::newRow("29 February tomorrow")
            << QDate(2024, 2, 28) << "Feb 29" << QDate(2024, 2, 29);
        // 2100 is no leap year, so the nearest 29 February before March 2101 is in 2096, five
        // years back. A search that stops after four years would miss it.
        QTest::newRow("29 February, no leap year in 2100")
            << QDate(2101, 3, 1) << "Feb 29" << QDate(2096, 2, 29);
        // The search must start from tomorrow's year, 2025. Starting from today's would give 1
        // January 2024, almost a year too early.
        QTest::newRow("read on 31 December, 1 January is tomorrow")
            << QDate(2024, 12, 31) << "Jan 01" << QDate(2025, 1, 1);
        QTest::newRow("read on 31 December, 2 January was this year's")
            << QDate(2024, 12, 31) << "Jan 02" << QDate(2024, 1, 2);
        QTest::newRow("read on 1 January, 31 December was last year's")
            << QDate(2025, 1, 1) << "Dec 31" << QDate(2024, 12, 31);
        // No year has this day, so the search must come to an end and leave the date invalid.
        QTest::newRow("30 February: no date") << QDate(2024, 6, 15) << "Feb 30" << QDate();
        QTest::newRow("31 April: no date") << QDate(2024, 6, 15) << "Apr 31" << QDate();
    }

    void undatedLines()
    {
        QFETCH(QDate, today);
        QFETCH(QString, date);
        QFETCH(QDate, expected);
        // A time in place of the year is what makes the parser work out the year itself.
        const std::optional<FtpList::Line> parsed = FtpList::parseLine(
            QStringLiteral("-rw-r--r-- 1 u g 5 %1 10:00 a.xbe").arg(date), today);
        // Holds for the impossible dates too: they lose the date, not the entry.
        QVERIFY(parsed);
        // Without a date the time must not survive alone: the whole value has to be invalid.
        QCOMPARE(parsed->lastWrite,
                 expected.isValid() ? QDateTime(expected, QTime(10, 0)) : QDateTime());
    }

    void splitLines_data()
    {
        QTest::addColumn<QByteArray>("raw");
        QTest::addColumn<QStringList>("lines");
        // The last line end closes a line and opens no empty one after it.
        QTest::newRow("CR LF") << QByteArray("a\r\nb\r\n") << QStringList{"a", "b"};
        QTest::newRow("LF") << QByteArray("a\nb\n") << QStringList{"a", "b"};
        QTest::newRow("CR alone") << QByteArray("a\rb\r") << QStringList{"a", "b"};
        QTest::newRow("mixed, no final line end")
            << QByteArray("a\r\nb\nc\rd") << QStringList{"a", "b", "c", "d"};
        // Traced: CR ends "a", CR LF ends an empty line, LF ends "b", LF ends another empty line,
        // and "c" ends with the data. Only a CR directly before an LF forms one line end with it.
        QTest::newRow("empty lines kept in place")
            << QByteArray("a\r\r\nb\n\nc") << QStringList{"a", "", "b", "", "c"};
        QTest::newRow("nothing") << QByteArray() << QStringList{};
        // The encoding is chosen line by line: C3 A9 is a valid UTF-8 "é", while a lone E9 is not
        // valid UTF-8 and is read as the single byte "é".
        QTest::newRow("each line UTF-8 or else Latin-1")
            << QByteArray("caf\xc3\xa9\r\ncaf\xe9\r\n")
            << QStringList{QString::fromUtf8("café"), QString::fromUtf8("café")};
        // EF BF BD is the proper encoding of U+FFFD. Taking that character in the decoded text as
        // a sign of failure would wrongly send this line to the fallback.
        QTest::newRow("valid UTF-8 holding U+FFFD stays UTF-8")
            << QByteArray("a\xef\xbf\xbd b\r\n")
            << QStringList{QStringLiteral("a") + QChar(0xFFFD) + QStringLiteral(" b")};
        // Byte 80 becomes "€" and E9 "é"; 81 has no character in Windows-1252 and becomes U+0081.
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
        // "!" sorts before ".", so ".." has to be put first apart from the sorting by name.
        QTest::newRow("drive: '..' first even before '!'")
            << "/E/" << QString() << QStringList{"..",   "!first", "apps",        "Games",
                                                 "link", "b.XBE",  "default.xbe", "notes.txt"};
        QTest::newRow("filter in other case")
            << "/E"
            << ".XBE"
            << QStringList{"..", "!first", "apps", "Games", "link", "b.XBE", "default.xbe"};
        // A lone "." is a special case: as ordinary text it would match all three files, since
        // each name has a dot.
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
        // Out of order and in two styles on purpose, so the expected order can only come from the
        // sorting.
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
        // Added below the root only, which is why the root row does not expect it.
        if (dir != QLatin1String("/"))
            lines << QStringLiteral("drwxr-xr-x 2 u g 0 Jan 01 2020 !first");
        const FtpConnection::Listing listing =
            FtpList::buildListing(lines, dir, filter, QDate(2024, 6, 15));
        QCOMPARE(names(listing), expected);
        for (const FtpListEntry& entry : listing) {
            // Works because, in these lines, exactly the files have a dot in their names, ".."
            // aside. A new line that breaks this pattern needs another check here. "link" has no
            // dot and so must count as a folder.
            QCOMPARE(entry.isFolder,
                     !entry.name.contains(QLatin1Char('.')) || entry.name == QLatin1String(".."));
            QVERIFY(!entry.selected);
        }
        // Some filters remove this file, so its size is checked only in the rows that keep it.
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
        // The second comparison ties both ways of filtering together, so a change to one that the
        // other lacks fails here even if the expected names are updated.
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
        // The guess goes by the look of the name: "Halo 2" has no extension and is taken for a
        // folder, "Apps.old2" for a file. The empty line is not counted.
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
        // Folds name, kind and certainty into one string, so a single comparison covers all three
        // and also the order, which is still the server's here and not sorted.
        for (const FtpList::Line& line : parsed.lines)
            described << line.name + (line.isFolder ? QStringLiteral("/") : QString()) +
                             (line.typeKnown ? QString() : QStringLiteral("?"));
        QCOMPARE(described, read);
        QCOMPARE(parsed.unreadable, unreadable);
    }
};

// The moc output has to be included below because Q_OBJECT stands in a .cpp file; without it the
// class has no meta-object and the test does not link.
VARNELLE_TEST(TestFtpListing)
#include "tst_ftplisting.moc"
