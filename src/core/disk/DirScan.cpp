#include "core/disk/DirScan.h"

#include <QFile>
#include <QPointer>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace
{

using Folded = QList<uint>;

Folded caseFolded(const QString& text)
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

    bool matches(const QString& name) const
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

// One open folder listing; closed whichever way the walk leaves the folder.
class Listing
{
public:
    // Opens the folder name (relative to the folder at, or AT_FDCWD). O_DIRECTORY makes
    // the system refuse anything but a folder before opening it, so a FIFO or device that
    // took the place of a folder is never opened.
    Listing(int at, const char* name)
    {
        const int fd = ::openat(at, name, O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            m_error = errno;
            return;
        }
        m_dir = ::fdopendir(fd);
        if (!m_dir) {
            m_error = errno;
            ::close(fd);
        }
    }
    ~Listing()
    {
        if (m_dir)
            ::closedir(m_dir);
    }
    Listing(const Listing&) = delete;
    Listing& operator=(const Listing&) = delete;

    bool isOpen() const { return m_dir != nullptr; }
    // Why the folder could not be opened (errno).
    int error() const { return m_error; }
    int fd() const { return ::dirfd(m_dir); }
    // The next entry, or nullptr at the end (a read error also ends the listing).
    const dirent* next() { return ::readdir(m_dir); }

private:
    DIR* m_dir = nullptr;
    int m_error = 0;
};

bool isDotEntry(const char* name)
{
    return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0;
}

// Which of hidden, system and folder the entry in the folder fd is (none for an ordinary
// file); false when the entry cannot be looked at (gone meanwhile, or in a folder that
// may be read but not searched). Only stat'ed, never opened.
bool entryKinds(int fd, const dirent* entry, DirScan::Kinds* kinds)
{
    const char* name = entry->d_name;
    const DirScan::Kinds hidden =
        name[0] == '.' && !isDotEntry(name) ? DirScan::Hidden : DirScan::Kinds();
    // The listing itself tells plain files and folders apart on most file systems;
    // links and entries of unknown kind are looked at.
    if (entry->d_type == DT_REG || entry->d_type == DT_DIR) {
        *kinds = (entry->d_type == DT_DIR ? DirScan::Folders : DirScan::Kinds()) | hidden;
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

} // namespace

// The state of one scan() call. It lives on scan()'s stack, so a handler that runs the event
// loop, changes the scanner's properties or starts another scan does not disturb it.
class DirScan::Walk
{
public:
    Walk(DirScan* owner, Kinds wanted, const QString& pattern)
        : m_owner(owner), m_scanNumber(owner->m_scanNumber), m_wanted(wanted), m_pattern(pattern),
          m_scanSubfolders(owner->m_scanSubfolders), m_keepFileList(owner->m_keepFileList),
          m_onEntryFound(owner->m_onEntryFound), m_onFolderFailed(owner->m_onFolderFailed)
    {
    }

    // Lists the folder name (relative to at) that is reported as path and, where asked
    // to, its subfolders. False when the walk has to stop: the scanner is gone or a
    // newer scan has started.
    bool folder(int at, const char* name, const QString& path)
    {
        Listing listing(at, name);
        if (!listing.isOpen()) {
            // An entry that is gone meanwhile, or no folder after all, is nothing to tell.
            if (m_onFolderFailed && listing.error() != ENOENT && listing.error() != ENOTDIR) {
                m_onFolderFailed(path, listing.error());
                if (!m_owner || m_owner->m_scanNumber != m_scanNumber)
                    return false;
            }
            return true;
        }
        struct stat st;
        if (::fstat(listing.fd(), &st) != 0 || !m_walked.insert({st.st_dev, st.st_ino}).second)
            return true;

        while (const dirent* entry = listing.next()) {
            const char* entryName = entry->d_name;
            Kinds kinds;
            if (!entryKinds(listing.fd(), entry, &kinds) || (kinds & ~m_wanted))
                continue;
            const QString shownName = QFile::decodeName(entryName);
            if (!m_pattern.matches(shownName))
                continue;

            const QString entryPath = path + QLatin1Char('/') + shownName;
            if (m_onEntryFound) {
                m_onEntryFound(entryPath);
                if (!m_owner || m_owner->m_scanNumber != m_scanNumber)
                    return false;
            }
            if (isDotEntry(entryName))
                continue;
            if (!kinds.testFlag(Folders)) {
                if (m_keepFileList)
                    m_owner->m_fileList.append(entryPath);
            } else if (m_scanSubfolders && !folder(listing.fd(), entryName, entryPath))
                return false;
        }
        return true;
    }

private:
    QPointer<DirScan> m_owner;
    const quint64 m_scanNumber;
    const Kinds m_wanted;
    const Pattern m_pattern;
    const bool m_scanSubfolders;
    const bool m_keepFileList;
    const EntryFoundHandler m_onEntryFound;
    const FolderFailedHandler m_onFolderFailed;
    std::set<std::pair<dev_t, ino_t>> m_walked;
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
    Walk walk(this, wanted, m_fileMask);
    walk.folder(AT_FDCWD, start.constData(), directory);
}

bool DirScan::matches(const QString& pattern, const QString& name)
{
    return Pattern(pattern).matches(name);
}
