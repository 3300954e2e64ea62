// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>
#include <functional>
#include <optional>

// What an XBE tells about its game beyond the title: the certificate's title id, game
// regions, version and disc number, and the title image that dashboards show.
//
// Everything is read from bytes of the file: the headers (the file's first
// headersSize bytes) and the image section's byte range. Every address, offset and size
// taken from them is checked against what was read and against the file's size before
// it is used: broken or hostile data gives no value (or a null image), never a crash.
namespace Xbe
{

// Game region flags of the certificate.
enum Region : quint32 {
    NorthAmerica = 0x1,
    Japan = 0x2,
    RestOfWorld = 0x4,
    Manufacturing = 0x80000000,
};

// Images larger than this on either side are not decoded.
constexpr int MaxImageSide = 1024;

struct CertificateFacts {
    quint32 titleId = 0;
    quint32 regions = 0;
    quint32 discNumber = 0;
    quint32 version = 0;
};

// A byte range of the file.
struct FileRange {
    qint64 offset = 0;
    qint64 size = 0;
};

// The size of the headers (at 0x108) from the file's first bytes (at least 0x10C of
// them); no value when they do not start with "XBEH" or the size is below the fixed
// image header or above maxHeadersSize.
constexpr qint64 MaxHeadersSize = 16 * 1024 * 1024;
std::optional<qint64> headersSize(const QByteArray& start);

// The certificate's facts, from the headers; no value when the certificate does not lie
// within them where the title's reader finds it (Xbe::titleFieldOffset): after the
// image header's fixed fields, its title field within the headers size.
std::optional<CertificateFacts> certificateFacts(const QByteArray& headers);

// Where the title image lies in a file of fileSize bytes: the raw range of the section
// named "$$XTIMAGE", or, when there is none, of "$$XSIMAGE" (the save image). No value
// when there is neither, or the section table, a name or the range does not fit.
std::optional<FileRange> imageSection(const QByteArray& headers, qint64 fileSize);

// The picture of an XPR0 texture (the bytes of an image section): DXT1, DXT3, DXT5,
// and 32-bit ARGB in swizzled and linear layout. A null image for anything else, for a
// side above MaxImageSide, and for data that does not fit. Its format is one of the
// 32-bit ones; pixel() gives the texels' colours.
QImage decodeTexture(const QByteArray& section);

// Everything about one XBE.
struct GameInfo {
    CertificateFacts facts;
    QImage image; // null when the file has none that can be shown
};
// Gives the size bytes at offset of a file, or no value when they cannot be read.
using RangeReader = std::function<std::optional<QByteArray>(qint64 offset, qint64 size)>;
// Reads an XBE of fileSize bytes through read: its headers, then only the byte range of
// its image section (at most 16 MiB). No value when it is no XBE or its headers are
// broken or cannot be read; no image when the section cannot be read.
std::optional<GameInfo> readGameInfo(qint64 fileSize, const RangeReader& read);
// Reads the local file at path: its headers and only the byte range of the image
// section. No value when it is no XBE or its headers are broken. Throws AppError when
// the file cannot be opened or read.
std::optional<GameInfo> readGameInfo(const QString& path);

// Text forms as the list, the tooltip, the export and varnelle-cli show them.
// 8 upper-case hex digits: "4D530004".
QString titleIdText(quint32 titleId);
// The publisher form: two letters from the high 16 bits, a number of at least three
// digits from the low 16 bits: 0x4D530004 -> "MS-004". Empty when the high bytes are
// not both upper-case letters (A-Z) or digits, as publishers' codes are: such an id is
// shown by titleIdText alone. What this gives reads back as the id (parseTitleId).
QString titleCode(quint32 titleId);
// The title id a person wrote in one of the forms above, or with "0x" before 1 to 8 hex
// digits: "4D530004", "0x4D530004", "MS-004" all give 0x4D530004. Hex digits may be of
// either case; the publisher code's two letters are taken as written (they are bytes of
// the id), its number is decimal, 0 to 65535. Blanks around the text are dropped. No
// value for anything else.
std::optional<quint32> parseTitleId(const QString& text);
// The regions' names joined with "+": "North America+Japan"; empty for none.
QString regionText(quint32 regions);

// The least length a whole XBE has by its headers: the headers' size, and the end of
// every section's raw data. No value when the headers or their section table do not fit.
std::optional<qint64> wholeLength(const QByteArray& headers);
// Whether the local file at path holds a whole XBE by its own headers: at least its
// headers and every section's raw data. Throws AppError when it cannot be read.
bool isWholeXbe(const QString& path);

} // namespace Xbe
