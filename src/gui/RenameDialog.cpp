// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/RenameDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

namespace
{

using Kind = RenameRule::Kind;

// The rules the Add menu offers, in its order, with the object names of their entries.
const struct {
    // Passed to RenameRule::of() when the entry is chosen, and it gives the entry its visible text
    // through RenameRule::kindName().
    Kind kind;
    // Becomes the object name of the menu entry. It is read as Latin-1, so it must stay within
    // those characters.
    const char* action;
} MenuRules[] = {
    {Kind::Replace, "replaceRuleAction"},
    {Kind::StripTags, "stripTagsRuleAction"},
    {Kind::Case, "caseRuleAction"},
    {Kind::Trim, "trimRuleAction"},
    {Kind::CollapseSpaces, "collapseRuleAction"},
    {Kind::AddPrefix, "addPrefixRuleAction"},
    {Kind::RemovePrefix, "removePrefixRuleAction"},
    {Kind::AddSuffix, "addSuffixRuleAction"},
    {Kind::RemoveSuffix, "removeSuffixRuleAction"},
    {Kind::FromFolder, "fromFolderRuleAction"},
    {Kind::Shorten, "shortenRuleAction"},
};

// The choices of the case editor, in its order.
const RenameRule::LetterCase LetterCases[] = {
    RenameRule::LetterCase::Title, RenameRule::LetterCase::Upper, RenameRule::LetterCase::Lower};

// An edit owned by parent, which deletes it with the page it stands on.
QLineEdit* lineEdit(const char* name, QWidget* parent)
{
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QLatin1String(name));
    return edit;
}

QPushButton* button(const QString& text, const char* name, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QLatin1String(name));
    // Push buttons in a dialog are auto-default unless told otherwise, and one that has the focus
    // would then take Enter in place of OK.
    button->setAutoDefault(false);
    return button;
}

// True for the kinds that keep their parameter in RenameRule::text and share the prefix and suffix
// page. addRule(), showRule() and ruleEdited() all ask here, so they agree on which rules use that
// page.
bool hasText(Kind kind)
{
    return kind == Kind::AddPrefix || kind == Kind::RemovePrefix || kind == Kind::AddSuffix ||
           kind == Kind::RemoveSuffix;
}

} // namespace

// The members are plain pointers without a value until they are built here, so showRule(),
// updateButtons() and updatePreview() may run only at the end, when every widget they touch
// exists.
RenameDialog::RenameDialog(const QVector<RenamePreview::Row>& rows, bool selected, QWidget* parent)
    : QDialog(parent), m_preview(new RenamePreview(rows, this))
{
    setObjectName(QStringLiteral("renameDialog"));
    setWindowTitle(QStringLiteral("Rename titles"));
    auto* layout = new QVBoxLayout(this);

    auto* scope = new QLabel(this);
    scope->setObjectName(QStringLiteral("scopeLabel"));
    const qsizetype count = rows.size();
    // One title has its own wording, without a number and without the order of the rules. Five
    // rows give "the 5 selected titles" or "the 5 titles shown", depending on selected.
    scope->setText(count == 1 ? selected ? QStringLiteral("The rules rename the selected title.")
                                         : QStringLiteral("The rules rename the one title "
                                                          "shown.")
                   : selected ? QStringLiteral("The rules rename the %1 selected titles, one "
                                               "rule after the other.")
                                    .arg(count)
                              : QStringLiteral("The rules rename the %1 titles shown, one rule "
                                               "after the other.")
                                    .arg(count));
    layout->addWidget(scope);

    // The rules, their buttons, and the parameters of the rule chosen.
    auto* rulesRow = new QHBoxLayout;
    m_ruleList = new QListWidget(this);
    m_ruleList->setObjectName(QStringLiteral("ruleList"));
    // The list keeps to this height and scrolls beyond it, so that added height goes to the
    // preview table, which has the stretch in the outer layout.
    m_ruleList->setMaximumHeight(120);
    rulesRow->addWidget(m_ruleList, 1);
    auto* ruleButtons = new QVBoxLayout;
    m_addButton = new QToolButton(this);
    m_addButton->setObjectName(QStringLiteral("addRuleButton"));
    m_addButton->setText(QStringLiteral("&Add rule"));
    // The button does nothing by itself: a press opens the menu at once.
    m_addButton->setPopupMode(QToolButton::InstantPopup);
    m_addButton->setToolButtonStyle(Qt::ToolButtonTextOnly);
    // A tool button is fixed in width by default. Preferred lets it grow as wide as the push
    // buttons below it.
    m_addButton->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* addMenu = new QMenu(m_addButton);
    addMenu->setObjectName(QStringLiteral("addRuleMenu"));
    for (const auto& entry : MenuRules) {
        QAction* action = addMenu->addAction(RenameRule::kindName(entry.kind));
        action->setObjectName(QLatin1String(entry.action));
        // The lambda outlives the loop, so it takes its own copy of the kind.
        const Kind kind = entry.kind;
        connect(action, &QAction::triggered, this, [this, kind]() { addRule(kind); });
    }
    // setMenu() does not take the menu over. The button owns it because it was given as the menu's
    // parent.
    m_addButton->setMenu(addMenu);
    m_removeButton = button(QStringLiteral("&Remove"), "removeRuleButton", this);
    m_upButton = button(QStringLiteral("Move &up"), "moveUpButton", this);
    m_downButton = button(QStringLiteral("Move &down"), "moveDownButton", this);
    connect(m_removeButton, &QPushButton::clicked, this, &RenameDialog::removeRule);
    // Minus one is towards the top of the list, so the rule runs one place earlier.
    connect(m_upButton, &QPushButton::clicked, this, [this]() { moveRule(-1); });
    connect(m_downButton, &QPushButton::clicked, this, [this]() { moveRule(+1); });
    for (QWidget* widget :
         std::initializer_list<QWidget*>{m_addButton, m_removeButton, m_upButton, m_downButton})
        ruleButtons->addWidget(widget);
    ruleButtons->addStretch();
    rulesRow->addLayout(ruleButtons);
    layout->addLayout(rulesRow);

    m_editors = new QStackedWidget(this);
    m_editors->setObjectName(QStringLiteral("ruleEditors"));
    buildRuleEditors(m_editors);
    layout->addWidget(m_editors);
    m_problemLabel = new QLabel(this);
    m_problemLabel->setObjectName(QStringLiteral("ruleProblemLabel"));
    m_problemLabel->setStyleSheet(QStringLiteral("color: red"));
    m_problemLabel->setWordWrap(true);
    // With the default format a label guesses, and a problem text that looks like markup would be
    // shown as rich text.
    m_problemLabel->setTextFormat(Qt::PlainText);
    m_problemLabel->hide();
    layout->addWidget(m_problemLabel);

    // The preview: the table only reads what the preview worked out, and measures no
    // row's text, so that it stays quick with many rows.
    m_table = new QTableView(this);
    m_table->setObjectName(QStringLiteral("previewTable"));
    m_table->setModel(m_preview);
    m_table->setSelectionMode(QAbstractItemView::NoSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setWordWrap(false);
    m_table->verticalHeader()->hide();
    // One height for every row, taken from the dialog's font: a font 16 pixels high gives rows of
    // 22.
    m_table->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    QHeaderView* columns = m_table->horizontalHeader();
    // The header has its sections only once the model is set, so these calls must come after
    // setModel().
    columns->setSectionResizeMode(RenamePreview::OldTitle, QHeaderView::Stretch);
    columns->setSectionResizeMode(RenamePreview::NewTitle, QHeaderView::Stretch);
    columns->setSectionResizeMode(RenamePreview::Length, QHeaderView::Fixed);
    // The new title's length needs little room: the column is as wide as its heading plus a
    // margin, and the two title columns share the rest.
    m_table->setColumnWidth(RenamePreview::Length,
                            fontMetrics().horizontalAdvance(QStringLiteral("Length")) + 24);
    layout->addWidget(m_table, 1);
    m_summaryLabel = new QLabel(this);
    m_summaryLabel->setObjectName(QStringLiteral("previewSummaryLabel"));
    m_summaryLabel->setWordWrap(true);
    layout->addWidget(m_summaryLabel);

    m_buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    m_buttons->setObjectName(QStringLiteral("buttonBox"));
    connect(m_buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(m_buttons);

    // Connected only now that the editors and buttons exist. The list is still empty, so no change
    // of row has been missed.
    connect(m_ruleList, &QListWidget::currentRowChanged, this, [this](int row) {
        showRule(row);
        updateButtons();
    });
    resize(640, 560);
    // No signal comes for the empty list, so the first state is set by hand: no rule shown, Remove
    // and the two move buttons off, and the preview worked out with no rules.
    showRule(-1);
    updateButtons();
    updatePreview();
}

// Builds one page for each group of kinds, not one for each rule. The pages hold only the
// parameters of the current rule: showRule() loads them from m_rules and ruleEdited() stores them
// back.
void RenameDialog::buildRuleEditors(QStackedWidget* editors)
{
    m_nothingPage = new QLabel(editors);
    m_nothingPage->setObjectName(QStringLiteral("nothingPage"));
    editors->addWidget(m_nothingPage);

    m_replacePage = new QWidget(editors);
    m_replacePage->setObjectName(QStringLiteral("replacePage"));
    auto* replace = new QFormLayout(m_replacePage);
    replace->setContentsMargins(0, 0, 0, 0);
    m_findEdit = lineEdit("findEdit", m_replacePage);
    m_replacementEdit = lineEdit("replacementEdit", m_replacePage);
    m_regexCheck = new QCheckBox(QStringLiteral("Regular e&xpression (\\1 in the replacement "
                                                "stands for the first group)"),
                                 m_replacePage);
    m_regexCheck->setObjectName(QStringLiteral("regexCheck"));
    m_matchCaseCheck = new QCheckBox(QStringLiteral("&Match letter case"), m_replacePage);
    m_matchCaseCheck->setObjectName(QStringLiteral("matchCaseCheck"));
    replace->addRow(QStringLiteral("&Find:"), m_findEdit);
    replace->addRow(QStringLiteral("Replace &with:"), m_replacementEdit);
    replace->addRow(m_regexCheck);
    replace->addRow(m_matchCaseCheck);
    editors->addWidget(m_replacePage);

    m_casePage = new QWidget(editors);
    m_casePage->setObjectName(QStringLiteral("casePage"));
    auto* letterCase = new QFormLayout(m_casePage);
    letterCase->setContentsMargins(0, 0, 0, 0);
    m_caseCombo = new QComboBox(m_casePage);
    m_caseCombo->setObjectName(QStringLiteral("caseCombo"));
    // The combo box is filled in the order of LetterCases, so its index is also an index into that
    // array. showRule() and ruleEdited() both count on this.
    for (const RenameRule::LetterCase choice : LetterCases)
        m_caseCombo->addItem(RenameRule::letters(choice).description());
    letterCase->addRow(QStringLiteral("&Letters:"), m_caseCombo);
    editors->addWidget(m_casePage);

    m_textPage = new QWidget(editors);
    m_textPage->setObjectName(QStringLiteral("textPage"));
    auto* text = new QFormLayout(m_textPage);
    text->setContentsMargins(0, 0, 0, 0);
    m_textEdit = lineEdit("affixEdit", m_textPage);
    m_textLabel = new QLabel(m_textPage);
    // addRow() makes a buddy by itself only for a label given as text. This label is a widget,
    // since its text changes with the rule, so the buddy is set here for its shortcut key to reach
    // the edit.
    m_textLabel->setBuddy(m_textEdit);
    text->addRow(m_textLabel, m_textEdit);
    editors->addWidget(m_textPage);

    // textEdited comes only when the user types, not on setText(). The signals of the check boxes
    // and the combo box below come for changes by code too, which is why showRule() blocks them.
    for (QLineEdit* edit : {m_findEdit, m_replacementEdit, m_textEdit})
        connect(edit, &QLineEdit::textEdited, this, &RenameDialog::ruleEdited);
    for (QCheckBox* check : {m_regexCheck, m_matchCaseCheck})
        connect(check, &QCheckBox::toggled, this, &RenameDialog::ruleEdited);
    connect(m_caseCombo, &QComboBox::currentIndexChanged, this, &RenameDialog::ruleEdited);
}

void RenameDialog::addRule(RenameRule::Kind kind)
{
    RenameRule rule = RenameRule::of(kind);
    // The rule goes in before its list item is made current: setCurrentRow() leads straight to
    // showRule(), which reads m_rules at that row. Row n of the list must stand for m_rules[n].
    m_rules.push_back(rule);
    m_ruleList->addItem(rule.description());
    m_ruleList->setCurrentRow(int(m_rules.size()) - 1);
    // The change of row above loads the editors and sets the buttons, but does not work out the
    // preview.
    updatePreview();
    // A rule with parameters is edited next.
    if (kind == Kind::Replace)
        m_findEdit->setFocus();
    else if (hasText(kind))
        m_textEdit->setFocus();
}

void RenameDialog::removeRule()
{
    const int row = m_ruleList->currentRow();
    if (row < 0)
        return;
    m_rules.removeAt(row);
    // takeItem() hands the item over to the caller, so it is deleted here.
    delete m_ruleList->takeItem(row);
    // The list may report a new current row while the item is still on its way out, when its row
    // numbers do not yet match m_rules. With A removed from A, B, C, it may report row 1 and then
    // settle at row 0. The row it ended on is therefore loaded again.
    showRule(m_ruleList->currentRow());
    updateButtons();
    updatePreview();
}

void RenameDialog::moveRule(int by)
{
    const int row = m_ruleList->currentRow();
    const int to = row + by;
    // The row is tested as well as the target: with no rule chosen, -1 and a move down would give
    // target 0. The last of three rules moved down gives 3, which is past the end.
    if (row < 0 || to < 0 || to >= m_rules.size())
        return;
    // Swapped before the current row changes, so that showRule() finds the moved rule at its new
    // place.
    m_rules.swapItemsAt(row, to);
    // The two items stay where they are and only exchange their texts.
    m_ruleList->item(row)->setText(m_rules.at(row).description());
    m_ruleList->item(to)->setText(m_rules.at(to).description());
    // The selection follows the moved rule, so pressing the button again moves the same one on.
    // The signal also sets the buttons for the new place.
    m_ruleList->setCurrentRow(to);
    updatePreview();
}

void RenameDialog::showRule(int row)
{
    // The list gives -1 when it has no current row. The upper bound covers a row reported while
    // the list is still longer than m_rules, as in removeRule().
    if (row < 0 || row >= m_rules.size()) {
        m_nothingPage->setText(QStringLiteral("Add rules with Add rule: they run one after the "
                                              "other, in the order of the list."));
        m_editors->setCurrentWidget(m_nothingPage);
        m_editors->setEnabled(false);
        return;
    }
    m_editors->setEnabled(true);
    const RenameRule& rule = m_rules.at(row);
    // Loading must not count as editing. Unblocked, setChecked() on the expression box could call
    // ruleEdited() before the letter case box is loaded, and the previous rule's setting would be
    // written into this one. The blockers last until the method returns.
    const QSignalBlocker blockers[] = {
        QSignalBlocker(m_findEdit),   QSignalBlocker(m_replacementEdit),
        QSignalBlocker(m_regexCheck), QSignalBlocker(m_matchCaseCheck),
        QSignalBlocker(m_caseCombo),  QSignalBlocker(m_textEdit)};
    if (rule.kind == Kind::Replace) {
        m_findEdit->setText(rule.find);
        m_replacementEdit->setText(rule.replacement);
        m_regexCheck->setChecked(rule.regex);
        m_matchCaseCheck->setChecked(rule.matchCase);
        m_editors->setCurrentWidget(m_replacePage);
    } else if (rule.kind == Kind::Case) {
        // The index of the rule's choice in LetterCases, which is its place in the combo box:
        // Upper gives 1.
        m_caseCombo->setCurrentIndex(
            int(std::find(std::begin(LetterCases), std::end(LetterCases), rule.letterCase) -
                std::begin(LetterCases)));
        m_editors->setCurrentWidget(m_casePage);
    } else if (hasText(rule.kind)) {
        m_textLabel->setText(rule.kind == Kind::AddPrefix || rule.kind == Kind::RemovePrefix
                                 ? QStringLiteral("&Prefix:")
                                 : QStringLiteral("&Suffix:"));
        m_textEdit->setText(rule.text);
        m_editors->setCurrentWidget(m_textPage);
    } else {
        m_nothingPage->setText(QStringLiteral("This rule needs nothing more."));
        m_editors->setCurrentWidget(m_nothingPage);
    }
}

// Runs on every change in an editor and writes the whole page into the current rule. That is right
// because showRule() has loaded the page from this same rule.
void RenameDialog::ruleEdited()
{
    const int row = m_ruleList->currentRow();
    if (row < 0)
        return;
    RenameRule& rule = m_rules[row];
    if (rule.kind == Kind::Replace) {
        rule.find = m_findEdit->text();
        rule.replacement = m_replacementEdit->text();
        rule.regex = m_regexCheck->isChecked();
        rule.matchCase = m_matchCaseCheck->isChecked();
    } else if (rule.kind == Kind::Case) {
        // A combo box without a choice gives -1, which becomes 0, the title case. The 2 is the
        // last index of LetterCases and must grow with that array.
        rule.letterCase = LetterCases[qBound(0, m_caseCombo->currentIndex(), 2)];
    } else if (hasText(rule.kind)) {
        rule.text = m_textEdit->text();
    }
    // Only the text changes, not the current row, so the editors are not loaded again and the
    // cursor stays where the user types.
    m_ruleList->item(row)->setText(rule.description());
    updatePreview();
}

// With three rules, row 0 can only move down and row 2 only up. A single rule can only be removed,
// and with no row (-1) all three buttons are off.
void RenameDialog::updateButtons()
{
    const int row = m_ruleList->currentRow();
    m_removeButton->setEnabled(row >= 0);
    m_upButton->setEnabled(row > 0);
    m_downButton->setEnabled(row >= 0 && row + 1 < m_rules.size());
}

void RenameDialog::updatePreview()
{
    const RenameRules rules(m_rules);
    // Must come before summary() below, which reports the counts that setRules() makes.
    m_preview->setRules(rules);
    m_problemLabel->setText(rules.problem());
    m_problemLabel->setVisible(!rules.problem().isEmpty());
    m_summaryLabel->setText(m_preview->summary());
    // Only a problem in the rules themselves turns OK off. Titles the preview refuses do not,
    // since edits() leaves them out.
    m_buttons->button(QDialogButtonBox::Ok)->setEnabled(rules.problem().isEmpty());
}
