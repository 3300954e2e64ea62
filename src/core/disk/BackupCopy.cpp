// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/disk/BackupCopy.h"

#include "core/base/AppError.h"
#include "core/base/WholeWrite.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <optional>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// Why a copy failed: the system's error number, or a reason of the program's own.
struct Failure {
    int error = 0;
    QString reason;
};

// Closes a file descriptor when it goes out of scope.
class Descriptor
{
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int fd() const { return m_fd; }

private:
    int m_fd;
};

// Copies the bytes from..from+length of in to the same place in out: by copy_file_range
// while the system takes it for these files, else by read and write.
class RangeCopier
{
public:
    RangeCopier(int in, int out) : m_in(in), m_out(out) {}

    std::optional<Failure> copy(off_t from, off_t length)
    {
        off_t inAt = from;
        off_t outAt = from;
        const off_t end = from + length;
        while (inAt < end) {
            const size_t chunk = size_t(std::min<off_t>(end - inAt, off_t(1) << 30));
            if (m_inKernel) {
                const ssize_t n = ::copy_file_range(m_in, &inAt, m_out, &outAt, chunk, 0);
                if (n > 0)
                    continue;
                if (n == 0)
                    return endedShort();
                if (errno == EINTR)
                    continue;
                if (errno != EXDEV && errno != ENOSYS && errno != EOPNOTSUPP && errno != EINVAL)
                    return Failure{errno, QString()};
                m_inKernel = false; // not for these files: read and write from here
                continue;
            }
            char buffer[1 << 16];
            const ssize_t n = ::pread(m_in, buffer, std::min(chunk, sizeof buffer), inAt);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return Failure{errno, QString()};
            if (n == 0)
                return endedShort();
            if (const int error = writeWhole(m_out, buffer, n, outAt))
                return error > 0 ? Failure{error, QString()} : endedShort();
            inAt += n;
            outAt += n;
        }
        return std::nullopt;
    }

private:
    static Failure endedShort() { return {0, QStringLiteral("the copy ended short of the file")}; }

    int m_in;
    int m_out;
    bool m_inKernel = true;
};

// Copies the size bytes of in to the empty file out, the holes of a sparse file left
// holes: as a reflink where the file system shares the data, else range by range.
std::optional<Failure> copyData(int in, int out, off_t size)
{
    if (::ioctl(out, FICLONE, in) == 0)
        return std::nullopt;
    // Whatever a failed clone may have left goes first.
    if (::ftruncate(out, 0) != 0)
        return Failure{errno, QString()};
    RangeCopier copier(in, out);
    for (off_t at = 0; at < size;) {
        off_t data = ::lseek(in, at, SEEK_DATA);
        off_t hole = size;
        if (data < 0 && errno == ENXIO)
            break; // a hole to the end
        if (data < 0 && errno != EINVAL && errno != EOPNOTSUPP)
            return Failure{errno, QString()};
        if (data < 0) {
            data = at; // a file system that tells no holes: all of it is data
        } else {
            hole = ::lseek(in, data, SEEK_HOLE);
            if (hole < 0)
                return Failure{errno, QString()};
        }
        hole = std::min(hole, size);
        if (data >= hole)
            break;
        if (std::optional<Failure> failed = copier.copy(data, hole - data))
            return failed;
        at = hole;
    }
    // The length, a hole at the end included.
    if (::ftruncate(out, size) != 0)
        return Failure{errno, QString()};
    return std::nullopt;
}

int syncFolder(const QString& path)
{
    const Descriptor folder(::open(QFile::encodeName(QFileInfo(path).absolutePath()).constData(),
                                   O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.fd() < 0)
        return errno;
    return ::fsync(folder.fd()) == 0 ? 0 : errno;
}

} // namespace

void BackupCopy::make(const QString& source, const QString& backup)
{
    const auto fail = [&backup](const Failure& failure) {
        const QString action = QStringLiteral("Cannot make the backup copy");
        if (failure.error != 0)
            return AppError::fromErrno(action, backup, failure.error);
        return AppError(QStringLiteral("%1 \"%2\": %3").arg(action, backup, failure.reason));
    };
    const QByteArray backupName = QFile::encodeName(backup);
    struct stat st {
    };
    if (::lstat(backupName.constData(), &st) == 0 && S_ISLNK(st.st_mode))
        throw fail({0, QStringLiteral("it is a symbolic link, which a backup does not follow")});

    const Descriptor in(
        ::open(QFile::encodeName(source).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (in.fd() < 0 || ::fstat(in.fd(), &st) != 0)
        throw fail({errno, QString()});
    if (!S_ISREG(st.st_mode))
        throw fail({0, QStringLiteral("the file is not a regular file")});
    const off_t size = st.st_size;

    QSaveFile out(backup);
    if (!out.open(QIODevice::WriteOnly))
        throw fail({0, AppError::afterColon(out.errorString())});
    const int fd = out.handle();
    if (std::optional<Failure> failed = copyData(in.fd(), fd, size))
        throw fail(*failed);
    // Both sizes: a file that changed meanwhile is no sound copy either.
    struct stat copied {
    };
    if (::fstat(fd, &copied) != 0 || ::fstat(in.fd(), &st) != 0)
        throw fail({errno, QString()});
    if (copied.st_size != size || st.st_size != size)
        throw fail({0, QStringLiteral("the copy holds %1 bytes, the file %2")
                           .arg(copied.st_size)
                           .arg(st.st_size)});
    if (::fdatasync(fd) != 0)
        throw fail({errno, QString()});
    if (!out.commit())
        throw fail({0, AppError::afterColon(out.errorString())});
    if (const int error = syncFolder(backup))
        throw fail({error, QString()});
}
