// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/titles/TitleCsv.h"

#include <QByteArray>
#include <QHash>
#include <QMap>
#include <QString>
#include <QVector>
#include <utility>

// A title-ID list (TitleCsv::ListKind::TitleIds) made ready to match files by their
// certificate's title id: each ID of the list as the id it stands for
// (Xbe::parseTitleId), with its title. A line whose ID is none or whose title is empty
// cannot be used. An ID the list gives different titles (in any of its forms: 4D530004
// and MS-004 are one ID) is ambiguous and applies to no file; an ID listed again with the
// same title is the same entry. Every file with a listed ID takes its title, also when
// several files have it (the same game in several places).
class TitleIdList
{
public:
    struct Entry {
        quint32 titleId = 0;
        QString id; // as the list writes it, without blanks around it
        QString title;
        int line = 0; // where the list first names it

        // The ID as messages name it: as written, and as 8 hex digits when written
        // otherwise: "MS-004 (4D530004)", "4D530004".
        QString label() const;
    };

    // rows as TitleCsv::read gives them for a title-ID list.
    explicit TitleIdList(const QVector<TitleCsv::Row>& rows);

    // The IDs that take their titles, in the order the list first names them.
    const QVector<Entry>& entries() const { return m_entries; }
    // The entry of titleId; null when the list has none that can be used.
    const Entry* find(quint32 titleId) const;
    // The lines that cannot be used, by line, with why: "\"XY-1\" is no title ID (such
    // as 4D530004, 0x4D530004 or MS-004)", "MS-004 (4D530004): no title", and for an
    // ambiguous ID at its first line "MS-004 (4D530004) is ambiguous: lines 2 and 5 give
    // it different titles".
    const QMap<int, QString>& problems() const { return m_problems; }

    // The header of such a list: title_id, title.
    static QStringList header();
    // A title-ID list file: the header, then each id (as 8 hex digits) and title in the
    // order given, each pair once.
    static QByteArray write(const QVector<std::pair<quint32, QString>>& titles);

private:
    QVector<Entry> m_entries;
    QHash<quint32, qsizetype> m_index; // into m_entries
    QMap<int, QString> m_problems;
};
