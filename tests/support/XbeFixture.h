#pragma once

#include <QByteArray>
#include <QString>
#include <QVector>

// XBE files built byte by byte: the magic, the certificate address at 0x118 and a
// certificate whose title field holds the given UTF-16 units.
namespace XbeFixture
{

constexpr int DefaultCertificate = 0x180;
constexpr int TitleOffset = DefaultCertificate + 12;
// Header, certificate with title field and alternate title ids, and some padding.
constexpr int DefaultSize = DefaultCertificate + 92 + 64 + 100;

// A file image whose title field holds units (the rest of the field zero) and whose
// other bytes follow a fixed non-zero pattern, so stray writes show.
QByteArray image(const QVector<char16_t>& units, int certificate = DefaultCertificate,
                 int size = DefaultSize);
QByteArray image(const QString& title);
// The image of title followed by 16 KiB, as large as a transfer of several blocks needs
// to be for a fault to strike in its middle. Two of them differ only in the title.
QByteArray largeImage(const QString& title);

void write(const QString& path, const QByteArray& bytes);
QByteArray read(const QString& path);
// Writes an XBE with the title to dir/name and gives its path.
QString writeXbe(const QString& dir, const QString& name, const QString& title);

// Makes the file unwritable even for root (the immutable flag; the mode for others), or
// writable again. False when the file system does not allow it.
bool setReadOnly(const QString& path, bool readOnly);

} // namespace XbeFixture
