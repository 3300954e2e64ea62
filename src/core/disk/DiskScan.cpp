#include "core/disk/DiskScan.h"

#include "core/disk/DirScan.h"

bool diskScanWants(const QString& path, bool onlyDefault)
{
    const QStringView name = QStringView(path).mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    if (onlyDefault)
        return name.compare(QLatin1String("DEFAULT.XBE"), Qt::CaseInsensitive) == 0;
    return !name.contains(QLatin1String(".BAK"), Qt::CaseInsensitive);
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
    // Every entry goes to the handlers: no list of them all is kept.
    scanner.SetKeepFileList(false);
    scanner.SetOnScanItemFound([&](const QString& item) {
        onEntry(item);
        if (diskScanWants(item, options.onlyDefault))
            add(item);
    });
    scanner.SetOnFolderFailed(options.onUnreadableFolder);
    scanner.Scan();
}
