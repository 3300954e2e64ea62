/*
 * Reads and writes the title held in an XBE's certificate, in place and without loading the whole
 * file. Both entry points open the file through XbeFile, check the magic, find the title field
 * through the certificate address in the header and transfer the field as one block. A file
 * without the magic gives an empty optional when reading but an exception when writing. System
 * errors leave as AppError, naming the action and the path.
 */
#include "xbe/XbeTitle.h"

#include "base/AppError.h"

#include <QFile>
#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Xbe
{
namespace
{

const char Magic[4] = {'X', 'B', 'E', 'H'};

// An XBE opened for reading (access O_RDONLY) or for reading and writing (O_RDWR);
// closed when it goes out of scope.
class XbeFile
{
public:
    XbeFile(const QString& path, const QString& action, int access) : m_path(path), m_action(action)
    {
        const QByteArray name = QFile::encodeName(path);
        struct stat st {
        };
        // The type is checked before open, so that a device or FIFO is refused without being
        // opened.
        if (::stat(name.constData(), &st) != 0)
            throw AppError::fromErrno(m_action, m_path, errno);
        if (!S_ISREG(st.st_mode))
            throw notRegular(st.st_mode);
        // O_NONBLOCK: should the name have been swapped for a FIFO meanwhile, the
        // open must not wait for a writer; fstat below turns it away.
        m_fd = ::open(name.constData(), access | O_NONBLOCK | O_CLOEXEC);
        if (m_fd < 0)
            throw AppError::fromErrno(m_action, m_path, errno);
        // A constructor that throws runs no destructor, so the descriptor has to be closed here.
        if (::fstat(m_fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(m_fd);
            throw notRegular(st.st_mode);
        }
        m_size = st.st_size;
    }
    ~XbeFile() { ::close(m_fd); }
    // A copy would close the same descriptor a second time.
    XbeFile(const XbeFile&) = delete;
    XbeFile& operator=(const XbeFile&) = delete;

    qint64 size() const { return m_size; }

    // Fills all length bytes or throws. pread may return fewer bytes than asked for, so the loop
    // goes on at offset + done.
    void readAt(qint64 offset, char* buffer, qint64 length) const
    {
        qint64 done = 0;
        while (done < length) {
            const ssize_t n =
                ::pread(m_fd, buffer + done, size_t(length - done), off_t(offset + done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                throw AppError::fromErrno(m_action, m_path, errno);
            if (n == 0)
                throw fail(QStringLiteral("Read beyond end of file"));
            done += n;
        }
    }

    void writeAt(qint64 offset, const char* buffer, qint64 length) const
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

    bool hasMagic() const
    {
        char head[4];
        readAt(0, head, 4);
        return std::memcmp(head, Magic, 4) == 0;
    }

    qint64 titleFieldOffset() const
    {
        unsigned char address[2];
        readAt(CertificateAddressOffset, reinterpret_cast<char*>(address), 2);
        // Low byte first: the bytes 0x78 0x01 give 0x0178.
        const quint16 certificateOffset = quint16(address[0] | (address[1] << 8));
        return qint64(certificateOffset) + TitleFieldOffsetInCertificate;
    }

    AppError fail(const QString& reason) const
    {
        return AppError(QStringLiteral("%1 \"%2\": %3").arg(m_action, m_path, reason));
    }

private:
    AppError notRegular(mode_t mode) const
    {
        return S_ISDIR(mode) ? AppError::fromErrno(m_action, m_path, EISDIR)
                             : fail(QStringLiteral("Not a regular file"));
    }

    QString m_path;
    QString m_action;
    int m_fd = -1;
    qint64 m_size = 0;
};

} // namespace

std::optional<QString> ReadXbeTitle(const QString& path)
{
    const XbeFile file(path, QStringLiteral("Cannot read the title of"), O_RDONLY);
    if (!file.hasMagic())
        return std::nullopt;

    std::array<unsigned char, TitleFieldSize> field{};
    file.readAt(file.titleFieldOffset(), reinterpret_cast<char*>(field.data()), TitleFieldSize);

    // Stops at the first zero unit; a title that fills all TitleUnits has no terminator.
    QString title;
    for (int i = 0; i < TitleUnits; ++i) {
        const char16_t unit = char16_t(field[2 * i] | (field[2 * i + 1] << 8));
        if (unit == 0)
            break;
        title.append(QChar(unit));
    }
    return title;
}

void WriteXbeTitle(const QString& path, const QString& title)
{
    // Starts zeroed and is written whole, so a shorter title leaves nothing of the old one: "Pong"
    // over "Outrun" does not keep "un". Units beyond TitleUnits are dropped.
    std::array<char, TitleFieldSize> field{};
    const int units = int(std::min<qsizetype>(title.size(), TitleUnits));
    for (int i = 0; i < units; ++i) {
        const char16_t unit = title.at(i).unicode();
        field[2 * i] = char(unit & 0xFF);
        field[2 * i + 1] = char(unit >> 8);
    }

    // The checks come before the single write, so a refused file keeps its contents.
    const XbeFile file(path, QStringLiteral("Cannot write the title into"), O_RDWR);
    if (!file.hasMagic())
        throw file.fail(QStringLiteral("the file is no longer an XBE"));
    const qint64 offset = file.titleFieldOffset();
    // A certificate address that points into the header would have the title written
    // over the header's own fields, the certificate address among them.
    if (offset < ImageHeaderFixedSize)
        throw file.fail(QStringLiteral("the title field overlaps the image header"));
    // pwrite beyond the end would make the file longer instead of failing.
    if (file.size() < offset + TitleFieldSize)
        throw file.fail(QStringLiteral("the file ends before the title field"));
    file.writeAt(offset, field.data(), TitleFieldSize);
}

} // namespace Xbe
