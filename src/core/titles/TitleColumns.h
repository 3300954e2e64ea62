// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>
#include <QVector>

struct TitleEntry;

// The columns of the title list: one row each, in the order the list has them. The list
// model's captions, the Details style's columns and its menu of columns, the names the
// settings file keeps of the columns shown and the columns an export takes along all come
// from here.
namespace TitleColumns
{

// A column's id, which is also its place in the list.
enum Id {
    Current = 0,
    Original,
    Location,
    ServerId,
    Modified,
    TitleId,
    Region,
    Version,
    DashboardTitle,
    Count
};

// Whether the Details style shows a column.
enum class Shown {
    Always,
    Optional, // as the user chooses (the header's menu); the settings keep the choice
    Never,    // it holds data only
};

// Where a column's text comes from.
enum class Source {
    Row,       // the row's own fields
    Facts,     // the certificate's facts, once the file was read; empty until then
    Dashboard, // the game folder's dashboard file (DashboardXml), once read
};

struct Column {
    Id id;
    QString caption; // the header's text
    Shown shown;
    Source source;
    // Of an optional column: its name in the settings' list of columns shown
    // ([Environment] ListColumns).
    QString settingsName;
    // Of a column an export takes along while it is shown: its name in a CSV file's
    // header. Empty for the others.
    QString exportName;
    // The column's text for a row.
    QString (*text)(const TitleEntry& entry);
};

// Every column, in order: all()[id].id is id.
const QVector<Column>& all();
const Column& column(Id id);
// The text of a row's column; empty for a number that is no column.
QString text(const TitleEntry& entry, int column);
// The settings names of the optional columns that names holds (in any letter case), as
// this table spells them and in its order; other names are left out.
QStringList knownNames(const QStringList& names);

} // namespace TitleColumns
