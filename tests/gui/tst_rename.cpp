// SPDX-License-Identifier: GPL-3.0-or-later
// Rename titles in the main window: the rename dialog on the selected rows or all rows,
// its rules and its preview, and what OK and Cancel do to the list and the files.
#include "MainWindowFixture.h"
#include "ModalSteps.h"
#include "RecordingDialogs.h"
#include "TestMain.h"
#include "WindowSteps.h"
#include "XbeFixture.h"
#include "core/titles/TitleListModel.h"
#include "core/xbe/XbeTitle.h"
#include "gui/MainWindow.h"
#include "gui/RenameDialog.h"
#include "gui/TitleListView.h"

#include <QAction>
#include <QBrush>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>
#include <functional>
#include <memory>

namespace
{

// Compared for equality with the colours the models hand out, so a slightly different red counts
// as not marked.
const QColor Red(255, 0, 0);

// What a step does in the dialog before it is closed.
using DialogStep = std::function<void(RenameDialog*)>;

// Triggers the action itself, without opening a menu. The steps that follow write into the
// dialog's shared editors, so they count on the new rule being the chosen one.
void addRule(RenameDialog* dialog, const char* action)
{
    part<QAction>(dialog, action)->trigger();
}

// Types text into the edit of that name, as the keyboard does.
void type(RenameDialog* dialog, const char* edit, const QString& text)
{
    // The keys go in at the cursor and nothing is cleared first, so a second call adds to the
    // text: "(Halo" followed by ")" makes "(Halo)".
    QTest::keyClicks(part<QLineEdit>(dialog, edit), text);
}

void addReplace(RenameDialog* dialog, const QString& find, const QString& replacement,
                bool regex = false)
{
    // The rule has to exist before anything is typed, since the editors belong to the rule that is
    // chosen. The click on the regex box toggles it, so it turns the option on only because a new
    // rule starts with it off.
    addRule(dialog, "replaceRuleAction");
    if (regex)
        part<QCheckBox>(dialog, "regexCheck")->click();
    type(dialog, "findEdit", find);
    // An empty replacement types no key and leaves the edit as the new rule has it, which is how a
    // rule that deletes its match is made.
    type(dialog, "replacementEdit", replacement);
}

void chooseCase(RenameDialog* dialog, const QString& shown)
{
    auto* combo = part<QComboBox>(dialog, "caseCombo");
    // A text the combo does not offer gives index -1, which clears the choice; the mistake then
    // shows up in the caller's check of the preview or the rule list.
    combo->setCurrentIndex(combo->findText(shown));
}

// One column of the preview, top to bottom, in the given role.
QStringList previewColumn(RenameDialog* dialog, int column, int role = Qt::DisplayRole)
{
    // Read through the table's model, so rows scrolled out of view are included. A cell with no
    // data in the role gives an empty string, which is how the checks see "no tooltip", and a
    // number comes back as its digits.
    const QAbstractItemModel* model = part<QTableView>(dialog, "previewTable")->model();
    QStringList texts;
    for (int row = 0; row < model->rowCount(); ++row)
        texts << model->index(row, column).data(role).toString();
    return texts;
}

// Which rows of the preview show their text in red.
QList<bool> redRows(RenameDialog* dialog)
{
    const QAbstractItemModel* model = part<QTableView>(dialog, "previewTable")->model();
    QList<bool> marks;
    for (int row = 0; row < model->rowCount(); ++row) {
        // The mark sits on the new title's cell. A row without a colour of its own gives an
        // invalid value and counts as not red.
        const QVariant colour = model->index(row, RenamePreview::NewTitle).data(Qt::ForegroundRole);
        marks << (colour.isValid() && colour.value<QColor>() == Red);
    }
    return marks;
}

QString labelText(RenameDialog* dialog, const char* name)
{
    return part<QLabel>(dialog, name)->text();
}

QStringList ruleTexts(RenameDialog* dialog)
{
    const QListWidget* list = part<QListWidget>(dialog, "ruleList");
    QStringList texts;
    for (int row = 0; row < list->count(); ++row)
        texts << list->item(row)->text();
    return texts;
}

// The dialog's button box must have the button asked for: QDialogButtonBox gives null for one it
// lacks, and the callers use the result at once.
QPushButton* dialogButton(RenameDialog* dialog, QDialogButtonBox::StandardButton which)
{
    return part<QDialogButtonBox>(dialog, "buttonBox")->button(which);
}

} // namespace

// Each test writes small XBE files with xbe(), opens them in a real main window with start(), and
// works the dialog through rename(), which returns once the dialog is closed. The checks inside
// the step see the preview; those after it see the list, the message and the files.
class TestRename : public QObject
{
    Q_OBJECT

private:
    // Held by pointer so that each test gets a new, empty folder; replacing or resetting it
    // deletes the old one with its files.
    std::unique_ptr<QTemporaryDir> m_dir;
    // Not owned here. Its shown list tells whether the program put up a message of its own, which
    // a plain rename must not do.
    RecordingDialogs* m_dialogs = nullptr;
    // Declared after the folder, so it is also destroyed before it.
    StartedProgram m_window;

    // An XBE with the title at folder/default.xbe in the test's folder.
    QString xbe(const QString& folder, const QString& title)
    {
        // The returned path is also the key by which row() and shownColour() find the title again.
        QDir(m_dir->path()).mkpath(folder);
        return XbeFixture::writeXbe(m_dir->filePath(folder), QStringLiteral("default.xbe"), title);
    }
    void start(const QStringList& files)
    {
        // The settings file lies in the test's own folder, so no setting carries over from one
        // test to the next.
        m_window = startMainWindow(files, m_dir->filePath(QStringLiteral("varnelle.ini")));
    }
    const TitleEntry& row(const QString& path)
    {
        // Looks the row up by location, so the result does not depend on how the list is sorted.
        // QVERIFY returns without a value and cannot be used in a function that has to return one,
        // so a missing row ends the program through qFatal.
        const int at = m_window->titleModel()->rowOfLocation(Location::local(path));
        if (at < 0)
            qFatal("%s is not listed", qPrintable(path));
        return m_window->titleModel()->entry(at);
    }
    QColor shownColour(const QString& path)
    {
        // Asks the view's model at the row as shown, which need not be the row in the title model.
        // A row without a colour gives a default brush, which is black and so not red.
        const QModelIndex shown =
            detailsView(*m_window)->model()->index(shownRowOf(*m_window, Location::local(path)), 0);
        return shown.data(Qt::ForegroundRole).value<QBrush>().color();
    }
    // Rename titles with Ctrl+R, as a user gives the command; step acts in the dialog,
    // then button closes it.
    void rename(const DialogStep& step,
                QDialogButtonBox::StandardButton button = QDialogButtonBox::Ok)
    {
        // The step has to be queued before the key press, because the dialog is modal and the key
        // press comes back only after it has closed. The captured locals outlive the dialog for
        // the same reason.
        ModalSteps steps;
        bool ran = false;
        steps.then<RenameDialog>([&](RenameDialog* dialog) {
            // A check that fails inside the step returns from the step alone, so the button is
            // still clicked and the dialog does not stay open; the failure is recorded all the
            // same.
            step(dialog);
            ran = true;
            // A disabled button ignores the click, so a step that ends with OK must leave its
            // rules valid.
            QTest::mouseClick(dialogButton(dialog, button), Qt::LeftButton);
        });
        QTest::keyClick(m_window.get(), Qt::Key_R, Qt::ControlModifier);
        // Stays false when the shortcut opened no rename dialog. These checks return from rename()
        // only, so the calling test goes on to its own.
        QVERIFY(ran);
        QCOMPARE(steps.pending(), 0);
        QCOMPARE(steps.unexpected(), QStringList());
    }

private slots:
    // Runs before every test function and every data row, so no row sees the files or edits of
    // another.
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        // Installed before any window is started, so that messages put up during the start are
        // recorded too.
        m_dialogs = RecordingDialogs::install();
    }
    void cleanup()
    {
        // The window goes first, since its settings file and its titles lie in the folder that the
        // next line deletes.
        m_window.reset();
        m_dir.reset();
    }

    // The rules run on the selected row, or on every row when none is selected, in the
    // order the list shows them. OK makes ordinary edits: the rows are modified and red,
    // nothing is written before Process, and Process writes them.
    void selectedOrAllRows_data()
    {
        QTest::addColumn<int>("selectedRow"); // as the list shows it; -1: none
        QTest::addColumn<QString>("scope");
        QTest::addColumn<QStringList>("preview"); // old → new, in the list's order
        QTest::newRow("none selected")
            << -1 << "The rules rename the 3 titles shown, one rule after the other."
            << QStringList{"halo_combat_evolved → Halo Combat Evolved",
                           "jet_set_radio → Jet Set Radio", "OutRun 2006 → Outrun 2006"};
        // Shown row 1 is the second file opened, which the checks after the dialog count on when
        // they expect only index 1 to be renamed.
        QTest::newRow("one selected") << 1 << "The rules rename the selected title."
                                      << QStringList{"jet_set_radio → Jet Set Radio"};
    }

    void selectedOrAllRows()
    {
        QFETCH(int, selectedRow);
        QFETCH(QString, scope);
        QFETCH(QStringList, preview);
        const QStringList paths{xbe("Halo", "halo_combat_evolved"), xbe("Jet", "jet_set_radio"),
                                xbe("OutRun", "OutRun 2006")};
        start(paths);
        // The bytes before the rename, compared later to show that OK leaves the files untouched.
        QByteArray before[3];
        for (int i = 0; i < 3; ++i)
            before[i] = XbeFixture::read(paths[i]);
        if (selectedRow >= 0)
            selectShownRow(*m_window, selectedRow);

        rename([&](RenameDialog* dialog) {
            QCOMPARE(labelText(dialog, "scopeLabel"), scope);
            // The two rules build on each other: "halo_combat_evolved" becomes "halo combat
            // evolved" and then "Halo Combat Evolved". "OutRun 2006" has no underscore and is
            // changed by the second rule alone, which lowers its inner R.
            addReplace(dialog, "_", " ");
            addRule(dialog, "caseRuleAction");
            chooseCase(dialog, "Title Case");
            QCOMPARE(ruleTexts(dialog), (QStringList{"Replace \"_\" with \" \"", "Title Case"}));
            QStringList shown;
            const QStringList old = previewColumn(dialog, RenamePreview::OldTitle);
            const QStringList renamed = previewColumn(dialog, RenamePreview::NewTitle);
            // Joins the two columns row by row, so the comparison also checks how many rows the
            // preview has: three, or just the selected one.
            for (int i = 0; i < old.size(); ++i)
                shown << old[i] + " → " + renamed[i];
            QCOMPARE(shown, preview);
            // The first arg() fills both places marked %1, the second fills %2: "3 of 3 titles
            // change." or "1 of 1 title changes."
            QCOMPARE(labelText(dialog, "previewSummaryLabel"),
                     QStringLiteral("%1 of %1 %2.")
                         .arg(preview.size())
                         .arg(preview.size() == 1 ? "title changes" : "titles change"));
        });

        const QStringList titles{"Halo Combat Evolved", "Jet Set Radio", "Outrun 2006"};
        const QStringList originals{"halo_combat_evolved", "jet_set_radio", "OutRun 2006"};
        for (int i = 0; i < 3; ++i) {
            // With no selection all three are renamed, otherwise index 1 alone; the others must
            // keep their title, their colour and their unmodified state.
            const bool renamed = selectedRow < 0 || i == 1;
            QCOMPARE(row(paths[i]).current, renamed ? titles[i] : originals[i]);
            QCOMPARE(row(paths[i]).modified, renamed);
            QCOMPARE(shownColour(paths[i]) == Red, renamed);
            QCOMPARE(XbeFixture::read(paths[i]), before[i]);
        }
        QCOMPARE(m_window->changeCount(), int(preview.size()));
        QCOMPARE(m_window->changeCountText(), QStringLiteral("Changed:%1").arg(preview.size()));
        QCOMPARE(m_window->messageText(),
                 preview.size() == 1 ? QStringLiteral("1 title renamed.")
                                     : QStringLiteral("%1 titles renamed.").arg(preview.size()));
        QVERIFY(m_dialogs->shown.isEmpty());

        click(m_window.get(), "processButton");
        // A file whose title cannot be read gives an empty string here, so it fails the
        // comparison.
        for (int i = 0; i < 3; ++i)
            QCOMPARE(Xbe::readXbeTitle(paths[i]).value_or(QString()),
                     selectedRow < 0 || i == 1 ? titles[i] : originals[i]);
        // Once written, the new titles are the files' own, so no change is left to count.
        QCOMPARE(m_window->changeCount(), 0);
    }

    // A new title that is empty or longer than 40 characters is marked red in the
    // preview with a tooltip that says why, counted in the summary, and not applied;
    // the marks follow the rules as they change.
    void previewMarks()
    {
        // 50 characters, ten more than a title holds.
        const QString fableLong =
            QStringLiteral("Fable: The Lost Chapters, Game of the Year Edition");
        const QStringList paths{xbe("Fable", "Fable"), xbe("Halo", "Halo"),
                                xbe("Jade", "Jade Empire"), xbe("Outrun", "Outrun")};
        start(paths);

        rename([&](RenameDialog* dialog) {
            // The anchors need a regular expression and match the whole title, so "Halo" becomes
            // empty. Each of the first three titles is changed by one rule only, and "Outrun" by
            // none, which gives one row for each case: too long, empty, changed, unchanged.
            addReplace(dialog, "^Halo$", "", true);
            addReplace(dialog, "Fable", fableLong);
            addReplace(dialog, " Empire", "");
            QCOMPARE(previewColumn(dialog, RenamePreview::OldTitle),
                     (QStringList{"Fable", "Halo", "Jade Empire", "Outrun"}));
            QCOMPARE(previewColumn(dialog, RenamePreview::NewTitle),
                     (QStringList{fableLong, "", "Jade", "Outrun"}));
            QCOMPARE(previewColumn(dialog, RenamePreview::Length),
                     (QStringList{"50", "0", "4", "6"}));
            QCOMPARE(redRows(dialog), (QList<bool>{true, true, false, false}));
            QCOMPARE(previewColumn(dialog, RenamePreview::NewTitle, Qt::ToolTipRole),
                     (QStringList{"The new title is 50 characters long, more than the 40 a "
                                  "title holds: the title stays as it is.",
                                  "The new title is empty: the title stays as it is.", "", ""}));
            // Only "Jade" counts as a change: the two marked titles are counted apart, and
            // "Outrun" comes out as it went in.
            QCOMPARE(labelText(dialog, "previewSummaryLabel"),
                     QStringLiteral("1 of 4 titles change. 2 new titles are empty or longer "
                                    "than 40 characters: those titles stay as they are."));

            // Added last, so it works on what the replacements made. The 40th character falls
            // inside "Year", and the cut goes back to the end of the word before it, which leaves
            // 37 characters. An empty title cannot be helped by shortening and stays marked.
            addRule(dialog, "shortenRuleAction");
            QCOMPARE(previewColumn(dialog, RenamePreview::NewTitle),
                     (QStringList{"Fable: The Lost Chapters, Game of the", "", "Jade", "Outrun"}));
            QCOMPARE(redRows(dialog), (QList<bool>{false, true, false, false}));
            QCOMPARE(labelText(dialog, "previewSummaryLabel"),
                     QStringLiteral("2 of 4 titles change. 1 new title is empty or longer than "
                                    "40 characters: that title stays as it is."));
            // Back to the long title: it is marked again.
            part<QListWidget>(dialog, "ruleList")->setCurrentRow(3);
            // Removes the chosen rule, the fourth, which is the shortening one; the three
            // replacements stay.
            click(dialog, "removeRuleButton");
            QCOMPARE(redRows(dialog), (QList<bool>{true, true, false, false}));
        });

        // OK was accepted although two titles were marked: those keep their old text, and the one
        // valid change is made.
        QCOMPARE(row(paths[0]).current, QStringLiteral("Fable"));
        QCOMPARE(row(paths[1]).current, QStringLiteral("Halo"));
        QCOMPARE(row(paths[2]).current, QStringLiteral("Jade"));
        QCOMPARE(m_window->changeCount(), 1);
        QVERIFY(m_dialogs->shown.isEmpty());
    }

    // Rules run in the list's order, which the user changes; removing a rule undoes
    // what it did to the preview.
    void reorderAndRemoveRules()
    {
        start({xbe("Halo", "Halo")});
        rename(
            [&](RenameDialog* dialog) {
                auto* rules = part<QListWidget>(dialog, "ruleList");
                // With no rules there is nothing to remove.
                QVERIFY(!part<QPushButton>(dialog, "removeRuleButton")->isEnabled());
                addRule(dialog, "caseRuleAction");
                chooseCase(dialog, "UPPER CASE");
                // The search minds letter case, and the first rule has already made the title
                // "HALO", so "Halo" is not found and the preview stays "HALO".
                addReplace(dialog, "Halo", "Chief");
                QCOMPARE(ruleTexts(dialog),
                         (QStringList{"UPPER CASE", "Replace \"Halo\" with \"Chief\""}));
                QCOMPARE(previewColumn(dialog, RenamePreview::NewTitle), QStringList{"HALO"});
                // The new rule is chosen and stands last, so it cannot go further down.
                QVERIFY(!part<QPushButton>(dialog, "moveDownButton")->isEnabled());

                // Now the replacement sees the original "Halo", makes "Chief", and the case rule
                // turns that into "CHIEF".
                click(dialog, "moveUpButton");
                QCOMPARE(ruleTexts(dialog),
                         (QStringList{"Replace \"Halo\" with \"Chief\"", "UPPER CASE"}));
                // The choice moves along with the rule, so the editors go on showing the same one.
                QCOMPARE(rules->currentRow(), 0);
                QCOMPARE(previewColumn(dialog, RenamePreview::NewTitle), QStringList{"CHIEF"});
                // The editors show the rule chosen.
                QCOMPARE(part<QLineEdit>(dialog, "findEdit")->text(), QStringLiteral("Halo"));
                rules->setCurrentRow(1);
                QCOMPARE(part<QComboBox>(dialog, "caseCombo")->currentText(),
                         QStringLiteral("UPPER CASE"));

                // Takes away the case rule chosen above, so the replacement's result is no longer
                // put in upper case.
                click(dialog, "removeRuleButton");
                QCOMPARE(ruleTexts(dialog), QStringList{"Replace \"Halo\" with \"Chief\""});
                QCOMPARE(previewColumn(dialog, RenamePreview::NewTitle), QStringList{"Chief"});
            },
            QDialogButtonBox::Cancel);
    }

    // A regular expression that is not valid is told under the rules, changes no title
    // and leaves OK disabled until it is mended.
    void badRegularExpression()
    {
        start({xbe("Halo", "Halo (USA)")});
        rename([&](RenameDialog* dialog) {
            // A valid rule comes first, to show below that one bad rule stops this one as well.
            addRule(dialog, "stripTagsRuleAction");
            QCOMPARE(previewColumn(dialog, RenamePreview::NewTitle), QStringList{"Halo"});
            addReplace(dialog, "(Halo", "Chief", true);
            auto* problem = part<QLabel>(dialog, "ruleProblemLabel");
            QVERIFY(problem->isVisible());
            // The words after the colon are the regular expression engine's own message, passed on
            // by the dialog.
            QCOMPARE(problem->text(), QStringLiteral("\"(Halo\" is not a valid regular "
                                                     "expression: missing closing parenthesis"));
            QVERIFY(!dialogButton(dialog, QDialogButtonBox::Ok)->isEnabled());
            // Not "Halo": while a rule is invalid none of them is applied, not even the valid one
            // before it.
            QCOMPARE(previewColumn(dialog, RenamePreview::NewTitle), QStringList{"Halo (USA)"});

            // Completes the pattern to "(Halo)", a group that matches "Halo". The tag is stripped
            // first again, so the whole title becomes "Chief".
            type(dialog, "findEdit", ")");
            QVERIFY(!problem->isVisible());
            QVERIFY(dialogButton(dialog, QDialogButtonBox::Ok)->isEnabled());
            QCOMPARE(previewColumn(dialog, RenamePreview::NewTitle), QStringList{"Chief"});
        });
        QCOMPARE(m_window->titleModel()->entry(0).current, QStringLiteral("Chief"));
    }

    // Cancel leaves every title as it was.
    void cancelChangesNothing()
    {
        const QString path = xbe("Halo", "Halo");
        start({path});
        rename(
            [&](RenameDialog* dialog) {
                addRule(dialog, "caseRuleAction");
                chooseCase(dialog, "UPPER CASE");
                // Shows that there was a change to give up, without which the checks after Cancel
                // would prove nothing.
                QCOMPARE(previewColumn(dialog, RenamePreview::NewTitle), QStringList{"HALO"});
            },
            QDialogButtonBox::Cancel);
        QCOMPARE(row(path).current, QStringLiteral("Halo"));
        QVERIFY(!row(path).modified);
        QCOMPARE(m_window->changeCount(), 0);
        // No message either, since a count of renamed titles appears only after OK.
        QCOMPARE(m_window->messageText(), QString());
    }

    // The command is in the Edit menu and the list's pop-up menu, and is there for a
    // list with rows while no scan runs.
    void commandState()
    {
        // Starts with an empty list, for which the command must be disabled.
        start({});
        auto* action = part<QAction>(m_window.get(), "renameTitlesAction");
        QCOMPARE(action->text(), QStringLiteral("Rena&me titles..."));
        QCOMPARE(action->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_R));
        // The menus must hold this very action, not a copy, so that its enabled state is the same
        // in both.
        QVERIFY(m_window->popupMenu()->actions().contains(action));
        bool inEditMenu = false;
        // Searches all menus below the window by title; if none is called "&Edit", the flag stays
        // false and the check fails.
        for (const QMenu* menu : m_window->findChildren<QMenu*>())
            if (menu->title() == QLatin1String("&Edit"))
                inEditMenu = menu->actions().contains(action);
        QVERIFY(inEditMenu);

        QVERIFY(!commandEnabled(*m_window, "renameTitlesAction"));
        // The first row is enough to enable the command, with nothing selected by the test.
        m_window->openLocalFile(xbe("Halo", "Halo"));
        QVERIFY(commandEnabled(*m_window, "renameTitlesAction"));
        // As during a scan.
        m_window->enableCommands(false);
        QVERIFY(!commandEnabled(*m_window, "renameTitlesAction"));
        // Enabling the commands again must bring this one back, as the list still has its row.
        m_window->enableCommands(true);
        QVERIFY(commandEnabled(*m_window, "renameTitlesAction"));
    }
};

// The class has Q_OBJECT and is declared in a .cpp file, so the code moc makes for it has to be
// included here, after the class.
VARNELLE_TEST(TestRename)
#include "tst_rename.moc"
