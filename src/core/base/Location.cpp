// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/base/Location.h"

namespace
{

const QString LocalPrefix = QStringLiteral("HDD:");
const QString ConsolePrefix = QStringLiteral("FTP:");

} // namespace

Location Location::local(const QString& path)
{
    return Location(Side::Local, path);
}

Location Location::console(const QString& path)
{
    return Location(Side::Console, path);
}

std::optional<Location> Location::fromText(const QString& text)
{
    if (text.startsWith(LocalPrefix))
        return local(text.mid(LocalPrefix.size()));
    if (text.startsWith(ConsolePrefix))
        return console(text.mid(ConsolePrefix.size()));
    return std::nullopt;
}

std::optional<Location> Location::parse(const QString& text)
{
    std::optional<Location> place = fromText(text);
    if (place && !place->path().startsWith(QLatin1Char('/')))
        return std::nullopt;
    return place;
}

QString Location::text() const
{
    return (m_side == Side::Local ? LocalPrefix : ConsolePrefix) + m_path;
}
