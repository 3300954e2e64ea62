#pragma once

class QApplication;

// The program: makes its three windows on app as the varnelle executable starts them
// (the main window with the command line, the Options window on the settings file,
// the Open-from-FTP window), runs the event loop and gives the exit code. Closing the
// last window ends every wait in progress (Closing), so the loop ends at once.
int runProgram(QApplication& app);
