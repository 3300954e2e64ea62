// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVector>
#include <optional>

// One entry of the remote listing shown in the FTP panel.
struct FtpListEntry {
    QString name;
    bool isFolder = false; // a folder, or a link the server shows (counted as a folder)
    bool isLink = false;   // a symbolic link: what it leads to is not known
    bool typeKnown = true; // false: a bare name, taken for a folder or file by its looks
    qint64 size = 0;       // files only; -1 when the listing does not tell
    QDateTime lastWrite;
    bool selected = false; // kept by the panel
};

namespace FtpList
{

// What one line of a LIST answer says about one name.
struct Line {
    QString name;
    bool isFolder = false;
    bool isLink = false; // a symbolic link; its target is not part of name
    bool typeKnown = true;
    qint64 size = 0;     // -1: not told
    QDateTime lastWrite; // invalid when the line holds an impossible date
};

// The lines of a raw LIST answer, split at CR LF, LF or a CR alone, without their
// line ends. Each line is read as FtpNames::decode reads it: UTF-8 when it is valid
// UTF-8, else Windows-1252 (older console servers send the bytes of the FATX name as
// is); the name of such a line is kept (FtpNames::keep), so that it goes back to the
// server as the bytes it came as.
QStringList splitLines(const QByteArray& raw);

// Reads one line of a LIST answer in Unix style
//   drwxr-xr-x 1 owner group 4096 Dec 01 12:30 name
//   -rw-r--r-- 1 owner group 1234 Dec 01  2004 name with blanks
//   lrwxrwxrwx 1 owner group   12 Dec 01 12:30 name -> target
// also with a numeric date, padded or not (consoles' servers)
//   drwxr-xr-x 1 XBOX XBOX 0 2020-3-2 10:41 name
// in DOS style
//   12-01-24  12:30PM  <DIR>  name
//   12-01-24  12:30PM  1234 name
// or as MLSD-like facts (the server's own folder and its parent come as "." and "..")
//   type=file;size=1234;modify=20201216104100; name
// Lines in none of these styles ("total 12", blank lines, garbage, bare names) and
// lines whose name holds a control character give no value. A Unix line without a year
// is dated in the latest year in which that date exists and is no later than tomorrow
// (29 February included).
std::optional<Line> parseLine(const QString& line, const QDate& today);

// The entries of a LIST answer's lines, and how many lines could not be read. Blank
// lines and the "total 12" of Unix servers are no entries and no fault. A listing of
// which no line can be read as above is taken as bare names, one a line (some servers
// answer LIST so): a name with an extension ("readme.txt") is taken for a file, any
// other for a folder, and neither kind is sure (typeKnown false).
struct Parsed {
    QVector<Line> lines;
    int unreadable = 0;
};
Parsed parseListing(const QStringList& lines, const QDate& today);

using Listing = QVector<FtpListEntry>;

// The listing shown for the folder dir, built from the lines of a LIST answer: ".."
// first unless dir is "/", then the folders (links count as folders) and then the
// files that pass filter (empty: all; ".": none; any other text: the names holding
// it, in any case), each group sorted by name without regard to case; the server's own
// "." and ".." are left out. unreadable, when given, gets the number of lines that
// could not be read (parseListing).
Listing buildListing(const QStringList& lines, const QString& dir, const QString& filter,
                     const QDate& today, int* unreadable = nullptr);

// The entries of listing that filter lets through, in their order: ".." and the folders
// (links count as folders) always, the files as buildListing takes them.
Listing filtered(const Listing& listing, const QString& filter);

} // namespace FtpList
