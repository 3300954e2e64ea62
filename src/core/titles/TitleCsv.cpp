// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/titles/TitleCsv.h"

#include "core/base/AppError.h"
#include "core/base/Location.h"
#include "core/base/Utf8Text.h"

#include <QFile>
#include <QStringList>

namespace
{

const QString Header = QStringLiteral("location,console,title");
const QString IdHeader = QStringLiteral("title_id,title");

// Whether text starts with what a spreadsheet takes for a formula ("=", "+", "-", "@"),
// after any number of "'"s.
bool startsLikeFormula(const QString& text)
{
    qsizetype i = 0;
    while (i < text.size() && text.at(i) == QLatin1Char('\''))
        ++i;
    return i < text.size() && QStringView(u"=+-@").contains(text.at(i));
}

QString field(QString text)
{
    if (startsLikeFormula(text))
        text.prepend(QLatin1Char('\''));
    if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"')) &&
        !text.contains(QLatin1Char('\r')) && !text.contains(QLatin1Char('\n')))
        return text;
    QString quoted = text;
    quoted.replace(QLatin1String("\""), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

struct Record {
    QStringList fields;
    int line = 0;
};

// A field as write() had it: without the "'" that kept a spreadsheet from taking it
// for a formula.
QString unguarded(const QString& text)
{
    return text.startsWith(QLatin1Char('\'')) && startsLikeFormula(text) ? text.mid(1) : text;
}

// Splits the text into records of fields by the rules of RFC 4180, with LF alone also
// ending a line.
QVector<Record> records(const QString& text)
{
    QVector<Record> result;
    Record record;
    QString current;
    int line = 1;
    record.line = line;
    bool quoted = false;
    // Tells an opening quote from a literal one: only a quote at the very start of a field opens
    // it, so ab"c keeps its quote. It stays true after the closing quote, so "a"b reads as ab.
    bool fieldStarted = false;
    int quoteLine = 0;
    const auto endField = [&]() {
        record.fields << current;
        current.clear();
        fieldStarted = false;
    };
    const auto endRecord = [&]() {
        // Must run before the test below, which needs at least one field in the record. A line
        // holding only "" also counts as empty, while a lone comma gives two empty fields and is
        // kept.
        endField();
        // An empty line is no record.
        if (record.fields.size() > 1 || !record.fields.first().isEmpty())
            result << record;
        record = Record();
        record.line = line;
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (quoted) {
            if (c == QLatin1Char('"')) {
                if (i + 1 < text.size() && text.at(i + 1) == QLatin1Char('"')) {
                    current += c;
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                // A line break in the field: LF, CR LF or CR alone, as outside one.
                if (c == QLatin1Char('\n') ||
                    (c == QLatin1Char('\r') &&
                     (i + 1 == text.size() || text.at(i + 1) != QLatin1Char('\n'))))
                    ++line;
                current += c;
            }
            continue;
        }
        if (c == QLatin1Char('"') && !fieldStarted) {
            quoted = true;
            fieldStarted = true;
            quoteLine = line;
        } else if (c == QLatin1Char(',')) {
            endField();
        } else if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            if (c == QLatin1Char('\r') && i + 1 < text.size() &&
                text.at(i + 1) == QLatin1Char('\n'))
                ++i;
            ++line;
            endRecord();
        } else {
            current += c;
            fieldStarted = true;
        }
    }
    // Reported at the line where the quote opened, since the open field has swallowed everything
    // up to the end of the text.
    if (quoted) {
        const QString reason = QStringLiteral("a quoted field has no closing quote");
        throw TitleCsv::ListError(quoteLine, reason,
                                  QStringLiteral("Line %1: %2.").arg(quoteLine).arg(reason));
    }
    // Last record without a line break. The field count matters for text ending in a comma: "a,"
    // still yields a second, empty field.
    if (!current.isEmpty() || !record.fields.isEmpty())
        endRecord();
    return result;
}

} // namespace

TitleCsv::ListError::ListError(int line, const QString& reason, const QString& message)
    : AppError(message), m_line(line), m_reason(reason)
{
}

QString TitleCsv::locationProblem(const QString& location)
{
    return Location::parse(location)
               ? QString()
               : QStringLiteral("\"%1\" is no location (HDD:/path or FTP:/path)").arg(location);
}

QStringList TitleCsv::header()
{
    return Header.split(QLatin1Char(','));
}

QByteArray TitleCsv::write(const QVector<Row>& rows)
{
    QVector<QStringList> records;
    records.reserve(rows.size());
    for (const Row& row : rows)
        records << QStringList{row.location, row.console, row.title, row.original};
    // The order of the fields in each record above has to match header() followed by "original".
    return writeRecords(header() << QStringLiteral("original"), records);
}

QByteArray TitleCsv::writeRecords(const QStringList& header, const QVector<QStringList>& records)
{
    QByteArray bytes = line(header);
    for (const QStringList& record : records)
        bytes += line(record);
    return bytes;
}

QByteArray TitleCsv::line(const QStringList& fields)
{
    QString text;
    for (qsizetype i = 0; i < fields.size(); ++i) {
        if (i > 0)
            text += QLatin1Char(',');
        text += field(fields.at(i));
    }
    text += QStringLiteral("\r\n");
    return text.toUtf8();
}

QVector<TitleCsv::Row> TitleCsv::read(const QByteArray& bytes, ListKind* kind)
{
    QString text = utf8Text(bytes);
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    const QVector<Record> all = records(text);
    const auto noHeader = []() {
        const QString reason =
            QStringLiteral("the list has no header row \"%1\" or \"%2\"").arg(Header, IdHeader);
        return ListError(
            1, reason,
            QStringLiteral("The list has no header row \"%1\" or \"%2\".").arg(Header, IdHeader));
    };
    if (all.isEmpty())
        throw noHeader();
    QStringList names;
    for (const QString& name : all.first().fields)
        names << name.trimmed().toLower();
    const qsizetype location = names.indexOf(QStringLiteral("location"));
    const qsizetype console = names.indexOf(QStringLiteral("console"));
    const qsizetype title = names.indexOf(QStringLiteral("title"));
    const qsizetype original = names.indexOf(QStringLiteral("original"));
    const qsizetype titleId = names.indexOf(QStringLiteral("title_id"));
    const bool byTitleId = location < 0 && titleId >= 0;
    if ((location < 0 && !byTitleId) || title < 0)
        throw noHeader();
    if (kind)
        *kind = byTitleId ? ListKind::TitleIds : ListKind::Locations;
    QVector<Row> rows;
    for (qsizetype i = 1; i < all.size(); ++i) {
        const Record& record = all.at(i);
        const auto value = [&record](qsizetype column) {
            return column >= 0 ? unguarded(record.fields.value(column)) : QString();
        };
        Row row;
        row.title = value(title);
        row.line = record.line;
        if (byTitleId) {
            row.titleId = value(titleId);
        } else {
            row.location = value(location);
            row.console = value(console);
            row.original = value(original);
        }
        rows << row;
    }
    return rows;
}

QVector<TitleCsv::Row> TitleCsv::readFile(const QString& path, ListKind* kind)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw AppError(
            QStringLiteral("Cannot read the list \"%1\": %2").arg(path, file.errorString()));
    return read(file.readAll(), kind);
}
