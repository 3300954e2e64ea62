// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/titles/TitleListModel.h"

#include "core/titles/TitleColumns.h"
#include "core/xbe/XbeTitle.h"

// Holds the title rows for Qt's views in one vector, of which the first m_shown rows are visible
// and the rest wait. New rows join at the end and reach the views through showWaitingRows, at once
// when nothing is held. Typed edits (setData) and bulk edits (setTitles) meet in setTitle, which
// updates the modified flag and count and drops the cached search text. m_rows, m_searchTexts and
// m_locations all go by row position, so adding or removing a row has to change them together.
TitleListModel::TitleListModel(QObject* parent) : QAbstractTableModel(parent) {}

int TitleListModel::rowCount(const QModelIndex& parent) const
{
    // A valid parent is a cell, and cells of a table have no children. Waiting rows are left out,
    // as the views have not been told of them.
    return parent.isValid() ? 0 : m_shown;
}

int TitleListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : TitleColumns::Count;
}

QVariant TitleListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_shown)
        return QVariant();
    if (role == Qt::DisplayRole || role == Qt::EditRole)
        return m_rows.at(index.row()).text(index.column());
    return QVariant();
}

QVariant TitleListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 &&
        section < TitleColumns::Count)
        return TitleColumns::column(TitleColumns::Id(section)).caption;
    return QVariant();
}

Qt::ItemFlags TitleListModel::flags(const QModelIndex& index) const
{
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    if (index.isValid() && index.column() == TitleColumns::Current && !m_readOnly)
        f |= Qt::ItemIsEditable;
    return f;
}

const QString TitleListModel::ReadOnlyText =
    QStringLiteral("Titles cannot be changed while this work runs: wait for it, or press Escape "
                   "to cancel it.");

bool TitleListModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || index.row() >= m_shown || role != Qt::EditRole ||
        index.column() != TitleColumns::Current)
        return false;
    if (m_readOnly) {
        emit editRefused(ReadOnlyText);
        return false;
    }
    const TitleEntry& row = m_rows.at(index.row());
    // Cut before the tests, so the emptiness check and the recorded change see the title that is
    // really kept.
    const QString typed = Xbe::fittedTitle(value.toString());
    if (typed.isEmpty()) {
        emit editRefused(QStringLiteral("A title cannot be empty: the old one stays."));
        return false;
    }
    // Built before setTitle runs: row refers to the live entry, whose current title would by then
    // be the new one.
    const TitleChange change{row.location, row.current, typed};
    setTitle(index.row(), typed);
    // The whole row is announced, as the modified flag may have changed along with the title.
    emit dataChanged(this->index(index.row(), 0),
                     this->index(index.row(), TitleColumns::Count - 1));
    // Typing the same title again succeeds but is not announced as an edit, so it leaves no empty
    // step in the undo history.
    if (change.before != change.after)
        emit titleEdited(change);
    return true;
}

QVector<TitleChange> TitleListModel::setTitles(const QVector<TitleEdit>& edits, TitleSource source)
{
    QVector<TitleChange> changes;
    if (m_readOnly || edits.isEmpty())
        return changes;
    // Start values that any row replaces. Changes in rows 7 and 3 end as first 3 and last 7, and
    // one signal covers that span; last stays -1 when nothing changed.
    int first = m_shown;
    int last = -1;
    for (const TitleEdit& edit : edits) {
        // Gives -1 for waiting rows as well as unknown locations, so both are passed over.
        const int row = rowOfLocation(edit.location);
        const QString title = Xbe::fittedTitle(edit.title);
        if (row < 0 || (title.isEmpty() && source == TitleSource::Edited) ||
            m_rows.at(row).current == title)
            continue;
        changes.append({edit.location, m_rows.at(row).current, title});
        setTitle(row, title);
        first = qMin(first, row);
        last = qMax(last, row);
    }
    if (last >= 0)
        emit dataChanged(index(first, 0), index(last, TitleColumns::Count - 1));
    return changes;
}

bool TitleListModel::addEntry(const TitleEntry& entry)
{
    if (m_locations.contains(entry.location))
        return false;
    // The size before the append is the new row's position, so this comes before m_rows grows.
    m_locations.insert(entry.location, int(m_rows.size()));
    m_rows.append(entry);
    m_rows.last().current = Xbe::fittedTitle(m_rows.last().current);
    m_searchTexts.append(QString());
    // While rows are held, only the first one to wait is announced, so a listener hears once per
    // batch and not once per row.
    if (m_holds == 0)
        showWaitingRows();
    else if (waitingRows() == 1)
        emit rowsWaiting();
    return true;
}

void TitleListModel::releaseRows()
{
    if (--m_holds == 0)
        emit rowsReleased();
}

void TitleListModel::showWaitingRows()
{
    const int count = int(m_rows.size());
    if (count == m_shown)
        return;
    // Both ends are inclusive: with 10 rows shown and 13 in all, rows 10 to 12 are inserted.
    beginInsertRows(QModelIndex(), m_shown, count - 1);
    // addEntry does not count modified rows, so those that arrive with the flag set join the count
    // here.
    for (int row = m_shown; row < count; ++row)
        if (m_rows.at(row).modified)
            ++m_modifiedCount;
    // The rows are in m_rows already. Raising m_shown is what makes them appear, so it belongs
    // between the begin and end calls.
    m_shown = count;
    endInsertRows();
}

int TitleListModel::rowOfLocation(const Location& location) const
{
    const int row = m_locations.value(location, -1);
    return row < m_shown ? row : -1;
}

void TitleListModel::removeEntry(int row)
{
    if (row < 0 || row >= m_shown)
        return;
    beginRemoveRows(QModelIndex(), row, row);
    // Takes the row out of the modified count while its flag can still be read.
    setModified(m_rows[row], false);
    // Needs the location from m_rows, so it comes before the row is removed. The loop then visits
    // every location, waiting rows included: after removing row 3, the one at 4 is found at 3.
    m_locations.remove(m_rows.at(row).location);
    // The rows after it move up one place.
    for (auto it = m_locations.begin(); it != m_locations.end(); ++it)
        if (it.value() > row)
            --it.value();
    m_rows.removeAt(row);
    m_searchTexts.removeAt(row);
    --m_shown;
    endRemoveRows();
}

void TitleListModel::clear()
{
    beginResetModel();
    m_rows.clear();
    m_searchTexts.clear();
    // m_holds is left alone, so a hold that spans a clear still meets its own release.
    m_shown = 0;
    m_locations.clear();
    m_modifiedCount = 0;
    endResetModel();
}

void TitleListModel::markProcessed(int row, const QString& stored)
{
    TitleEntry& entry = m_rows[row];
    // Both titles take the same cut text, so typing the stored title again later leaves the row
    // unmodified.
    entry.current = Xbe::fittedTitle(stored);
    entry.original = entry.current;
    m_searchTexts[row].clear();
    setModified(entry, false);
    // Only the looks change for the sorting views: the row is repainted with its new
    // texts and colour but keeps its place until the next sort.
    emit dataChanged(index(row, 0), index(row, TitleColumns::Count - 1), {Qt::ForegroundRole});
}

void TitleListModel::setFacts(int row, const Xbe::CertificateFacts& facts)
{
    m_rows[row].facts = facts;
    // The search text contains the title ID, which comes from the facts.
    m_searchTexts[row].clear();
    // The columns that show the facts, from the first to the last.
    int first = TitleColumns::Count;
    int last = -1;
    for (const TitleColumns::Column& column : TitleColumns::all())
        if (column.source == TitleColumns::Source::Facts) {
            first = qMin(first, int(column.id));
            last = qMax(last, int(column.id));
        }
    emit dataChanged(index(row, first), index(row, last));
}

void TitleListModel::setReadOnly(bool readOnly)
{
    m_readOnly = readOnly;
}

void TitleListModel::setTitle(int row, const QString& title)
{
    TitleEntry& entry = m_rows[row];
    setModified(entry, title != entry.original);
    entry.current = title;
    m_searchTexts[row].clear();
}

void TitleListModel::setModified(TitleEntry& entry, bool modified)
{
    // The count moves only when the flag flips, so setting the same state twice does not shift it.
    if (entry.modified != modified)
        m_modifiedCount += modified ? 1 : -1;
    entry.modified = modified;
}

QStringView TitleListModel::searchText(int row) const
{
    // The returned view points into this cached string, so it must not be kept past a change to
    // the row.
    QString& text = m_searchTexts[row];
    // Empty can stand for "not built", since a built text holds at least one line break. The
    // breaks also keep a search from matching across the end of the title and the start of the
    // location.
    if (text.isEmpty()) {
        const TitleEntry& entry = m_rows.at(row);
        text = entry.current + QLatin1Char('\n') + entry.location.text();
        if (entry.facts)
            text += QLatin1Char('\n') + Xbe::titleIdText(entry.facts->titleId) + QLatin1Char('\n') +
                    Xbe::titleCode(entry.facts->titleId);
        text = std::move(text).toCaseFolded();
    }
    return text;
}

void TitleListModel::setDashboardTitle(int row, const QString& title)
{
    if (m_rows.at(row).dashboardTitle == title)
        return;
    m_rows[row].dashboardTitle = title;
    // A waiting row has no valid index yet; the views read its title when it is inserted.
    if (row < m_shown)
        emit dataChanged(index(row, TitleColumns::DashboardTitle),
                         index(row, TitleColumns::DashboardTitle));
}
