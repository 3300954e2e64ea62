// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Ctrl+C and SIGTERM while a console is being worked on: instead of ending the process
// at once, they close the program as closing the window does (Closing), so that a
// console file being swapped is left complete and the waits give up. A second signal
// ends the process at once.
namespace Interrupt
{

// From now on; needs the QCoreApplication, whose event loop delivers the signal.
void install();
// 128 + the number of the signal that closed the program (130 for Ctrl+C).
int exitCode();

} // namespace Interrupt
