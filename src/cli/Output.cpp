// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/Output.h"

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

// Columns padded to their widest cell, two blanks apart; nothing for no records.
QByteArray table(const QStringList& header, const QVector<QStringList>& records)
{
    if (records.isEmpty())
        return QByteArray();
    QVector<qsizetype> widths(header.size());
    for (qsizetype c = 0; c < header.size(); ++c)
        widths[c] = columns(header.at(c));
    for (const QStringList& record : records)
        for (qsizetype c = 0; c < record.size() && c < widths.size(); ++c)
            widths[c] = std::max(widths[c], columns(Output::oneLine(record.at(c))));
    QString text;
    const auto line = [&](const QStringList& cells) {
        for (qsizetype c = 0; c < cells.size(); ++c) {
            const QString cell = Output::oneLine(cells.at(c));
            text += cell;
            if (c + 1 < cells.size())
                text += QString(widths.at(c) - columns(cell) + 2, QLatin1Char(' '));
        }
        text += QLatin1Char('\n');
    };
    line(header);
    for (const QStringList& record : records)
        line(record);
    return text.toUtf8();
}

QByteArray json(const QStringList& header, const QVector<QStringList>& records)
{
    QJsonArray array;
    for (const QStringList& record : records) {
        QJsonObject object;
        for (qsizetype c = 0; c < header.size(); ++c)
            object.insert(header.at(c), record.value(c));
        array.append(object);
    }
    return QJsonDocument(array).toJson(QJsonDocument::Indented);
}

} // namespace

QString Output::quoted(const QString& title)
{
    return QLatin1Char('"') + oneLine(title) + QLatin1Char('"');
}

QString Output::titleChange(const QString& from, const QString& to)
{
    return quoted(from) + QStringLiteral(" \u2192 ") + quoted(to);
}

QString Output::oneLine(QString text)
{
    for (QChar& c : text)
        if (c.category() == QChar::Other_Control)
            c = QLatin1Char(' ');
    return text;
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

QByteArray Output::records(const QStringList& header, const QVector<QStringList>& records,
                           Format format)
{
    switch (format) {
    case Format::Csv:
        return TitleCsv::writeRecords(header, records);
    case Format::Json:
        return json(header, records);
    case Format::Table:
        break;
    }
    return table(header, records);
}

QByteArray Output::titles(const QVector<TitleCsv::Row>& rows, Format format)
{
    if (format == Format::Csv)
        return TitleCsv::write(rows);
    QVector<QStringList> cells;
    cells.reserve(rows.size());
    for (const TitleCsv::Row& row : rows)
        cells << QStringList{row.location, row.console, row.title};
    return records(TitleCsv::header(), cells, format);
}
