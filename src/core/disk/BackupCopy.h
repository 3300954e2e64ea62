// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// The backup copy of a local file (<file>.BAK) before it changes, made whole before it
// takes its name: the copy is written under a temporary name in the same folder (a
// reflink where the file system makes one, else the file's data ranges, so that the
// holes of a sparse file stay holes), every write checked, its size compared with the
// file's, fdatasync'ed, and only then renamed over an older copy, whose folder is then
// synced too. An older copy stays as it was until a complete new one replaces it.
namespace BackupCopy
{

// Copies the local file at source to backup. A backup name that is a symbolic link is
// not followed: nothing is written. Throws AppError "Cannot make the backup copy
// \"<backup>\": <reason>" when the copy is not complete and on the disk.
void make(const QString& source, const QString& backup);

} // namespace BackupCopy
