// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/titles/TitleHistory.h"

#include <QUndoCommand>

// One step: the titles it set and those they replaced.
class TitleHistory::Step : public QUndoCommand
{
public:
    Step(TitleListModel& model, QVector<TitleChange> changes, const QString& what)
        : QUndoCommand(what), m_model(model), m_changes(std::move(changes))
    {
    }

    // The titles are set already when the step is pushed.
    void redo() override
    {
        // QUndoStack::push calls redo at once. That first call only turns m_done off; later calls,
        // which follow an undo, set the titles.
        if (!std::exchange(m_done, false))
            set(&TitleChange::after);
    }
    void undo() override { set(&TitleChange::before); }

private:
    // The member pointer picks before or after, so undo and redo share one path.
    void set(QString TitleChange::*title)
    {
        QVector<TitleEdit> edits;
        edits.reserve(m_changes.size());
        for (const TitleChange& change : m_changes)
            edits.append({change.location, change.*title});
        // Restored lets an empty title through. setTitles does not emit titleEdited, so replaying
        // a step does not push another one.
        m_model.setTitles(edits, TitleListModel::TitleSource::Restored);
    }

    TitleListModel& m_model;
    const QVector<TitleChange> m_changes;
    bool m_done = true;
};

TitleHistory::TitleHistory(TitleListModel& model, QObject* parent) : QObject(parent), m_model(model)
{
    // setData has set the title by the time it emits titleEdited, so the step only records it.
    connect(&model, &TitleListModel::titleEdited, this, [this](const TitleChange& change) {
        m_stack.push(new Step(m_model, {change}, QStringLiteral("Edit title")));
    });
    for (auto signal : {&QUndoStack::canUndoChanged, &QUndoStack::canRedoChanged})
        connect(&m_stack, signal, this, &TitleHistory::changed);
    // Going from step 3 of 4 back to step 2 changes neither canUndo nor canRedo, only the index.
    connect(&m_stack, &QUndoStack::indexChanged, this, &TitleHistory::changed);
}

TitleHistory::~TitleHistory()
{
    // The stack tells its last change as it goes; nobody listens by then.
    disconnect(&m_stack, nullptr, this, nullptr);
}

bool TitleHistory::edit(const QVector<TitleEdit>& edits, const QString& what,
                        TitleListModel::TitleSource source)
{
    // The titles are set first, and the step keeps just the rows that really changed, as setTitles
    // reports them.
    QVector<TitleChange> changes = m_model.setTitles(edits, source);
    if (changes.isEmpty())
        return false;
    m_stack.push(new Step(m_model, std::move(changes), what));
    return true;
}

bool TitleHistory::canUndo() const
{
    // While read-only, setTitles sets nothing, yet the stack would still move its index, and steps
    // and titles would no longer agree.
    return m_stack.canUndo() && !m_model.isReadOnly();
}

bool TitleHistory::canRedo() const
{
    return m_stack.canRedo() && !m_model.isReadOnly();
}

void TitleHistory::undo()
{
    if (canUndo())
        m_stack.undo();
}

void TitleHistory::redo()
{
    if (canRedo())
        m_stack.redo();
}
