// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// The title that LithiumX and the XBMC-family dashboards show for a game: the text of
// the first <title> element of _resources/default.xml in the game's folder, which they
// read before they look at the XBE.
//
// Only files in UTF-8 are handled (a byte order mark and an XML declaration that names
// UTF-8 are fine); one in another encoding, one whose first <title> holds other
// elements, is empty-tagged (<title/>) or is not closed, and one with a reference that
// is not XML's own is left alone: it has no title here.
namespace DashboardXml
{

// Larger files are no dashboard's title file: they are neither read nor changed.
constexpr qint64 MaxFileSize = 1 << 20;

// "_resources/default.xml" in the folder of the XBE at xbePath, a local path or a
// console path ("/E/Games/Halo/default.xbe" gives "/E/Games/Halo/_resources/default.xml").
QString pathFor(const QString& xbePath);

// The text of the first <title> element, entities and character references decoded,
// CDATA taken as it stands, blanks around it dropped.
std::optional<QString> title(const QByteArray& bytes);
// The file's bytes with only that element's text replaced by title (&, < and >
// escaped); every other byte stays as it was. No value when the file has no title here.
std::optional<QByteArray> withTitle(const QByteArray& bytes, const QString& title);

// The title of the local file at path; no value when there is none, or the file is
// missing, not a regular file, too large or cannot be read. Never throws.
std::optional<QString> readFile(const QString& path);
// Writes title into the local file at path in place: the new file is complete in the
// same folder, every write checked and fdatasync'ed, before it takes the old one's name
// (QSaveFile), and keeps its mode. Gives
// the title the file holds now (title() of what was written); no value, and nothing
// written, when the file is missing or has no title here. Throws AppError when the file
// cannot be read or written.
std::optional<QString> writeFile(const QString& path, const QString& title);

// What the user is told when the XBE at xbeLocation (as a row shows it) was written but
// its dashboard file was not, and why.
QString notWrittenText(const QString& xbeLocation, const QString& why);

} // namespace DashboardXml
