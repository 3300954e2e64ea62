// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/xbe/XbeFile.h"

#include "core/xbe/XbeTitle.h"

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Xbe
{
XbeFile::XbeFile(const QString& path, const QString& action, int access)
    : m_path(path), m_action(action)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat st {
    };
    // The path is looked at before it is opened, so that a FIFO or device found there is not
    // opened at all.
    if (::stat(name.constData(), &st) != 0)
        throw AppError::fromErrno(m_action, m_path, errno);
    if (!S_ISREG(st.st_mode))
        throw notRegular(st.st_mode);
    // AT_FDCWD makes a relative path count from the current folder, as a plain open would.
    open(AT_FDCWD, name.constData(), access);
}

XbeFile::XbeFile(int folder, const char* name, const QString& path, const QString& action,
                 int access)
    : m_path(path), m_action(action)
{
    open(folder, name, access);
}

void XbeFile::open(int at, const char* name, int access)
{
    // O_NONBLOCK: should the name have been swapped for a FIFO meanwhile, the
    // open must not wait for a writer; fstat below turns it away.
    m_fd = ::openat(at, name, access | O_NONBLOCK | O_CLOEXEC);
    if (m_fd < 0)
        throw AppError::fromErrno(m_action, m_path, errno);
    struct stat st {
    };
    // The check is on the open descriptor, so it holds for the file actually read, whatever the
    // name points to by now. A constructor that throws gets no destructor call, so the descriptor
    // must be closed here.
    if (::fstat(m_fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(m_fd);
        throw notRegular(st.st_mode);
    }
    // The size at opening; it is not refreshed later. replaceAt keeps it true, as it writes only
    // over bytes it could read.
    m_size = st.st_size;
}

XbeFile::~XbeFile()
{
    ::close(m_fd);
}

void XbeFile::readAt(qint64 offset, char* buffer, qint64 length) const
{
    if (readUpTo(offset, buffer, length) < length)
        throw fail(QStringLiteral("Read beyond end of file"));
}

qint64 XbeFile::readUpTo(qint64 offset, char* buffer, qint64 length) const
{
    qint64 done = 0;
    while (done < length) {
        // pread may give fewer bytes than asked, so the loop goes on from done until it returns 0,
        // the file's end. Asked for 4096 bytes of a 100-byte file, it reads 100, then 0, and
        // returns 100.
        const ssize_t n = ::pread(m_fd, buffer + done, size_t(length - done), off_t(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw AppError::fromErrno(m_action, m_path, errno);
        if (n == 0)
            break;
        done += n;
    }
    return done;
}

namespace
{

// One pwrite of length bytes at offset: the number written, or -1 with errno set.
ssize_t writeOnce(int fd, const char* bytes, qint64 length, qint64 offset)
{
    // Only an interrupted call is repeated. A short write is returned as it is, for replaceAt to
    // judge.
    for (;;) {
        const ssize_t n = ::pwrite(fd, bytes, size_t(length), off_t(offset));
        if (n >= 0 || errno != EINTR)
            return n;
    }
}

int syncData(int fd)
{
    for (;;) {
        if (::fdatasync(fd) == 0)
            return 0;
        if (errno != EINTR)
            return errno;
    }
}

} // namespace

void XbeFile::replaceAt(qint64 offset, const char* bytes, qint64 length) const
{
    // The old bytes are needed for the way back. Reading them also throws when the range goes past
    // the end, before anything is written, so the file never grows.
    QByteArray old(length, Qt::Uninitialized);
    readAt(offset, old.data(), length);
    // How far from offset the file may differ from the old bytes.
    qint64 changed = 0;
    int error = 0;
    for (int attempt = 0; attempt < 2; ++attempt) {
        const ssize_t n = writeOnce(m_fd, bytes, length, offset);
        if (n == length) {
            // The new bytes are in place by now; a failed sync is reported but not undone.
            if (const int syncError = syncData(m_fd))
                throw fail(QString::fromLocal8Bit(std::strerror(syncError)) +
                           QStringLiteral("; the new title may not have reached the disk"));
            return;
        }
        error = n < 0 ? errno : 0;
        // Each attempt starts again at offset, so the furthest one counts: 12 bytes written at
        // first and an error on the second attempt leave changed at 12. The reason given is that
        // of the last attempt.
        changed = std::max<qint64>(changed, n);
    }
    const QString reason = error != 0
                               ? QString::fromLocal8Bit(std::strerror(error))
                               : QStringLiteral("the title field could not be written whole");
    // The old bytes back over what the new ones may have changed.
    qint64 restored = 0;
    // Short writes are fine here, as each goes on where the last one ended. An error or a write of
    // 0 bytes ends the loop, which could otherwise run forever.
    while (restored < changed) {
        const ssize_t n =
            writeOnce(m_fd, old.constData() + restored, changed - restored, offset + restored);
        if (n <= 0)
            break;
        restored += n;
    }
    if (restored < changed)
        throw fail(reason + QStringLiteral("; the old title could not be written back either, "
                                           "and the title field may hold parts of both"));
    // With changed at 0 no byte of the file was touched, so there is nothing to sync.
    if (changed > 0 && syncData(m_fd) != 0)
        throw fail(reason + QStringLiteral("; the old title was written back but may not have "
                                           "reached the disk"));
    throw fail(reason + QStringLiteral("; the file keeps its old title"));
}

bool XbeFile::hasMagic() const
{
    // Without this, readAt would throw for a file under four bytes, where the answer is simply no.
    if (m_size < 4)
        return false;
    char head[4];
    readAt(0, head, 4);
    return std::memcmp(head, Magic, 4) == 0;
}

std::optional<qint64> XbeFile::titleFieldOffset() const
{
    char start[TitlePlaceEnd];
    readAt(0, start, TitlePlaceEnd);
    // The qualified name picks the function from XbeTitle.h; the bare one would find this member.
    return Xbe::titleFieldOffset(start);
}

AppError XbeFile::fail(const QString& reason) const
{
    return AppError(QStringLiteral("%1 \"%2\": %3").arg(m_action, m_path, reason));
}

AppError XbeFile::notRegular(mode_t mode) const
{
    // A folder gets the system's own text for EISDIR, since no call failed here that would have
    // set errno.
    return S_ISDIR(mode) ? AppError::fromErrno(m_action, m_path, EISDIR)
                         : fail(QStringLiteral("Not a regular file"));
}

} // namespace Xbe
