// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/titles/TitleEntry.h"

#include "core/titles/TitleColumns.h"

QString TitleEntry::text(int column) const
{
    return TitleColumns::text(*this, column);
}

TitleEntry TitleEntry::fromFile(const Location& place, const QString& title, const QUuid& console)
{
    TitleEntry entry;
    entry.current = title;
    entry.original = title;
    entry.location = place;
    entry.console = console;
    return entry;
}
