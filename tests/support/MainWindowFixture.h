#pragma once

#include <QStringList>
#include <memory>

class TformVarnelle;

// Starts the program's windows as main() does: the main window with the arguments,
// the Options window on the settings file at settingsPath (which need not exist), and
// the first showing. The window is active, so key presses reach it.
std::unique_ptr<TformVarnelle> startMainWindow(const QStringList& arguments,
                                               const QString& settingsPath);

// Whether the command of that object name (a menu entry or a control of the window)
// is enabled; a name the window lacks ends the test program.
bool commandEnabled(const TformVarnelle& window, const QString& name);
