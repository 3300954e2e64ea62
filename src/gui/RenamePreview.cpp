// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/RenamePreview.h"

#include <QColor>

// The text colour for every column of a refused row.
const QColor RenamePreview::MarkColour(Qt::red);

// Copies the rows. Until setRules() runs, each new title equals the old one, so nothing is changed
// or refused and edits() is empty.
RenamePreview::RenamePreview(const QVector<Row>& rows, QObject* parent)
    : QAbstractTableModel(parent)
{
    m_rows.reserve(rows.size());
    for (const Row& row : rows)
        m_rows.push_back(Entry{row, row.title, false});
}

int RenamePreview::rowCount(const QModelIndex& parent) const
{
    // A table has no rows below a cell, so a valid parent has none.
    return parent.isValid() ? 0 : int(m_rows.size());
}

int RenamePreview::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant RenamePreview::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return QVariant();
    const Entry& entry = m_rows.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        switch (index.column()) {
        case OldTitle:
            return entry.row.title;
        case NewTitle:
            return entry.renamed;
        case Length:
            // Counted in UTF-16 units, as QString does: a character outside the basic plane, such
            // as an emoji, counts as 2.
            return int(entry.renamed.size());
        default:
            return QVariant();
        }
    case Qt::ForegroundRole:
        // An empty value leaves the colour to the view.
        return entry.refused ? QVariant(MarkColour) : QVariant();
    case Qt::ToolTipRole:
        return entry.refused ? QVariant(problem(index.row())) : QVariant();
    case Qt::TextAlignmentRole:
        return index.column() == Length ? QVariant(Qt::AlignRight | Qt::AlignVCenter) : QVariant();
    default:
        return QVariant();
    }
}

QVariant RenamePreview::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QVariant();
    switch (section) {
    case OldTitle:
        return QStringLiteral("Title");
    case NewTitle:
        return QStringLiteral("New title");
    case Length:
        return QStringLiteral("Length");
    default:
        return QVariant();
    }
}

// Works out each new title from the title the row came with, not from the last result, so repeated
// calls while the user types do not pile up.
void RenamePreview::setRules(const RenameRules& rules)
{
    m_changed = 0;
    m_refused = 0;
    for (Entry& entry : m_rows) {
        entry.renamed = rules.apply(entry.row.title, entry.row.location.path());
        const bool changed = entry.renamed != entry.row.title;
        // Only a title that changes can be refused: one that was already empty and stays so is not
        // marked.
        entry.refused = changed && !RenameRules::titleProblem(entry.renamed).isEmpty();
        // Each flag adds 0 or 1. If 4 of 10 titles change and one of those is refused, m_changed
        // is 3 and m_refused is 1.
        m_changed += changed && !entry.refused;
        m_refused += entry.refused;
    }
    // The number of rows never changes here, so the view needs no reset. Without rows there is no
    // last index to name.
    if (!m_rows.isEmpty())
        emit dataChanged(index(0, 0), index(int(m_rows.size()) - 1, ColumnCount - 1));
}

QString RenamePreview::problem(int row) const
{
    const Entry& entry = m_rows.at(row);
    if (!entry.refused)
        return QString();
    QString problem = RenameRules::titleProblem(entry.renamed);
    // There is a first character to raise: a row is refused only when titleProblem() gave a text
    // for this same title.
    problem[0] = problem.at(0).toUpper();
    return problem + QStringLiteral(": the title stays as it is.");
}

// Uses the same test as m_changed in setRules(), so the number of edits matches the count in the
// summary.
QVector<TitleEdit> RenamePreview::edits() const
{
    QVector<TitleEdit> edits;
    for (const Entry& entry : m_rows)
        if (!entry.refused && entry.renamed != entry.row.title)
            edits.push_back(TitleEdit{entry.row.location, entry.renamed});
    return edits;
}

QString RenamePreview::summary() const
{
    // The wording follows the number of rows, not of changes: "1 of 5 titles change."
    QString text = QStringLiteral("%1 of %2 %3.")
                       .arg(m_changed)
                       .arg(m_rows.size())
                       .arg(m_rows.size() == 1 ? QStringLiteral("title changes")
                                               : QStringLiteral("titles change"));
    if (m_refused == 1)
        text += QStringLiteral(" 1 new title is empty or longer than %1 characters: that title "
                               "stays as it is.")
                    .arg(Xbe::TitleUnits);
    else if (m_refused > 1)
        text += QStringLiteral(" %1 new titles are empty or longer than %2 characters: those "
                               "titles stay as they are.")
                    .arg(m_refused)
                    .arg(Xbe::TitleUnits);
    return text;
}
