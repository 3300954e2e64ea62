// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <functional>
#include <optional>

// The title name field of an XBE file: 40 UTF-16LE code units, 12 bytes into the
// certificate. The image header places the certificate: its address (at 0x118) less the
// image's base address (at 0x104) is its offset in the file.
namespace Xbe
{

constexpr int TitleUnits = 40;
constexpr qint64 BaseAddressOffset = 0x104;
constexpr qint64 HeadersSizeOffset = 0x108;
constexpr qint64 CertificateAddressOffset = 0x118;
// The image header's fields that place the title field end here.
constexpr qint64 TitlePlaceEnd = CertificateAddressOffset + 4;
constexpr qint64 TitleFieldOffsetInCertificate = 12;
constexpr qint64 TitleFieldSize = TitleUnits * 2;
// The fixed fields of the image header, from the magic to the logo bitmap size; the
// certificate comes after them.
constexpr qint64 ImageHeaderFixedSize = 0x178;
// The first four bytes of every XBE.
constexpr char Magic[] = "XBEH";

// Where the title field lies by the image header at start, the file's first
// TitlePlaceEnd bytes (or more). No value where the certificate would start inside the
// header's fixed fields (an address below the base among them) or the field would end
// past the headers size (at 0x108): the file has no title field where its header says.
std::optional<qint64> titleFieldOffset(const char* start);

// The title as the field holds it: its first 40 UTF-16 units, or 39 where the 40th is
// the first half of a character the 41st would end (a surrogate pair is never split).
QString fittedTitle(const QString& title);

// The title in the local file at path; no value when the file does not start with
// "XBEH". Opens the file for reading only, so a read-only file (its mode, its immutable
// flag or a read-only mount) is read like any other; writing it later fails with its own
// error. Throws AppError for a file that cannot be opened or read (including one that
// ends before the title field), for one that has no title field where its header says,
// and for anything that is not a regular file: a FIFO or device is never opened.
std::optional<QString> readXbeTitle(const QString& path);

// The title of the file at path for a list, or why the file cannot be listed, in words
// that follow its name (see problemLine): "is 0 bytes long: not an XBE", "is not an XBE",
// "is cut short: not a whole XBE", "has no title field where its header says", "is not
// a regular file" or "cannot be read: <the system's reason>". Never throws.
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
// "has no title field where its header says".
QString noTitleFieldProblem();
// The reason a file or folder that the system refused (errno error) is left out:
// "cannot be read: permission denied".
QString cannotReadProblem(int error);
// One line of the list of entries that were left out: "\"<name>\" <problem>".
QString problemLine(const QString& name, const QString& problem);

// Writes title (fittedTitle) into the title field of the XBE at path. Writes nothing
// else, never grows the file, and refuses with AppError a file that no longer starts
// with "XBEH", that has no title field where its header says, or that ends before the
// end of the title field. Once the file passed those checks, and before any byte of it
// changes, beforeWriting runs (a backup copy is made there); an AppError it throws stops
// the write. The field is then written in one write, and fdatasync'ed: see
// XbeFile::replaceAt, which keeps the old title where the new one cannot be written
// whole.
void writeXbeTitle(const QString& path, const QString& title,
                   const std::function<void()>& beforeWriting = {});

} // namespace Xbe
