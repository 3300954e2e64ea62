// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/base/AppError.h"

#include <QString>
#include <optional>
#include <sys/types.h>

namespace Xbe
{

// An XBE opened for reading (access O_RDONLY) or for reading and writing (O_RDWR);
// closed when it goes out of scope. Only a regular file is opened: a FIFO or device is
// turned away with AppError, as is any failure to open, read or write, each naming
// action and path.
class XbeFile
{
public:
    XbeFile(const QString& path, const QString& action, int access);
    // The entry name of the open folder folder, which that folder's listing has just shown
    // to be a regular file or a folder: opened at once, relative to the folder, as the
    // listing has told what a stat of the path would (the open file is still checked).
    // path names the file in errors.
    XbeFile(int folder, const char* name, const QString& path, const QString& action, int access);
    ~XbeFile();
    XbeFile(const XbeFile&) = delete;
    XbeFile& operator=(const XbeFile&) = delete;

    qint64 size() const { return m_size; }

    // Exactly length bytes at offset; AppError when the file ends before them.
    void readAt(qint64 offset, char* buffer, qint64 length) const;
    // Up to length bytes at offset, fewer where the file ends first; the number read.
    qint64 readUpTo(qint64 offset, char* buffer, qint64 length) const;
    // Puts bytes in place of the length bytes at offset, which the file holds, so that
    // they hold the old bytes or the new ones, never a mix: one write, tried once more
    // when it fails or ends short; where the new bytes are still not whole, the old
    // ones are written back. Then fdatasync. AppError with the reason when the new bytes
    // are not in place and on the disk; its text says whether the old ones are kept.
    void replaceAt(qint64 offset, const char* bytes, qint64 length) const;
    bool hasMagic() const;
    // Where the title field lies (Xbe::titleFieldOffset); no value where the header says
    // of no title field. AppError when the file ends before the header's fields.
    std::optional<qint64> titleFieldOffset() const;

    AppError fail(const QString& reason) const;

private:
    // Opens name relative to at and makes sure it is a regular file.
    void open(int at, const char* name, int access);
    AppError notRegular(mode_t mode) const;

    QString m_path;
    QString m_action;
    int m_fd = -1;
    qint64 m_size = 0;
};

} // namespace Xbe
