// SPDX-License-Identifier: GPL-3.0-or-later
#include "TestMain.h"
#include "core/base/Location.h"
#include "core/titles/TitleCsv.h"

#include <QTest>

namespace
{

// The kind of place a data row expects. None stands for an empty optional, the other two for the
// kinds a Location can report. Rows carry it as a column beside the text and the path, and
// compareTo turns it into checks.
enum class Side { None, Local, Console };

} // namespace

// QTest keeps the cells of a data table by meta type, so an enum used as a column is declared to
// that system. The macro specialises a template at global scope, which is why it stands outside
// the unnamed namespace.
Q_DECLARE_METATYPE(Side)

class TestLocation : public QObject
{
    Q_OBJECT

private:
    // Fails the test unless place is on side with path (None: there is no place).
    static void compareTo(const std::optional<Location>& place, Side side, const QString& path)
    {
        // A failing QCOMPARE returns from this helper alone, not from the test that called it.
        // Callers therefore ask QTest::currentTestFailed() before they go on.
        QCOMPARE(place.has_value(), side != Side::None);
        if (!place)
            return;
        // Both flags are compared, so a place that claimed to be on both sides, or on neither,
        // fails as well.
        QCOMPARE(place->isLocal(), side == Side::Local);
        QCOMPARE(place->isConsole(), side == Side::Console);
        QCOMPARE(place->path(), path);
    }

private slots:
    // A list's location column: read as the list and the import take it, and written back
    // byte for byte; anything else is no location.
    void parse_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<Side>("side");
        QTest::addColumn<QString>("path");
        QTest::newRow("local file")
            << "HDD:/games/halo/default.xbe" << Side::Local << "/games/halo/default.xbe";
        QTest::newRow("console file")
            << "FTP:/E/Games/Halo/default.xbe" << Side::Console << "/E/Games/Halo/default.xbe";
        QTest::newRow("root") << "FTP:/" << Side::Console << "/";
        QTest::newRow("comma and quote") << "HDD:/g/a,\"b\".xbe" << Side::Local << "/g/a,\"b\".xbe";
        // One prefix is taken off and the rest is kept as it is: FTP:/HDD:/x.xbe is the console
        // path /HDD:/x.xbe, not a local one.
        QTest::newRow("prefix again in the path")
            << "FTP:/HDD:/x.xbe" << Side::Console << "/HDD:/x.xbe";
        QTest::newRow("non-Latin") << QStringLiteral("FTP:/E/ゲーム/default.xbe") << Side::Console
                                   << QStringLiteral("/E/ゲーム/default.xbe");
        QTest::newRow("empty") << "" << Side::None << "";
        // parse wants a path that starts with a slash after the prefix. The bare prefix fails
        // that, and so do "games/a.xbe" and "C:/games/a.xbe" below.
        QTest::newRow("prefix alone") << "HDD:" << Side::None << "";
        QTest::newRow("console prefix alone") << "FTP:" << Side::None << "";
        QTest::newRow("relative path") << "HDD:games/a.xbe" << Side::None << "";
        QTest::newRow("drive letter") << "HDD:C:/games/a.xbe" << Side::None << "";
        QTest::newRow("lower-case prefix") << "hdd:/g/a.xbe" << Side::None << "";
        QTest::newRow("other prefix") << "SMB:/g/a.xbe" << Side::None << "";
        QTest::newRow("no prefix") << "/g/a.xbe" << Side::None << "";
        QTest::newRow("no colon") << "HDD/g/a.xbe" << Side::None << "";
        QTest::newRow("space before") << " HDD:/g/a.xbe" << Side::None << "";
    }

    void parse()
    {
        QFETCH(QString, text);
        QFETCH(Side, side);
        QFETCH(QString, path);
        const std::optional<Location> place = Location::parse(text);
        compareTo(place, side, path);
        if (QTest::currentTestFailed())
            return;
        // The import tells of exactly the texts that are no location.
        QCOMPARE(TitleCsv::locationProblem(text).isEmpty(), place.has_value());
        // Rows without a place end here. They must not reach the fromText check, because fromText
        // accepts some texts that parse refuses, such as "HDD:games/a.xbe".
        if (!place)
            return;
        QCOMPARE(place->text(), text);
        // Anything but Local may count as console here, since the None rows have returned already.
        QVERIFY(*place == (side == Side::Local ? Location::local(path) : Location::console(path)));
        // What the program wrote reads back the same way.
        compareTo(Location::fromText(text), side, path);
    }

    // A text the program wrote itself keeps any path, a name pasted as it was typed too.
    void fromText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<Side>("side");
        QTest::addColumn<QString>("path");
        // The same text is refused in parse_data: fromText needs the prefix but does not ask for a
        // leading slash.
        QTest::newRow("relative local name") << "HDD:games/a.xbe" << Side::Local << "games/a.xbe";
        QTest::newRow("no path") << "FTP:" << Side::Console << "";
        QTest::newRow("empty") << "" << Side::None << "";
        // Leniency ends at the path: the prefix itself is still needed, in upper case.
        QTest::newRow("lower-case prefix") << "ftp:/E/a.xbe" << Side::None << "";
        QTest::newRow("no prefix") << "/g/a.xbe" << Side::None << "";
    }

    void fromText()
    {
        QFETCH(QString, text);
        QFETCH(Side, side);
        QFETCH(QString, path);
        const std::optional<Location> place = Location::fromText(text);
        compareTo(place, side, path);
        if (QTest::currentTestFailed())
            return;
        // The round trip holds for odd paths too: "FTP:" has an empty path and must come back as
        // "FTP:".
        if (place)
            QCOMPARE(place->text(), text);
    }

    void equality()
    {
        const QString path = QStringLiteral("/E/a.xbe");
        QVERIFY(Location::local(path) == Location::local(path));
        QVERIFY(!(Location::local(path) != Location::local(path)));
        QVERIFY(Location::local(path) != Location::console(path));
        QVERIFY(Location::console(path) != Location::console(QStringLiteral("/E/b.xbe")));
        // Paths are compared with case, so /e/a.xbe and /E/a.xbe are two places even on the same
        // side.
        QVERIFY(Location::local(QStringLiteral("/e/a.xbe")) != Location::local(path));
    }
};

VARNELLE_TEST(TestLocation)

#include "tst_location.moc"
