// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/xbe/XbeInfo.h"

#include "core/xbe/XbeFile.h"
#include "core/xbe/XbeTitle.h"

#include <QStringList>
#include <algorithm>
#include <fcntl.h>

namespace Xbe
{
namespace
{

// Image header fields (those that place the title field are in XbeTitle.h).
constexpr qint64 SectionCountOffset = 0x11C;
constexpr qint64 SectionHeadersOffset = 0x120;
// Certificate fields, from the certificate's start.
constexpr qint64 TitleIdOffset = 0x08;
constexpr qint64 RegionsOffset = 0xA0;
constexpr qint64 DiscNumberOffset = 0xA8;
constexpr qint64 VersionOffset = 0xAC;
constexpr qint64 CertificateFactsEnd = VersionOffset + 4;
// Section header fields.
constexpr qint64 SectionHeaderSize = 56;
constexpr qint64 RawAddressOffset = 0x0C;
constexpr qint64 RawSizeOffset = 0x10;
constexpr qint64 NameAddressOffset = 0x14;
// XPR0 fields.
constexpr qint64 PixelDataOffset = 0x08;
constexpr qint64 TextureDataOffset = 0x10;
constexpr qint64 TextureFormatOffset = 0x18;
constexpr qint64 TextureHeaderEnd = 0x20;
// An image section larger than this is not read: the largest picture shown, with all
// its mipmap levels and a generous header, fits in it.
constexpr qint64 MaxImageSectionSize = 16 * 1024 * 1024;

// Texture formats, bits 8-15 of the format word.
enum TextureFormat : quint32 {
    SwizzledA8R8G8B8 = 0x06,
    SwizzledX8R8G8B8 = 0x07,
    Dxt1 = 0x0C,
    Dxt3 = 0x0E, // also DXT2, its premultiplied form
    Dxt5 = 0x0F, // also DXT4
    LinearA8R8G8B8 = 0x12,
    LinearX8R8G8B8 = 0x1E,
};

// The little-endian word at offset of bytes; no value when it does not lie in them.
std::optional<quint32> wordAt(const QByteArray& bytes, qint64 offset)
{
    if (offset < 0 || offset > bytes.size() - 4)
        return std::nullopt;
    const auto byte = [&](qint64 i) { return quint32(uchar(bytes.at(offset + i))); };
    return byte(0) | byte(1) << 8 | byte(2) << 16 | byte(3) << 24;
}

quint16 halfAt(const char* at)
{
    return quint16(uchar(at[0]) | uchar(at[1]) << 8);
}

quint64 longAt(const char* at)
{
    quint64 value = 0;
    for (int i = 7; i >= 0; --i)
        value = value << 8 | uchar(at[i]);
    return value;
}

// The headers' offset of a virtual address; no value when the image header has no
// base address.
std::optional<qint64> headersOffset(const QByteArray& headers, qint64 address)
{
    const std::optional<quint32> base = wordAt(headers, BaseAddressOffset);
    if (!base)
        return std::nullopt;
    return address - qint64(*base);
}

// The NUL-terminated name at offset of the headers; no value when it does not end
// within them.
std::optional<QByteArray> nameAt(const QByteArray& headers, qint64 offset)
{
    if (offset < 0 || offset >= headers.size())
        return std::nullopt;
    const qsizetype end = headers.indexOf('\0', offset);
    if (end < 0)
        return std::nullopt;
    return headers.mid(offset, end - offset);
}

// --- Texture decoding ---

QRgb rgb565(quint16 colour)
{
    const int r = (colour >> 11) & 0x1F;
    const int g = (colour >> 5) & 0x3F;
    const int b = colour & 0x1F;
    return qRgb(r << 3 | r >> 2, g << 2 | g >> 4, b << 3 | b >> 2);
}

QRgb mix(QRgb a, QRgb b, int weightA, int weightB)
{
    const int sum = weightA + weightB;
    return qRgb((qRed(a) * weightA + qRed(b) * weightB) / sum,
                (qGreen(a) * weightA + qGreen(b) * weightB) / sum,
                (qBlue(a) * weightA + qBlue(b) * weightB) / sum);
}

// The 16 colours of a DXT colour block, row by row. With oneBitAlpha (DXT1), a first
// colour not above the second selects three colours and transparent black.
void colourBlock(const char* block, bool oneBitAlpha, QRgb out[16])
{
    const quint16 c0 = halfAt(block);
    const quint16 c1 = halfAt(block + 2);
    QRgb palette[4] = {rgb565(c0), rgb565(c1), 0, 0};
    if (oneBitAlpha && c0 <= c1) {
        palette[2] = mix(palette[0], palette[1], 1, 1);
        palette[3] = qRgba(0, 0, 0, 0);
    } else {
        palette[2] = mix(palette[0], palette[1], 2, 1);
        palette[3] = mix(palette[0], palette[1], 1, 2);
    }
    const quint32 indices = quint32(halfAt(block + 4)) | quint32(halfAt(block + 6)) << 16;
    for (int i = 0; i < 16; ++i)
        out[i] = palette[(indices >> (2 * i)) & 3];
}

// DXT3 alpha: 4 bits a pixel.
void explicitAlpha(const char* block, QRgb pixels[16])
{
    const quint64 bits = longAt(block);
    for (int i = 0; i < 16; ++i) {
        const int alpha = int((bits >> (4 * i)) & 0xF) * 17;
        pixels[i] = qRgba(qRed(pixels[i]), qGreen(pixels[i]), qBlue(pixels[i]), alpha);
    }
}

// DXT5 alpha: two end points and a 3-bit index a pixel into the values between them;
// a first end point not above the second gives six values, 0 and 255.
void interpolatedAlpha(const char* block, QRgb pixels[16])
{
    const int a0 = uchar(block[0]);
    const int a1 = uchar(block[1]);
    int values[8] = {a0, a1};
    if (a0 > a1) {
        for (int i = 1; i < 7; ++i)
            values[i + 1] = ((7 - i) * a0 + i * a1) / 7;
    } else {
        for (int i = 1; i < 5; ++i)
            values[i + 1] = ((5 - i) * a0 + i * a1) / 5;
        values[6] = 0;
        values[7] = 255;
    }
    const quint64 indices = longAt(block) >> 16;
    for (int i = 0; i < 16; ++i) {
        const int alpha = values[(indices >> (3 * i)) & 7];
        pixels[i] = qRgba(qRed(pixels[i]), qGreen(pixels[i]), qBlue(pixels[i]), alpha);
    }
}

// 4x4 blocks in rows; data holds all of them.
QImage decodeBlocks(const char* data, int width, int height, quint32 format)
{
    // DXT1 pixels are opaque or transparent black, which are premultiplied already: so
    // marked, they are drawn without a conversion.
    QImage image(width, height,
                 format == Dxt1 ? QImage::Format_ARGB32_Premultiplied : QImage::Format_ARGB32);
    if (image.isNull())
        return image;
    uchar* const bits = image.bits();
    const qsizetype stride = image.bytesPerLine();
    const int blockSize = format == Dxt1 ? 8 : 16;
    const int columns = (width + 3) / 4;
    const int rows = (height + 3) / 4;
    // Textures narrower or lower than a block use its top left part.
    const int blockWidth = std::min(4, width);
    const int blockHeight = std::min(4, height);
    const char* block = data;
    for (int by = 0; by < rows; ++by) {
        for (int bx = 0; bx < columns; ++bx, block += blockSize) {
            QRgb pixels[16];
            if (format == Dxt1) {
                colourBlock(block, true, pixels);
            } else {
                colourBlock(block + 8, false, pixels);
                if (format == Dxt3)
                    explicitAlpha(block, pixels);
                else
                    interpolatedAlpha(block, pixels);
            }
            uchar* corner = bits + qsizetype(by) * 4 * stride + qsizetype(bx) * 4 * sizeof(QRgb);
            for (int y = 0; y < blockHeight; ++y, corner += stride)
                std::copy_n(pixels + 4 * y, blockWidth, reinterpret_cast<QRgb*>(corner));
        }
    }
    return image;
}

// Where texel (x, y) lies in a swizzled texture: the bits of x and y interleaved, x
// lowest; the longer side's remaining bits above them.
qint64 swizzledIndex(int x, int y, int log2Width, int log2Height)
{
    qint64 index = 0;
    int bit = 0;
    for (int i = 0; i < std::max(log2Width, log2Height); ++i) {
        if (i < log2Width)
            index |= qint64((x >> i) & 1) << bit++;
        if (i < log2Height)
            index |= qint64((y >> i) & 1) << bit++;
    }
    return index;
}

// 32-bit texels stored B, G, R, A; data holds all of them.
QImage decodeArgb(const char* data, int log2Width, int log2Height, bool swizzled, bool opaque)
{
    const int width = 1 << log2Width;
    const int height = 1 << log2Height;
    QImage image(width, height, opaque ? QImage::Format_RGB32 : QImage::Format_ARGB32);
    if (image.isNull())
        return image;
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const qint64 index =
                swizzled ? swizzledIndex(x, y, log2Width, log2Height) : qint64(y) * width + x;
            const char* texel = data + 4 * index;
            const int alpha = opaque ? 0xFF : uchar(texel[3]);
            line[x] = qRgba(uchar(texel[2]), uchar(texel[1]), uchar(texel[0]), alpha);
        }
    }
    return image;
}

// The bytes a texture of the format and size takes; 0 for a format not shown.
qint64 textureBytes(quint32 format, int width, int height)
{
    const qint64 blocks = qint64((width + 3) / 4) * ((height + 3) / 4);
    switch (format) {
    case Dxt1:
        return blocks * 8;
    case Dxt3:
    case Dxt5:
        return blocks * 16;
    case SwizzledA8R8G8B8:
    case SwizzledX8R8G8B8:
    case LinearA8R8G8B8:
    case LinearX8R8G8B8:
        return qint64(width) * height * 4;
    default:
        return 0;
    }
}

} // namespace

std::optional<qint64> headersSize(const QByteArray& start)
{
    if (!start.startsWith(Magic))
        return std::nullopt;
    const std::optional<quint32> size = wordAt(start, HeadersSizeOffset);
    if (!size || *size < ImageHeaderFixedSize || *size > MaxHeadersSize)
        return std::nullopt;
    return qint64(*size);
}

std::optional<CertificateFacts> certificateFacts(const QByteArray& headers)
{
    // The certificate lies where the title's reader finds it, and holds the facts.
    if (headers.size() < TitlePlaceEnd)
        return std::nullopt;
    const std::optional<qint64> title = titleFieldOffset(headers.constData());
    if (!title)
        return std::nullopt;
    const qint64 certificate = *title - TitleFieldOffsetInCertificate;
    if (certificate > headers.size() - CertificateFactsEnd)
        return std::nullopt;
    const auto field = [&](qint64 offset) { return *wordAt(headers, certificate + offset); };
    CertificateFacts facts;
    facts.titleId = field(TitleIdOffset);
    facts.regions = field(RegionsOffset);
    facts.discNumber = field(DiscNumberOffset);
    facts.version = field(VersionOffset);
    return facts;
}

std::optional<FileRange> imageSection(const QByteArray& headers, qint64 fileSize)
{
    const std::optional<quint32> count = wordAt(headers, SectionCountOffset);
    const std::optional<quint32> address = wordAt(headers, SectionHeadersOffset);
    if (!count || !address)
        return std::nullopt;
    const std::optional<qint64> table = headersOffset(headers, *address);
    if (!table || *table < 0 || *table + qint64(*count) * SectionHeaderSize > headers.size())
        return std::nullopt;

    std::optional<FileRange> title;
    std::optional<FileRange> save;
    for (qint64 i = 0; i < *count; ++i) {
        const qint64 header = *table + i * SectionHeaderSize;
        const std::optional<qint64> nameOffset =
            headersOffset(headers, *wordAt(headers, header + NameAddressOffset));
        const std::optional<QByteArray> name =
            nameOffset ? nameAt(headers, *nameOffset) : std::nullopt;
        if (!name)
            return std::nullopt;
        std::optional<FileRange>* wanted = *name == "$$XTIMAGE"   ? &title
                                           : *name == "$$XSIMAGE" ? &save
                                                                  : nullptr;
        if (!wanted || *wanted)
            continue;
        const FileRange range{*wordAt(headers, header + RawAddressOffset),
                              *wordAt(headers, header + RawSizeOffset)};
        if (range.offset + range.size > fileSize)
            return std::nullopt;
        *wanted = range;
    }
    return title ? title : save;
}

QImage decodeTexture(const QByteArray& section)
{
    if (!section.startsWith("XPR0") || section.size() < TextureHeaderEnd)
        return {};
    const quint32 format = *wordAt(section, TextureFormatOffset);
    const quint32 code = (format >> 8) & 0xFF;
    const int log2Width = int((format >> 20) & 0xF);
    const int log2Height = int((format >> 24) & 0xF);
    const int width = 1 << log2Width;
    const int height = 1 << log2Height;
    if (width > MaxImageSide || height > MaxImageSide)
        return {};
    const qint64 size = textureBytes(code, width, height);
    const qint64 start =
        qint64(*wordAt(section, PixelDataOffset)) + *wordAt(section, TextureDataOffset);
    if (size == 0 || start + size > section.size())
        return {};

    const char* data = section.constData() + start;
    switch (code) {
    case Dxt1:
    case Dxt3:
    case Dxt5:
        return decodeBlocks(data, width, height, code);
    default:
        return decodeArgb(data, log2Width, log2Height,
                          code == SwizzledA8R8G8B8 || code == SwizzledX8R8G8B8,
                          code == SwizzledX8R8G8B8 || code == LinearX8R8G8B8);
    }
}

std::optional<GameInfo> readGameInfo(qint64 fileSize, const RangeReader& read)
{
    // The bytes up to the headers size first, so that no more than the headers are read.
    constexpr qint64 SizeEnd = HeadersSizeOffset + 4;
    std::optional<QByteArray> headers =
        fileSize >= SizeEnd ? read(0, SizeEnd) : std::optional<QByteArray>();
    const std::optional<qint64> size = headers ? headersSize(*headers) : std::nullopt;
    if (!size || *size > fileSize)
        return std::nullopt;
    const std::optional<QByteArray> rest = read(SizeEnd, *size - SizeEnd);
    if (!rest)
        return std::nullopt;
    *headers += *rest;

    const std::optional<CertificateFacts> facts = certificateFacts(*headers);
    if (!facts)
        return std::nullopt;
    GameInfo info;
    info.facts = *facts;
    const std::optional<FileRange> range = imageSection(*headers, fileSize);
    if (range && range->size <= MaxImageSectionSize) {
        // A section that cannot be read leaves the facts.
        if (const std::optional<QByteArray> section = read(range->offset, range->size))
            info.image = decodeTexture(*section);
    }
    return info;
}

std::optional<GameInfo> readGameInfo(const QString& path)
{
    const XbeFile file(path, QStringLiteral("Cannot read the details of"), O_RDONLY);
    // The headers mostly fit in the first page: it is read at once, and the reads that
    // lie within it are served from it.
    constexpr qint64 FirstRead = 4096;
    QByteArray first(std::min(file.size(), FirstRead), Qt::Uninitialized);
    file.readAt(0, first.data(), first.size());
    return readGameInfo(file.size(), [&file, &first](qint64 offset, qint64 size) {
        if (offset + size <= first.size())
            return std::optional<QByteArray>(first.mid(offset, size));
        QByteArray bytes(size, Qt::Uninitialized);
        file.readAt(offset, bytes.data(), bytes.size());
        return std::optional<QByteArray>(bytes);
    });
}

QString titleIdText(quint32 titleId)
{
    return QStringLiteral("%1").arg(titleId, 8, 16, QLatin1Char('0')).toUpper();
}

QString titleCode(quint32 titleId)
{
    const char first = char(titleId >> 24);
    const char second = char((titleId >> 16) & 0xFF);
    // Publishers' codes are upper-case letters and digits; other bytes ("0x", which
    // would read back as hex digits) give no code.
    const auto plain = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); };
    if (!plain(first) || !plain(second))
        return QString();
    return QStringLiteral("%1%2-%3")
        .arg(QLatin1Char(first))
        .arg(QLatin1Char(second))
        .arg(titleId & 0xFFFF, 3, 10, QLatin1Char('0'));
}

std::optional<quint32> parseTitleId(const QString& text)
{
    const QString id = text.trimmed();
    const auto hex = [](const QString& digits) -> std::optional<quint32> {
        const bool allHex = std::all_of(digits.cbegin(), digits.cend(), [](QChar c) {
            const char16_t u = c.unicode();
            return (u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'f') || (u >= u'A' && u <= u'F');
        });
        if (digits.isEmpty() || digits.size() > 8 || !allHex)
            return std::nullopt;
        return digits.toUInt(nullptr, 16);
    };
    // The publisher form goes first: "0X-001" is a code, not hex digits after "0X".
    if (id.size() < 4 || id.at(2) != QLatin1Char('-')) {
        if (id.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
            return hex(id.mid(2));
        return id.size() == 8 ? hex(id) : std::nullopt;
    }
    // The publisher form: two letters or digits, "-", a decimal number.
    const auto plain = [](QChar c) {
        return (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
               (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
               (c >= QLatin1Char('0') && c <= QLatin1Char('9'));
    };
    const QString number = id.mid(3);
    const bool digits =
        number.size() <= 8 && std::all_of(number.cbegin(), number.cend(), [](QChar c) {
            return c >= QLatin1Char('0') && c <= QLatin1Char('9');
        });
    if (!plain(id.at(0)) || !plain(id.at(1)) || !digits || number.toUInt() > 0xFFFF)
        return std::nullopt;
    return quint32(id.at(0).unicode()) << 24 | quint32(id.at(1).unicode()) << 16 | number.toUInt();
}

QString regionText(quint32 regions)
{
    static const std::pair<Region, const char*> names[] = {
        {NorthAmerica, "North America"},
        {Japan, "Japan"},
        {RestOfWorld, "Rest of world"},
        {Manufacturing, "Manufacturing"},
    };
    QStringList found;
    for (const auto& [region, name] : names)
        if (regions & region)
            found.append(QLatin1String(name));
    return found.join(QLatin1Char('+'));
}

std::optional<qint64> wholeLength(const QByteArray& headers)
{
    const std::optional<qint64> size = headersSize(headers);
    const std::optional<quint32> count = wordAt(headers, SectionCountOffset);
    const std::optional<quint32> address = wordAt(headers, SectionHeadersOffset);
    if (!size || !count || !address || *size > headers.size())
        return std::nullopt;
    const std::optional<qint64> table = headersOffset(headers, *address);
    if (!table || *table < 0 || *table + qint64(*count) * SectionHeaderSize > *size)
        return std::nullopt;
    qint64 length = *size;
    for (qint64 i = 0; i < *count; ++i) {
        const qint64 header = *table + i * SectionHeaderSize;
        length = std::max(length, qint64(*wordAt(headers, header + RawAddressOffset)) +
                                      qint64(*wordAt(headers, header + RawSizeOffset)));
    }
    return length;
}

bool isWholeXbe(const QString& path)
{
    const XbeFile file(path, QStringLiteral("Cannot read"), O_RDONLY);
    QByteArray start(std::min<qint64>(file.size(), HeadersSizeOffset + 4), Qt::Uninitialized);
    file.readAt(0, start.data(), start.size());
    const std::optional<qint64> size = headersSize(start);
    if (!size || *size > file.size())
        return false;
    QByteArray headers(*size, Qt::Uninitialized);
    file.readAt(0, headers.data(), headers.size());
    const std::optional<qint64> length = wholeLength(headers);
    return length && *length <= file.size();
}

} // namespace Xbe
