// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/disk/LocalFile.h"

#include <QString>
#include <QStringView>
#include <functional>

// The disk scan: walks the tree below start and hands every file it wants to add to
// add, as a LocalFile read through the folder the walk holds open (only while add runs).
// onEntry sees every entry the walk meets first (the window shows it and lets queued
// events run); its path is the walk's own, copy it to keep it. start "" is the root
// folder; trailing "/" are removed first.
struct DiskScanOptions {
    bool scanHidden = false; // hidden files and folders are walked too
    bool onlyDefault = true; // only files named default.xbe, in any letter case
    // Told of each folder that cannot be listed, with the system's error (errno).
    std::function<void(const QString& folder, int error)> onUnreadableFolder;
};

void scanDisk(const QString& start, const DiskScanOptions& options,
              const std::function<void(const QString& entry)>& onEntry,
              const std::function<void(const LocalFile& file)>& add);

// Whether the scan adds the entry at path: default.xbe in any case, or with
// onlyDefault off every name without ".BAK" (the add itself drops names without ".XBE").
bool diskScanWants(const QString& path, bool onlyDefault);
