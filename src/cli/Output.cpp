// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/Output.h"

#include "core/base/OutsideText.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>

namespace
{

// How many columns of a terminal text takes: East Asian wide characters two, combining
// marks none, everything else one.
qsizetype columns(const QString& text)
{
    qsizetype width = 0;
    // Taken as UCS-4, so that a character outside the basic plane, a surrogate pair in QString, is
    // measured once and not as two halves.
    for (const char32_t c : text.toUcs4()) {
        const QChar::Category category = QChar::category(c);
        if (category == QChar::Mark_NonSpacing || category == QChar::Mark_Enclosing ||
            category == QChar::Other_Format)
            continue;
        const bool wide = (c >= 0x1100 && c <= 0x115F) ||
                          (c >= 0x2E80 && c <= 0xA4CF && c != 0x303F) ||
                          (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
                          (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
                          (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x1F300 && c <= 0x1F64F) ||
                          (c >= 0x1F900 && c <= 0x1F9FF) || (c >= 0x20000 && c <= 0x3FFFD);
        width += wide ? 2 : 1;
    }
    return width;
}

// A line of the table: each cell but the last padded to its column's width, two blanks
// apart.
QByteArray tableLine(const QStringList& cells, const QVector<qsizetype>& widths)
{
    QString text;
    for (qsizetype c = 0; c < cells.size(); ++c) {
        const QString cell = Output::shown(cells.at(c));
        text += cell;
        if (c + 1 < cells.size())
            text += QString(std::max<qsizetype>(widths.value(c) - columns(cell), 0) + 2,
                            QLatin1Char(' '));
    }
    return text.toUtf8() + '\n';
}

// Qt's JSON leaves DEL and the C1 controls (U+0080 to U+009F) as they are; written
// \u007f ... \u009f instead they read back the same, and reach no terminal. Outside
// strings JSON text holds neither.
QByteArray withControlsEscaped(const QByteArray& json)
{
    QByteArray escaped;
    escaped.reserve(json.size());
    for (qsizetype i = 0; i < json.size(); ++i) {
        const auto byte = uchar(json.at(i));
        const auto next = i + 1 < json.size() ? uchar(json.at(i + 1)) : uchar(0);
        if (byte == 0x7F) {
            escaped += "\\u007f";
        } else if (byte == 0xC2 && next >= 0x80 && next <= 0x9F) {
            escaped += "\\u00" + QByteArray::number(next, 16);
            ++i;
        } else {
            escaped += char(byte);
        }
    }
    return escaped;
}

// One object of the array as Qt lays it out there: indented, without its line end.
QByteArray jsonObject(const QStringList& header, const QStringList& record)
{
    QJsonObject object;
    for (qsizetype c = 0; c < header.size(); ++c)
        object.insert(header.at(c), record.value(c));
    const QByteArray array = QJsonDocument(QJsonArray{object}).toJson(QJsonDocument::Indented);
    // "[\n" + the object + "\n]\n"
    return withControlsEscaped(array.mid(2, array.size() - 5));
}

QStringList shownFields(const QStringList& fields)
{
    QStringList shown;
    shown.reserve(fields.size());
    for (const QString& field : fields)
        shown << Output::shown(field);
    return shown;
}

} // namespace

QString Output::shown(const QString& text)
{
    return OutsideText::shown(text, -1);
}

QString Output::quoted(const QString& title)
{
    return QLatin1Char('"') + shown(title) + QLatin1Char('"');
}

QString Output::titleChange(const QString& from, const QString& to)
{
    return quoted(from) + QStringLiteral(" \u2192 ") + quoted(to);
}

std::optional<Output::Format> Output::formatNamed(const QString& name)
{
    if (name == QLatin1String("table"))
        return Format::Table;
    if (name == QLatin1String("csv"))
        return Format::Csv;
    if (name == QLatin1String("json"))
        return Format::Json;
    return std::nullopt;
}

Output::Stream::Stream(const QStringList& header, Format format, const QVector<qsizetype>& widths)
    : m_header(header), m_format(format), m_widths(widths)
{
}

QByteArray Output::Stream::start()
{
    m_started = true;
    switch (m_format) {
    case Format::Csv:
        return TitleCsv::line(m_header);
    case Format::Json:
        return "[\n";
    case Format::Table:
        break;
    }
    return tableLine(m_header, m_widths);
}

QByteArray Output::Stream::record(const QStringList& record)
{
    const bool first = !m_started;
    QByteArray bytes = first ? start() : QByteArray();
    switch (m_format) {
    case Format::Csv:
        return bytes + TitleCsv::line(shownFields(record));
    case Format::Json:
        return bytes + (first ? "" : ",\n") + jsonObject(m_header, record);
    case Format::Table:
        break;
    }
    return bytes + tableLine(record, m_widths);
}

QByteArray Output::Stream::end()
{
    switch (m_format) {
    case Format::Csv:
        return m_started ? QByteArray() : start();
    case Format::Json:
        return m_started ? "\n]\n" : "[\n]\n";
    case Format::Table:
        break;
    }
    return QByteArray();
}

QVector<qsizetype> Output::columnWidths(const QStringList& header,
                                        const QVector<QStringList>& records)
{
    QVector<qsizetype> widths(header.size());
    for (qsizetype c = 0; c < header.size(); ++c)
        widths[c] = columns(header.at(c));
    for (const QStringList& record : records)
        for (qsizetype c = 0; c < record.size() && c < widths.size(); ++c)
            widths[c] = std::max(widths[c], columns(shown(record.at(c))));
    return widths;
}

QByteArray Output::records(const QStringList& header, const QVector<QStringList>& records,
                           Format format)
{
    Stream stream(header, format,
                  format == Format::Table ? columnWidths(header, records) : QVector<qsizetype>());
    QByteArray bytes;
    for (const QStringList& record : records)
        bytes += stream.record(record);
    return bytes + stream.end();
}

QStringList Output::titleHeader(Format format)
{
    QStringList header = TitleCsv::header();
    if (format == Format::Csv)
        header << QStringLiteral("original");
    return header;
}

QStringList Output::titleRecord(const TitleCsv::Row& row, Format format)
{
    QStringList record{row.location, row.console, row.title};
    if (format == Format::Csv)
        record << row.original;
    return record;
}

QByteArray Output::titles(const QVector<TitleCsv::Row>& rows, Format format)
{
    QVector<QStringList> records;
    records.reserve(rows.size());
    for (const TitleCsv::Row& row : rows)
        records << titleRecord(row, format);
    return Output::records(titleHeader(format), records, format);
}
