// SPDX-License-Identifier: GPL-3.0-or-later
// Compares filtering a large list in the main window (offscreen), one keystroke at a
// time as the user types into the filter field and deletes the text again, with the
// least a filter must do: a plain loop of case-insensitive `contains` over the same
// titles for each text typed, in the same run. Each key is timed until the list is
// filtered, and until it has painted as well (the rows in view, whatever the list's
// length). Also times a new title for every row set
// in one step and that step undone, against setting the strings in a plain loop.
#include "BenchStats.h"
#include "MainWindowFixture.h"
#include "RecordingDialogs.h"
#include "TestHome.h"
#include "core/base/Location.h"
#include "core/titles/TitleHistory.h"
#include "core/titles/TitleListModel.h"
#include "gui/MainWindow.h"
#include "gui/TitleListView.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>
#include <vector>

namespace
{

const char* const Words[] = {"Star",   "Wars",   "Halo",    "Combat",   "Evolved", "Project",
                             "Gotham", "Racing", "Ninja",   "Gaiden",   "Dead",    "Alive",
                             "Forza",  "Motor",  "Jade",    "Empire",   "Fable",   "Crimson",
                             "Skies",  "Mech",   "Assault", "Splinter", "Cell",    "Outrun"};
const int Rows = sized(20000, 200);
// Typed key by key, then deleted key by key.
const QString Typed = QStringLiteral("ninja gaiden 2");

QStringList makeTitles()
{
    QRandomGenerator random(42);
    QStringList titles;
    for (int k = 0; k < Rows; ++k) {
        QStringList words;
        const int count = 2 + int(random.bounded(3));
        for (int w = 0; w < count; ++w)
            words << QLatin1String(Words[random.bounded(int(std::size(Words)))]);
        titles << words.join(QLatin1Char(' ')) + QStringLiteral(" %1").arg(k % 7);
    }
    return titles;
}

// The texts in the field after each key: "n", "ni", ... "ninja gaiden 2", then back to "n".
QStringList keystrokeTexts()
{
    QStringList texts;
    for (int k = 1; k <= Typed.size(); ++k)
        texts << Typed.left(k);
    for (int k = int(Typed.size()) - 1; k >= 1; --k)
        texts << Typed.left(k);
    return texts;
}

// Until the list is filtered by what the field holds: the views are told, and will paint.
void waitForTheFilter(MainWindow& window, const QLineEdit* field)
{
    const TitleFilterProxy* proxy = window.titleList()->shownRows();
    while (proxy->filter().text() != field->text())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

struct Typing {
    double filtered = 0; // ms from each key to the list filtered, added up
    double painted = 0;  // the same, to the list painted as well
};

// Types Typed key by key, then deletes it back to its first letter, timing each key
// until the list is filtered, and until it has painted too.
Typing typeInTheWindow(MainWindow& window, int* shownAtEnd)
{
    QLineEdit* field = window.findChild<QLineEdit*>(QStringLiteral("filterEdit"));
    field->clear();
    waitForTheFilter(window, field);
    QCoreApplication::processEvents();
    Typing typing;
    const auto key = [&](auto press) {
        QElapsedTimer clock;
        clock.start();
        press();
        waitForTheFilter(window, field);
        typing.filtered += clock.nsecsElapsed() / 1e6;
        QCoreApplication::processEvents();
        typing.painted += clock.nsecsElapsed() / 1e6;
    };
    for (QChar c : Typed)
        key([&]() { QTest::keyClick(field, c.toLatin1()); });
    for (int k = 1; k < Typed.size(); ++k)
        key([&]() { QTest::keyClick(field, Qt::Key_Backspace); });
    *shownAtEnd = window.titleList()->shownRows()->rowCount();
    return typing;
}

qint64 plainLoop(const QStringList& titles, const QStringList& texts, int* matchedAtEnd)
{
    QElapsedTimer clock;
    clock.start();
    int matched = 0;
    for (const QString& text : texts) {
        matched = 0;
        for (const QString& title : titles)
            if (title.contains(text, Qt::CaseInsensitive))
                ++matched;
    }
    *matchedAtEnd = matched;
    return clock.nsecsElapsed();
}

} // namespace

int main(int argc, char* argv[])
{
    const TestHome home;
    QApplication app(argc, argv);
    RecordingDialogs::install();
    QTemporaryDir dir;
    const StartedProgram window = startMainWindow({}, dir.filePath(QStringLiteral("varnelle.ini")));
    const QStringList titles = makeTitles();
    {
        const TitleListModel::Hold hold(*window->titleModel());
        for (int k = 0; k < Rows; ++k)
            window->titleModel()->addEntry(TitleEntry::fromFile(
                Location::local(QStringLiteral("/media/games/%1/default.xbe").arg(k)),
                titles.at(k)));
    }
    QCoreApplication::processEvents();
    window->findChild<QAction*>(QStringLiteral("filterAction"))->trigger();
    QCoreApplication::processEvents();

    const QStringList texts = keystrokeTexts();
    std::vector<double> filtered, painted, loops;
    int shown = 0, matched = 0;
    for (int run = 0; run <= sized(5, 1); ++run) {
        const Typing typing = typeInTheWindow(*window, &shown);
        const double l = plainLoop(titles, texts, &matched) / 1e6;
        if (run > 0) {
            filtered.push_back(typing.filtered);
            painted.push_back(typing.painted);
            loops.push_back(l);
        }
    }
    if (shown != matched)
        benchProblem("unexpected counts: %d shown, %d matched\n", shown, matched);
    const double f = median(filtered), p = median(painted), l = median(loops);
    const int keys = int(texts.size());
    std::printf("filtering %d rows, %d keystrokes in the window: %.1f ms (%.2f ms a key) until "
                "filtered, plain loop of contains %.1f ms, ratio %.2f (target at most 3)\n",
                Rows, keys, f, f / keys, l, f / l);
    std::printf("the same until the list has painted too: %.1f ms (%.2f ms a key), ratio %.2f\n", p,
                p / keys, p / l);

    // One step that renames every row, and its undo, against setting the strings alone.
    QVector<TitleEdit> edits;
    for (int k = 0; k < Rows; ++k)
        edits.append({window->titleModel()->entry(k).location, titles.at(k) + QStringLiteral("!")});
    window->findChild<QLineEdit*>(QStringLiteral("filterEdit"))->clear();
    QCoreApplication::processEvents();
    QElapsedTimer clock;
    clock.start();
    window->editTitles(edits, QStringLiteral("Rename"));
    QCoreApplication::processEvents();
    const double step = clock.nsecsElapsed() / 1e6;
    clock.restart();
    window->history()->undo();
    QCoreApplication::processEvents();
    const double undo = clock.nsecsElapsed() / 1e6;
    QStringList strings = titles;
    clock.restart();
    for (int k = 0; k < Rows; ++k)
        strings[k] = edits.at(k).title;
    const double plain = clock.nsecsElapsed() / 1e6;
    std::printf("a new title for each of %d rows in one step: %.1f ms, undone in %.1f ms "
                "(setting the strings alone %.1f ms)\n",
                Rows, step, undo, plain);
    return benchResult();
}
