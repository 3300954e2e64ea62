// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/disk/DirScan.h"

#include <QFile>
#include <QPointer>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace
{

using Folded = QList<uint>;

Folded caseFolded(QStringView text)
{
    Folded result = text.toUcs4();
    for (uint& c : result)
        c = QChar::toCaseFolded(char32_t(c));
    return result;
}

// "*" and "?" against the whole name; both already case-folded.
bool wildcardMatches(const uint* pattern, qsizetype patternSize, const Folded& name)
{
    qsizetype p = 0;
    qsizetype n = 0;
    qsizetype starAt = -1;  // position of the last "*" seen in the pattern
    qsizetype starFrom = 0; // where in the name that "*" currently ends
    while (n < name.size()) {
        if (p < patternSize && pattern[p] == '*') {
            starAt = p++;
            starFrom = n;
        } else if (p < patternSize && (pattern[p] == '?' || pattern[p] == name[n])) {
            ++p;
            ++n;
        } else if (starAt >= 0) {
            p = starAt + 1;
            n = ++starFrom;
        } else {
            return false;
        }
    }
    while (p < patternSize && pattern[p] == '*')
        ++p;
    return p == patternSize;
}

// A pattern ready for matching: case-folded, and with the length of the part before a
// trailing ".*" (which may also match nothing at all), or -1 when there is none.
struct Pattern {
    explicit Pattern(const QString& text)
        : units(caseFolded(text)),
          matchesAll(text == QLatin1String("*") || text == QLatin1String("*.*"))
    {
        qsizetype stars = units.size();
        while (stars > 0 && units[stars - 1] == '*')
            --stars;
        if (stars < units.size() && stars > 0 && units[stars - 1] == '.')
            withoutExtension = stars - 1;
    }

    bool matches(QStringView name) const
    {
        if (matchesAll)
            return true;
        const Folded folded = caseFolded(name);
        return wildcardMatches(units.constData(), units.size(), folded) ||
               (withoutExtension >= 0 &&
                wildcardMatches(units.constData(), withoutExtension, folded));
    }

    Folded units;
    bool matchesAll; // the usual "*.*": no need to fold every name
    qsizetype withoutExtension = -1;
};

// Room for one read of a folder's entries (a few hundred of them), and the next one kept
// for later folders while this one is spare.
struct ListingBuffer {
    std::unique_ptr<ListingBuffer> next;
    alignas(dirent64) char bytes[32 * 1024];
};
using SpareBuffers = std::unique_ptr<ListingBuffer>;

// One open folder listing, read with the system's getdents64 into a buffer of the walk's
// (one for each folder open at the same time, used again for the next folder); closed
// whichever way the walk leaves the folder.
class Listing
{
public:
    // Opens the folder name (relative to the folder at, or AT_FDCWD). O_DIRECTORY makes
    // the system refuse anything but a folder before opening it, so a FIFO or device that
    // took the place of a folder is never opened.
    Listing(int at, const char* name, SpareBuffers& spare) : m_spare(spare)
    {
        m_fd = ::openat(at, name, O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
        if (m_fd < 0) {
            m_error = errno;
            return;
        }
        if (m_spare) {
            m_buffer = std::move(m_spare);
            m_spare = std::move(m_buffer->next);
        } else {
            m_buffer.reset(new ListingBuffer); // the bytes need no clearing
        }
    }
    ~Listing()
    {
        if (m_fd < 0)
            return;
        ::close(m_fd);
        m_buffer->next = std::move(m_spare);
        m_spare = std::move(m_buffer);
    }
    Listing(const Listing&) = delete;
    Listing& operator=(const Listing&) = delete;

    bool isOpen() const { return m_fd >= 0; }
    // Why the folder could not be opened (errno).
    int error() const { return m_error; }
    int fd() const { return m_fd; }
    // The next entry, or nullptr at the end (a read error also ends the listing).
    // Entries without an inode (removed ones some file systems still list) are passed
    // over, as readdir does.
    const dirent64* next()
    {
        for (;;) {
            if (m_at >= m_end) {
                const ssize_t read = ::getdents64(m_fd, m_buffer->bytes, sizeof m_buffer->bytes);
                if (read <= 0)
                    return nullptr;
                m_at = 0;
                m_end = size_t(read);
            }
            const auto* entry = reinterpret_cast<const dirent64*>(m_buffer->bytes + m_at);
            m_at += entry->d_reclen;
            if (entry->d_ino != 0)
                return entry;
        }
    }

private:
    SpareBuffers& m_spare;
    std::unique_ptr<ListingBuffer> m_buffer;
    int m_fd = -1;
    int m_error = 0;
    size_t m_at = 0;  // the next entry in the buffer
    size_t m_end = 0; // the end of what the last read gave
};

bool isDotEntry(const char* name)
{
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// Which of hidden, system and folder the entry name of the folder fd is (none for an
// ordinary file), its kind as the listing gives it being type; false when the entry
// cannot be looked at (gone meanwhile, or in a folder that may be read but not searched).
// Only stat'ed, never opened.
bool entryKinds(int fd, unsigned char type, const char* name, DirScan::Kinds* kinds)
{
    const DirScan::Kinds hidden =
        name[0] == '.' && !isDotEntry(name) ? DirScan::Hidden : DirScan::Kinds();
    // The listing itself tells plain files and folders apart on most file systems;
    // links and entries of unknown kind are looked at.
    if (type == DT_REG || type == DT_DIR) {
        *kinds = (type == DT_DIR ? DirScan::Folders : DirScan::Kinds()) | hidden;
        return true;
    }
    struct stat st;
    if (::fstatat(fd, name, &st, 0) != 0 && ::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    // A link still seen as a link leads nowhere (or in a circle): a system entry.
    *kinds = (S_ISDIR(st.st_mode)   ? DirScan::Folders
              : S_ISREG(st.st_mode) ? DirScan::Kinds()
                                    : DirScan::System) |
             hidden;
    return true;
}

// Appends the name as the program shows file names (QFile::decodeName); most names are
// plain ASCII, which needs no decoding.
void appendName(QString& path, const char* name)
{
    const char* end = name;
    bool ascii = true;
    for (; *end; ++end)
        ascii = ascii && static_cast<unsigned char>(*end) < 0x80;
    if (ascii)
        path.append(QLatin1StringView(name, end - name));
    else
        path.append(QFile::decodeName(name));
}

} // namespace

// The state of one scan() call. It lives on scan()'s stack, so a handler that runs the event
// loop, changes the scanner's properties or starts another scan does not disturb it.
class DirScan::Walk
{
public:
    Walk(DirScan* owner, Kinds wanted, const QString& pattern, const QString& directory)
        : m_owner(owner), m_scanNumber(owner->m_scanNumber), m_wanted(wanted), m_pattern(pattern),
          m_scanSubfolders(owner->m_scanSubfolders), m_keepFileList(owner->m_keepFileList),
          m_onEntryFound(owner->m_onEntryFound), m_onEntry(owner->m_onEntry),
          m_onFolderFailed(owner->m_onFolderFailed), m_path(directory)
    {
    }

    // Lists the folder name (relative to at), whose path is the walk's path as it stands,
    // and, where asked to, its subfolders; the path is as it was afterwards. False when
    // the walk has to stop: the scanner is gone or a newer scan has started.
    bool folder(int at, const char* name)
    {
        Listing listing(at, name, m_spareBuffers);
        if (!listing.isOpen()) {
            // An entry that is gone meanwhile, or no folder after all, is nothing to tell.
            if (m_onFolderFailed && listing.error() != ENOENT && listing.error() != ENOTDIR) {
                m_onFolderFailed(m_path, listing.error());
                if (stopped())
                    return false;
            }
            return true;
        }
        struct stat st;
        if (::fstat(listing.fd(), &st) != 0 || !m_walked.insert({st.st_dev, st.st_ino}).second)
            return true;

        // Each entry's path is built on the folder's, in place: no copy for each entry.
        const qsizetype folderLength = m_path.size();
        while (const dirent64* entry = listing.next()) {
            const char* entryName = entry->d_name;
            Kinds kinds;
            if (!entryKinds(listing.fd(), entry->d_type, entryName, &kinds) || (kinds & ~m_wanted))
                continue;
            m_path.truncate(folderLength);
            m_path.append(QLatin1Char('/'));
            appendName(m_path, entryName);
            const QStringView shownName = QStringView(m_path).mid(folderLength + 1);
            if (!m_pattern.matches(shownName))
                continue;

            if (m_onEntryFound) {
                m_onEntryFound(m_path);
                if (stopped())
                    return false;
            }
            if (m_onEntry) {
                m_onEntry(Entry{m_path, shownName, listing.fd(), entryName, kinds});
                if (stopped())
                    return false;
            }
            if (isDotEntry(entryName))
                continue;
            if (!kinds.testFlag(Folders)) {
                if (m_keepFileList)
                    m_owner->m_fileList.append(m_path);
            } else if (m_scanSubfolders && !folder(listing.fd(), entryName))
                return false;
        }
        m_path.truncate(folderLength);
        return true;
    }

private:
    bool stopped() const { return !m_owner || m_owner->m_scanNumber != m_scanNumber; }

    QPointer<DirScan> m_owner;
    const quint64 m_scanNumber;
    const Kinds m_wanted;
    const Pattern m_pattern;
    const bool m_scanSubfolders;
    const bool m_keepFileList;
    const EntryFoundHandler m_onEntryFound;
    const EntryHandler m_onEntry;
    const FolderFailedHandler m_onFolderFailed;
    QString m_path; // of the folder being listed, or of its entry at hand
    std::set<std::pair<dev_t, ino_t>> m_walked;
    SpareBuffers m_spareBuffers;
};

DirScan::DirScan(QObject* parent) : QObject(parent) {}

DirScan::~DirScan() = default;

void DirScan::scan()
{
    const Kinds wanted = m_kinds ? m_kinds : Kinds(AllEntries);
    m_fileMask = m_fileMask.trimmed();
    if (m_fileMask.isEmpty())
        m_fileMask = QStringLiteral("*.*");
    m_fileList.clear();
    ++m_scanNumber;

    // Copies: the handler may change the properties, or destroy the scanner, while the
    // walk runs. Nothing may touch the scanner after the walk.
    const QString directory = m_directory;
    // The root folder is named by the empty text, as "/x" is "" + "/" + "x".
    const QByteArray start = directory.isEmpty() ? QByteArray("/") : QFile::encodeName(directory);
    Walk walk(this, wanted, m_fileMask, directory);
    walk.folder(AT_FDCWD, start.constData());
}

bool DirScan::matches(const QString& pattern, const QString& name)
{
    return Pattern(pattern).matches(name);
}
