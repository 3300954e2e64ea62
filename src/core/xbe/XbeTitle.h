// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <optional>

// The title name field of an XBE file: 40 UTF-16LE code units in the certificate,
// which starts at the offset whose low 16 bits are stored at 0x118.
namespace Xbe
{

constexpr int TitleUnits = 40;
constexpr qint64 CertificateAddressOffset = 0x118;
constexpr qint64 TitleFieldOffsetInCertificate = 12;
constexpr qint64 TitleFieldSize = TitleUnits * 2;
// The fixed fields of the image header, from the magic to the logo bitmap size; the
// certificate comes after them.
constexpr qint64 ImageHeaderFixedSize = 0x178;
// The first four bytes of every XBE.
constexpr char Magic[] = "XBEH";

// The title stored in the local file at path; no value when the file does not start
// with "XBEH". Opens the file for reading only, so a read-only file (its mode, its
// immutable flag or a read-only mount) is read like any other; writing it later fails
// with its own error. Throws AppError for a file that cannot be opened or read
// (including one that ends before the title field) and for anything that is not a
// regular file: a FIFO or device is never opened.
std::optional<QString> readXbeTitle(const QString& path);

// The title of the file at path for a list, or why the file cannot be listed, in words
// that follow its name (see problemLine): "is 0 bytes long: not an XBE", "is not an XBE",
// "is cut short: not a whole XBE", "is not a regular file" or "cannot be read: <the
// system's reason>". Never throws.
struct ListedTitle {
    std::optional<QString> title;
    QString problem; // empty when title holds a value
};
ListedTitle readListedTitle(const QString& path);
// The same for the entry name of the open folder folder, which that folder's listing has
// just shown to be a regular file or a folder: opened relative to the folder without a
// stat first (see XbeFile); path names it in the problem.
ListedTitle readListedTitleAt(int folder, const char* name, const QString& path);
// Why a file whose title cannot be read stays out: the problem readListedTitle finds
// now, or "is not an XBE" when the file reads well by now.
QString unlistedProblem(const QString& path);
// "is not an XBE".
QString notXbeProblem();
// The reason a file or folder that the system refused (errno error) is left out:
// "cannot be read: permission denied".
QString cannotReadProblem(int error);
// One line of the list of entries that were left out: "\"<name>\" <problem>".
QString problemLine(const QString& name, const QString& problem);

// Writes title (its first 40 UTF-16 units) into the title field of the XBE at path.
// Writes nothing else, never grows the file, and refuses with AppError a file that no
// longer starts with "XBEH", whose title field would overlap the fixed fields of the
// image header, or that ends before the end of the title field.
void writeXbeTitle(const QString& path, const QString& title);

} // namespace Xbe
