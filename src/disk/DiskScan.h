#pragma once

#include <QString>
#include <functional>

// The disk scan: walks the tree below start and hands every file it wants to add to
// add. onEntry sees every entry the walk meets first (the window shows it and lets
// queued events run); unreadable every folder that cannot be listed, with the reason
// ("cannot be read: permission denied"). start "" is the root folder; trailing "/" are
// removed first.
struct DiskScanOptions {
    bool scanHidden = false; // hidden files and folders are walked too
    bool onlyDefault = true; // only files named default.xbe, in any letter case
};

void scanDisk(const QString& start, const DiskScanOptions& options,
              const std::function<void(const QString& entry)>& onEntry,
              const std::function<void(const QString& path)>& add,
              const std::function<void(const QString& folder, const QString& problem)>&
                  unreadable = {});

// Whether the scan adds the entry at path: default.xbe in any case, or with
// onlyDefault off every name without ".BAK" (the add itself drops names without ".XBE").
bool diskScanWants(const QString& path, bool onlyDefault);
