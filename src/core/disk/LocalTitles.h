// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <optional>

// Titles of XBE files on a local disk.
namespace LocalTitles
{

// The title of the XBE at path; no value for a file that does not start like an XBE.
// Throws AppError when the file cannot be read.
std::optional<QString> read(const QString& path);

// Writes title into the XBE at path (Xbe::writeXbeTitle) and gives the title the file
// holds afterwards (its first 40 UTF-16 units). With backup, once the file is found
// writable and before it changes, it is copied to path + ".BAK" (BackupCopy), replacing
// an older copy only with a complete one; a copy that cannot be made stops the write.
// Throws AppError with the reason.
QString write(const QString& path, const QString& title, bool backup);

// After the title was written into the XBE at path: writes it into the game folder's
// dashboard title file (DashboardXml) too, when there is one with a title. With backup,
// that file is first copied to default.xml.BAK as the XBE is (BackupCopy). Gives the title the file
// holds now; no value when there is none (nothing is written). Throws AppError with
// DashboardXml::notWrittenText.
std::optional<QString> writeDashboardTitle(const QString& path, const QString& title, bool backup);

} // namespace LocalTitles
