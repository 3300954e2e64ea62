// SPDX-License-Identifier: GPL-3.0-or-later
// The title list's model on its own: one row per file found by its location, rows held
// back while they are added, the rules of a typed title, many titles set at once, the
// count of modified rows through every change, what a write and a removal leave, and the
// text a filter looks in.
#include "TestMain.h"
#include "TitleRows.h"
#include "core/titles/TitleColumns.h"
#include "core/titles/TitleListModel.h"
#include "core/xbe/XbeInfo.h"

#include <QSignalSpy>
#include <QTest>

using TitleRows::place;

class TestTitleListModel : public QObject
{
    Q_OBJECT

private slots:
    // A file is listed once: a second row at its location is refused whatever its title;
    // the same path on a console is another file. Clearing the list forgets them all.
    void oneRowPerLocation()
    {
        const Location local = Location::local(QStringLiteral("/games/Halo/default.xbe"));
        const Location console = Location::console(QStringLiteral("/games/Halo/default.xbe"));
        TitleListModel model;
        QVERIFY(model.addEntry(TitleEntry::fromFile(local, QStringLiteral("Halo"))));
        QVERIFY(!model.addEntry(TitleEntry::fromFile(local, QStringLiteral("Halo 2"))));
        QVERIFY(model.addEntry(TitleEntry::fromFile(console, QStringLiteral("Halo there"))));
        QCOMPARE(TitleRows::current(model), (QStringList{"Halo", "Halo there"}));
        QCOMPARE(model.rowOfLocation(local), 0);
        QCOMPARE(model.rowOfLocation(console), 1);
        QCOMPARE(model.rowOfLocation(Location::console(QStringLiteral("/games/Halo"))), -1);
        QVERIFY(!model.containsLocation(Location::local(QStringLiteral("/games/Halo"))));

        model.clear();
        QCOMPARE(model.rowCount(), 0);
        QVERIFY(!model.containsLocation(local));
        QCOMPARE(model.rowOfLocation(console), -1);
        QVERIFY(model.addEntry(TitleEntry::fromFile(local, QStringLiteral("Halo"))));
        QCOMPARE(model.rowOfLocation(local), 0);
    }

    // Rows added while held wait: the duplicate test sees them at once, the views only
    // when they are shown, all in one insertion and in the order added. Holds nest; the
    // rows wait past the last release until shown; clearing takes the waiting rows too.
    void heldRows()
    {
        TitleListModel model;
        TitleRows::add(model, {"Shown"});
        QSignalSpy waiting(&model, &TitleListModel::rowsWaiting);
        QSignalSpy released(&model, &TitleListModel::rowsReleased);
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);

        model.holdRows();
        model.holdRows();
        TitleRows::add(model, {"B", "A"});
        TitleEntry typed = TitleEntry::fromFile(place(QStringLiteral("M")), QStringLiteral("M"));
        typed.current = QStringLiteral("M typed");
        typed.modified = true;
        QVERIFY(model.addEntry(typed));
        QCOMPARE(waiting.count(), 1);
        QCOMPARE(model.rowCount(), 1);
        QCOMPARE(model.waitingRows(), 3);
        QVERIFY(model.containsLocation(place(QStringLiteral("A"))));
        QCOMPARE(model.rowOfLocation(place(QStringLiteral("A"))), -1);
        QVERIFY(!model.addEntry(TitleEntry::fromFile(place(QStringLiteral("A")), "A again")));
        model.releaseRows();
        QCOMPARE(released.count(), 0);
        model.releaseRows();
        QCOMPARE(released.count(), 1);
        QVERIFY(!model.isHeld());
        QCOMPARE(model.waitingRows(), 3);
        QVERIFY(inserted.isEmpty());

        model.showWaitingRows();
        QCOMPARE(inserted.count(), 1);
        QCOMPARE(inserted.at(0).at(1).toInt(), 1);
        QCOMPARE(inserted.at(0).at(2).toInt(), 3);
        QCOMPARE(TitleRows::current(model), (QStringList{"Shown", "B", "A", "M typed"}));
        QCOMPARE(model.rowOfLocation(place(QStringLiteral("A"))), 2);
        QCOMPARE(model.modifiedCount(), 1);
        QCOMPARE(model.modifiedCount(), TitleRows::modifiedRows(model));

        {
            const TitleListModel::Hold hold(model);
            TitleRows::add(model, {"C"});
            QCOMPARE(model.rowCount(), 4);
        }
        QCOMPARE(model.rowCount(), 5);
        QCOMPARE(waiting.count(), 2);
        QCOMPARE(inserted.count(), 2);

        model.holdRows();
        TitleRows::add(model, {"D"});
        model.clear();
        QCOMPARE(model.waitingRows(), 0);
        QVERIFY(!model.containsLocation(place(QStringLiteral("D"))));
        QVERIFY(!model.containsLocation(place(QStringLiteral("A"))));
        QCOMPARE(model.modifiedCount(), 0);
        model.releaseRows();
    }

    // A typed title ends as the file's field holds it, and counts as modified when it
    // differs from the file's; an empty title, or any while read-only, is refused with
    // its reason and the row keeps its title. Only a title that changed is an edit to
    // undo. The row starts with a title typed before.
    void typedTitle_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("column");
        QTest::addColumn<bool>("readOnly");
        QTest::addColumn<QString>("stored");  // the row's title afterwards
        QTest::addColumn<QString>("refusal"); // editRefused's reason; empty: none
        const int title = TitleColumns::Current;
        const QString face = QStringLiteral("\U0001F600"); // two UTF-16 units
        const QString x38(38, QLatin1Char('x'));
        const QString x39(39, QLatin1Char('x'));
        const QString x40(40, QLatin1Char('x'));
        QTest::newRow("a new title") << "Halo 2" << title << false << "Halo 2"
                                     << "";
        QTest::newRow("the file's own title again") << "Old" << title << false << "Old"
                                                    << "";
        QTest::newRow("the same title again") << "Typed" << title << false << "Typed"
                                              << "";
        QTest::newRow("40 units: whole") << x40 << title << false << x40 << "";
        QTest::newRow("41 units: cut to 40") << x40 + "y" << title << false << x40 << "";
        QTest::newRow("a character the 41st unit would end stays out")
            << x39 + face << title << false << x39 << "";
        QTest::newRow("a character that ends at the 40th unit stays")
            << x38 + face << title << false << x38 + face << "";
        QTest::newRow("empty: refused") << "" << title << false << "Typed"
                                        << "A title cannot be empty: the old one stays.";
        QTest::newRow("read-only: refused")
            << "New" << title << true << "Typed" << TitleListModel::ReadOnlyText;
        QTest::newRow("another column takes no edit")
            << "New" << int(TitleColumns::Original) << false << "Typed"
            << "";
    }

    void typedTitle()
    {
        QFETCH(QString, typed);
        QFETCH(int, column);
        QFETCH(bool, readOnly);
        QFETCH(QString, stored);
        QFETCH(QString, refusal);
        TitleListModel model;
        TitleRows::add(model, {"Old", "Other"});
        QVERIFY(model.setData(TitleRows::titleIndex(model, QStringLiteral("Old")), "Typed"));
        model.setReadOnly(readOnly);
        QStringList refusals;
        connect(&model, &TitleListModel::editRefused, this,
                [&refusals](const QString& reason) { refusals << reason; });
        QVector<TitleChange> edits;
        connect(&model, &TitleListModel::titleEdited, this,
                [&edits](const TitleChange& change) { edits << change; });

        const QModelIndex index = model.index(0, column);
        QCOMPARE(model.flags(index).testFlag(Qt::ItemIsEditable),
                 column == TitleColumns::Current && !readOnly);
        QCOMPARE(model.setData(index, typed), column == TitleColumns::Current && refusal.isEmpty());
        QCOMPARE(model.entry(0).current, stored);
        QCOMPARE(model.data(model.index(0, TitleColumns::Current)).toString(), stored);
        QCOMPARE(model.entry(0).original, QStringLiteral("Old"));
        QCOMPARE(refusals, refusal.isEmpty() ? QStringList() : QStringList{refusal});
        QCOMPARE(edits.size(), stored == QLatin1String("Typed") ? 0 : 1);
        if (!edits.isEmpty()) {
            QCOMPARE(edits.first().location, place(QStringLiteral("Old")));
            QCOMPARE(edits.first().before, QStringLiteral("Typed"));
            QCOMPARE(edits.first().after, stored);
        }
        QCOMPARE(model.entry(0).modified, stored != QLatin1String("Old"));
        QCOMPARE(model.modifiedCount(), stored != QLatin1String("Old") ? 1 : 0);
        QCOMPARE(model.modifiedCount(), TitleRows::modifiedRows(model));
        QCOMPARE(model.entry(1).current, QStringLiteral("Other"));
    }

    // Many titles at once, each as typing it would set it: locations not listed are
    // passed over, as are empty titles unless restored (a file may hold one) and titles
    // that do not change; nothing is set while read-only. The changes come back in the
    // order given, each with the title it replaced.
    void manyTitles_data()
    {
        QTest::addColumn<bool>("restored");
        QTest::addColumn<bool>("readOnly");
        QTest::addColumn<QStringList>("changes"); // before > after
        QTest::addColumn<QStringList>("titles");
        const QString x40(40, QLatin1Char('x'));
        QTest::newRow("edited") << false << false
                                << QStringList{"Alpha > Alpha 2", "Delta > " + x40}
                                << QStringList{"Alpha 2", "Beta", "Gamma", x40};
        QTest::newRow("restored: empty titles too")
            << true << false << QStringList{"Alpha > Alpha 2", "Beta > ", "Delta > " + x40}
            << QStringList{"Alpha 2", "", "Gamma", x40};
        QTest::newRow("read-only: none")
            << false << true << QStringList() << QStringList{"Alpha", "Beta", "Gamma", "Delta"};
    }

    void manyTitles()
    {
        QFETCH(bool, restored);
        QFETCH(bool, readOnly);
        QFETCH(QStringList, changes);
        QFETCH(QStringList, titles);
        TitleListModel model;
        TitleRows::add(model, {"Alpha", "Beta", "Gamma", "Delta"});
        model.setReadOnly(readOnly);
        const QVector<TitleEdit> edits = {
            {place(QStringLiteral("Alpha")), QStringLiteral("Alpha 2")},
            {place(QStringLiteral("Nobody")), QStringLiteral("Ghost")},
            {place(QStringLiteral("Beta")), QString()},
            {place(QStringLiteral("Gamma")), QStringLiteral("Gamma")},
            {place(QStringLiteral("Delta")), QString(41, QLatin1Char('x'))},
        };
        const QVector<TitleChange> made =
            model.setTitles(edits, restored ? TitleListModel::TitleSource::Restored
                                            : TitleListModel::TitleSource::Edited);
        QStringList described;
        for (const TitleChange& change : made) {
            described << change.before + QStringLiteral(" > ") + change.after;
            QCOMPARE(change.location, place(change.before));
        }
        QCOMPARE(described, changes);
        QCOMPARE(TitleRows::current(model), titles);
        QCOMPARE(model.modifiedCount(), int(changes.size()));
        QCOMPARE(model.modifiedCount(), TitleRows::modifiedRows(model));
    }

    // Removing rows keeps every other row at its location, found at its new row, and the
    // modified count right; a removed file is no longer listed and can be added again.
    // Rows B and D are modified.
    void removal_data()
    {
        QTest::addColumn<QList<int>>("removed"); // the rows, one after another
        QTest::addColumn<QStringList>("left");
        const QStringList all = {"A", "B", "C", "D", "E"};
        QTest::newRow("the first") << QList<int>{0} << QStringList{"B", "C", "D", "E"};
        QTest::newRow("the last") << QList<int>{4} << QStringList{"A", "B", "C", "D"};
        QTest::newRow("one in the middle") << QList<int>{1} << QStringList{"A", "C", "D", "E"};
        QTest::newRow("three at one place") << QList<int>{1, 1, 1} << QStringList{"A", "E"};
        QTest::newRow("the last, the first, then one between")
            << QList<int>{4, 0, 1} << QStringList{"B", "D"};
        QTest::newRow("every row") << QList<int>{0, 0, 0, 0, 0} << QStringList();
        QTest::newRow("rows that are not there") << QList<int>{5, -1} << all;
    }

    void removal()
    {
        QFETCH(QList<int>, removed);
        QFETCH(QStringList, left);
        const QStringList all = {"A", "B", "C", "D", "E"};
        TitleListModel model;
        TitleRows::add(model, all);
        for (const QString& name : {QStringLiteral("B"), QStringLiteral("D")})
            QVERIFY(model.setData(TitleRows::titleIndex(model, name), name + QStringLiteral("2")));
        QSignalSpy removals(&model, &QAbstractItemModel::rowsRemoved);

        for (const int row : removed)
            model.removeEntry(row);
        QStringList files;
        for (int row = 0; row < model.rowCount(); ++row)
            files << model.entry(row).original;
        QCOMPARE(files, left);
        QCOMPARE(removals.count(), all.size() - left.size());
        for (const QString& name : all) {
            QCOMPARE(model.rowOfLocation(place(name)), int(left.indexOf(name)));
            QCOMPARE(model.containsLocation(place(name)), left.contains(name));
        }
        QCOMPARE(model.modifiedCount(), TitleRows::modifiedRows(model));

        for (const QString& name : all)
            if (!left.contains(name))
                QVERIFY(model.addEntry(TitleEntry::fromFile(place(name), name)));
        QCOMPARE(model.rowCount(), int(all.size()));
        for (int row = 0; row < model.rowCount(); ++row)
            QCOMPARE(model.rowOfLocation(model.entry(row).location), row);
        QCOMPARE(model.modifiedCount(), TitleRows::modifiedRows(model));
    }

    // After the write the row's title is the one its file now holds, changed no more: the
    // file's former title typed again is a change. Another changed row stays changed.
    void written_data()
    {
        QTest::addColumn<QString>("typed"); // empty: the title was not changed
        QTest::addColumn<QString>("stored");
        QTest::newRow("a changed title") << "New"
                                         << "New";
        QTest::newRow("the file holds another than typed") << "New"
                                                           << "Newer";
        QTest::newRow("a title not changed") << ""
                                             << "Old";
    }

    void written()
    {
        QFETCH(QString, typed);
        QFETCH(QString, stored);
        TitleListModel model;
        TitleRows::add(model, {"Old", "Other"});
        QVERIFY(model.setData(TitleRows::titleIndex(model, QStringLiteral("Other")), "Other 2"));
        if (!typed.isEmpty())
            QVERIFY(model.setData(TitleRows::titleIndex(model, QStringLiteral("Old")), typed));

        model.markProcessed(0, stored);
        QCOMPARE(model.entry(0).current, stored);
        QCOMPARE(model.entry(0).original, stored);
        QVERIFY(!model.entry(0).modified);
        QCOMPARE(model.modifiedCount(), 1);
        QCOMPARE(model.modifiedCount(), TitleRows::modifiedRows(model));

        QVERIFY(model.setData(TitleRows::titleIndex(model, QStringLiteral("Old")), "Old"));
        QCOMPARE(model.entry(0).modified, stored != QLatin1String("Old"));
        QCOMPARE(model.modifiedCount(), TitleRows::modifiedRows(model));
    }

    // What a filter looks in follows the row: its title as typed and as written, its
    // title ID once read, and after a removal the row now at that place.
    void searchTextFollowsTheRow()
    {
        TitleListModel model;
        model.addEntry(TitleEntry::fromFile(Location::local(QStringLiteral("/g/a.xbe")),
                                            QStringLiteral("Alpha")));
        model.addEntry(TitleEntry::fromFile(Location::console(QStringLiteral("/E/Games/b.xbe")),
                                            QStringLiteral("Beta")));
        const auto holds = [&model](int row, const char* text) {
            return model.searchText(row).contains(QLatin1String(text));
        };
        QVERIFY(holds(1, "beta") && holds(1, "ftp:/e/games/b.xbe"));
        QVERIFY(!holds(1, "4d530004"));

        QVERIFY(model.setData(model.index(1, TitleColumns::Current), "GAMMA"));
        QVERIFY(holds(1, "gamma") && !holds(1, "beta"));
        Xbe::CertificateFacts facts;
        facts.titleId = 0x4D530004;
        model.setFacts(1, facts);
        QVERIFY(holds(1, "4d530004") && holds(1, "ms-004") && holds(1, "gamma"));
        model.markProcessed(1, QStringLiteral("Delta"));
        QVERIFY(holds(1, "delta") && !holds(1, "gamma"));

        QVERIFY(holds(0, "alpha"));
        model.removeEntry(0);
        QVERIFY(holds(0, "delta") && holds(0, "ms-004") && !holds(0, "alpha"));
    }
};

VARNELLE_TEST(TestTitleListModel)

#include "tst_titlelistmodel.moc"
