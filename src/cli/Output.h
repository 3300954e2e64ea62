// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/titles/TitleCsv.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>
#include <optional>

// What list, consoles and console-list print: aligned columns for a person, CSV (as
// TitleCsv writes it) or JSON (an array of objects keyed by the header's names). Every
// text comes from outside (names, titles, replies): in a table and in CSV its control
// characters are written as visible escapes ("\x1b"); JSON escapes them its own way.
namespace Output
{

enum class Format { Table, Csv, Json };

// Outside text as a table cell or a line of a run shows it: control characters as
// visible escapes (OutsideText::shown), never cut.
QString shown(const QString& text);

// A title in double quotes, as shown: "Halo".
QString quoted(const QString& title);
// A title's change as a run reports it: "old" → "new".
QString titleChange(const QString& from, const QString& to);

// The format called name ("table", "csv", "json"); no value for any other name.
std::optional<Format> formatNamed(const QString& name);

// Records written one at a time, as they become known, each one's bytes ready for
// standard output at once. The header goes out with the first record; a table of no
// records is nothing at all, CSV its header, JSON an empty array.
class Stream
{
public:
    // widths: how many columns each of a table's columns takes but the last, which is
    // not padded (columnWidths gives them); none for CSV and JSON.
    Stream(const QStringList& header, Format format, const QVector<qsizetype>& widths = {});

    QByteArray record(const QStringList& record);
    // What ends the output; nothing more may follow.
    QByteArray end();

private:
    QByteArray start();

    QStringList m_header;
    Format m_format;
    QVector<qsizetype> m_widths;
    bool m_started = false;
};

// The width of each column of a table of header and records, in a terminal's columns.
QVector<qsizetype> columnWidths(const QStringList& header, const QVector<QStringList>& records);

QByteArray records(const QStringList& header, const QVector<QStringList>& records, Format format);

// Title rows: the columns location, console and title, and for CSV the title read as
// original too (which apply checks).
QStringList titleHeader(Format format);
QStringList titleRecord(const TitleCsv::Row& row, Format format);
QByteArray titles(const QVector<TitleCsv::Row>& rows, Format format);

} // namespace Output
