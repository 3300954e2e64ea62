// SPDX-License-Identifier: GPL-3.0-or-later
// The preview of Rename titles on 20,000 rows in the real main window (offscreen): the
// dialog opened with Ctrl+R on a list of 20,000 rows, and rules added and edited through
// its widgets one change at a time, each change timed until the preview is worked out
// and painted. In the same run the same rules are applied to the same titles in a plain
// loop, once for each change.
#include "BenchStats.h"
#include "MainWindowFixture.h"
#include "ModalSteps.h"
#include "RecordingDialogs.h"
#include "TestHome.h"
#include "core/base/Location.h"
#include "core/titles/RenameRules.h"
#include "core/titles/TitleListModel.h"
#include "gui/MainWindow.h"
#include "gui/RenameDialog.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTableView>
#include <QTest>
#include <cstdio>
#include <functional>
#include <vector>

namespace
{

const int Rows = sized(20000, 200);

struct Row {
    QString title;
    QString path;
};

// Titles as games come named by the folders of a collection: words joined by "_", tags
// behind, some longer than a title holds once the folder is taken.
std::vector<Row> makeRows()
{
    const QStringList words{"halo",     "jet",      "set",     "radio", "future", "project",
                            "gotham",   "racing",   "knights", "of",    "the",    "old",
                            "republic", "splinter", "cell",    "chaos", "theory", "ninja"};
    const QStringList tags{"(USA)", "[!]", "(En,Fr,De)", "(Europe) (v1.1)", "", "[b]"};
    std::vector<Row> rows;
    rows.reserve(Rows);
    for (int i = 0; i < Rows; ++i) {
        QStringList name;
        for (int w = 0; w < 2 + i % 6; ++w)
            name << words.at((i * 7 + w * 5) % words.size());
        name << QString::number(i);
        const QString folder =
            name.join(QLatin1Char('_')) + QLatin1Char(' ') + tags.at(i % tags.size());
        rows.push_back({name.join(QLatin1Char(' ')).left(40),
                        QStringLiteral("/media/games/%1/default.xbe").arg(folder)});
    }
    return rows;
}

// The rule changes of one run, each as a user makes it in the dialog.
std::vector<std::function<void(RenameDialog*)>> changes()
{
    const auto add = [](const char* action) {
        return [action](RenameDialog* dialog) {
            dialog->findChild<QAction*>(QLatin1String(action))->trigger();
        };
    };
    const auto type = [](const char* edit, const char* text) {
        return [edit, text](RenameDialog* dialog) {
            QTest::keyClicks(dialog->findChild<QLineEdit*>(QLatin1String(edit)),
                             QLatin1String(text));
        };
    };
    return {add("fromFolderRuleAction"),
            add("replaceRuleAction"),
            [](RenameDialog* dialog) {
                dialog->findChild<QCheckBox*>(QStringLiteral("regexCheck"))->click();
            },
            type("findEdit", "_"),
            type("replacementEdit", " "),
            add("stripTagsRuleAction"),
            add("caseRuleAction"),
            [](RenameDialog* dialog) {
                dialog->findChild<QComboBox*>(QStringLiteral("caseCombo"))->setCurrentIndex(1);
            },
            [](RenameDialog* dialog) {
                dialog->findChild<QComboBox*>(QStringLiteral("caseCombo"))->setCurrentIndex(0);
            },
            add("collapseRuleAction"),
            add("shortenRuleAction")};
}

// The rules applied to every row in a plain loop, as the preview applies them.
double plainLoop(const std::vector<Row>& rows, const QVector<RenameRule>& list,
                 std::vector<QString>& out)
{
    QElapsedTimer clock;
    clock.start();
    const RenameRules rules(list);
    for (size_t i = 0; i < rows.size(); ++i)
        out[i] = rules.apply(rows[i].title, rows[i].path);
    return clock.nsecsElapsed() / 1e6;
}

} // namespace

int main(int argc, char* argv[])
{
    const TestHome home;
    QApplication app(argc, argv);
    RecordingDialogs::install();
    const std::vector<Row> rows = makeRows();
    const StartedProgram window = startMainWindow({}, home.filePath(QStringLiteral("bench.ini")));
    TitleListModel& model = *window->titleModel();
    {
        const TitleListModel::Hold hold(model);
        for (const Row& row : rows)
            model.addEntry(TitleEntry::fromFile(Location::local(row.path), row.title));
    }
    QCoreApplication::processEvents();

    std::vector<double> dialogTimes, loopTimes;
    std::vector<QString> out(rows.size());
    int shownChanged = 0;
    for (int run = 0; run <= sized(5, 1); ++run) { // run 0 warms up
        double inDialog = 0;
        double inLoop = 0;
        ModalSteps steps;
        steps.then<RenameDialog>([&](RenameDialog* dialog) {
            auto* table = dialog->findChild<QTableView*>(QStringLiteral("previewTable"));
            QCoreApplication::processEvents();
            for (const auto& change : changes()) {
                QElapsedTimer clock;
                clock.start();
                change(dialog);
                // The preview's rows in view painted anew.
                table->viewport()->repaint();
                QCoreApplication::processEvents();
                inDialog += clock.nsecsElapsed() / 1e6;
                inLoop += plainLoop(rows, dialog->rules(), out);
            }
            shownChanged = dialog->preview()->changedCount();
            dialog->reject();
        });
        // The window is the active one again once the dialog of the run before has gone.
        window->activateWindow();
        if (!QTest::qWaitForWindowActive(window.get()))
            benchProblem("the main window did not become active again\n");
        QTest::keyClick(window.get(), Qt::Key_R, Qt::ControlModifier);
        if (steps.pending() > 0) {
            benchProblem("the rename dialog did not open\n");
            return benchResult();
        }
        if (run > 0) {
            dialogTimes.push_back(inDialog);
            loopTimes.push_back(inLoop);
        }
    }
    const size_t changeCount = changes().size();
    std::printf("Rename preview of %d rows, %zu rule changes in the dialog: %.1f ms (%d titles "
                "change); the same rules in a plain loop: %.1f ms; ratio %.2f (target at most 2)\n",
                Rows, changeCount, median(dialogTimes), shownChanged, median(loopTimes),
                median(dialogTimes) / median(loopTimes));
    return benchResult();
}
