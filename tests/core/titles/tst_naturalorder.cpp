// SPDX-License-Identifier: GPL-3.0-or-later
// The order the list sorts titles and locations in: numbers by value, the rest as the
// collator says, the same whichever way round two texts are given.
#include "TestMain.h"
#include "core/titles/NaturalOrder.h"

#include <QCollator>
#include <QLocale>
#include <QTest>

// Runs naturalCompare() over a table of text pairs and checks which of the two sorts first.
// compare_data() fills the table, and Qt Test calls compare() once per row, which fetches the
// values by column name. A row states its order one way only, since compare() also derives the
// answer for the swapped pair.
class TestNaturalOrder : public QObject
{
    Q_OBJECT

private slots:
    void compare_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<int>("order"); // -1: a first, 0: together, 1: b first

        QTest::newRow("numbers by value") << "Game 2"
                                          << "Game 10" << -1;
        QTest::newRow("long numbers") << "Game number 1001"
                                      << "Game number 10000" << -1;
        QTest::newRow("number in the middle") << "Disc 9 of 12"
                                              << "Disc 10 of 12" << -1;
        QTest::newRow("later number decides") << "Vol 2 part 10"
                                              << "Vol 2 part 9" << 1;
        QTest::newRow("text before the number decides") << "Alpha 10"
                                                        << "Beta 2" << -1;
        QTest::newRow("letter case does not count") << "halo 2"
                                                    << "HALO 2" << 0;
        // Case is ignored in the text before a number too, so 10 against 9 decides.
        QTest::newRow("letter case before a number") << "game 10"
                                                     << "Game 9" << 1;
        // Equal values are no tie here: 007 and 7 are both seven, and the spelling with leading
        // zeros goes first.
        QTest::newRow("leading zeros: the same value") << "Track 007"
                                                       << "Track 7" << -1;
        QTest::newRow("a prefix first") << "Halo"
                                        << "Halo 2" << -1;
        QTest::newRow("number against text") << "Halo 2"
                                             << "Halo X" << -1;
        QTest::newRow("empty first") << ""
                                     << "a" << -1;
        QTest::newRow("both empty") << ""
                                    << "" << 0;
        // Both numbers exceed a 64-bit integer. The first has more digits and so is greater,
        // though as text 1 would sort before 9.
        QTest::newRow("numbers longer than any integer") << "id 123456789012345678901234567890"
                                                         << "id 99999999999999999999999999999" << 1;
        QTest::newRow("digits only") << "10"
                                     << "9" << 1;
    }
    void compare()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(int, order);
        // The C locale keeps the expected order independent of the language set on the machine.
        QCollator collator{QLocale::c()};
        collator.setCaseSensitivity(Qt::CaseInsensitive);
        // Reduces a result to -1, 0 or 1, so the table does not depend on its size: 7 gives 1 - 0
        // = 1.
        const auto sign = [](int value) { return (value > 0) - (value < 0); };
        QCOMPARE(sign(naturalCompare(a, b, collator)), order);
        QCOMPARE(sign(naturalCompare(b, a, collator)), -order);
    }
};

VARNELLE_TEST(TestNaturalOrder)
#include "tst_naturalorder.moc"
