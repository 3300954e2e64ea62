// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/titles/TitleIdList.h"

#include "core/xbe/XbeInfo.h"

#include <QSet>

namespace
{

// "2", "2 and 5", "2, 5 and 9".
QString lineList(const QVector<int>& lines)
{
    // lines must hold at least one number, since takeLast needs an element. For 2, 5 and 9 it
    // takes off "9", joins the rest to "2, 5" and gives "2, 5 and 9".
    QStringList numbers;
    for (int line : lines)
        numbers << QString::number(line);
    const QString last = numbers.takeLast();
    return numbers.isEmpty() ? last
                             : numbers.join(QStringLiteral(", ")) + QStringLiteral(" and ") + last;
}

} // namespace

QString TitleIdList::Entry::label() const
{
    const QString hex = Xbe::titleIdText(titleId);
    // The comparison is exact, so an ID that differs from the hex form only in letter case is
    // shown in both forms.
    return id == hex ? hex : QStringLiteral("%1 (%2)").arg(id, hex);
}

// Works in two passes: the first collects one entry per ID and notes the IDs with conflicting
// titles, the second drops those. An ID can be judged only after the last row, as a conflict may
// come late.
TitleIdList::TitleIdList(const QVector<TitleCsv::Row>& rows)
{
    // Every line that names an ID with a title, by ID: more than one title makes it
    // ambiguous.
    QHash<quint32, QVector<int>> linesOf;
    QSet<quint32> ambiguous;
    for (const TitleCsv::Row& row : rows) {
        Entry entry;
        entry.id = row.titleId.trimmed();
        entry.title = row.title;
        entry.line = row.line;
        const std::optional<quint32> id = Xbe::parseTitleId(entry.id);
        if (!id) {
            m_problems.insert(row.line,
                              entry.id.isEmpty()
                                  ? QStringLiteral("no title ID")
                                  : QStringLiteral("\"%1\" is no title ID (such as 4D530004, "
                                                   "0x4D530004 or MS-004)")
                                        .arg(entry.id));
            continue;
        }
        entry.titleId = *id;
        if (entry.title.isEmpty()) {
            m_problems.insert(row.line, entry.label() + QStringLiteral(": no title"));
            continue;
        }
        linesOf[*id] << row.line;
        const auto known = m_index.constFind(*id);
        if (known == m_index.cend()) {
            // The size before the append is the position the entry is about to get.
            m_index.insert(*id, m_entries.size());
            // Comparing with the first title is enough: if no later title differs from it, they
            // are all the same.
            m_entries << entry;
        } else if (m_entries.at(*known).title != entry.title) {
            ambiguous.insert(*id);
        }
    }
    if (ambiguous.isEmpty())
        return;
    QVector<Entry> kept;
    // Dropping entries moves the later ones forward, so the positions are built anew along with
    // kept.
    m_index.clear();
    for (const Entry& entry : std::as_const(m_entries)) {
        if (ambiguous.contains(entry.titleId)) {
            m_problems.insert(entry.line,
                              QStringLiteral("%1 is ambiguous: lines %2 give it different titles")
                                  .arg(entry.label(), lineList(linesOf.value(entry.titleId))));
            continue;
        }
        m_index.insert(entry.titleId, kept.size());
        kept << entry;
    }
    m_entries = kept;
}

const TitleIdList::Entry* TitleIdList::find(quint32 titleId) const
{
    // The pointer leads into m_entries, so it must not outlive this list or an assignment to it.
    const auto found = m_index.constFind(titleId);
    return found == m_index.cend() ? nullptr : &m_entries.at(*found);
}

QStringList TitleIdList::header()
{
    return {QStringLiteral("title_id"), QStringLiteral("title")};
}

QByteArray TitleIdList::write(const QVector<std::pair<quint32, QString>>& titles)
{
    // Only the whole pair counts as a repeat. One ID with two titles is written twice, and reading
    // that list back makes the ID ambiguous.
    QSet<std::pair<quint32, QString>> written;
    QVector<QStringList> records;
    for (const auto& pair : titles) {
        if (written.contains(pair))
            continue;
        written.insert(pair);
        records << QStringList{Xbe::titleIdText(pair.first), pair.second};
    }
    return TitleCsv::writeRecords(header(), records);
}
