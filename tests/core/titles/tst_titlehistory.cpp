// SPDX-License-Identifier: GPL-3.0-or-later
// The undo history of the title list on its own: a typed title and a change of many rows
// are one step each, undone and redone in turn with the rows' modified state; steps pass
// over rows removed meanwhile; empty titles come back; nothing moves while the list takes
// no edits, and nothing is left after clear.
#include "TestMain.h"
#include "TitleRows.h"
#include "core/titles/TitleHistory.h"
#include "core/titles/TitleListModel.h"

#include <QSignalSpy>
#include <QTest>

using TitleRows::place;

class TestTitleHistory : public QObject
{
    Q_OBJECT

private slots:
    // Three steps, a typed title, a rename of every row and another typed title, go back
    // and forth one at a time, each naming itself; undo before the first and redo after
    // the last do nothing. A new step after an undo leaves nothing to redo.
    void stepsInTurn()
    {
        TitleListModel model;
        TitleRows::add(model, {"Alpha", "Beta", "Gamma"});
        TitleHistory history(model);
        QSignalSpy changed(&history, &TitleHistory::changed);
        QVERIFY(!history.canUndo() && !history.canRedo());

        QVERIFY(model.setData(TitleRows::titleIndex(model, "Alpha"), "Alpha One"));
        QVERIFY(history.edit({{place("Alpha"), "Alpha Two"},
                              {place("Beta"), "Beta Two"},
                              {place("Gamma"), "Gamma Two"}},
                             QStringLiteral("Rename titles")));
        // Steps that change nothing are none.
        QVERIFY(!history.edit({{place("Beta"), "Beta Two"}}, QStringLiteral("Import titles")));
        QVERIFY(!history.edit({{place("Nobody"), "Ghost"}}, QStringLiteral("Import titles")));
        QVERIFY(!model.setData(TitleRows::titleIndex(model, "Beta"), QString()));
        QVERIFY(model.setData(TitleRows::titleIndex(model, "Gamma"), "Gamma Two"));
        QVERIFY(model.setData(TitleRows::titleIndex(model, "Beta"), "Beta Three"));
        QCOMPARE(history.stack().count(), 3);
        QVERIFY(!changed.isEmpty());

        const QStringList typedOnce = {"Alpha One", "Beta", "Gamma"};
        const QStringList renamed = {"Alpha Two", "Beta Two", "Gamma Two"};
        const QStringList typedAgain = {"Alpha Two", "Beta Three", "Gamma Two"};
        const QStringList files = {"Alpha", "Beta", "Gamma"};
        const struct {
            bool undo;
            QStringList titles;
            const char* toUndo; // what the next undo takes back; empty: nothing
        } presses[] = {
            {true, renamed, "Rename titles"},
            {true, typedOnce, "Edit title"},
            {true, files, ""},
            {true, files, ""},
            {false, typedOnce, "Edit title"},
            {false, renamed, "Rename titles"},
            {false, typedAgain, "Edit title"},
            {false, typedAgain, "Edit title"},
            {true, renamed, "Rename titles"},
            {true, typedOnce, "Edit title"},
        };
        QStringList before = typedAgain;
        for (const auto& press : presses) {
            changed.clear();
            press.undo ? history.undo() : history.redo();
            QCOMPARE(TitleRows::current(model), press.titles);
            QCOMPARE(model.modifiedCount(), TitleRows::modifiedRows(model));
            QCOMPARE(history.canUndo(), *press.toUndo != '\0');
            QCOMPARE(history.stack().undoText(), QString::fromLatin1(press.toUndo));
            QCOMPARE(changed.isEmpty(), press.titles == before);
            before = press.titles;
        }
        QVERIFY(history.canRedo());
        QVERIFY(model.setData(TitleRows::titleIndex(model, "Gamma"), "Gamma New"));
        QVERIFY(!history.canRedo());
        history.redo();
        QCOMPARE(TitleRows::current(model), (QStringList{"Alpha One", "Beta", "Gamma New"}));
        history.undo();
        QCOMPARE(TitleRows::current(model), typedOnce);
    }

    // A step whose rows left the list undoes and redoes the rows still listed, found by
    // their locations wherever the removal moved them.
    void removedRowsPassedOver_data()
    {
        QTest::addColumn<QStringList>("removed");
        QTest::addColumn<QStringList>("left");
        QTest::newRow("none") << QStringList() << QStringList{"Alpha", "Beta", "Gamma"};
        QTest::newRow("the first, the others move up")
            << QStringList{"Alpha"} << QStringList{"Beta", "Gamma"};
        QTest::newRow("the first and the last")
            << QStringList{"Alpha", "Gamma"} << QStringList{"Beta"};
        QTest::newRow("all of them") << QStringList{"Alpha", "Beta", "Gamma"} << QStringList();
    }

    void removedRowsPassedOver()
    {
        QFETCH(QStringList, removed);
        QFETCH(QStringList, left);
        TitleListModel model;
        TitleRows::add(model, {"Alpha", "Beta", "Gamma", "Omega"});
        TitleHistory history(model);
        QVERIFY(history.edit(
            {{place("Alpha"), "Alpha 2"}, {place("Beta"), "Beta 2"}, {place("Gamma"), "Gamma 2"}},
            QStringLiteral("Rename titles")));
        for (const QString& name : removed)
            model.removeEntry(model.rowOfLocation(place(name)));
        QStringList renamed;
        for (const QString& name : left)
            renamed << name + QStringLiteral(" 2");

        QVERIFY(history.canUndo());
        history.undo();
        QCOMPARE(TitleRows::current(model), left + QStringList{"Omega"});
        QCOMPARE(model.modifiedCount(), 0);
        QCOMPARE(model.modifiedCount(), TitleRows::modifiedRows(model));
        history.redo();
        QCOMPARE(TitleRows::current(model), renamed + QStringList{"Omega"});
        QCOMPARE(model.modifiedCount(), int(left.size()));
        QCOMPARE(model.modifiedCount(), TitleRows::modifiedRows(model));
        for (const QString& name : removed)
            QVERIFY(!model.containsLocation(place(name)));
    }

    // A file may hold an empty title: a revert gives it back, and so does an undo of the
    // title typed over it, though no edit may set an empty title.
    void emptyTitlesComeBack()
    {
        TitleListModel model;
        model.addEntry(TitleEntry::fromFile(place("blank"), QString()));
        TitleRows::add(model, {"Other"});
        TitleHistory history(model);
        QVERIFY(model.setData(TitleRows::titleIndex(model, "blank"), "Named"));
        QVERIFY(!history.edit({{place("Other"), QString()}}, QStringLiteral("Import titles")));
        QCOMPARE(model.entry(1).current, QStringLiteral("Other"));

        QVERIFY(history.edit({{place("blank"), QString()}}, QStringLiteral("Revert"),
                             TitleListModel::TitleSource::Restored));
        QCOMPARE(model.entry(0).current, QString());
        QCOMPARE(model.modifiedCount(), 0);
        history.undo();
        QCOMPARE(model.entry(0).current, QStringLiteral("Named"));
        QCOMPARE(model.modifiedCount(), 1);
        history.undo();
        QCOMPARE(model.entry(0).current, QString());
        QCOMPARE(model.modifiedCount(), 0);
        QVERIFY(!history.canUndo());
    }

    // While the list takes no edits (a scan runs) nothing is undone or redone; after
    // clear (the titles were written) there is nothing to go back to, and the titles stay.
    void readOnlyAndClear()
    {
        TitleListModel model;
        TitleRows::add(model, {"Alpha", "Beta"});
        TitleHistory history(model);
        QVERIFY(model.setData(TitleRows::titleIndex(model, "Alpha"), "Alpha 2"));
        QVERIFY(model.setData(TitleRows::titleIndex(model, "Beta"), "Beta 2"));
        history.undo();

        model.setReadOnly(true);
        QVERIFY(!history.canUndo() && !history.canRedo());
        history.undo();
        history.redo();
        QCOMPARE(TitleRows::current(model), (QStringList{"Alpha 2", "Beta"}));
        model.setReadOnly(false);
        QVERIFY(history.canUndo() && history.canRedo());
        history.redo();
        QCOMPARE(TitleRows::current(model), (QStringList{"Alpha 2", "Beta 2"}));

        QSignalSpy changed(&history, &TitleHistory::changed);
        history.clear();
        QVERIFY(!changed.isEmpty());
        QVERIFY(!history.canUndo() && !history.canRedo());
        history.undo();
        QCOMPARE(TitleRows::current(model), (QStringList{"Alpha 2", "Beta 2"}));
        QCOMPARE(model.modifiedCount(), 2);
    }
};

VARNELLE_TEST(TestTitleHistory)

#include "tst_titlehistory.moc"
