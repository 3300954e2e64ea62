#pragma once

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVector>
#include <optional>

// One entry of the remote listing shown in the FTP panel.
struct TBTFTPListEntry {
    QString name;
    bool isFolder = false; // a folder, or a link the server shows (counted as a folder)
    bool isLink = false;   // a symbolic link: what it leads to is not known
    qint64 size = 0;       // files only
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
    qint64 size = 0;
    QDateTime lastWrite; // invalid when the line holds an impossible date
};

// The lines of a raw LIST answer, split at CR LF, LF or a CR alone, without their
// line ends. Each line is read as UTF-8 when it is valid UTF-8 and as Latin-1
// otherwise (older console servers send the bytes of the FATX name as is).
QStringList splitLines(const QByteArray& raw);

// Reads one line of a LIST answer in Unix style
//   drwxr-xr-x 1 owner group 4096 Dec 01 12:30 name
//   -rw-r--r-- 1 owner group 1234 Dec 01  2004 name with blanks
//   lrwxrwxrwx 1 owner group   12 Dec 01 12:30 name -> target
// or in DOS style
//   12-01-24  12:30PM  <DIR>  name
//   12-01-24  12:30PM  1234 name
// Lines in neither style ("total 12", blank lines, garbage) and lines whose name holds
// a control character give no value. A Unix line without a year is dated in the latest
// year in which that date exists and is no later than tomorrow (29 February included).
std::optional<Line> parseLine(const QString& line, const QDate& today);

// Text the server sent (names, replies): UTF-8 when it is valid UTF-8, else Latin-1
// (older console servers send the bytes of the FATX name as is).
QString decodeText(const QByteArray& bytes);

using Listing = QVector<TBTFTPListEntry>;

// The listing shown for the folder dir, built from the lines of a LIST answer: ".."
// first unless dir is "/", then the folders (links count as folders) and then the
// files that pass filter (empty: all; ".": none; any other text: the names holding
// it, in any case), each group sorted by name without regard to case; the server's own
// "." and ".." are left out.
Listing buildListing(const QStringList& lines, const QString& dir, const QString& filter,
                     const QDate& today);

} // namespace FtpList
