// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/disk/DirScan.h"
#include "core/xbe/XbeTitle.h"

#include <QString>

// A local file whose title is to be read: named by its path, or, as a disk scan lists it,
// by its name in the folder the scan holds open. The system then need not look up the
// whole path again, and nothing is stat'ed that the listing has told already.
class LocalFile
{
public:
    // The file at path. Not explicit: wherever a local file is asked for, a path will do.
    LocalFile(const QString& path) : m_path(path) {}
    // The entry a disk scan is at, a plain file or a folder as its listing says; only
    // while the scan's handler runs.
    explicit LocalFile(const DirScan::Entry& entry)
        : m_path(entry.path), m_folder(entry.folder), m_name(entry.fileName)
    {
    }

    const QString& path() const { return m_path; }
    // Its title, or why it cannot be listed (see Xbe::readListedTitle).
    Xbe::ListedTitle readTitle() const
    {
        return m_name ? Xbe::readListedTitleAt(m_folder, m_name, m_path)
                      : Xbe::readListedTitle(m_path);
    }

private:
    QString m_path;
    int m_folder = -1;
    const char* m_name = nullptr; // in m_folder; none: the file is found by its path
};
