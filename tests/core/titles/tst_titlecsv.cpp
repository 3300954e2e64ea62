// SPDX-License-Identifier: GPL-3.0-or-later
#include "TestMain.h"
#include "core/base/AppError.h"
#include "core/titles/TitleCsv.h"
#include "core/titles/TitleIdList.h"
#include "core/xbe/XbeInfo.h"

#include <QTest>

using Row = TitleCsv::Row;
// QTest::addColumn and QFETCH below store a Row in a QVariant, so the type is made known to Qt's
// meta-type system. The macro has to stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(TitleCsv::Row)

namespace
{

// "location|console|title@line" for each row, and "|original" before the "@" when the
// row has one, to compare whole lists at once.
QStringList described(const QVector<Row>& rows)
{
    // A row without an original title gives "HDD:/a.xbe||A@2", one with it "HDD:/a.xbe||B|A@2".
    // The four texts go in with one arg call, so a place marker inside one of them is not filled
    // from the next.
    QStringList list;
    for (const Row& row : rows)
        list << QStringLiteral("%1|%2|%3%4@%5")
                    .arg(row.location, row.console, row.title,
                         row.original.isEmpty() ? QString() : QLatin1Char('|') + row.original)
                    .arg(row.line);
    return list;
}

} // namespace

// Checks TitleCsv and TitleIdList on lists held in memory: no test touches a file on disk. Most
// slots come in pairs: Qt Test runs the one ending in _data first, then the slot of the same name
// once per row. The column names given to addColumn must match those in QFETCH, and the values of
// a row must follow in the order and types of the columns.
class TestTitleCsv : public QObject
{
    Q_OBJECT

private slots:
    // What is written reads back as it was, and is written as a spreadsheet expects.
    void roundTrip_data()
    {
        QTest::addColumn<Row>("row");
        QTest::addColumn<QByteArray>("line"); // the row as written
        // The 0 is the row's line, which has no place in the written text. Four fields are
        // written, so a row without an original title ends in a comma.
        QTest::newRow("local file") << Row{"HDD:/games/halo/default.xbe", "", "Halo", 0}
                                    << QByteArray("HDD:/games/halo/default.xbe,,Halo,\r\n");
        QTest::newRow("console file")
            << Row{"FTP:/E/Games/Halo/default.xbe", "Living room", "Halo 2", 0}
            << QByteArray("FTP:/E/Games/Halo/default.xbe,Living room,Halo 2,\r\n");
        // Quotes go only around the fields that need them: the empty console between two quoted
        // fields stays bare.
        QTest::newRow("comma") << Row{"HDD:/g/a,b.xbe", "", "Halo, Combat Evolved", 0}
                               << QByteArray("\"HDD:/g/a,b.xbe\",,\"Halo, Combat Evolved\",\r\n");
        // A quote inside a field is doubled and the field is quoted as a whole: My "box" becomes
        // "My ""box""".
        QTest::newRow("quotes")
            << Row{"HDD:/g/a.xbe", "My \"box\"", "\"Best\" game", 0}
            << QByteArray("HDD:/g/a.xbe,\"My \"\"box\"\"\",\"\"\"Best\"\" game\",\r\n");
        QTest::newRow("empty title")
            << Row{"HDD:/g/a.xbe", "", "", 0} << QByteArray("HDD:/g/a.xbe,,,\r\n");
        // Both characters take two UTF-16 units in a QString and four bytes in UTF-8, so a writer
        // or reader that works unit by unit would break them.
        QTest::newRow("outside the Basic Multilingual Plane")
            << Row{"HDD:/g/a.xbe", "", QStringLiteral("Game \U0001F3AE 𝔘"), 0}
            << QStringLiteral("HDD:/g/a.xbe,,Game \U0001F3AE 𝔘,\r\n").toUtf8();
        QTest::newRow("non-Latin")
            << Row{"FTP:/E/ゲーム/default.xbe", "Приставка", "ヘイロー", 0}
            << QStringLiteral("FTP:/E/ゲーム/default.xbe,Приставка,ヘイロー,\r\n").toUtf8();
        QTest::newRow("original title")
            << Row{"HDD:/g/a.xbe", "", "New, \"better\"", 0, "Old, \"worse\""}
            << QByteArray("HDD:/g/a.xbe,,\"New, \"\"better\"\"\",\"Old, \"\"worse\"\"\"\r\n");
        // The break inside the quotes stays a lone LF; only the end of the row is CR LF.
        QTest::newRow("line break") << Row{"HDD:/g/a.xbe", "", "two\nlines", 0}
                                    << QByteArray("HDD:/g/a.xbe,,\"two\nlines\",\r\n");
        // What a spreadsheet would take for a formula gets a "'" before it, as spreadsheets
        // write such text; a "'" of the text's own before one of those gets one more.
        QTest::newRow("formula =") << Row{"HDD:/g/a.xbe", "", "=SUM(A1)", 0, "=1+1"}
                                   << QByteArray("HDD:/g/a.xbe,,'=SUM(A1),'=1+1\r\n");
        QTest::newRow("formula -")
            << Row{"HDD:/g/a.xbe", "", "-Game-", 0} << QByteArray("HDD:/g/a.xbe,,'-Game-,\r\n");
        QTest::newRow("formula +")
            << Row{"HDD:/g/a.xbe", "", "+1", 0} << QByteArray("HDD:/g/a.xbe,,'+1,\r\n");
        QTest::newRow("formula @") << Row{"HDD:/g/a.xbe", "@box", "@home", 0}
                                   << QByteArray("HDD:/g/a.xbe,'@box,'@home,\r\n");
        // The "'" belongs to the field's text, so it stands inside the quotes that the comma calls
        // for.
        QTest::newRow("formula with a comma")
            << Row{"HDD:/g/a.xbe", "", "=A1,B1", 0} << QByteArray("HDD:/g/a.xbe,,\"'=A1,B1\",\r\n");
        // Without the second "'" the reader would take the text's own one for the added mark and
        // give back =x.
        QTest::newRow("quote, then a formula")
            << Row{"HDD:/g/a.xbe", "", "'=x", 0} << QByteArray("HDD:/g/a.xbe,,''=x,\r\n");
        QTest::newRow("quotes, then a formula")
            << Row{"HDD:/g/a.xbe", "", "''@x", 0} << QByteArray("HDD:/g/a.xbe,,'''@x,\r\n");
        // The "'" is followed by a letter, so nothing is added in writing and nothing may be taken
        // off in reading.
        QTest::newRow("quote, no formula")
            << Row{"HDD:/g/a.xbe", "", "'Tis", 0} << QByteArray("HDD:/g/a.xbe,,'Tis,\r\n");
        // Only a sign at the start of the field counts, not one further in.
        QTest::newRow("formula signs inside")
            << Row{"HDD:/g/a.xbe", "", "Game - Part 2 = +@", 0}
            << QByteArray("HDD:/g/a.xbe,,Game - Part 2 = +@,\r\n");
    }

    // The row is written twice, so that the second copy shows whether the reader found the end of
    // the first and counted its lines correctly.
    void roundTrip()
    {
        QFETCH(Row, row);
        QFETCH(QByteArray, line);
        const QByteArray written = TitleCsv::write({row, row});
        QCOMPARE(written, "location,console,title,original\r\n" + line + line);
        row.line = 2;
        Row second = row;
        second.line = 3 + int(row.title.count(QLatin1Char('\n')));
        QCOMPARE(described(TitleCsv::read(written)), described({row, second}));
    }

    // Files written by other programs: other line ends, a byte order mark, the header
    // in another order, columns of their own, short rows, empty lines.
    void read_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QStringList>("rows");
        QTest::newRow("LF line ends")
            << QByteArray("location,console,title\nHDD:/a.xbe,,A\nHDD:/b.xbe,,B\n")
            << QStringList{"HDD:/a.xbe||A@2", "HDD:/b.xbe||B@3"};
        QTest::newRow("CR LF, no end at the last line")
            << QByteArray("location,console,title\r\nHDD:/a.xbe,,A\r\nHDD:/b.xbe,,B")
            << QStringList{"HDD:/a.xbe||A@2", "HDD:/b.xbe||B@3"};
        // If the mark were kept as text, the first column's name would not equal "location" and
        // the header would not be recognised. The "l" is no hex digit, so the last escape ends
        // before it.
        QTest::newRow("byte order mark")
            << QByteArray("\xEF\xBB\xBFlocation,console,title\r\nHDD:/a.xbe,,A\r\n")
            << QStringList{"HDD:/a.xbe||A@2"};
        // Columns are found by name, not by place; the values under Notes are passed over.
        QTest::newRow("header in another order and case, one more column")
            << QByteArray("Title,Notes,LOCATION,Console\r\nA,old,FTP:/E/a.xbe,Box\r\n")
            << QStringList{"FTP:/E/a.xbe|Box|A@2"};
        QTest::newRow("no console column")
            << QByteArray("location,title\nHDD:/a.xbe,A\n") << QStringList{"HDD:/a.xbe||A@2"};
        // Empty lines give no row but are counted: the rows stand at 3 and 5. Fields missing at
        // the end of a row read as empty.
        QTest::newRow("short row, empty lines")
            << QByteArray("location,console,title\n\nHDD:/a.xbe\n\nHDD:/b.xbe,,B\n")
            << QStringList{"HDD:/a.xbe||@3", "HDD:/b.xbe||B@5"};
        QTest::newRow("a quoted line break counts for the next row's line")
            << QByteArray("location,console,title\nHDD:/a.xbe,,\"A\r\nB\"\nHDD:/b.xbe,,B\n")
            << QStringList{"HDD:/a.xbe||A\r\nB@2", "HDD:/b.xbe||B@4"};
        QTest::newRow("original column, in any place")
            << QByteArray("Original,location,title\nA,HDD:/a.xbe,B\n,HDD:/b.xbe,C\n")
            << QStringList{"HDD:/a.xbe||B|A@2", "HDD:/b.xbe||C@3"};
        QTest::newRow("quoted line breaks of each kind")
            << QByteArray("location,title,notes\rHDD:/a.xbe,A,\"1\r2\n3\r\n4\"\rHDD:/b.xbe,B\r")
            << QStringList{"HDD:/a.xbe||A@2", "HDD:/b.xbe||B@6"};
        // A header with no rows is a valid, empty list; a file with no header at all is an error,
        // as unreadable_data has it.
        QTest::newRow("only the header")
            << QByteArray("location,console,title\r\n") << QStringList();
    }

    void read()
    {
        QFETCH(QByteArray, file);
        QFETCH(QStringList, rows);
        QCOMPARE(described(TitleCsv::read(file)), rows);
    }

    // The header tells a title-ID list from a title list: title_id and title without a
    // location column, in any order and case.
    void listKind_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<bool>("byTitleId");
        QTest::addColumn<QStringList>("rows"); // "titleId|title@line"
        // The reader passes IDs on as they are written; telling which form they have is left to
        // TitleIdList.
        QTest::newRow("title-ID list")
            << QByteArray("title_id,title\r\n4D530004,Halo\r\nMS-005,\"A, B\"\r\n") << true
            << QStringList{"4D530004|Halo@2", "MS-005|A, B@3"};
        // The second row ends before its Title_ID, so its ID is empty, yet the row is still listed
        // for TitleIdList to report.
        QTest::newRow("other order and case, more columns")
            << QByteArray("Notes,TITLE,Title_ID\n,Halo,0x4D530004\nx,Jet\n") << true
            << QStringList{"0x4D530004|Halo@2", "|Jet@3"};
        // The title_id value is not read in a title list: the row's titleId stays empty.
        QTest::newRow("a location column makes a title list")
            << QByteArray("location,console,title,title_id\r\nHDD:/a.xbe,,A,4D530004\r\n") << false
            << QStringList{"|A@2"};
    }

    void listKind()
    {
        QFETCH(QByteArray, file);
        QFETCH(bool, byTitleId);
        QFETCH(QStringList, rows);
        // Starts as the opposite of the expected kind, so the test passes only if read sets it.
        TitleCsv::ListKind kind =
            byTitleId ? TitleCsv::ListKind::Locations : TitleCsv::ListKind::TitleIds;
        QStringList read;
        for (const Row& row : TitleCsv::read(file, &kind))
            read << QStringLiteral("%1|%2@%3").arg(row.titleId, row.title).arg(row.line);
        QCOMPARE(kind, byTitleId ? TitleCsv::ListKind::TitleIds : TitleCsv::ListKind::Locations);
        QCOMPARE(read, rows);
    }

    // Each ID of a title-ID list in one of its forms; the lines that cannot be used, by
    // line. An ID given different titles, in any of its forms, is ambiguous and applies
    // to nothing; the same ID and title twice is one entry.
    void titleIdList_data()
    {
        QTest::addColumn<QStringList>("lines");    // "id,title" after the header
        QTest::addColumn<QStringList>("entries");  // "label=title@line"
        QTest::addColumn<QStringList>("problems"); // "line: why"
        // The label adds the 8 hex digits in brackets when the ID was written in another form. In
        // SE-018, S is 53, E is 45 and 18 is hex 0012, which makes 53450012.
        QTest::newRow("three forms")
            << QStringList{"4D530004,Halo", "0x4d530005,Halo 2", "SE-018,JSRF"}
            << QStringList{"4D530004=Halo@2", "0x4d530005 (4D530005)=Halo 2@3",
                           "SE-018 (53450012)=JSRF@4"}
            << QStringList();
        // The number in a publisher's code fills the lower 16 bits of the ID, so 123456 is beyond
        // the largest, 65535. Each unusable line gets its own reason and the good line after them
        // is still taken.
        QTest::newRow("bad IDs and empty titles")
            << QStringList{"XY-123456,X", ",No ID", "MS-004,", "4D530007,Fable"}
            << QStringList{"4D530007=Fable@5"}
            << QStringList{"2: \"XY-123456\" is no title ID (such as 4D530004, 0x4D530004 or "
                           "MS-004)",
                           "3: no title ID", "4: MS-004 (4D530004): no title"};
        QTest::newRow("ambiguous in other forms, the rest kept")
            << QStringList{"MS-004,Halo", "4D530007,Fable", "0x4D530004,Halo 2", "4d530004,Halo"}
            << QStringList{"4D530007=Fable@3"}
            << QStringList{"2: MS-004 (4D530004) is ambiguous: lines 2, 4 and 5 give it "
                           "different titles"};
        // The entry keeps the line and the written form of the first mention, and the repeat is no
        // problem.
        QTest::newRow("the same title again")
            << QStringList{"MS-004,Halo", "4D530004,Halo"}
            << QStringList{"MS-004 (4D530004)=Halo@2"} << QStringList();
    }

    void titleIdList()
    {
        QFETCH(QStringList, lines);
        QFETCH(QStringList, entries);
        QFETCH(QStringList, problems);
        const TitleIdList list(
            TitleCsv::read(("title_id,title\r\n" + lines.join("\r\n") + "\r\n").toUtf8()));
        QStringList found;
        for (const TitleIdList::Entry& entry : list.entries()) {
            found << QStringLiteral("%1=%2@%3").arg(entry.label(), entry.title).arg(entry.line);
            // Compares addresses: find must point into the list's own entries, so its result is
            // only good while the list lives.
            QCOMPARE(list.find(entry.titleId), &entry);
        }
        QCOMPARE(found, entries);
        QStringList told;
        for (auto it = list.problems().cbegin(); it != list.problems().cend(); ++it)
            told << QStringLiteral("%1: %2").arg(it.key()).arg(it.value());
        QCOMPARE(told, problems);
        QCOMPARE(list.find(0x12345678), nullptr);
        // The row on ambiguity uses 4D530004, which must not be found under either title. The
        // check for an empty list comes first because last() needs an element.
        if (!problems.isEmpty() && problems.last().contains(QLatin1String("ambiguous")))
            QCOMPARE(list.find(0x4D530004), nullptr);
    }

    // Every form the program prints an ID in (the hex digits, the publisher's code where
    // it has one) reads back as that ID from a title-ID list.
    void printedIdsReadBack_data()
    {
        // The values below carry a "u" because QTest wants exactly the column's type, and
        // 0x4D530004 without it would be an int.
        QTest::addColumn<quint32>("id");
        QTest::addColumn<QString>("code");
        // The upper two bytes are the letters and the lower two the number: 4D is M, 53 is S and
        // 0004 is 4, padded to three digits.
        QTest::newRow("publisher") << 0x4D530004u << "MS-004";
        QTest::newRow("letter and digit, largest number") << 0x5A39FFFFu << "Z9-65535";
        QTest::newRow("0x as letters") << 0x30780001u << "";
        // This code begins like a hex prefix, so a reader that strips "0X" before trying the code
        // would lose the ID.
        QTest::newRow("0X as letters") << 0x30580001u << "0X-001";
        QTest::newRow("lower case") << 0x6D730004u << "";
        QTest::newRow("no letters") << 0x00010004u << "";
        QTest::newRow("punctuation") << 0x2D410001u << "";
        // C1 lies outside ASCII, so there is no code and the hex digits are the only form to read
        // back.
        QTest::newRow("not ASCII") << 0xC1410001u << "";
    }

    // An empty code means the ID has none; then only the hex form is tried. Each form gets a list
    // of its own, since together they would merge into one entry and hide which of them failed.
    void printedIdsReadBack()
    {
        QFETCH(quint32, id);
        QFETCH(QString, code);
        QCOMPARE(Xbe::titleCode(id), code);
        QStringList forms{Xbe::titleIdText(id)};
        if (!code.isEmpty())
            forms << code;
        for (const QString& form : std::as_const(forms)) {
            const TitleIdList list(
                TitleCsv::read(("title_id,title\r\n" + form + ",Game\r\n").toUtf8()));
            QVERIFY2(list.problems().isEmpty(), qPrintable(form));
            QCOMPARE(list.entries().size(), 1);
            QCOMPARE(list.entries().at(0).titleId, id);
        }
    }

    // One line per game: its ID as 8 hex digits, each ID and title once.
    void writeTitleIdList()
    {
        // The repeated pair is dropped at its second place and the rest keep their order: 4D530004
        // stays before 00010004, so nothing is sorted.
        const QByteArray written = TitleIdList::write(
            {{0x4D530004, "Halo, \"CE\""}, {0x00010004, "Tool"}, {0x4D530004, "Halo, \"CE\""}});
        QCOMPARE(written, QByteArray("title_id,title\r\n4D530004,\"Halo, \"\"CE\"\"\"\r\n"
                                     "00010004,Tool\r\n"));
        // Starts as the other kind, so that the header just written has to be what sets it.
        TitleCsv::ListKind kind = TitleCsv::ListKind::Locations;
        QCOMPARE(TitleIdList(TitleCsv::read(written, &kind)).entries().size(), 2);
        QCOMPARE(kind, TitleCsv::ListKind::TitleIds);
    }

    // The window shows the whole text; varnelle-cli the line and the reason.
    void unreadable_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("error");
        QTest::addColumn<int>("line");
        QTest::addColumn<QString>("reason");
        const QString noHeader =
            QStringLiteral("The list has no header row \"location,console,title\" or "
                           "\"title_id,title\".");
        const QString noHeaderReason = QStringLiteral(
            "the list has no header row \"location,console,title\" or \"title_id,title\"");
        QTest::newRow("missing header")
            << QByteArray("HDD:/a.xbe,,A\r\n") << noHeader << 1 << noHeaderReason;
        QTest::newRow("no title column")
            << QByteArray("location,console\r\nHDD:/a.xbe,\r\n") << noHeader << 1 << noHeaderReason;
        QTest::newRow("empty file") << QByteArray() << noHeader << 1 << noHeaderReason;
        // The line told is where the open quote stands, not the end of the file where the reader
        // finds it missing.
        QTest::newRow("quote never closed")
            << QByteArray("location,console,title\nHDD:/a.xbe,,\"A\nB\n")
            << QStringLiteral("Line 2: a quoted field has no closing quote.") << 2
            << QStringLiteral("a quoted field has no closing quote");
        QTest::newRow("quote opened after a quoted line break")
            << QByteArray(
                   "location,console,title\r\nHDD:/a.xbe,,\"A\r\nB\"\r\n\r\nHDD:/b.xbe,,\"B\r\n")
            << QStringLiteral("Line 5: a quoted field has no closing quote.") << 5
            << QStringLiteral("a quoted field has no closing quote");
    }

    void unreadable()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, error);
        QFETCH(int, line);
        QFETCH(QString, reason);
        try {
            TitleCsv::read(file);
            // Reached only when read returns without throwing. An exception of another type is not
            // caught here and does not pass for the expected error.
            QFAIL("no error");
        } catch (const TitleCsv::ListError& failure) {
            QCOMPARE(failure.message(), error);
            QCOMPARE(failure.line(), line);
            QCOMPARE(failure.reason(), reason);
        }
    }
};

VARNELLE_TEST(TestTitleCsv)

#include "tst_titlecsv.moc"
