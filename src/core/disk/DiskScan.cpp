// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/disk/DiskScan.h"

#include "core/disk/DirScan.h"

namespace
{

// diskScanWants for the entry's name.
bool nameWanted(QStringView name, bool onlyDefault)
{
    const QLatin1String defaultName("DEFAULT.XBE");
    // Most names are of another length: no need to compare them letter by letter.
    if (onlyDefault)
        return name.size() == defaultName.size() &&
               name.compare(defaultName, Qt::CaseInsensitive) == 0;
    return !name.contains(QLatin1String(".BAK"), Qt::CaseInsensitive);
}

} // namespace

bool diskScanWants(const QString& path, bool onlyDefault)
{
    return nameWanted(QStringView(path).mid(path.lastIndexOf(QLatin1Char('/')) + 1), onlyDefault);
}

void scanDisk(const QString& start, const DiskScanOptions& options,
              const std::function<void(const QString& entry)>& onEntry,
              const std::function<void(const LocalFile& file)>& add)
{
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
    scanner.setOnEntry([&](const DirScan::Entry& entry) {
        onEntry(entry.path);
        if (nameWanted(entry.name, options.onlyDefault))
            add(LocalFile(entry));
    });
    scanner.setOnFolderFailed(options.onUnreadableFolder);
    scanner.scan();
}
