/*
 * Walks a local folder tree with DirScan and sorts what it meets through two callbacks: onEntry
 * gets each path the scanner reports, and add gets it as well when diskScanWants accepts its name.
 * Paths go straight from the scanner to the callbacks.
 */
#include "core/disk/DiskScan.h"

#include "core/disk/DirScan.h"

bool diskScanWants(const QString& path, bool onlyDefault)
{
    // Without a "/" lastIndexOf gives -1, so mid(0) takes the whole path as the name.
    const QStringView name = QStringView(path).mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    if (onlyDefault)
        return name.compare(QLatin1String("DEFAULT.XBE"), Qt::CaseInsensitive) == 0;
    return !name.contains(QLatin1String(".BAK"), Qt::CaseInsensitive);
}

void scanDisk(const QString& start, const DiskScanOptions& options,
              const std::function<void(const QString& entry)>& onEntry,
              const std::function<void(const QString& path)>& add)
{
    // "/games//" becomes "/games", and "/" becomes "".
    QString directory = start;
    while (directory.endsWith(QLatin1Char('/')))
        directory.chop(1);

    DirScan scanner;
    scanner.setDirectory(directory);
    DirScan::Kinds kinds = DirScan::Files | DirScan::Folders;
    if (options.scanHidden)
        kinds |= DirScan::Hidden;
    scanner.setKinds(kinds);
    scanner.setScanSubfolders(true);
    // Every entry goes to the handlers: no list of them all is kept.
    scanner.setKeepFileList(false);
    scanner.setOnEntryFound([&](const QString& path) {
        onEntry(path);
        if (diskScanWants(path, options.onlyDefault))
            add(path);
    });
    scanner.setOnFolderFailed(options.onUnreadableFolder);
    scanner.scan();
}
