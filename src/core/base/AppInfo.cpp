// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/base/AppInfo.h"

namespace
{
QString& storedTitle()
{
    static QString title;
    return title;
}
} // namespace

QString AppInfo::title()
{
    return storedTitle();
}

void AppInfo::setTitle(const QString& title)
{
    storedTitle() = title;
}

QString AppInfo::version()
{
    return QStringLiteral(VARNELLE_VERSION);
}

QString AppInfo::contactAddress()
{
    return QStringLiteral(VARNELLE_CONTACT);
}
