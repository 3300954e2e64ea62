// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtGlobal>
#include <cerrno>
#include <unistd.h>

// Writes the length bytes at offset of the open file fd, in as many writes as the system
// takes. 0 when all are written; else the system's error number, or -1 when a write
// took none of them.
inline int writeWhole(int fd, const char* bytes, qint64 length, qint64 offset)
{
    for (qint64 done = 0; done < length;) {
        const ssize_t n = ::pwrite(fd, bytes + done, size_t(length - done), off_t(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno;
        if (n == 0)
            return -1;
        done += n;
    }
    return 0;
}
