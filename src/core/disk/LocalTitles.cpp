// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/disk/LocalTitles.h"

#include "core/base/AppError.h"
#include "core/base/Location.h"
#include "core/disk/BackupCopy.h"
#include "core/xbe/DashboardXml.h"
#include "core/xbe/XbeTitle.h"

std::optional<QString> LocalTitles::read(const QString& path)
{
    return Xbe::readXbeTitle(path);
}

QString LocalTitles::write(const QString& path, const QString& title, bool backup)
{
    // The backup is complete and on the disk before the file changes, and is made only
    // for a file the title can be written into.
    Xbe::writeXbeTitle(path, title, [&]() {
        if (backup)
            BackupCopy::make(path, path + QStringLiteral(".BAK"));
    });
    return Xbe::readXbeTitle(path).value_or(title);
}

std::optional<QString> LocalTitles::writeDashboardTitle(const QString& path, const QString& title,
                                                        bool backup)
{
    const QString xml = DashboardXml::pathFor(path);
    if (!DashboardXml::readFile(xml))
        return std::nullopt;
    try {
        if (backup)
            BackupCopy::make(xml, xml + QStringLiteral(".BAK"));
        return DashboardXml::writeFile(xml, title);
    } catch (const AppError& error) {
        throw AppError(DashboardXml::notWrittenText(Location::local(path).text(), error.message()));
    }
}
