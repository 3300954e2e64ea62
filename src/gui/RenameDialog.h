// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/titles/RenameRules.h"
#include "gui/RenamePreview.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QStackedWidget;
class QTableView;
class QToolButton;

// Rename titles: an ordered list of rename rules the user adds to, removes from and
// reorders, the parameters of the rule chosen, and a preview of what the rules make of
// the rows' titles, worked out again on every change. OK is for applying edits(); the
// dialog itself changes nothing.
class RenameDialog : public QDialog
{
    Q_OBJECT
public:
    // rows: what the rename runs on; selected says whether they are the rows the user
    // selected, or all rows.
    RenameDialog(const QVector<RenamePreview::Row>& rows, bool selected, QWidget* parent = nullptr);

    const QVector<RenameRule>& rules() const { return m_rules; }
    RenamePreview* preview() const { return m_preview; }
    // The new titles OK applies: the titles that change, less those marked.
    QVector<TitleEdit> edits() const { return m_preview->edits(); }

private:
    void buildRuleEditors(QStackedWidget* editors);
    void addRule(RenameRule::Kind kind);
    void removeRule();
    void moveRule(int by);
    // The parameters of the rule at row into the editors.
    void showRule(int row);
    // The editors' parameters into the rule shown.
    void ruleEdited();
    void updateButtons();
    void updatePreview();

    QVector<RenameRule> m_rules;
    RenamePreview* m_preview;
    QListWidget* m_ruleList;
    QToolButton* m_addButton;
    QPushButton* m_removeButton;
    QPushButton* m_upButton;
    QPushButton* m_downButton;
    QStackedWidget* m_editors;
    QLabel* m_nothingPage;
    QWidget* m_replacePage;
    QWidget* m_casePage;
    QWidget* m_textPage;
    QLineEdit* m_findEdit;
    QLineEdit* m_replacementEdit;
    QCheckBox* m_regexCheck;
    QCheckBox* m_matchCaseCheck;
    QComboBox* m_caseCombo;
    QLabel* m_textLabel;
    QLineEdit* m_textEdit;
    QLabel* m_problemLabel;
    QTableView* m_table;
    QLabel* m_summaryLabel;
    QDialogButtonBox* m_buttons;
};
