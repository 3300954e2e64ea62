// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/titles/TitleListModel.h"

#include <QObject>
#include <QUndoStack>

// The user's title edits since the titles were last written, as steps to undo and redo:
// a title typed into a row, a rule applied to many rows, an import, a revert. Each step
// sets the titles of its rows as an edit does, so undone rows are modified or not as
// their titles say. A step whose rows left the list meanwhile passes them over.
class TitleHistory : public QObject
{
    Q_OBJECT
public:
    explicit TitleHistory(TitleListModel& model, QObject* parent = nullptr);
    ~TitleHistory() override;

    // Sets the titles, as one step named what; false when no title changed. Titles
    // Restored may be empty (the file's own title, which may be).
    bool edit(const QVector<TitleEdit>& edits, const QString& what,
              TitleListModel::TitleSource source = TitleListModel::TitleSource::Edited);
    // Nothing is undone or redone while the list takes no edits.
    bool canUndo() const;
    bool canRedo() const;
    void undo();
    void redo();
    // The titles were written, or the list cleared: nothing to go back to.
    void clear() { m_stack.clear(); }
    const QUndoStack& stack() const { return m_stack; }

signals:
    // What can be undone or redone changed.
    void changed();

private:
    class Step;

    TitleListModel& m_model;
    QUndoStack m_stack;
};
