// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>
#include <QVector>

// XBE files built byte by byte: the magic, the base address (0x10000), the headers size,
// the certificate address at 0x118 and a certificate whose title field holds the given
// UTF-16 units.
namespace XbeFixture
{

constexpr int DefaultCertificate = 0x180;
constexpr int TitleOffset = DefaultCertificate + 12;
// Header, certificate with title field and alternate title ids, and some padding.
constexpr int DefaultSize = DefaultCertificate + 92 + 64 + 100;

// The headers size image() stores: above what the certificate's facts reader takes
// (Xbe::MaxHeadersSize), so these files have a title but no facts.
constexpr quint32 ImageHeadersSize = 0x40000000;
// A file image whose title field holds units (the rest of the field zero) and whose
// other bytes follow a fixed non-zero pattern, so stray writes show.
QByteArray image(const QVector<char16_t>& units, int certificate = DefaultCertificate,
                 int size = DefaultSize);
QByteArray image(const QString& title);
// The image of title followed by 16 KiB, as large as a transfer of several blocks needs
// to be for a fault to strike in its middle. Two of them differ only in the title.
QByteArray largeImage(const QString& title);

// Image headers that place the title field, or say of none: base address, certificate
// address and headers size, in a file of fileSize bytes. field is where the title field
// lies, -1 where the header says of no title field; facts whether the headers hold the
// certificate's facts too.
struct HeaderCase {
    const char* name;
    quint32 base;
    quint32 certificate;
    quint32 headersSize;
    int fileSize;
    qint64 field;
    bool facts;
};
// A base of 0x10000 and one of 0x11000; certificates past the end of the file, below the
// base, at 0xFFFFFFFF, inside the image header; a field that ends past the headers size,
// and one that ends with it.
QVector<HeaderCase> headerCases();
// A test's rows of the cases (its _data function), and the case of the row that runs.
void addHeaderCaseRows();
HeaderCase currentHeaderCase();
// The file of a case, its other bytes the pattern of image(): with title in its field.
QByteArray headerCaseImage(const HeaderCase& header, const QString& title);

void write(const QString& path, const QByteArray& bytes);
QByteArray read(const QString& path);
// Writes an XBE with the title to dir/name and gives its path.
QString writeXbe(const QString& dir, const QString& name, const QString& title);

// Makes the file unwritable even for root (the immutable flag; the mode for others), or
// writable again. False when the file system does not allow it.
bool setReadOnly(const QString& path, bool readOnly);

// A section of a game XBE. rawAddress -1 places it after the headers (each section after
// the previous one); rawSize -1 stands for data.size(). A section at a given rawAddress
// has its data written there (the file grows to hold it); with no data nothing is
// written, so its range may point anywhere.
struct Section {
    QByteArray name;
    QByteArray data;
    qint64 rawAddress = -1;
    qint64 rawSize = -1;
};
struct Game {
    QString title = QStringLiteral("Game");
    quint32 titleId = 0x4D530004;
    quint32 regions = 0x1;
    quint32 discNumber = 0;
    quint32 version = 1;
    QVector<Section> sections;
};

constexpr quint32 GameBase = 0x10000;
constexpr int GameCertificate = 0x180;
constexpr int GameCertificateSize = 0x1D0;
constexpr int GameSectionHeaders = GameCertificate + GameCertificateSize;
constexpr int SectionHeaderSize = 56;

// An XBE with base address 0x10000: image header, certificate, section headers and
// names within the headers, then the sections' data.
QByteArray gameXbe(const Game& game);
// XPR0 bytes holding one texture: format code (bits 8-15 of the format word), log2 of
// width and height, the pixel data as stored.
QByteArray xprTexture(quint8 format, int log2Width, int log2Height, const QByteArray& pixels);
// XPR0 bytes of a square title image of one colour, 2^log2Side pixels a side, stored
// as linear 32-bit ARGB.
QByteArray solidTexture(quint32 argb, int log2Side = 2);
// Stores value little-endian at offset of bytes, which must hold it.
void putU32(QByteArray& bytes, qint64 offset, quint32 value);

} // namespace XbeFixture
