// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// A synthetic copy of a console's game drive: games folders, each with a default.xbe,
// its backup copy and some other files, a few of them in subfolders.
namespace ConsoleTree
{
// Makes the tree below root (which must not exist yet) and gives the number of files.
int make(const QString& root, int games, int otherFiles = 20);
} // namespace ConsoleTree
