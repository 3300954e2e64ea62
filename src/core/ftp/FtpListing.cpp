// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/ftp/FtpListing.h"

#include "core/ftp/FtpNames.h"

#include <QRegularExpression>

#include <algorithm>

namespace FtpList
{
namespace
{

// Without a year the date lies within the last months: in the latest year in which
// the date exists and is no later than tomorrow (a server's clock may run ahead of
// ours; read on 31 December, "Jan 01" is tomorrow). Only 29 February needs more than
// one year back; leap years are at most eight years apart. No date for a day that no
// month has.
QDate undatedLineDate(int month, int day, const QDate& today)
{
    const QDate latest = today.addDays(1);
    for (int year = latest.year(); year > latest.year() - 9; --year) {
        const QDate date(year, month, day);
        if (date.isValid() && date <= latest)
            return date;
    }
    return QDate();
}

bool holdsControlCharacter(const QString& text)
{
    // This category also holds the tab and U+0080 to U+009F, which the Latin-1 reading in
    // decodeText produces from bytes 0x80 to 0x9F.
    return std::any_of(text.cbegin(), text.cend(),
                       [](QChar c) { return c.category() == QChar::Other_Control; });
}

int monthNumber(const QString& name)
{
    static const char* const months[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                         "jul", "aug", "sep", "oct", "nov", "dec"};
    const QString lower = name.toLower();
    for (int i = 0; i < 12; ++i)
        if (lower == QLatin1String(months[i]))
            return i + 1;
    // Zero makes parseUnix decline the line, so three letters that are no English month
    // abbreviation never become a date.
    return 0;
}

// The start of a Unix-style line: type and permissions, links, owner, [group], size.
const QString UnixHead =
    QStringLiteral("^([-dlbcpsD])[-rwxsStTlL]{9}\\S*\\s+\\d+\\s+\\S+(?:\\s+\\S+)?\\s+(\\d+)\\s+");

// What the type letter, size and name of a Unix-style line say (a link's target is no
// part of its name).
Line unixEntry(const QRegularExpressionMatch& m, int nameGroup)
{
    // Both callers' patterns begin with UnixHead, so groups 1 and 2 are the type letter and size
    // in either; only the place of the name differs.
    Line line;
    const QChar type = m.captured(1).at(0);
    line.isFolder = type == QLatin1Char('d') || type == QLatin1Char('D');
    line.isLink = type == QLatin1Char('l');
    line.size = m.captured(2).toLongLong();
    line.name = m.captured(nameGroup);
    if (line.isLink) {
        // The first arrow counts: "a -> b -> c" gives "a". An arrow at the very start is left
        // alone, so the name cannot become empty.
        const qsizetype arrow = line.name.indexOf(QLatin1String(" -> "));
        if (arrow > 0)
            line.name.truncate(arrow);
    }
    return line;
}

std::optional<Line> parseUnix(const QString& text, const QDate& today)
{
    // ... month, day, year or time, name
    static const QRegularExpression unix(
        UnixHead +
        QStringLiteral("([A-Za-z]{3})\\s+(\\d{1,2})\\s+(\\d{4}|\\d{1,2}:\\d{2})\\s(.+)$"));
    // A line without a group still matches: the optional part first takes the size, finds no
    // number after it, and gives it back. A single whitespace character is consumed before the
    // name, so further leading spaces stay part of it.
    const QRegularExpressionMatch m = unix.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    const int month = monthNumber(m.captured(3));
    if (month == 0)
        return std::nullopt;
    Line line = unixEntry(m, 6);

    const int day = m.captured(4).toInt();
    const QString yearOrTime = m.captured(5);
    QTime time(0, 0);
    QDate date;
    if (yearOrTime.contains(QLatin1Char(':'))) {
        const QStringList parts = yearOrTime.split(QLatin1Char(':'));
        time = QTime(parts.at(0).toInt(), parts.at(1).toInt());
        date = undatedLineDate(month, day, today);
    } else {
        date = QDate(yearOrTime.toInt(), month, day);
    }
    // An impossible date or time, such as 25:00, costs the entry its lastWrite but not its place
    // in the listing.
    if (date.isValid() && time.isValid())
        line.lastWrite = QDateTime(date, time);
    return line;
}

// drwxr-xr-x 1 XBOX XBOX 0 2020-3-2 10:41 name: a numeric date, padded or not, and a
// time that may be missing.
std::optional<Line> parseNumericDate(const QString& text)
{
    static const QRegularExpression numeric(
        UnixHead +
        QStringLiteral("(\\d{4})-(\\d{1,2})-(\\d{1,2})(?:\\s+(\\d{1,2}):(\\d{2}))?\\s(.+)$"));
    const QRegularExpressionMatch m = numeric.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    Line line = unixEntry(m, 8);
    const QDate date(m.captured(3).toInt(), m.captured(4).toInt(), m.captured(5).toInt());
    // Group 6 is empty when the optional time is missing; the entry then gets midnight.
    const QTime time =
        m.captured(6).isEmpty() ? QTime(0, 0) : QTime(m.captured(6).toInt(), m.captured(7).toInt());
    if (date.isValid() && time.isValid())
        line.lastWrite = QDateTime(date, time);
    return line;
}

// type=file;size=1234;modify=20201216104100; name
std::optional<Line> parseFacts(const QString& text)
{
    static const QRegularExpression facts(
        QStringLiteral("^((?:[A-Za-z][A-Za-z0-9.-]*=[^;]*;)+) (.+)$"));
    const QRegularExpressionMatch m = facts.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    Line line;
    line.name = m.captured(2);
    QString type;
    for (const QString& fact : m.captured(1).split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QString key = fact.section(QLatin1Char('='), 0, 0).toLower();
        // Everything after the first "=" is the value, so "type=OS.unix=slink:/x" yields
        // "os.unix=slink:/x" once lowered, which the test for "link" below recognises.
        const QString value = fact.section(QLatin1Char('='), 1);
        if (key == QLatin1String("type"))
            type = value.toLower();
        else if (key == QLatin1String("size"))
            line.size = std::max<qint64>(0, value.toLongLong());
        else if (key == QLatin1String("modify"))
            line.lastWrite =
                QDateTime::fromString(value.left(14), QStringLiteral("yyyyMMddHHmmss"));
    }
    // Without a type fact nothing tells a file from a folder, so the line counts as not parsed.
    if (type.isEmpty())
        return std::nullopt;
    // The folder listed and its parent, as the server's own "." and "..".
    if (type == QLatin1String("cdir"))
        line.name = QStringLiteral(".");
    else if (type == QLatin1String("pdir"))
        line.name = QStringLiteral("..");
    line.isFolder = type == QLatin1String("dir") || type == QLatin1String("cdir") ||
                    type == QLatin1String("pdir");
    line.isLink = type.contains(QLatin1String("link"));
    if (line.isFolder)
        line.size = 0;
    return line;
}

// A bare name: a file when it ends in an extension of up to four letters or digits.
Line bareName(const QString& name)
{
    Line line;
    line.name = name;
    line.typeKnown = false;
    line.size = -1;
    // "game.iso" is taken for a file; "Content", "name." and "backup.folder" for folders. A dot in
    // first place starts no extension, so ".profile" is a folder too. typeKnown stays false to
    // mark the guess, and a file's size is -1 because a bare name tells none.
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString extension = dot > 0 ? name.mid(dot + 1) : QString();
    line.isFolder = extension.isEmpty() || extension.size() > 4 ||
                    !std::all_of(extension.cbegin(), extension.cend(),
                                 [](QChar c) { return c.isLetterOrNumber(); });
    if (line.isFolder)
        line.size = 0;
    return line;
}

std::optional<Line> parseDos(const QString& text)
{
    // MM-DD-YY[YY]  hh:mm[AM|PM]  <DIR>|size  name
    static const QRegularExpression dos(QStringLiteral(
        "^(\\d{2})-(\\d{2})-(\\d{2}|\\d{4})\\s+(\\d{1,2}):(\\d{2})\\s*([AaPp][Mm])?\\s+"
        "(<DIR>|\\d+)\\s+(.+)$"));
    const QRegularExpressionMatch m = dos.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    Line line;
    line.isFolder = m.captured(7).compare(QLatin1String("<DIR>"), Qt::CaseInsensitive) == 0;
    if (!line.isFolder)
        line.size = m.captured(7).toLongLong();
    line.name = m.captured(8);

    int year = m.captured(3).toInt();
    // Two-digit years pivot at 70: "69" becomes 2069 and "70" becomes 1970.
    if (m.captured(3).size() == 2)
        year += year < 70 ? 2000 : 1900;
    int hour = m.captured(4).toInt();
    const QString half = m.captured(6).toUpper();
    // 01:15 PM becomes 13:15, 12:30 PM stays as it is, and 12:30 AM becomes 0:30. Without AM or PM
    // the hour is taken as 24-hour time.
    if (half == QLatin1String("PM") && hour < 12)
        hour += 12;
    else if (half == QLatin1String("AM") && hour == 12)
        hour = 0;
    const QDate date(year, m.captured(1).toInt(), m.captured(2).toInt());
    const QTime time(hour, m.captured(5).toInt());
    if (date.isValid() && time.isValid())
        line.lastWrite = QDateTime(date, time);
    return line;
}

} // namespace

std::optional<Line> parseLine(const QString& text, const QDate& today)
{
    // Only line ends are cut, not spaces, since trailing spaces may belong to the name.
    QString line = text;
    while (line.endsWith(QLatin1Char('\r')) || line.endsWith(QLatin1Char('\n')))
        line.chop(1);
    if (line.isEmpty())
        return std::nullopt;
    std::optional<Line> parsed = parseUnix(line, today);
    if (!parsed)
        parsed = parseNumericDate(line);
    if (!parsed)
        parsed = parseDos(line);
    if (!parsed)
        parsed = parseFacts(line);
    // A name with a control character in it is no name a console would hold: a
    // damaged line, or two lines run together.
    if (parsed && holdsControlCharacter(parsed->name))
        return std::nullopt;
    return parsed;
}

namespace
{
// One line of a listing as text; the name of a line that is not UTF-8 is kept.
QString listingLine(QByteArrayView bytes)
{
    bool legacy = false;
    const QString line = FtpNames::decode(bytes, &legacy);
    if (legacy) {
        // The date plays no part in the name.
        const std::optional<Line> parsed = parseLine(line, QDate());
        FtpNames::keep(parsed ? parsed->name : line.trimmed());
    }
    return line;
}
} // namespace

QStringList splitLines(const QByteArray& raw)
{
    QStringList lines;
    const QByteArrayView bytes(raw);
    qsizetype start = 0;
    for (qsizetype i = 0; i < raw.size(); ++i) {
        if (raw.at(i) != '\r' && raw.at(i) != '\n')
            continue;
        lines << listingLine(bytes.sliced(start, i - start));
        if (raw.at(i) == '\r' && i + 1 < raw.size() && raw.at(i + 1) == '\n')
            ++i;
        start = i + 1;
    }
    if (start < raw.size())
        lines << listingLine(bytes.sliced(start));
    return lines;
}

Parsed parseListing(const QStringList& lines, const QDate& today)
{
    static const QRegularExpression total(QStringLiteral("^total\\s+\\d+$"));
    Parsed parsed;
    QStringList unread;
    for (const QString& text : lines) {
        // The trimmed copy serves only to spot blank and "total 123" lines; parseLine gets the
        // text with its spaces.
        const QString trimmed = text.trimmed();
        if (trimmed.isEmpty() || total.match(trimmed).hasMatch())
            continue;
        if (std::optional<Line> line = parseLine(text, today))
            parsed.lines << *line;
        else
            unread << text;
    }
    // One parsed line is enough to show that the server sends a known format, so the rest are
    // counted as unreadable instead of becoming names. Two good lines and one odd one give two
    // entries and unreadable = 1.
    if (!parsed.lines.isEmpty()) {
        parsed.unreadable = int(unread.size());
        return parsed;
    }
    for (QString name : unread) {
        while (name.endsWith(QLatin1Char('\r')) || name.endsWith(QLatin1Char('\n')))
            name.chop(1);
        if (holdsControlCharacter(name))
            ++parsed.unreadable;
        else
            parsed.lines << bareName(name);
    }
    return parsed;
}

namespace
{
// Folders always; files as filter says.
bool shows(const QString& filter, const FtpListEntry& entry)
{
    if (entry.isFolder || filter.isEmpty())
        return true;
    // The filter "." hides every file; any other text is looked for anywhere in the name, so "xe"
    // shows "Default.XEX".
    return filter != QLatin1String(".") && entry.name.contains(filter, Qt::CaseInsensitive);
}
} // namespace

Listing buildListing(const QStringList& lines, const QString& dir, const QString& filter,
                     const QDate& today, int* unreadable)
{
    Listing folders;
    Listing files;
    const Parsed parsed = parseListing(lines, today);
    if (unreadable)
        *unreadable = parsed.unreadable;
    for (const Line& line : parsed.lines) {
        if (line.name == QLatin1String(".") || line.name == QLatin1String(".."))
            continue;
        FtpListEntry entry;
        entry.name = line.name;
        // A link is listed among the folders, so the filter does not apply to it and its size is
        // not copied.
        entry.isFolder = line.isFolder || line.isLink;
        entry.isLink = line.isLink;
        entry.typeKnown = line.typeKnown;
        entry.lastWrite = line.lastWrite;
        if (entry.isFolder) {
            folders << entry;
            continue;
        }
        entry.size = line.size;
        if (shows(filter, entry))
            files << entry;
    }
    const auto byName = [](const FtpListEntry& a, const FtpListEntry& b) {
        const int order = QString::compare(a.name, b.name, Qt::CaseInsensitive);
        // Names differing only in case need the second comparison: std::sort does not keep the
        // order of equal elements, so "Game" and "game" could otherwise swap places between
        // listings.
        return order != 0 ? order < 0 : a.name < b.name;
    };
    std::sort(folders.begin(), folders.end(), byName);
    std::sort(files.begin(), files.end(), byName);

    Listing listing;
    // Only exactly "/" counts as the root; any other dir, even an empty one, gets the ".." entry.
    if (dir != QLatin1String("/")) {
        FtpListEntry up;
        up.name = QStringLiteral("..");
        up.isFolder = true;
        listing << up;
    }
    listing << folders << files;
    return listing;
}

Listing filtered(const Listing& listing, const QString& filter)
{
    // The order is kept, and ".." stays because it is a folder. Files dropped by an earlier filter
    // cannot come back, so widening a filter needs the full listing.
    Listing shown;
    for (const FtpListEntry& entry : listing)
        if (shows(filter, entry))
            shown << entry;
    return shown;
}

} // namespace FtpList
