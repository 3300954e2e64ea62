// SPDX-License-Identifier: GPL-3.0-or-later
// The FTP listing: a raw LIST answer split into lines, each line read, and the listing
// the panel shows built from them.
//
// Input: the bytes of a LIST answer as a server sends them.

#include "FuzzCheck.h"

#include "core/ftp/FtpConnection.h"

#include <algorithm>

namespace
{

bool holdsControlCharacter(const QString& text)
{
    return std::any_of(text.cbegin(), text.cend(),
                       [](QChar c) { return c.category() == QChar::Other_Control; });
}

bool isDotName(const QString& name)
{
    return name == QLatin1String(".") || name == QLatin1String("..");
}

bool nameOrder(const FtpListEntry& a, const FtpListEntry& b)
{
    const int order = QString::compare(a.name, b.name, Qt::CaseInsensitive);
    return order != 0 ? order < 0 : a.name < b.name;
}

// The listing of dir with filter holds "..", first, exactly when dir is not the root;
// then the server's folders, then its files that pass the filter, each group sorted by
// name, no other "." or "..", and no name with a control character. Lines are either
// read or counted as unreadable; bare names only where no line could be read otherwise.
void checkListing(const QStringList& lines, const QDate& today, const QString& dir,
                  const QString& filter)
{
    const FtpList::Parsed parsed = FtpList::parseListing(lines, today);
    FUZZ_CHECK(parsed.unreadable >= 0 && parsed.lines.size() + parsed.unreadable <= lines.size());
    const bool bare = std::any_of(parsed.lines.cbegin(), parsed.lines.cend(),
                                  [](const FtpList::Line& line) { return !line.typeKnown; });
    int folders = 0;
    int files = 0;
    for (const FtpList::Line& line : parsed.lines) {
        FUZZ_CHECK(line.typeKnown != bare);
        if (isDotName(line.name))
            continue;
        if (line.isFolder || line.isLink)
            ++folders;
        else if (filter != QLatin1String(".") && line.name.contains(filter, Qt::CaseInsensitive))
            ++files;
    }

    int unreadable = -1;
    FtpConnection::Listing listing = FtpList::buildListing(lines, dir, filter, today, &unreadable);
    FUZZ_CHECK(unreadable == parsed.unreadable);
    const bool root = dir == QLatin1String("/");
    if (!root) {
        FUZZ_CHECK(!listing.isEmpty() && listing.first().name == QLatin1String(".."));
        FUZZ_CHECK(listing.first().isFolder);
        listing.removeFirst();
    }
    FUZZ_CHECK(listing.size() == folders + files);
    for (int i = 0; i < listing.size(); ++i) {
        const FtpListEntry& entry = listing.at(i);
        FUZZ_CHECK(!entry.name.isEmpty() && !isDotName(entry.name));
        FUZZ_CHECK(!holdsControlCharacter(entry.name));
        FUZZ_CHECK(entry.isFolder == (i < folders));
        FUZZ_CHECK(entry.isFolder ? entry.size == 0 : entry.size >= 0 || !entry.typeKnown);
        FUZZ_CHECK(!entry.selected);
        if (i > 0 && listing.at(i - 1).isFolder == entry.isFolder)
            FUZZ_CHECK(!nameOrder(entry, listing.at(i - 1)));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QStringList lines = FtpList::splitLines(FuzzCheck::bytes(data, size));
    for (const QString& line : lines)
        FUZZ_CHECK(!line.contains(QLatin1Char('\r')) && !line.contains(QLatin1Char('\n')));

    // Mid-year in a leap year, the day after a 28 February, and the last day of a year.
    const QDate todays[] = {QDate(2024, 6, 15), QDate(2023, 3, 1), QDate(2024, 12, 31)};
    for (const QString& text : lines) {
        const std::optional<FtpList::Line> line = FtpList::parseLine(text, todays[0]);
        if (!line)
            continue;
        FUZZ_CHECK(!line->name.isEmpty() && !holdsControlCharacter(line->name));
        FUZZ_CHECK(line->size >= 0);
        // Whether a line has a date does not depend on the day it is read.
        for (const QDate& today : todays) {
            const std::optional<FtpList::Line> again = FtpList::parseLine(text, today);
            FUZZ_CHECK(again && again->name == line->name);
            FUZZ_CHECK(again->lastWrite.isValid() == line->lastWrite.isValid());
            if (again->lastWrite.isValid())
                FUZZ_CHECK(again->lastWrite.time() == line->lastWrite.time());
        }
    }
    for (const QDate& today : todays) {
        for (const QString& dir : {QStringLiteral("/"), QStringLiteral("/E/")})
            for (const QString& filter : {QString(), QStringLiteral("."), QStringLiteral("xbe")})
                checkListing(lines, today, dir, filter);
    }
    return 0;
}
