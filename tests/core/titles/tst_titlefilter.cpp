// SPDX-License-Identifier: GPL-3.0-or-later
// The title list's filter on its own, over the rows of a real model: a text found in a
// row's title, location or title ID in either form, ignoring case; "Changed only"; "Same
// title ID more than once", counted again as rows and their facts change.
#include "TestMain.h"
#include "core/titles/TitleColumns.h"
#include "core/titles/TitleFilter.h"
#include "core/titles/TitleListModel.h"
#include "core/xbe/XbeInfo.h"

#include <QTest>

namespace
{

Xbe::CertificateFacts factsOf(quint32 titleId)
{
    Xbe::CertificateFacts facts;
    facts.titleId = titleId;
    return facts;
}

// Five games: two rows of one game (the second a copy), one changed on a console, one
// with letters beyond ASCII, one not read yet.
void addGames(TitleListModel& model)
{
    const struct {
        Location location;
        const char* title;
        quint32 titleId; // 0: not read
    } games[] = {
        {Location::local(QStringLiteral("/games/Halo/default.xbe")), "Halo: Combat Evolved",
         0x4D530004},
        {Location::console(QStringLiteral("/E/Games/Halo2/default.xbe")), "Halo II", 0x4D530064},
        {Location::local(QStringLiteral("/backup/Copy of Halo/default.xbe")), "Halo (copy)",
         0x4D530004},
        {Location::local(QStringLiteral("/games/Eclair/default.xbe")), "ÉCLAIR", 0x45430001},
        {Location::local(QStringLiteral("/games/OutRun/default.xbe")), "OutRun 2", 0},
    };
    for (const auto& game : games) {
        model.addEntry(TitleEntry::fromFile(game.location, QString::fromUtf8(game.title)));
        if (game.titleId)
            model.setFacts(model.rowCount() - 1, factsOf(game.titleId));
    }
    model.setData(model.index(1, TitleColumns::Current), QStringLiteral("Halo 2"));
}

// The titles of the rows the filter lets through, in the model's order.
QStringList passing(const TitleListModel& model, const TitleFilter& filter)
{
    QStringList titles;
    for (int row = 0; row < model.rowCount(); ++row)
        if (filter.matches(model.entry(row), model.searchText(row)))
            titles << model.entry(row).current;
    return titles;
}

} // namespace

class TestTitleFilter : public QObject
{
    Q_OBJECT

private slots:
    void matches_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("changedOnly");
        QTest::addColumn<bool>("repeatedTitleIds");
        QTest::addColumn<QStringList>("shown");
        const QString halo = QStringLiteral("Halo: Combat Evolved");
        const QString eclair = QString::fromUtf8("ÉCLAIR");
        QTest::newRow("nothing asked: every row")
            << "" << false << false
            << QStringList{halo, "Halo 2", "Halo (copy)", eclair, "OutRun 2"};
        QTest::newRow("title, in another case")
            << "hALO" << false << false << QStringList{halo, "Halo 2", "Halo (copy)"};
        QTest::newRow("title beyond ASCII, in another case")
            << QString::fromUtf8("éclair") << false << false << QStringList{eclair};
        QTest::newRow("a folder of the location")
            << "copy of" << false << false << QStringList{"Halo (copy)"};
        QTest::newRow("a console's location")
            << "ftp:/e/" << false << false << QStringList{"Halo 2"};
        QTest::newRow("local locations")
            << "HDD:/games/" << false << false << QStringList{halo, eclair, "OutRun 2"};
        QTest::newRow("title ID, in another case")
            << "4d530004" << false << false << QStringList{halo, "Halo (copy)"};
        QTest::newRow("part of a title ID") << "530064" << false << false << QStringList{"Halo 2"};
        QTest::newRow("publisher's code")
            << "MS-004" << false << false << QStringList{halo, "Halo (copy)"};
        QTest::newRow("publisher's code, in another case")
            << "ec-001" << false << false << QStringList{eclair};
        QTest::newRow("the former title of a changed row")
            << "halo ii" << false << false << QStringList();
        QTest::newRow("across the end of the title and the location")
            << "evolvedhdd:" << false << false << QStringList();
        QTest::newRow("changed only") << "" << true << false << QStringList{"Halo 2"};
        QTest::newRow("changed only, with a text")
            << "halo" << true << false << QStringList{"Halo 2"};
        QTest::newRow("changed only, with a text it lacks")
            << "copy" << true << false << QStringList();
        QTest::newRow("same title ID more than once")
            << "" << false << true << QStringList{halo, "Halo (copy)"};
        QTest::newRow("same title ID more than once, with a text")
            << "copy" << false << true << QStringList{"Halo (copy)"};
        QTest::newRow("same title ID more than once, changed only")
            << "" << true << true << QStringList();
    }

    void matches()
    {
        QFETCH(QString, text);
        QFETCH(bool, changedOnly);
        QFETCH(bool, repeatedTitleIds);
        QFETCH(QStringList, shown);
        TitleListModel model;
        addGames(model);
        TitleFilter filter(text, changedOnly, repeatedTitleIds);
        filter.countTitleIds(model);
        QCOMPARE(passing(model, filter), shown);
        QCOMPARE(filter.isActive(), !text.isEmpty() || changedOnly || repeatedTitleIds);
    }

    // Which title IDs repeat is as the model's rows were when last counted: a row read
    // since, or one removed, counts once they are counted again.
    void titleIdsCountedAgain()
    {
        TitleListModel model;
        addGames(model);
        TitleFilter filter(QString(), false, true);
        filter.countTitleIds(model);
        const QString halo = QStringLiteral("Halo: Combat Evolved");
        QCOMPARE(passing(model, filter), (QStringList{halo, "Halo (copy)"}));

        // OutRun's file turns out to be a copy of Halo 2.
        model.setFacts(4, factsOf(0x4D530064));
        filter.countTitleIds(model);
        QCOMPARE(passing(model, filter), (QStringList{halo, "Halo 2", "Halo (copy)", "OutRun 2"}));

        model.removeEntry(2);
        filter.countTitleIds(model);
        QCOMPARE(passing(model, filter), (QStringList{"Halo 2", "OutRun 2"}));
    }
};

VARNELLE_TEST(TestTitleFilter)

#include "tst_titlefilter.moc"
