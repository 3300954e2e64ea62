// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/titles/TitleColumns.h"

#include "core/settings/Settings.h"
#include "core/titles/TitleEntry.h"
#include "core/xbe/XbeInfo.h"

const QVector<TitleColumns::Column>& TitleColumns::all()
{
    using E = const TitleEntry&;
    static const QVector<Column> columns = {
        {Current, QStringLiteral("Current"), Shown::Always, Source::Row, QString(), QString(),
         [](E e) { return e.current; }},
        {Original, QStringLiteral("Original"), Shown::Always, Source::Row, QString(), QString(),
         [](E e) { return e.original; }},
        {Location, QStringLiteral("Filename"), Shown::Always, Source::Row, QString(), QString(),
         [](E e) { return e.location.text(); }},
        // The console's id in braces; empty for a local row.
        {ServerId, QStringLiteral("Location"), Shown::Never, Source::Row, QString(), QString(),
         [](E e) { return e.console.isNull() ? QString() : Settings::guidText(e.console); }},
        {Modified, QStringLiteral("Modified"), Shown::Never, Source::Row, QString(), QString(),
         [](E e) { return e.modified ? QStringLiteral("True") : QStringLiteral("False"); }},
        {TitleId, QStringLiteral("Title ID"), Shown::Optional, Source::Facts,
         QStringLiteral("TitleID"), QStringLiteral("title_id"),
         [](E e) { return e.facts ? Xbe::titleIdText(e.facts->titleId) : QString(); }},
        {Region, QStringLiteral("Region"), Shown::Optional, Source::Facts, QStringLiteral("Region"),
         QStringLiteral("region"),
         [](E e) { return e.facts ? Xbe::regionText(e.facts->regions) : QString(); }},
        {Version, QStringLiteral("Version"), Shown::Optional, Source::Facts,
         QStringLiteral("Version"), QString(),
         [](E e) { return e.facts ? QString::number(e.facts->version) : QString(); }},
        {DashboardTitle, QStringLiteral("Dashboard title"), Shown::Optional, Source::Dashboard,
         QStringLiteral("DashboardTitle"), QString(), [](E e) { return e.dashboardTitle; }},
    };
    return columns;
}

const TitleColumns::Column& TitleColumns::column(Id id)
{
    return all().at(id);
}

QString TitleColumns::text(const TitleEntry& entry, int column)
{
    if (column < 0 || column >= all().size())
        return QString();
    return all().at(column).text(entry);
}

QStringList TitleColumns::knownNames(const QStringList& names)
{
    QStringList known;
    for (const Column& column : all())
        if (column.shown == Shown::Optional &&
            names.contains(column.settingsName, Qt::CaseInsensitive))
            known << column.settingsName;
    return known;
}
