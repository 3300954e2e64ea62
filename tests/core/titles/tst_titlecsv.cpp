/*
 * Holds the CSV title list to exact bytes when it is written, and to exact rows, line numbers and
 * errors when it is read. roundTrip writes a row twice and reads the bytes back, read takes files
 * in the shapes other programs leave, and unreadable expects a ListError. Rows are compared as the
 * texts made by described, so one QCOMPARE covers a whole list. Lines count from 1 at the header,
 * and breaks inside quoted fields count too.
 */
#include "TestMain.h"
#include "core/base/AppError.h"
#include "core/titles/TitleCsv.h"

#include <QTest>

using Row = TitleCsv::Row;
Q_DECLARE_METATYPE(TitleCsv::Row)

namespace
{

// "location|console|title@line" for each row, and "|original" before the "@" when the
// row has one, to compare whole lists at once.
QStringList described(const QVector<Row>& rows)
{
    QStringList list;
    for (const Row& row : rows)
        list << QStringLiteral("%1|%2|%3%4@%5")
                    .arg(row.location, row.console, row.title,
                         row.original.isEmpty() ? QString() : QLatin1Char('|') + row.original)
                    .arg(row.line);
    return list;
}

} // namespace

class TestTitleCsv : public QObject
{
    Q_OBJECT

private slots:
    // What is written reads back as it was, and is written as a spreadsheet expects.
    void roundTrip_data()
    {
        QTest::addColumn<Row>("row");
        QTest::addColumn<QByteArray>("line"); // the row as written
        // The 0 is the row's line number, which is not written. The comma at the end of the record
        // is there because the original title is empty but still has its column.
        QTest::newRow("local file") << Row{"HDD:/games/halo/default.xbe", "", "Halo", 0}
                                    << QByteArray("HDD:/games/halo/default.xbe,,Halo,\r\n");
        QTest::newRow("console file")
            << Row{"FTP:/E/Games/Halo/default.xbe", "Living room", "Halo 2", 0}
            << QByteArray("FTP:/E/Games/Halo/default.xbe,Living room,Halo 2,\r\n");
        // A comma inside a value puts that field in quotes; the empty console field beside it
        // stays bare.
        QTest::newRow("comma") << Row{"HDD:/g/a,b.xbe", "", "Halo, Combat Evolved", 0}
                               << QByteArray("\"HDD:/g/a,b.xbe\",,\"Halo, Combat Evolved\",\r\n");
        // A quote inside a value is doubled and the field is quoted as a whole: My "box" becomes
        // "My ""box""".
        QTest::newRow("quotes")
            << Row{"HDD:/g/a.xbe", "My \"box\"", "\"Best\" game", 0}
            << QByteArray("HDD:/g/a.xbe,\"My \"\"box\"\"\",\"\"\"Best\"\" game\",\r\n");
        QTest::newRow("empty title")
            << Row{"HDD:/g/a.xbe", "", "", 0} << QByteArray("HDD:/g/a.xbe,,,\r\n");
        // Both characters take a surrogate pair in a QString and four bytes in UTF-8, so handling
        // the text one 16-bit unit at a time would spoil them.
        QTest::newRow("outside the Basic Multilingual Plane")
            << Row{"HDD:/g/a.xbe", "", QStringLiteral("Game \U0001F3AE 𝔘"), 0}
            << QStringLiteral("HDD:/g/a.xbe,,Game \U0001F3AE 𝔘,\r\n").toUtf8();
        QTest::newRow("non-Latin")
            << Row{"FTP:/E/ゲーム/default.xbe", "Приставка", "ヘイロー", 0}
            << QStringLiteral("FTP:/E/ゲーム/default.xbe,Приставка,ヘイロー,\r\n").toUtf8();
        QTest::newRow("original title")
            << Row{"HDD:/g/a.xbe", "", "New, \"better\"", 0, "Old, \"worse\""}
            << QByteArray("HDD:/g/a.xbe,,\"New, \"\"better\"\"\",\"Old, \"\"worse\"\"\"\r\n");
        QTest::newRow("line break") << Row{"HDD:/g/a.xbe", "", "two\nlines", 0}
                                    << QByteArray("HDD:/g/a.xbe,,\"two\nlines\",\r\n");
    }

    void roundTrip()
    {
        QFETCH(Row, row);
        QFETCH(QByteArray, line);
        // The same row is written twice so that the second one shows whether the reader counts
        // lines correctly past the first.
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
        // If the mark stayed in the text, the first column would not be named "location" and the
        // header would be refused.
        QTest::newRow("byte order mark")
            << QByteArray("\xEF\xBB\xBFlocation,console,title\r\nHDD:/a.xbe,,A\r\n")
            << QStringList{"HDD:/a.xbe||A@2"};
        // Columns are found by name without regard to case, and the unknown "Notes" is passed
        // over.
        QTest::newRow("header in another order and case, one more column")
            << QByteArray("Title,Notes,LOCATION,Console\r\nA,old,FTP:/E/a.xbe,Box\r\n")
            << QStringList{"FTP:/E/a.xbe|Box|A@2"};
        QTest::newRow("no console column")
            << QByteArray("location,title\nHDD:/a.xbe,A\n") << QStringList{"HDD:/a.xbe||A@2"};
        QTest::newRow("short row, empty lines")
            << QByteArray("location,console,title\n\nHDD:/a.xbe\n\nHDD:/b.xbe,,B\n")
            << QStringList{"HDD:/a.xbe||@3", "HDD:/b.xbe||B@5"};
        QTest::newRow("a quoted line break counts for the next row's line")
            << QByteArray("location,console,title\nHDD:/a.xbe,,\"A\r\nB\"\nHDD:/b.xbe,,B\n")
            << QStringList{"HDD:/a.xbe||A\r\nB@2", "HDD:/b.xbe||B@4"};
        QTest::newRow("original column, in any place")
            << QByteArray("Original,location,title\nA,HDD:/a.xbe,B\n,HDD:/b.xbe,C\n")
            << QStringList{"HDD:/a.xbe||B|A@2", "HDD:/b.xbe||C@3"};
        // The lines end in a lone CR here. The first row starts at 2 and its quoted note holds
        // three breaks, CR, LF and CR LF, so the second row starts at 2 + 3 + 1 = 6.
        QTest::newRow("quoted line breaks of each kind")
            << QByteArray("location,title,notes\rHDD:/a.xbe,A,\"1\r2\n3\r\n4\"\rHDD:/b.xbe,B\r")
            << QStringList{"HDD:/a.xbe||A@2", "HDD:/b.xbe||B@6"};
        // A list without rows is valid and reads as empty, unlike a file without a header.
        QTest::newRow("only the header")
            << QByteArray("location,console,title\r\n") << QStringList();
    }

    void read()
    {
        QFETCH(QByteArray, file);
        QFETCH(QStringList, rows);
        QCOMPARE(described(TitleCsv::read(file)), rows);
    }

    // The window shows the whole text; varnelle-cli the line and the reason.
    void unreadable_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("error");
        QTest::addColumn<int>("line");
        QTest::addColumn<QString>("reason");
        const QString noHeader =
            QStringLiteral("The list has no header row \"location,console,title\".");
        const QString noHeaderReason =
            QStringLiteral("the list has no header row \"location,console,title\"");
        QTest::newRow("missing header")
            << QByteArray("HDD:/a.xbe,,A\r\n") << noHeader << 1 << noHeaderReason;
        // The title column is required, while a list without the console column still reads.
        QTest::newRow("no title column")
            << QByteArray("location,console\r\nHDD:/a.xbe,\r\n") << noHeader << 1 << noHeaderReason;
        QTest::newRow("empty file") << QByteArray() << noHeader << 1 << noHeaderReason;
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
            // Reached only when read returns normally. An exception of another type is not caught
            // below and fails the test as well.
            QFAIL("no error");
        } catch (const TitleCsv::ListError& failure) {
            // message() is a whole sentence, with the line in front for an open quote; reason() is
            // the bare cause, so that a caller can put line() before it in its own way.
            QCOMPARE(failure.message(), error);
            QCOMPARE(failure.line(), line);
            QCOMPARE(failure.reason(), reason);
        }
    }
};

VARNELLE_TEST(TestTitleCsv)

#include "tst_titlecsv.moc"
