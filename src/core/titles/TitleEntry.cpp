// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/titles/TitleEntry.h"

#include "core/settings/Settings.h"

QString TitleEntry::text(int column) const
{
    switch (column) {
    case Current:
        return current;
    case Original:
        return original;
    case Location:
        return location.text();
    case ServerId:
        return console.isNull() ? QString() : Settings::guidText(console);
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

TitleEntry TitleEntry::fromFile(const ::Location& place, const QString& title, const QUuid& console)
{
    TitleEntry entry;
    entry.current = title;
    entry.original = title;
    entry.location = place;
    entry.console = console;
    return entry;
}
