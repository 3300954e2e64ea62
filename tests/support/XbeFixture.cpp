// SPDX-License-Identifier: GPL-3.0-or-later
#include "XbeFixture.h"

#include <QTest>

#include <QFile>
#include <fcntl.h>
#include <linux/fs.h>
#include <stdexcept>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace XbeFixture
{

// Builds XBE and XPR0 files as byte arrays, so that a test can state exactly what a header holds,
// and reads, writes and locks files on disk. The simple image() carries only a title, and
// largeImage(), headerCaseImage() and writeXbe() start from it. gameXbe() lays out a complete set
// of headers with sections on its own. Numbers mostly go through putU32(), which overwrites four
// bytes in place, so each array gets its size before its fields are stored.
QByteArray image(const QVector<char16_t>& units, int certificate, int size)
{
    QByteArray bytes(size, '\0');
    // The set high bit keeps every filler byte non-zero: the values run from 0x80 to 0xFE.
    for (int i = 0; i < size; ++i)
        bytes[i] = char(0x80 | (i * 7 % 0x7F));
    bytes.replace(0, 4, "XBEH");
    // Base address 0x10000 and the certificate address as such an XBE stores it; a
    // headers size larger than any file here, so the title field lies within it while
    // the certificate's facts are never read.
    putU32(bytes, 0x104, GameBase);
    putU32(bytes, 0x108, ImageHeadersSize);
    // The address is stored low byte first: 0x180 gives 80 01 01 00, which is 0x10180. Only 16
    // bits come from certificate, so it must stay below 0x10000.
    bytes[0x118] = char(certificate & 0xFF);
    bytes[0x119] = char((certificate >> 8) & 0xFF);
    bytes[0x11A] = 0x01;
    bytes[0x11B] = 0x00;
    const int field = certificate + 12;
    // Without room for all 80 bytes the filler stays and units are ignored.
    if (field + 80 <= size) {
        for (int i = 0; i < 80; ++i)
            bytes[field + i] = 0;
        // Units past the 40th are dropped; a title of exactly 40 has no zero after it.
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

QVector<HeaderCase> headerCases()
{
    // The field starts 12 bytes into the certificate: 0x10180 - 0x10000 + 12 = 0x18C. It ends at
    // 0x1DC, so a headers size of 0x1DB is one byte short.
    return {
        {"base 0x10000", 0x10000, 0x10180, 0x1000, 0x1000, 0x18C, true},
        // The low 16 bits of this certificate address are 0x1178: the field is at 0x184.
        {"base 0x11000", 0x11000, 0x11178, 0x1300, 0x1300, 0x184, true},
        {"certificate past the end of the file", 0x10000, 0x20178, 0x1000, 0x1000, -1, false},
        {"certificate below the base", 0x10000, 0xF000, 0x1000, 0x10000, -1, false},
        {"certificate at 0xFFFFFFFF", 0x10000, 0xFFFFFFFF, 0x1000, 0x10100, -1, false},
        {"certificate inside the image header", 0x10000, 0x1016C, 0x1000, 0x1000, -1, false},
        {"field past the headers size", 0x10000, 0x10180, 0x1DB, 0x300, -1, false},
        {"field ends with the headers size", 0x10000, 0x10180, 0x1DC, 0x300, 0x18C, false},
    };
}

// Rows carry only an index, which currentHeaderCase() looks up by the same column name and type.
void addHeaderCaseRows()
{
    QTest::addColumn<int>("index");
    const QVector<HeaderCase> cases = headerCases();
    for (int i = 0; i < cases.size(); ++i)
        QTest::newRow(cases[i].name) << i;
}

HeaderCase currentHeaderCase()
{
    const int index = *static_cast<int*>(QTest::qData("index", QMetaType::Int));
    return headerCases().at(index);
}

QByteArray headerCaseImage(const HeaderCase& header, const QString& title)
{
    // Even with no units, image() zeroes 80 bytes at 0x18C, also for cases whose field is -1.
    QByteArray bytes = image(QVector<char16_t>{}, DefaultCertificate, header.fileSize);
    putU32(bytes, 0x104, header.base);
    putU32(bytes, 0x108, header.headersSize);
    // Replaces all four address bytes, since image() can't express values such as 0xFFFFFFFF.
    putU32(bytes, 0x118, header.certificate);
    if (header.field >= 0) {
        bytes.replace(header.field, 80, QByteArray(80, '\0'));
        for (int i = 0; i < title.size() && i < 40; ++i) {
            bytes[header.field + 2 * i] = char(title.at(i).unicode() & 0xFF);
            bytes[header.field + 2 * i + 1] = char(title.at(i).unicode() >> 8);
        }
    }
    return bytes;
}

// Replaces any earlier content; a failed open or short write throws.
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

// Root bypasses mode bits, hence the immutable flag, which must be cleared again before the file
// can be deleted.
bool setReadOnly(const QString& path, bool readOnly)
{
    const QByteArray name = QFile::encodeName(path);
    if (::geteuid() != 0)
        return ::chmod(name.constData(), readOnly ? 0444 : 0644) == 0;
    // Opening read-only is enough for the ioctl and still works once the file is immutable.
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    int flags = 0;
    // Reads the current flags first so that the file's other flags survive.
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
        flags = readOnly ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return done;
}

void putU32(QByteArray& bytes, qint64 offset, quint32 value)
{
    for (int i = 0; i < 4; ++i)
        bytes[offset + i] = char((value >> (8 * i)) & 0xFF);
}

QByteArray gameXbe(const Game& game)
{
    const int names = GameSectionHeaders + int(game.sections.size()) * SectionHeaderSize;
    int headersSize = names;
    for (const Section& section : game.sections)
        headersSize += int(section.name.size()) + 1;
    // Rounds up to a multiple of 16. One section named ".text" puts the names at 0x388, their end
    // at 0x38E and the headers size at 0x390.
    headersSize = (headersSize + 15) & ~15;

    QByteArray bytes(headersSize, '\0');
    bytes.replace(0, 4, "XBEH");
    putU32(bytes, 0x104, GameBase);
    putU32(bytes, 0x108, quint32(headersSize));
    putU32(bytes, 0x118, GameBase + GameCertificate);
    putU32(bytes, 0x11C, quint32(game.sections.size()));
    putU32(bytes, 0x120, GameBase + GameSectionHeaders);

    putU32(bytes, GameCertificate, GameCertificateSize);
    for (int i = 0; i < game.title.size() && i < 40; ++i) {
        const char16_t unit = game.title.at(i).unicode();
        bytes[GameCertificate + 12 + 2 * i] = char(unit & 0xFF);
        bytes[GameCertificate + 12 + 2 * i + 1] = char(unit >> 8);
    }
    putU32(bytes, GameCertificate + 0x08, game.titleId);
    putU32(bytes, GameCertificate + 0xA0, game.regions);
    putU32(bytes, GameCertificate + 0xA8, game.discNumber);
    putU32(bytes, GameCertificate + 0xAC, game.version);

    // Offset of the next name; the zero fill supplies each terminator.
    int name = names;
    for (int i = 0; i < game.sections.size(); ++i) {
        const Section& section = game.sections.at(i);
        // Must be taken before the array grows: a negative address means its current end, with no
        // alignment.
        const qint64 rawAddress = section.rawAddress < 0 ? bytes.size() : section.rawAddress;
        const qint64 rawSize = section.rawSize < 0 ? section.data.size() : section.rawSize;
        if (!section.data.isEmpty()) {
            // Grows only when needed, so data at a low address overwrites what is already there,
            // headers included.
            if (bytes.size() < rawAddress + section.data.size())
                bytes.resize(rawAddress + section.data.size(), '\0');
            bytes.replace(rawAddress, section.data.size(), section.data);
        }
        const int header = GameSectionHeaders + i * SectionHeaderSize;
        putU32(bytes, header + 0x04, quint32(GameBase + rawAddress));
        putU32(bytes, header + 0x08, quint32(rawSize));
        putU32(bytes, header + 0x0C, quint32(rawAddress));
        putU32(bytes, header + 0x10, quint32(rawSize));
        putU32(bytes, header + 0x14, GameBase + quint32(name));
        bytes.replace(name, section.name.size(), section.name);
        name += int(section.name.size()) + 1;
    }
    return bytes;
}

// The sides are masked to four bits, and the pixel count is not checked against them. Format 0x12
// with both logs 2 gives the format word 0x02211221.
QByteArray xprTexture(quint8 format, int log2Width, int log2Height, const QByteArray& pixels)
{
    constexpr int HeaderSize = 0x40;
    QByteArray bytes(HeaderSize, '\0');
    bytes.replace(0, 4, "XPR0");
    putU32(bytes, 0x04, quint32(HeaderSize + pixels.size()));
    putU32(bytes, 0x08, HeaderSize);
    putU32(bytes, 0x0C, 0x00040001); // a texture, one reference
    // Format word: DMA channel 1, two dimensions, one mipmap level, format and sides.
    putU32(bytes, 0x18,
           0x00010021 | quint32(format) << 8 | quint32(log2Width & 0xF) << 20 |
               quint32(log2Height & 0xF) << 24);
    putU32(bytes, 0x20, 0xFFFFFFFF); // end of the resource headers
    return bytes + pixels;
}

QByteArray solidTexture(quint32 argb, int log2Side)
{
    constexpr quint8 LinearArgb = 0x12;
    QByteArray pixels;
    // A log2Side of 2 gives 1 << 4 = 16 pixels, or 64 bytes. Each goes low byte first: 0xFF112233
    // becomes 33 22 11 FF.
    for (int i = 0; i < (1 << (2 * log2Side)); ++i)
        for (int shift : {0, 8, 16, 24})
            pixels.append(char((argb >> shift) & 0xFF));
    return xprTexture(LinearArgb, log2Side, log2Side, pixels);
}

} // namespace XbeFixture
