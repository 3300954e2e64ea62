#pragma once

#include <optional>

class QApplication;

// --help or --version as the only argument: the text on standard output, and the exit
// code, without a window or a display. Nothing for any other command line.
std::optional<int> answerWithoutWindow(int argc, char* argv[]);

// The program: makes its three windows on app as the varnelle executable starts them
// (the main window with the command line, the Options window on the settings file,
// the Open-from-FTP window), runs the event loop and gives the exit code. Closing the
// last window ends every wait in progress (Closing), so the loop ends at once.
int runProgram(QApplication& app);
