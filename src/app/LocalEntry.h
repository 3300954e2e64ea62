#pragma once

#include <QString>

class TitleListModel;

enum class AddLocalResult {
    Added,   // a row was added
    Skipped, // empty path, no ".XBE" in it, or already listed: nothing to tell
    NotXbe,  // the file does not start with the XBE magic
};

// Adds the local XBE file at path to the list. The path is kept exactly as given.
// Throws AppError when the file cannot be opened or read.
AddLocalResult addLocalEntry(TitleListModel& model, const QString& path);
