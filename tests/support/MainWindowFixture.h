#pragma once

#include <QStringList>
#include <memory>

class TformVarnelle;

// Starts the program's windows as main() does: the main window with the arguments,
// the Options window on the settings file at settingsPath (which need not exist), and
// the first showing. The window is active, so key presses reach it.
std::unique_ptr<TformVarnelle> startMainWindow(const QStringList& arguments,
                                               const QString& settingsPath);
