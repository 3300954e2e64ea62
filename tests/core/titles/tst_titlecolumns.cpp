// SPDX-License-Identifier: GPL-3.0-or-later
// The table of the title list's columns: each column at the place its id names, and the
// names of the columns shown as the settings file keeps them.
#include "TestMain.h"
#include "core/titles/TitleColumns.h"

#include <QTest>

class TestTitleColumns : public QObject
{
    Q_OBJECT

private slots:
    // The model, the views and the settings find a column by its id: each row of the
    // table stands at that place, and only an optional column has a settings name.
    void eachColumnAtItsPlace()
    {
        const QVector<TitleColumns::Column>& columns = TitleColumns::all();
        QCOMPARE(columns.size(), int(TitleColumns::Count));
        QStringList names;
        for (int place = 0; place < columns.size(); ++place) {
            const TitleColumns::Column& column = columns.at(place);
            QCOMPARE(int(column.id), place);
            QVERIFY(!column.caption.isEmpty());
            QCOMPARE(column.settingsName.isEmpty(), column.shown != TitleColumns::Shown::Optional);
            if (!column.settingsName.isEmpty())
                names << column.settingsName;
        }
        QCOMPARE(names.removeDuplicates(), 0);
    }

    // What a settings file names is kept as the table spells it, in the table's order,
    // each once; names of no optional column are dropped.
    void knownNames_data()
    {
        QTest::addColumn<QString>("listed"); // [Environment] ListColumns
        QTest::addColumn<QString>("kept");
        QTest::newRow("as written") << "TitleID,Region"
                                    << "TitleID,Region";
        QTest::newRow("all of them") << "DashboardTitle,Version,Region,TitleID"
                                     << "TitleID,Region,Version,DashboardTitle";
        QTest::newRow("any letter case") << "titleid,DASHBOARDTITLE"
                                         << "TitleID,DashboardTitle";
        QTest::newRow("twice") << "Region,region"
                               << "Region";
        QTest::newRow("unknown names and columns always shown") << "Bogus,Current,Filename,Version"
                                                                << "Version";
        QTest::newRow("a blank before a name") << "TitleID, Region"
                                               << "TitleID";
        QTest::newRow("none") << ""
                              << "";
    }
    void knownNames()
    {
        QFETCH(QString, listed);
        QFETCH(QString, kept);
        QCOMPARE(TitleColumns::knownNames(listed.split(QLatin1Char(','))).join(QLatin1Char(',')),
                 kept);
    }
};

VARNELLE_TEST(TestTitleColumns)

#include "tst_titlecolumns.moc"
