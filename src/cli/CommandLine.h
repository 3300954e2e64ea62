// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QStringList>

class Terminal;

namespace Cli
{

// Runs the command line (the program's name first) and gives the exit code. Throws
// Stop for a usage or settings error and for a failure that ends the command, and
// Abandoned when a signal closed the program.
int run(const QStringList& arguments, Terminal& terminal);

} // namespace Cli
