// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/disk/LocalFile.h"

#include <QString>

class TitleListModel;

enum class AddLocalResult {
    Added,    // a row was added
    Listed,   // the file is listed already
    Skipped,  // empty path or no ".XBE" in it: nothing to tell
    Unlisted, // the file cannot be listed: the problem says why
};

// Adds the local XBE file (a path, or an entry a disk scan is at) to the list. The path is
// kept exactly as given. A file that is no XBE or cannot be read is left out, and
// *problem says why in words that follow its name (see Xbe::readListedTitle).
AddLocalResult addLocalEntry(TitleListModel& model, const LocalFile& file,
                             QString* problem = nullptr);
