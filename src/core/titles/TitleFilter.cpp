// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/titles/TitleFilter.h"

#include "core/titles/TitleListModel.h"

// Tests one row at a time against the flags and then a substring. The text is folded once here,
// and matches expects searchText folded too, as its search is case-sensitive. With
// repeatedTitleIds, countTitleIds has to run first: an uncounted ID counts as 0 and hides its row.
TitleFilter::TitleFilter(const QString& text, bool changedOnly, bool repeatedTitleIds)
    : m_text(text), m_foldedText(text.toCaseFolded()), m_changedOnly(changedOnly),
      m_repeatedTitleIds(repeatedTitleIds)
{
}

void TitleFilter::countTitleIds(const TitleListModel& model)
{
    m_titleIdCounts.clear();
    for (int row = 0; row < model.rowCount(); ++row)
        if (const auto& facts = model.entry(row).facts)
            ++m_titleIdCounts[facts->titleId];
}

bool TitleFilter::matches(const TitleEntry& entry, QStringView searchText) const
{
    if (m_changedOnly && !entry.modified)
        return false;
    if (m_repeatedTitleIds && (!entry.facts || m_titleIdCounts.value(entry.facts->titleId) < 2))
        return false;
    // An empty text is found in every row.
    return searchText.contains(m_foldedText);
}
