// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/titles/TitleCsv.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>
#include <optional>

// What list, consoles and console-list print: aligned columns for a person, CSV (as
// TitleCsv writes it) or JSON (an array of objects keyed by the header's names).
namespace Output
{

enum class Format { Table, Csv, Json };

// text on one line: control characters (line breaks, tabs) become blanks.
QString oneLine(QString text);

// A title in double quotes, on one line: "Halo".
QString quoted(const QString& title);
// A title's change as a run reports it: "old" → "new".
QString titleChange(const QString& from, const QString& to);

// The format called name ("table", "csv", "json"); no value for any other name.
std::optional<Format> formatNamed(const QString& name);

QByteArray records(const QStringList& header, const QVector<QStringList>& records, Format format);
// Title rows under the header location,console,title.
QByteArray titles(const QVector<TitleCsv::Row>& rows, Format format);

} // namespace Output
