// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/titles/RenameRules.h"
#include "core/titles/TitleListModel.h"

#include <QAbstractTableModel>
#include <QVector>

// What rename rules make of the titles of some rows: each row's title, its new title
// and that title's length. A new title that is empty or longer than a title holds is
// marked (red, with a tooltip saying why) and is not applied. setRules works out every
// row once; showing the rows only reads what it found.
class RenamePreview : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Column { OldTitle = 0, NewTitle, Length, ColumnCount };

    // A row to rename: its location in the list and its title now.
    struct Row {
        Location location;
        QString title;
    };

    explicit RenamePreview(const QVector<Row>& rows, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

    // Applies the rules to every row, in one pass.
    void setRules(const RenameRules& rules);

    QString newTitle(int row) const { return m_rows.at(row).renamed; }
    // Why the row's new title is not applied; empty when it is (or nothing changes).
    QString problem(int row) const;
    // The rows whose title changes, and those whose new title is not applied.
    int changedCount() const { return m_changed; }
    int refusedCount() const { return m_refused; }
    // The new titles to apply: the rows whose title changes, with none marked.
    QVector<TitleEdit> edits() const;
    // What the preview comes to, in a sentence: "3 of 120 titles change."
    QString summary() const;

    // The colour of a marked row's text.
    static const QColor MarkColour;

private:
    struct Entry {
        Row row;
        QString renamed;
        bool refused = false;
    };
    QVector<Entry> m_rows;
    int m_changed = 0;
    int m_refused = 0;
};
