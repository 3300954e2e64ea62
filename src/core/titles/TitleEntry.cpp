// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/titles/TitleEntry.h"

QString TitleEntry::text(int column) const
{
    switch (column) {
    case Current:
        return current;
    case Original:
        return original;
    case Location:
        return location;
    case ServerId:
        return serverId;
    case Modified:
        return modified ? QStringLiteral("True") : QStringLiteral("False");
    case TitleId:
        return facts ? Xbe::titleIdText(facts->titleId) : QString();
    case Region:
        return facts ? Xbe::regionText(facts->regions) : QString();
    case Version:
        return facts ? QString::number(facts->version) : QString();
    case DashboardTitle:
        return dashboardTitle;
    default:
        return QString();
    }
}

::Location TitleEntry::place() const
{
    return ::Location::fromText(location).value_or(::Location::local(QString()));
}

TitleEntry TitleEntry::fromFile(const ::Location& place, const QString& title,
                                const QString& serverId)
{
    TitleEntry entry;
    entry.current = title;
    entry.original = title;
    entry.location = place.text();
    entry.serverId = serverId;
    return entry;
}
