// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/disk/LocalTitles.h"

#include "core/base/AppError.h"
#include "core/ftp/Location.h"
#include "core/titles/DashboardXml.h"
#include "core/xbe/XbeTitle.h"

#include <QFile>
#include <QSaveFile>

namespace
{

// Copies source over target; an older target stays whole until the copy is complete.
void copyReplacing(const QString& source, const QString& target)
{
    QFile in(source);
    QSaveFile out(target);
    if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly))
        throw AppError(QStringLiteral("Cannot make the backup copy \"%1\": %2")
                           .arg(target, in.isOpen() ? out.errorString() : in.errorString()));
    char buffer[1 << 16];
    for (qint64 n; (n = in.read(buffer, sizeof buffer)) > 0;)
        if (out.write(buffer, n) != n)
            break;
    if (in.error() != QFile::NoError || !out.commit())
        throw AppError(
            QStringLiteral("Cannot make the backup copy \"%1\": %2")
                .arg(target, in.error() != QFile::NoError ? in.errorString() : out.errorString()));
}

} // namespace

QString LocalTitles::notXbeText()
{
    return QStringLiteral("The file you are trying to open does not appear to be a valid XBE!");
}

std::optional<QString> LocalTitles::read(const QString& path)
{
    return Xbe::readXbeTitle(path);
}

QString LocalTitles::write(const QString& path, const QString& title, bool backup)
{
    if (backup)
        copyReplacing(path, path + QStringLiteral(".BAK"));
    Xbe::writeXbeTitle(path, title);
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
            copyReplacing(xml, xml + QStringLiteral(".BAK"));
        return DashboardXml::writeFile(xml, title);
    } catch (const AppError& error) {
        throw AppError(DashboardXml::notWrittenText(Location::local(path).text(), error.message()));
    }
}
