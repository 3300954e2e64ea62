// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/base/AppError.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>

// The title list as a CSV file (RFC 4180, UTF-8), for a spreadsheet: a header row
// "location,console,title", then one row per title. location is the list's own form,
// "HDD:/absolute/path" or "FTP:/remote/path"; console is the console's alias, empty for
// a local file. varnelle-cli lists and applies it, with a fourth column "original": the
// title the file held when it was listed. The window exports and imports it.
//
// A title-ID list ("title_id,title", without a location column) names games instead of
// files: every file whose certificate has that title id takes the title (TitleIdList).
namespace TitleCsv
{

// The two kinds of list, told apart by the header.
enum class ListKind {
    Locations, // a location and a title column
    TitleIds,  // a title_id and a title column, and no location column
};

struct Row {
    QString location;
    QString console;
    QString title;
    int line = 0; // where the row starts in the file read, counting the header as line 1
    // The title the file held when the list was made; empty when the list does not say.
    QString original = {};
    // Of a title-ID list: the title id as written there; location and console are empty.
    QString titleId = {};
};

// A list that cannot be read, and the line of the file where that shows (the header is
// line 1). message() is the whole text, as the window shows it.
class ListError : public AppError
{
public:
    ListError(int line, const QString& reason, const QString& message);
    int line() const { return m_line; }
    // What is wrong, without the line: "a quoted field has no closing quote".
    QString reason() const { return m_reason; }

private:
    int m_line;
    QString m_reason;
};

// Why a row's location is none a list can name: "\"C:\\x.xbe\" is no location
// (HDD:/path or FTP:/path)"; empty for "HDD:/..." and "FTP:/...".
QString locationProblem(const QString& location);

// The header's names: location, console, title.
QStringList header();

// The file varnelle-cli lists: the header with "original" added and the rows, each
// ended by CR LF. A field holding a comma, a double quote or a line break is quoted, its
// quotes doubled. A field a spreadsheet would take for a formula, one that starts with
// "=", "+", "-" or "@", gets a "'" before it, as spreadsheets write such text; so does
// one that starts with "'"s and then one of those, so that read() gives every field
// back as it was.
QByteArray write(const QVector<Row>& rows);

// Any table in the same form: the header's names, then one line per record, each
// field written as above.
QByteArray writeRecords(const QStringList& header, const QVector<QStringList>& records);
// One line of such a table: the fields written as above, separated by commas, ended by
// CR LF.
QByteArray line(const QStringList& fields);

// The rows of a file. Lines may end in CR LF or LF, a quoted field may hold line breaks,
// a byte order mark at the start is dropped, and empty lines are skipped. The columns
// are found by the header's names in any order and letter case (console and original
// may be missing; other columns are left alone); a row without some field has it empty.
// A field that starts with "'" and then "=", "+", "-", "@" or another "'" before one of
// those loses that first "'" (see write()).
// A header with title_id and title but no location makes a title-ID list: its rows hold
// titleId and title. kind, when given, is set to the kind of list read.
// Throws ListError for a file whose first line is neither header, and for a quoted field
// that is never closed.
QVector<Row> read(const QByteArray& bytes, ListKind* kind = nullptr);

// The rows of the file at path, as read() gives them. Throws AppError "Cannot read the
// list ..." when the file cannot be read, and read()'s errors.
QVector<Row> readFile(const QString& path, ListKind* kind = nullptr);

} // namespace TitleCsv
