// SPDX-License-Identifier: GPL-3.0-or-later
// Rows for the tests of the title list on its own: files whose own titles name them, and
// what the model holds of them.
#pragma once

#include "core/titles/TitleColumns.h"
#include "core/titles/TitleListModel.h"

#include <QStringList>

namespace TitleRows
{

// The location of the file whose own title is name.
inline Location place(const QString& name)
{
    return Location::local(QStringLiteral("/games/") + name + QStringLiteral("/default.xbe"));
}

// A row for each title, its file's own, at place(title).
inline void add(TitleListModel& model, const QStringList& titles)
{
    for (const QString& title : titles)
        model.addEntry(TitleEntry::fromFile(place(title), title));
}

// The current title of each shown row, in the model's order.
inline QStringList current(const TitleListModel& model)
{
    QStringList titles;
    for (int row = 0; row < model.rowCount(); ++row)
        titles << model.entry(row).current;
    return titles;
}

// The shown rows whose title differs from their file's, counted one by one: what
// modifiedCount() must say. -1 when a row's modified flag says otherwise than its titles.
inline int modifiedRows(const TitleListModel& model)
{
    int count = 0;
    for (int row = 0; row < model.rowCount(); ++row) {
        const TitleEntry& entry = model.entry(row);
        if (entry.modified != (entry.current != entry.original))
            return -1;
        count += entry.modified ? 1 : 0;
    }
    return count;
}

// The index of the title a row shows and the user edits.
inline QModelIndex titleIndex(const TitleListModel& model, const QString& name)
{
    return model.index(model.rowOfLocation(place(name)), TitleColumns::Current);
}

} // namespace TitleRows
