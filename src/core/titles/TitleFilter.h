// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/titles/TitleEntry.h"

#include <QHash>
#include <QString>

class TitleListModel;

// Which rows the list shows: those whose title, location or title ID (as "4D530004" or
// "MS-004") holds the text, ignoring case; of those only the changed ones, and only
// those whose title ID more than one row has, when asked. It hides rows, nothing more:
// the work on the list (Process, Export) goes on with all of them.
class TitleFilter
{
public:
    TitleFilter() = default;
    TitleFilter(const QString& text, bool changedOnly, bool repeatedTitleIds);

    const QString& text() const { return m_text; }
    bool changedOnly() const { return m_changedOnly; }
    bool repeatedTitleIds() const { return m_repeatedTitleIds; }
    // False when every row passes.
    bool isActive() const { return !m_text.isEmpty() || m_changedOnly || m_repeatedTitleIds; }

    // Counts the title IDs of the model's rows whose facts are known, which
    // repeatedTitleIds goes by; again whenever rows or their facts change.
    void countTitleIds(const TitleListModel& model);
    // searchText: what TitleListModel::searchText gives for the entry's row.
    bool matches(const TitleEntry& entry, QStringView searchText) const;

    bool operator==(const TitleFilter& other) const
    {
        return m_text == other.m_text && m_changedOnly == other.m_changedOnly &&
               m_repeatedTitleIds == other.m_repeatedTitleIds;
    }
    bool operator!=(const TitleFilter& other) const { return !(*this == other); }

private:
    QString m_text;
    QString m_foldedText;
    bool m_changedOnly = false;
    bool m_repeatedTitleIds = false;
    QHash<quint32, int> m_titleIdCounts;
};
