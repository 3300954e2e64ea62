/*
 * Walks a folder tree with TDirScan and passes on the entries that diskScanWants accepts. onEntry
 * runs before that filter, so it also sees the entries that are then dropped.
 */
#include "disk/DiskScan.h"

#include "disk/DirScan.h"

bool diskScanWants(const QString& path, bool onlyDefault)
{
    const QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1).toUpper();
    if (onlyDefault)
        return name == QLatin1String("DEFAULT.XBE");
    // The name is in upper case by now, so "default.xbe.bak" is left out as well.
    return !name.contains(QLatin1String(".BAK"));
}

void scanDisk(const QString& start, const DiskScanOptions& options,
              const std::function<void(const QString& entry)>& onEntry,
              const std::function<void(const QString& path)>& add)
{
    QString directory = start;
    while (directory.endsWith(QLatin1Char('/')))
        directory.chop(1);

    TDirScan scanner;
    scanner.SetDirectory(directory);
    TEnumAttrSet attributes{etDirectory, etArchive};
    if (options.scanHidden)
        attributes.insert(etHidden);
    scanner.SetAttributes(attributes);
    scanner.SetScanSubDir(true);
    scanner.SetOnScanItemFound([&](const QString& item) {
        onEntry(item);
        if (diskScanWants(item, options.onlyDefault))
            add(item);
    });
    scanner.Scan();
}
