#include "XbeFixture.h"

#include <QFile>
#include <fcntl.h>
#include <linux/fs.h>
#include <stdexcept>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace XbeFixture
{

QByteArray image(const QVector<char16_t>& units, int certificate, int size)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = char(0x80 | (i * 7 % 0x7F));
    bytes.replace(0, 4, "XBEH");
    // Certificate address as an XBE with base 0x10000 stores it: the low half is the
    // file offset.
    bytes[0x118] = char(certificate & 0xFF);
    bytes[0x119] = char((certificate >> 8) & 0xFF);
    bytes[0x11A] = 0x01;
    bytes[0x11B] = 0x00;
    const int field = certificate + 12;
    if (field + 80 <= size) {
        for (int i = 0; i < 80; ++i)
            bytes[field + i] = 0;
        for (int i = 0; i < units.size() && i < 40; ++i) {
            bytes[field + 2 * i] = char(units[i] & 0xFF);
            bytes[field + 2 * i + 1] = char(units[i] >> 8);
        }
    }
    return bytes;
}

QByteArray image(const QString& title)
{
    QVector<char16_t> units;
    for (QChar c : title)
        units.append(c.unicode());
    return image(units);
}

QByteArray largeImage(const QString& title)
{
    return image(title) + QByteArray(16 * 1024, 'x');
}

void write(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        throw std::runtime_error("cannot write fixture " + path.toStdString());
}

QByteArray read(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read " + path.toStdString());
    return file.readAll();
}

QString writeXbe(const QString& dir, const QString& name, const QString& title)
{
    const QString path = dir + QLatin1Char('/') + name;
    write(path, image(title));
    return path;
}

bool setReadOnly(const QString& path, bool readOnly)
{
    const QByteArray name = QFile::encodeName(path);
    if (::geteuid() != 0)
        return ::chmod(name.constData(), readOnly ? 0444 : 0644) == 0;
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    int flags = 0;
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
        flags = readOnly ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return done;
}

} // namespace XbeFixture
