// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/xbe/XbeFile.h"

#include "core/xbe/XbeTitle.h"

#include <QFile>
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
    if (::stat(name.constData(), &st) != 0)
        throw AppError::fromErrno(m_action, m_path, errno);
    if (!S_ISREG(st.st_mode))
        throw notRegular(st.st_mode);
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
    if (::fstat(m_fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(m_fd);
        throw notRegular(st.st_mode);
    }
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

void XbeFile::writeAt(qint64 offset, const char* buffer, qint64 length) const
{
    qint64 done = 0;
    while (done < length) {
        const ssize_t n =
            ::pwrite(m_fd, buffer + done, size_t(length - done), off_t(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw AppError::fromErrno(m_action, m_path, errno);
        done += n;
    }
}

bool XbeFile::hasMagic() const
{
    if (m_size < 4)
        return false;
    char head[4];
    readAt(0, head, 4);
    return std::memcmp(head, Magic, 4) == 0;
}

qint64 XbeFile::titleFieldOffset() const
{
    char address[2];
    readAt(CertificateAddressOffset, address, 2);
    return titleFieldOffset(address);
}

qint64 XbeFile::titleFieldOffset(const char* address)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(address);
    const quint16 certificateOffset = quint16(bytes[0] | (bytes[1] << 8));
    return qint64(certificateOffset) + TitleFieldOffsetInCertificate;
}

AppError XbeFile::fail(const QString& reason) const
{
    return AppError(QStringLiteral("%1 \"%2\": %3").arg(m_action, m_path, reason));
}

AppError XbeFile::notRegular(mode_t mode) const
{
    return S_ISDIR(mode) ? AppError::fromErrno(m_action, m_path, EISDIR)
                         : fail(QStringLiteral("Not a regular file"));
}

} // namespace Xbe
