// SPDX-License-Identifier: GPL-3.0-or-later
#include "PlainFileRights.h"
#include "TestMain.h"
#include "core/disk/DirScan.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QPointer>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <stdexcept>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// The system calls in these tests take bytes, so paths go through the encoding QFile uses for file
// names. Where the result is a temporary, its constData() is good only until the end of the full
// expression.
QByteArray encoded(const QString& path)
{
    return QFile::encodeName(path);
}

// Creates missing parents too, so one call for "sub/deep" also makes "sub". A folder that is there
// already counts as success.
bool makeFolder(const QString& path)
{
    return QDir().mkpath(path);
}

// The parent folder must exist, so folders are made before the files in them. An existing file
// would be emptied first.
bool makeFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write("x") == 1;
}

bool makeFifo(const QString& path)
{
    return ::mkfifo(encoded(path).constData(), 0600) == 0;
}

// The target is stored as given and need not exist, which is how the dangling and circular links
// are made. A relative target counts from the folder that holds the link, not from the working
// folder.
bool makeLink(const QString& target, const QString& path)
{
    return ::symlink(encoded(target).constData(), encoded(path).constData()) == 0;
}

// Closes a file descriptor on leaving the scope.
struct Fd {
    // Takes over the descriptor. A negative value from a failed open is kept, so the caller can
    // check fd, and is not closed.
    explicit Fd(int value) : fd(value) {}
    ~Fd()
    {
        if (fd >= 0)
            ::close(fd);
    }
    // A copy would close the same number twice, and by the second close that number might belong
    // to another file.
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int fd;
};

// Reading /proc/self/fd needs a descriptor of its own, which is counted too. The number is
// therefore useful for comparing two calls, not as an exact count. The System filter brings in
// descriptors whose links lead to no ordinary file, such as pipes.
int openFdCount()
{
    return int(QDir(QStringLiteral("/proc/self/fd"))
                   .entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)
                   .size());
}

struct Result {
    QStringList events; // every path handed to onEntryFound, in order
    QStringList files;  // fileList afterwards
};

// Runs one scan and collects both views of it. The handler refers to the local result, so it is
// taken off before returning: a later scan would otherwise write into an object that is gone. Any
// handler the caller had set is replaced, so tests with their own handler call scan() on the
// scanner directly.
Result scan(DirScan& scanner)
{
    Result result;
    scanner.setOnEntryFound([&result](const QString& path) { result.events << path; });
    scanner.scan();
    scanner.setOnEntryFound(nullptr);
    result.files = scanner.fileList();
    return result;
}

// The paths below base, relative to it; a path elsewhere is kept whole, so it shows up.
QStringList relative(const QStringList& paths, const QString& base)
{
    // The slash keeps a sibling with a longer name from being cut: for base /t/a, /t/a/x becomes x
    // while /t/ab/x stays whole.
    const QString prefix = base + QLatin1Char('/');
    QStringList result;
    for (const QString& path : paths)
        result << (path.startsWith(prefix) ? path.mid(prefix.size()) : path);
    return result;
}

// Works on a copy, so the caller's order survives for the checks that need it. Tests sort because
// the order of names in a folder is up to the file system. Duplicates stay, so an entry reported
// twice still breaks a comparison.
QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

// The tree built in initTestCase ("tree"), as paths relative to it.
const QStringList RootDots = {QStringLiteral("."), QStringLiteral("..")};
// gamelink is a link to game.xbe and is expected among the plain files: a link counts as what it
// leads to.
const QStringList PlainFiles = {QStringLiteral("game.xbe"), QStringLiteral("readme.txt"),
                                QStringLiteral("gamelink")};
const QStringList HiddenFile = {QStringLiteral(".hidden.xbe")};
// Neither a file nor a folder can be reached through these two: one is a FIFO, the other a link
// whose target does not exist.
const QStringList SystemEntries = {QStringLiteral("pipe"), QStringLiteral("dangling")};
// A walked folder yields its own entry and then its contents, "." and ".." included. That is why
// sub and sub/deep each bring two dot entries.
const QStringList SubTree = {QStringLiteral("sub"),         QStringLiteral("sub/."),
                             QStringLiteral("sub/.."),      QStringLiteral("sub/inner.xbe"),
                             QStringLiteral("sub/deep"),    QStringLiteral("sub/deep/."),
                             QStringLiteral("sub/deep/.."), QStringLiteral("sub/deep/x.txt")};
const QStringList HiddenTree = {QStringLiteral(".hid"), QStringLiteral(".hid/."),
                                QStringLiteral(".hid/.."), QStringLiteral(".hid/secret.xbe")};
// withoutFolders uses this set to work out the expected file list from the events. A folder added
// to the tree in initTestCase must be added here with its dot entries, or it would be expected as
// a file.
const QSet<QString> TreeFolders = {
    QStringLiteral("."),          QStringLiteral(".."),          QStringLiteral("sub"),
    QStringLiteral("sub/."),      QStringLiteral("sub/.."),      QStringLiteral("sub/deep"),
    QStringLiteral("sub/deep/."), QStringLiteral("sub/deep/.."), QStringLiteral(".hid"),
    QStringLiteral(".hid/."),     QStringLiteral(".hid/..")};

// Keeps the order of its input, so the result can be compared with fileList unsorted.
QStringList withoutFolders(const QStringList& relativePaths)
{
    QStringList result;
    for (const QString& path : relativePaths)
        if (!TreeFolders.contains(path))
            result << path;
    return result;
}

// A walked folder's entries come right after the folder's own entry, in one block.
void verifyDepthFirst(const QStringList& events)
{
    // Counts the events below this one, then demands that just as many following events lie below
    // it. For "sub" in the full tree the count is 7, from "sub/." to "sub/deep/x.txt", so the
    // seven events after it must start with "sub/". A file has a count of 0 and passes.
    for (int i = 0; i < events.size(); ++i) {
        const QString prefix = events[i] + QLatin1Char('/');
        const int below = int(std::count_if(
            events.begin(), events.end(), [&](const QString& e) { return e.startsWith(prefix); }));
        for (int k = 1; k <= below; ++k)
            QVERIFY2(i + k < events.size() && events[i + k].startsWith(prefix),
                     qPrintable(QStringLiteral("entries of %1 not right after it: %2")
                                    .arg(events[i], events.join(QLatin1Char(' ')))));
    }
}

} // namespace

// The tests share one temporary folder. The main tree is built once and then only read, because
// its contents are fixed in the lists above; a test that needs another layout makes a folder of
// its own name beside it. Tests that scan create their own DirScan, so settings do not carry over
// from one to the next.
class TestDirScan : public QObject
{
    Q_OBJECT

private:
    // Deletes the folder and its contents when the test object goes, so a test that takes rights
    // away has to give them back.
    QTemporaryDir m_dir;
    QString m_tree;      // the main tree, see the lists above
    QString m_elsewhere; // a folder outside it holding e.txt
    // Stays -1 until the FIFO is open, which tells cleanupTestCase whether there is anything to
    // close.
    int m_pipeFd = -1;

    QString path(const QString& relativePath) const { return m_dir.filePath(relativePath); }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_tree = path(QStringLiteral("tree"));
        m_elsewhere = path(QStringLiteral("elsewhere"));
        // Folders come first, since makeFile does not create parents.
        QVERIFY(makeFolder(m_tree + QStringLiteral("/sub/deep")));
        QVERIFY(makeFolder(m_tree + QStringLiteral("/.hid")));
        QVERIFY(makeFolder(m_elsewhere));
        for (const char* file : {"game.xbe", "readme.txt", ".hidden.xbe", "sub/inner.xbe",
                                 "sub/deep/x.txt", ".hid/secret.xbe"})
            QVERIFY(makeFile(m_tree + QLatin1Char('/') + QLatin1String(file)));
        // The targets are relative and so resolve inside the tree: game.xbe was made above, while
        // nothing is called "missing".
        QVERIFY(makeLink(QStringLiteral("game.xbe"), m_tree + QStringLiteral("/gamelink")));
        QVERIFY(makeLink(QStringLiteral("missing"), m_tree + QStringLiteral("/dangling")));
        QVERIFY(makeFifo(m_tree + QStringLiteral("/pipe")));
        QVERIFY(makeFile(m_elsewhere + QStringLiteral("/e.txt")));
        // Held open for reading and writing, so that a scan that wrongly opened the FIFO
        // would go on instead of blocking the tests.
        m_pipeFd = ::open(encoded(m_tree + QStringLiteral("/pipe")).constData(),
                          O_RDWR | O_NONBLOCK | O_CLOEXEC);
        QVERIFY(m_pipeFd >= 0);
    }

    void cleanupTestCase()
    {
        if (m_pipeFd >= 0)
            ::close(m_pipeFd);
    }

    void newScannerValues()
    {
        // Declared before the scanner so that it is destroyed after it. The other way round, the
        // owner would delete a child that lives on the stack.
        QObject owner;
        const DirScan scanner(&owner);
        QCOMPARE(scanner.parent(), &owner);
        QCOMPARE(scanner.directory(), QString());
        QCOMPARE(scanner.fileMask(), QString());
        QCOMPARE(scanner.kinds(), DirScan::Kinds());
        QCOMPARE(scanner.scanSubfolders(), false);
        QVERIFY(scanner.fileList().isEmpty());
        QVERIFY(!scanner.onEntryFound());
    }

    void kindsAndMask_data()
    {
        QTest::addColumn<DirScan::Kinds>("kinds");
        QTest::addColumn<QString>("mask");
        QTest::addColumn<bool>("subfolders");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<QString>("maskAfter");

        // Expected entries are put together as sets; kindsAndMask sorts both sides, so the order
        // of these sums does not matter.
        const QStringList visible = RootDots + PlainFiles + SubTree;
        const QStringList everything = visible + HiddenFile + HiddenTree + SystemEntries;
        const QString all = QStringLiteral("*.*");

        QTest::newRow("empty set: every kind")
            << DirScan::Kinds{} << all << true << everything << all;
        QTest::newRow("AllEntries: every kind")
            << DirScan::Kinds{DirScan::AllEntries} << QStringLiteral("*") << true << everything
            << QStringLiteral("*");
        QTest::newRow("files + folders: no hidden, no system")
            << DirScan::Kinds{DirScan::Files, DirScan::Folders} << all << true << visible << all;
        QTest::newRow("+ hidden: hidden file, hidden folder walked")
            << DirScan::Kinds{DirScan::Files, DirScan::Folders, DirScan::Hidden} << all << true
            << visible + HiddenFile + HiddenTree << all;
        // Files is not among the kinds, yet the plain files are still expected. The other kinds
        // add to the plain files and do not replace them.
        QTest::newRow("+ system: FIFO and dangling link, no hidden")
            << DirScan::Kinds{DirScan::Folders, DirScan::System} << all << true
            << visible + SystemEntries << all;
        // Walking needs the Folders kind as well as the subfolder setting. Without it even "." and
        // ".." are missing, and so is everything below sub and .hid.
        QTest::newRow("no Folders: no folder returned or walked")
            << DirScan::Kinds{DirScan::Files, DirScan::Hidden, DirScan::System} << all << true
            << PlainFiles + HiddenFile + SystemEntries << all;
        QTest::newRow("files alone: plain files")
            << DirScan::Kinds{DirScan::Files} << all << true << PlainFiles << all;
        // sub is still reported, as an entry of the start folder, but nothing from inside it, not
        // even "sub/.".
        QTest::newRow("subfolders off")
            << DirScan::Kinds{DirScan::Folders} << all << false
            << RootDots + PlainFiles + QStringList{QStringLiteral("sub")} << all;
        QTest::newRow("empty mask is *.*")
            << DirScan::Kinds{DirScan::Folders} << QString() << true << visible << all;
        QTest::newRow("blank mask is *.*")
            << DirScan::Kinds{DirScan::Folders} << QStringLiteral("   ") << true << visible << all;
        // sub/inner.xbe would match the mask by its own name but is not expected, because "sub"
        // does not match and the scan never gets there. The mask reads back without its outer
        // blanks and with its case unchanged.
        QTest::newRow("mask trimmed, any case, folders not matching not walked")
            << DirScan::Kinds{DirScan::Folders, DirScan::Hidden} << QStringLiteral(" \t*.XBE  ")
            << true << QStringList{QStringLiteral("game.xbe"), QStringLiteral(".hidden.xbe")}
            << QStringLiteral("*.XBE");
        // "sub" matches and is walked, but ".", "..", "inner.xbe" and "deep" do not match, so the
        // folder's own entry is all that is left.
        QTest::newRow("pattern applies inside subfolders too")
            << DirScan::Kinds{DirScan::Folders} << QStringLiteral("?ub") << true
            << QStringList{QStringLiteral("sub")} << QStringLiteral("?ub");
    }

    void kindsAndMask()
    {
        QFETCH(DirScan::Kinds, kinds);
        QFETCH(QString, mask);
        QFETCH(bool, subfolders);
        QFETCH(QStringList, expected);
        QFETCH(QString, maskAfter);

        DirScan scanner;
        scanner.setDirectory(m_tree);
        scanner.setKinds(kinds);
        scanner.setFileMask(mask);
        scanner.setScanSubfolders(subfolders);
        const Result result = scan(scanner);

        const QStringList events = relative(result.events, m_tree);
        QCOMPARE(sorted(events), sorted(expected));
        // fileList: the reported entries that are no folders, in the order reported.
        QCOMPARE(relative(result.files, m_tree), withoutFolders(events));
        QCOMPARE(scanner.fileMask(), maskAfter);
        QCOMPARE(scanner.kinds(), kinds);
        // Needs the events in the order they came, so it gets the unsorted list.
        verifyDepthFirst(events);
    }

    void matches_data()
    {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("matches");

        // The dot in "*.*" is not taken literally: the pattern accepts names that have no dot at
        // all.
        QTest::newRow("*.* without a dot") << "*.*"
                                           << "README" << true;
        QTest::newRow("*.* with dots") << "*.*"
                                       << "a.b.c" << true;
        QTest::newRow("*.* dot entry") << "*.*"
                                       << ".." << true;
        QTest::newRow("*.xbe other case") << "*.xbe"
                                          << "DEFAULT.XbE" << true;
        // A pattern has to cover the whole name; text left over after the match makes it fail.
        QTest::newRow("*.xbe more after it") << "*.xbe"
                                             << "default.xbe.bak" << false;
        QTest::newRow("*.xbe no dot") << "*.xbe"
                                      << "xbe" << false;
        QTest::newRow("? one character") << "?.txt"
                                         << "a.txt" << true;
        QTest::newRow("? not none") << "?.txt"
                                    << ".txt" << false;
        QTest::newRow("? not two") << "?.txt"
                                   << "ab.txt" << false;
        // The first star takes "X" and the second "YbZ", running past another "b" to reach the
        // final "c". In the next row there is no "c", so no way of sharing out the letters helps.
        QTest::newRow("stars backtrack") << "a*b*c"
                                         << "aXbYbZc" << true;
        QTest::newRow("stars backtrack, no end") << "a*b*c"
                                                 << "aXbYbZ" << false;
        // A final ".*" also accepts a name that simply ends there. "names" fails because an "s"
        // stands where the dot or the end has to be.
        QTest::newRow("name.* without extension") << "name.*"
                                                  << "NAME" << true;
        QTest::newRow("name.* with extension") << "name.*"
                                               << "name.txt" << true;
        QTest::newRow("name.* longer name") << "name.*"
                                            << "names" << false;
        QTest::newRow("no wildcard exact") << "default.xbe"
                                           << "Default.XBE" << true;
        QTest::newRow("no wildcard prefix only") << "default"
                                                 << "default.xbe" << false;
        // Ignoring case is not limited to ASCII letters: Ä and ä count as the same.
        QTest::newRow("non-ASCII case")
            << QString::fromUtf8("ÄRGER*") << QString::fromUtf8("ärger.xbe") << true;
    }

    void matches()
    {
        QFETCH(QString, pattern);
        QFETCH(QString, name);
        QFETCH(bool, matches);
        QCOMPARE(DirScan::matches(pattern, name), matches);
    }

    void maskWalksOnlyMatchingFolders()
    {
        const QString root = path(QStringLiteral("xbe-tree"));
        // Two folders that differ in whether their own name matches "*.xbe": Games.XBE does, games
        // does not. Both hold a matching file, so the result shows which one was walked.
        QVERIFY(makeFolder(root + QStringLiteral("/Games.XBE/Disc.xbe")));
        QVERIFY(makeFolder(root + QStringLiteral("/games")));
        for (const char* file :
             {"Games.XBE/default.XBE", "Games.XBE/notes.txt", "Games.XBE/Disc.xbe/boot.xbe",
              "games/default.xbe", "top.Xbe", "top.xbe.txt", "XBE"})
            QVERIFY(makeFile(root + QLatin1Char('/') + QLatin1String(file)));

        DirScan scanner;
        scanner.setDirectory(root);
        scanner.setFileMask(QStringLiteral("*.xbe"));
        scanner.setKinds({DirScan::Folders});
        scanner.setScanSubfolders(true);
        const Result result = scan(scanner);

        // games/default.xbe is missing because its folder does not match. top.xbe.txt and XBE fail
        // the mask themselves, and so do the "." and ".." of the walked folders.
        QCOMPARE(
            sorted(relative(result.events, root)),
            sorted({QStringLiteral("Games.XBE"), QStringLiteral("Games.XBE/default.XBE"),
                    QStringLiteral("Games.XBE/Disc.xbe"),
                    QStringLiteral("Games.XBE/Disc.xbe/boot.xbe"), QStringLiteral("top.Xbe")}));
        // Games.XBE and Disc.xbe have names like files but are folders, so they appear among the
        // events and not here.
        QCOMPARE(
            sorted(relative(result.files, root)),
            sorted({QStringLiteral("Games.XBE/default.XBE"),
                    QStringLiteral("Games.XBE/Disc.xbe/boot.xbe"), QStringLiteral("top.Xbe")}));
    }

    void trailingSeparatorDoublesIt()
    {
        DirScan scanner;
        scanner.setDirectory(m_tree + QLatin1Char('/'));
        scanner.setKinds({DirScan::Folders});
        scanner.setScanSubfolders(true);
        const Result result = scan(scanner);

        // The scan adds its own separator to the directory as given, so "tree/" leads to
        // "tree//sub". Further down single slashes follow, as in "tree//sub/deep/x.txt".
        const QString doubled = m_tree + QStringLiteral("//");
        QVERIFY(!result.events.isEmpty());
        // The second search starts behind the doubled slash, so the expected pair is not found
        // again and any further one fails.
        for (const QString& event : result.events)
            QVERIFY2(event.startsWith(doubled) &&
                         event.indexOf(QStringLiteral("//"), doubled.size()) < 0,
                     qPrintable(event));
        QVERIFY(result.events.contains(doubled + QStringLiteral(".")));
        QVERIFY(result.files.contains(doubled + QStringLiteral("sub/deep/x.txt")));
    }

    void startFolderThatCannotBeListed_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("missing") << "nope";
        QTest::newRow("a file") << "game.xbe";
        QTest::newRow("a FIFO") << "pipe";
        QTest::newRow("a dangling link") << "dangling";
    }

    void startFolderThatCannotBeListed()
    {
        QFETCH(QString, name);
        DirScan scanner;
        scanner.setDirectory(m_tree);
        // Fills the file list first. Without this, the empty list checked at the end could simply
        // be that of a new scanner.
        QVERIFY(!scan(scanner).files.isEmpty());

        scanner.setDirectory(m_tree + QLatin1Char('/') + name);
        const Result result = scan(scanner);
        QCOMPARE(result.events, QStringList());
        QCOMPARE(result.files, QStringList()); // the earlier scan's files are gone
    }

    void emptyDirectoryIsTheRoot()
    {
        // The first folder of the temporary folder's path, found in "/".
        const QString top = QDir::cleanPath(m_dir.path()).section(QLatin1Char('/'), 1, 1);
        // For /tmp/abc, field 0 is the empty text before the first slash and field 1 is "tmp". An
        // empty name here would be taken as the mask "*.*" and match everything.
        QVERIFY(!top.isEmpty());
        // No directory is set, which is the case under test. Subfolders stay off, so the scan
        // reads the root's own entries and does not wander through the whole system.
        DirScan scanner;
        scanner.setFileMask(top);
        scanner.setKinds({DirScan::Folders});
        const Result result = scan(scanner);
        // The path must have a single slash, "/tmp" and not "//tmp": the root gets no second
        // separator.
        QVERIFY2(result.events.contains(QLatin1Char('/') + top),
                 qPrintable(result.events.join(u' ')));
        QCOMPARE(result.files, QStringList());
    }

    void linksBackUpEndAndEachFolderIsWalkedOnce()
    {
        const QString root = path(QStringLiteral("loops"));
        QVERIFY(makeFolder(root + QStringLiteral("/a/b")));
        QVERIFY(makeFile(root + QStringLiteral("/a/b/f.txt")));
        QVERIFY(makeLink(QStringLiteral("../.."),
                         root + QStringLiteral("/a/b/up"))); // the start folder
        QVERIFY(makeLink(QStringLiteral("."), root + QStringLiteral("/a/self")));
        // A second way to the same folder. Whichever of a and twin the file system lists first is
        // the one walked, so the checks below accept either.
        QVERIFY(makeLink(QStringLiteral("a"), root + QStringLiteral("/twin")));
        QVERIFY(makeLink(m_elsewhere, root + QStringLiteral("/outside")));
        QVERIFY(makeLink(QStringLiteral("ring2"), root + QStringLiteral("/ring1")));
        QVERIFY(makeLink(QStringLiteral("ring1"), root + QStringLiteral("/ring2")));

        DirScan scanner;
        scanner.setDirectory(root);
        scanner.setScanSubfolders(true);
        const Result result = scan(scanner);

        // Every walked folder reports its "." once; count them by real folder.
        QStringList walked;
        // The canonical path resolves links, so "a/." and "twin/." both become the real path of a.
        // Had both been walked, a would be in the list twice and the comparison would fail.
        for (const QString& event : result.events)
            if (event.endsWith(QStringLiteral("/.")))
                walked << QFileInfo(event.chopped(2)).canonicalFilePath();
        QCOMPARE(sorted(walked),
                 sorted({QFileInfo(root).canonicalFilePath(),
                         QFileInfo(root + QStringLiteral("/a")).canonicalFilePath(),
                         QFileInfo(root + QStringLiteral("/a/b")).canonicalFilePath(),
                         QFileInfo(m_elsewhere).canonicalFilePath()}));

        const QStringList events = relative(result.events, root);
        // Adds two bools: exactly one of the two names was walked, not both and not neither.
        QCOMPARE(events.contains(QStringLiteral("a/.")) + events.contains(QStringLiteral("twin/.")),
                 1);
        // The links into folders already walked are reported, not walked.
        QVERIFY(events.contains(QStringLiteral("a/b/up")) ||
                events.contains(QStringLiteral("twin/b/up")));
        QVERIFY(events.contains(QStringLiteral("a/self")) ||
                events.contains(QStringLiteral("twin/self")));
        // A link to a folder nowhere else in the tree is walked like a folder.
        const QStringList files = relative(result.files, root);
        QVERIFY(files.contains(QStringLiteral("outside/e.txt")));
        // Links in a circle lead nowhere: system entries, which are files.
        QVERIFY(files.contains(QStringLiteral("ring1")));
        QVERIFY(files.contains(QStringLiteral("ring2")));
        // The four are f.txt, outside/e.txt, ring1 and ring2. The links up, self, twin and outside
        // lead to folders and so do not count as files.
        QCOMPARE(files.size(), 4); // with f.txt under a or twin
    }

    // onEntry hears of the entries onEntryFound hears of, in the same order, each with
    // its name, its kinds and the open folder it is in: its name there reaches what its
    // path does. A name that is no ASCII reads as the program decodes file names.
    void entryTellsWhereItIs()
    {
        const QString root = path(QStringLiteral("entries"));
        const QString japanese = QString::fromUtf8("ゲーム.xbe");
        QVERIFY(makeFolder(root + QStringLiteral("/sub")));
        QVERIFY(makeFile(root + QLatin1Char('/') + japanese));
        QVERIFY(makeFile(root + QStringLiteral("/sub/.hidden.xbe")));
        QVERIFY(makeLink(QStringLiteral("sub"), root + QStringLiteral("/sublink")));
        QVERIFY(makeLink(QStringLiteral("missing"), root + QStringLiteral("/dangling")));
        QVERIFY(makeFifo(root + QStringLiteral("/pipe")));

        // What the handler keeps of an entry. Checks that use the open folder's descriptor run
        // during the call, and just their outcome is stored.
        struct Seen {
            QString path;
            QString name;
            DirScan::Kinds kinds;
            bool namedAsEncoded; // the system's name is the shown one, encoded
            bool sameEntry;      // the name in the folder is the entry the path names
        };
        DirScan scanner;
        scanner.setDirectory(root);
        scanner.setScanSubfolders(true);
        QStringList found;
        // Both handlers are set for the same scan, so their lists can be compared in order,
        // without sorting.
        scanner.setOnEntryFound([&found](const QString& path) { found << path; });
        QList<Seen> seen;
        scanner.setOnEntry([&seen](const DirScan::Entry& entry) {
            struct stat there;
            struct stat byPath;
            // Device and inode together identify a file. Both lookups leave links unfollowed, so
            // they compare the link itself; this also lets the dangling link be checked, which has
            // no target to look at.
            const bool same =
                ::fstatat(entry.folder, entry.fileName, &there, AT_SYMLINK_NOFOLLOW) == 0 &&
                ::lstat(encoded(entry.path).constData(), &byPath) == 0 &&
                there.st_dev == byPath.st_dev && there.st_ino == byPath.st_ino;
            seen << Seen{entry.path, entry.name.toString(), entry.kinds,
                         encoded(entry.name.toString()) == entry.fileName, same};
        });
        scanner.scan();

        // Looked up by bare name, as "." and ".." turn up in more than one folder with the same
        // kinds. A plain visible file has the empty set.
        const QHash<QString, DirScan::Kinds> kinds = {
            {QStringLiteral("."), DirScan::Folders},
            {QStringLiteral(".."), DirScan::Folders},
            {QStringLiteral("sub"), DirScan::Folders},
            {QStringLiteral("sublink"), DirScan::Folders},
            {QStringLiteral(".hidden.xbe"), DirScan::Hidden},
            {japanese, DirScan::Kinds()},
            {QStringLiteral("dangling"), DirScan::System},
            {QStringLiteral("pipe"), DirScan::System}};
        QStringList paths;
        for (const Seen& entry : seen) {
            paths << entry.path;
            QCOMPARE(entry.path.section(QLatin1Char('/'), -1), entry.name);
            // value() gives the empty set for an unknown name, which would pass as a plain file.
            // An unexpected entry is therefore caught here first.
            QVERIFY2(kinds.contains(entry.name), qPrintable(entry.path));
            QCOMPARE(entry.kinds, kinds.value(entry.name));
            QVERIFY2(entry.namedAsEncoded, qPrintable(entry.path));
            QVERIFY2(entry.sameEntry, qPrintable(entry.path));
        }
        QCOMPARE(paths, found);
        QVERIFY(found.contains(root + QLatin1Char('/') + japanese));
        // The folder and the link to it: one of them is walked.
        QCOMPARE(paths.size(), 10);
    }

    void fifoIsReportedButNeverOpened()
    {
        const QString folder = path(QStringLiteral("fifo"));
        const QString fifo = folder + QStringLiteral("/default.xbe");
        QVERIFY(makeFolder(folder));
        QVERIFY(makeFifo(fifo));
        // Held open for reading and writing: an open by the scan would not block, and
        // the watch would see it.
        const Fd holder(::open(encoded(fifo).constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC));
        QVERIFY(holder.fd >= 0);
        const Fd watch(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
        QVERIFY(watch.fd >= 0);
        // Added after the holder has opened the FIFO; otherwise the test's own open would be the
        // first event in the queue.
        QVERIFY(::inotify_add_watch(watch.fd, encoded(fifo).constData(),
                                    IN_OPEN | IN_ACCESS | IN_MODIFY | IN_CLOSE) >= 0);

        DirScan scanner;
        scanner.setDirectory(folder);
        scanner.setFileMask(QStringLiteral("*.xbe"));
        scanner.setKinds({DirScan::System});
        const Result result = scan(scanner);
        // "." and ".." are kept out by the mask, so the FIFO is the single entry.
        QCOMPARE(result.events, QStringList{fifo});
        QCOMPARE(result.files, QStringList{fifo});

        char buffer[4096];
        // The descriptor is non-blocking, so an empty queue gives -1 with EAGAIN. One open, read,
        // write or close of the FIFO during the scan would have given a positive count.
        QCOMPARE(::read(watch.fd, buffer, sizeof buffer), ssize_t(-1));
        QCOMPARE(errno, EAGAIN);
        // The watch does see an open.
        ::close(::open(encoded(fifo).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
        // The counter-check: it shows that the silence after the scan did not come from a watch
        // that reports nothing.
        QVERIFY(::read(watch.fd, buffer, sizeof buffer) > 0);
    }

    // A folder that cannot be listed is told, with the system's reason, and walked as
    // empty.
    void unreadableFolderIsToldAndCountsAsEmpty_data()
    {
        // The folder's rights as octal bits. 0100 lets the owner reach a known name inside the
        // folder but not read the list of names.
        QTest::addColumn<int>("mode");
        QTest::newRow("no rights") << 0;
        QTest::newRow("search, no read") << 0100;
    }

    void unreadableFolderIsToldAndCountsAsEmpty()
    {
        QFETCH(int, mode);
        // Written in base 8, so the rows use "locked-0" and "locked-100" and do not meet each
        // other's locked folder.
        const QString root = path(QStringLiteral("locked-%1").arg(mode, 0, 8));
        const QString locked = root + QStringLiteral("/locked");
        QVERIFY(makeFolder(locked));
        // Has to be made before the rights are taken away, as it could not be created afterwards.
        QVERIFY(makeFile(locked + QStringLiteral("/inside.xbe")));
        QVERIFY(makeFile(root + QStringLiteral("/open.xbe")));
        QCOMPARE(::chmod(encoded(locked).constData(), mode_t(mode)), 0);
        // Gives the rights back however the test is left, by a failed check or by QSKIP too.
        // Without them the temporary folder could not be cleared.
        struct Restore {
            QByteArray path;
            ~Restore() { ::chmod(path.constData(), 0700); }
        } restore{encoded(locked)};
        const PlainFileRights plain;

        // With rights that pass any folder the folder can be read after all.
        if (DIR* probe = ::opendir(encoded(locked).constData())) {
            struct stat st;
            // Opening the folder tries the read right, and looking up a name in it tries the
            // search right. The test is skipped only when both work.
            const bool readable = ::fstatat(::dirfd(probe), "inside.xbe", &st, 0) == 0;
            ::closedir(probe);
            if (readable)
                QSKIP("these rights do not keep this user out of the folder");
        }

        DirScan scanner;
        scanner.setDirectory(root);
        scanner.setScanSubfolders(true);
        QStringList failed;
        scanner.setOnFolderFailed([&failed](const QString& folder, int error) {
            failed << QStringLiteral("%1 %2").arg(folder).arg(error);
        });
        const Result result = scan(scanner);
        // The locked folder is still reported as an entry of its parent, but nothing below it is,
        // not even "locked/.".
        QCOMPARE(sorted(relative(result.events, root)),
                 sorted({QStringLiteral("."), QStringLiteral(".."), QStringLiteral("locked"),
                         QStringLiteral("open.xbe")}));
        QCOMPARE(relative(result.files, root), QStringList{QStringLiteral("open.xbe")});
        // One failure for one folder: the path as the scan would report it, and the error number
        // for missing rights.
        QCOMPARE(failed, QStringList{QStringLiteral("%1 %2").arg(locked).arg(EACCES)});
    }

    // A folder the scan cannot open for want of a free file descriptor: this works for
    // every user, root included. onFolderFailed hears of it, with the system's reason.
    void folderThatCannotBeOpenedCountsAsEmpty()
    {
        const QString root = path(QStringLiteral("fd-limit"));
        QVERIFY(makeFolder(root + QStringLiteral("/x")));
        QVERIFY(makeFile(root + QStringLiteral("/x/y.txt")));
        QVERIFY(makeFile(root + QStringLiteral("/z.txt")));

        DirScan scanner;
        scanner.setDirectory(root);
        scanner.setScanSubfolders(true);
        QStringList events;
        scanner.setOnEntryFound([&events](const QString& entry) { events << entry; });
        QStringList failed;
        scanner.setOnFolderFailed([&failed](const QString& folder, int error) {
            failed << folder + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(error));
        });

        struct rlimit saved;
        QCOMPARE(::getrlimit(RLIMIT_NOFILE, &saved), 0);
        // open gives the lowest free descriptor number, so this is the number the scan's first
        // open will get.
        const int lowestFree = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        QVERIFY(lowestFree >= 0);
        ::close(lowestFree);
        // Room for the start folder's listing only.
        struct rlimit tight = saved;
        // The limit is one above the highest number allowed. If lowestFree is 5, the limit is 6:
        // the start folder can take 5, and opening x while that is in use fails with EMFILE.
        tight.rlim_cur = rlim_t(lowestFree) + 1;
        QCOMPARE(::setrlimit(RLIMIT_NOFILE, &tight), 0);
        scanner.scan();
        // Put back before any result is checked. A failing QCOMPARE returns at once and would
        // leave the tight limit to the tests that follow. The hard limit was not touched, so the
        // soft one may be raised again.
        QCOMPARE(::setrlimit(RLIMIT_NOFILE, &saved), 0);

        QCOMPARE(sorted(relative(events, root)),
                 sorted({QStringLiteral("."), QStringLiteral(".."), QStringLiteral("x"),
                         QStringLiteral("z.txt")}));
        // y.txt is missing since x could not be opened, while z.txt beside it is still found: one
        // failed folder does not end the scan.
        QCOMPARE(relative(scanner.fileList(), root), QStringList{QStringLiteral("z.txt")});
        QCOMPARE(failed, QStringList{root + QStringLiteral("/x: ") +
                                     QString::fromLocal8Bit(std::strerror(EMFILE))});

        // With the limit back, the same scanner runs again. x is now walked, so the earlier
        // failure has left nothing behind.
        scanner.setOnEntryFound(nullptr);
        failed.clear();
        scanner.scan();
        QCOMPARE(sorted(relative(scanner.fileList(), root)),
                 sorted({QStringLiteral("x/y.txt"), QStringLiteral("z.txt")}));
        QCOMPARE(failed, QStringList());
    }

    void exceptionFromHandlerEndsTheWalk()
    {
        DirScan scanner;
        scanner.setDirectory(m_tree);
        scanner.setKinds({DirScan::Files, DirScan::Folders});
        scanner.setScanSubfolders(true);
        const QString thrower = m_tree + QStringLiteral("/sub/deep/x.txt"); // two levels down
        QStringList events;
        scanner.setOnEntryFound([&](const QString& entry) {
            events << entry;
            if (entry == thrower)
                throw std::runtime_error("stop");
        });

        // Taken right before the scan, so a folder left open by the exception would show up as a
        // higher count.
        const int fdsBefore = openFdCount();
        bool thrown = false;
        try {
            scanner.scan();
        } catch (const std::runtime_error&) {
            thrown = true;
        }
        QVERIFY(thrown);
        QCOMPARE(openFdCount(), fdsBefore); // every listing closed
        QCOMPARE(events.last(), thrower);
        // The entry whose handler threw is taken out before comparing: an entry joins the file
        // list only once its handler has returned. Those handed over before it are still there.
        events.removeLast();
        QCOMPARE(relative(scanner.fileList(), m_tree), withoutFolders(relative(events, m_tree)));

        // The scanner is fine afterwards.
        const Result again = scan(scanner);
        // scan() has replaced the throwing handler by its own. Hidden and system kinds were not
        // asked for, so the plain files and the two files below sub are what remains.
        QCOMPARE(sorted(relative(again.files, m_tree)),
                 sorted(PlainFiles + QStringList{QStringLiteral("sub/inner.xbe"),
                                                 QStringLiteral("sub/deep/x.txt")}));
    }

    // Without the file list the walk hands over the same entries and keeps nothing.
    void withoutTheFileList()
    {
        DirScan scanner;
        scanner.setDirectory(m_tree);
        scanner.setScanSubfolders(true);
        const Result kept = scan(scanner);
        // The same scanner is used on purpose: its list is full from the scan before, so an empty
        // one afterwards also shows that the old files were dropped.
        scanner.setKeepFileList(false);
        const Result notKept = scan(scanner);
        QCOMPARE(sorted(notKept.events), sorted(kept.events));
        // Makes sure there was something to keep; an empty tree would let the next check pass
        // without meaning.
        QVERIFY(!kept.files.isEmpty());
        QVERIFY(notKept.files.isEmpty());
    }

    void secondScanGivesTheSameResult()
    {
        DirScan scanner;
        scanner.setDirectory(m_tree);
        // A blank mask reads back as "*.*" after a scan, so the second scan starts from a
        // different property value than the first and must still find the same.
        scanner.setFileMask(QStringLiteral("  "));
        scanner.setScanSubfolders(true);
        const Result first = scan(scanner);
        const Result second = scan(scanner);
        QCOMPARE(sorted(second.events), sorted(first.events));
        QCOMPARE(sorted(second.files), sorted(first.files));
        // Ties the length of the list to one scan's events. A list that grew from scan to scan
        // would be twice as long here.
        QCOMPARE(second.files.size(), withoutFolders(relative(first.events, m_tree)).size());
    }

    // The handler runs the event loop, and what it delivers changes every property of
    // the scanner: the running scan goes on as it started.
    void handlerRunsEventLoop()
    {
        // An undisturbed scan with the same settings, to measure the disturbed one against.
        DirScan reference;
        reference.setDirectory(m_tree);
        reference.setKinds({DirScan::Folders});
        reference.setScanSubfolders(true);
        const Result expected = scan(reference);

        DirScan scanner;
        scanner.setDirectory(m_tree);
        scanner.setKinds({DirScan::Folders});
        scanner.setScanSubfolders(true);
        QStringList events;
        QStringList lateEvents;
        scanner.setOnEntryFound([&](const QString& entry) {
            events << entry;
            // Queued once, at the first entry, and delivered by processEvents below while this
            // handler is still running. The walk has most of the tree ahead of it then, so a
            // changed setting that took effect would show.
            if (events.size() == 1)
                QMetaObject::invokeMethod(
                    &scanner,
                    [&] {
                        scanner.setDirectory(m_elsewhere);
                        scanner.setFileMask(QStringLiteral("nothing"));
                        scanner.setKinds({DirScan::Files});
                        scanner.setScanSubfolders(false);
                        // Replaces the handler during its own call. The running scan must go on
                        // calling the old one, so lateEvents has to stay empty.
                        scanner.setOnEntryFound([&](const QString& late) { lateEvents << late; });
                    },
                    Qt::QueuedConnection);
            QCoreApplication::processEvents();
        });
        scanner.scan();

        QCOMPARE(scanner.directory(), m_elsewhere); // the change did happen during the scan
        QCOMPARE(sorted(events), sorted(expected.events));
        // The list read through the scanner belongs to the scan that ran, over m_tree, although
        // directory() already names the other folder.
        QCOMPARE(sorted(scanner.fileList()), sorted(expected.files));
        QCOMPARE(lateEvents, QStringList());
        QCOMPARE(scanner.fileMask(), QStringLiteral("nothing"));
    }

    void scannerDestroyedByHandlerStopsTheWalk()
    {
        // Becomes null by itself when the object is deleted, which is how the test notices the
        // deletion.
        QPointer<DirScan> scanner = new DirScan;
        scanner->setDirectory(m_tree);
        scanner->setScanSubfolders(true);
        int calls = 0;
        scanner->setOnEntryFound([&](const QString&) {
            ++calls;
            // Queued on the application object and run by processEvents, so the scanner is deleted
            // while its scan() is still on the call stack. The handler uses none of its captures
            // after that point, since it may be gone together with the scanner.
            QMetaObject::invokeMethod(
                qApp, [&] { delete scanner.data(); }, Qt::QueuedConnection);
            QCoreApplication::processEvents();
        });
        DirScan* const raw = scanner.data();
        raw->scan();
        QVERIFY(scanner.isNull());
        // The tree has many entries, so a count of one means that the walk stopped as soon as the
        // handler returned.
        QCOMPARE(calls, 1);
    }

    void newerScanFromHandlerReplacesTheRunningOne()
    {
        DirScan scanner;
        scanner.setDirectory(m_tree);
        scanner.setScanSubfolders(true);
        QStringList events;
        // The inner scan calls this same handler. By then events holds more than one entry, so the
        // condition is false and no third scan starts.
        scanner.setOnEntryFound([&](const QString& entry) {
            events << entry;
            if (events.size() == 1) {
                scanner.setDirectory(m_elsewhere);
                scanner.scan();
            }
        });
        scanner.scan();

        // One entry comes from the old folder, the rest from the new one. After the inner scan
        // returns, the outer one must not go on, or entries of m_tree would follow.
        QVERIFY(events.first().startsWith(m_tree + QLatin1Char('/')));
        QCOMPARE(sorted(relative(events.mid(1), m_elsewhere)),
                 sorted({QStringLiteral("."), QStringLiteral(".."), QStringLiteral("e.txt")}));
        // The outer scan must leave the newer result alone when it ends: neither cleared nor mixed
        // with its own files.
        QCOMPARE(scanner.fileList(), QStringList{m_elsewhere + QStringLiteral("/e.txt")});
    }
};

VARNELLE_TEST(TestDirScan)

#include "tst_dirscan.moc"
