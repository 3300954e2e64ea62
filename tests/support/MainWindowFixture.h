// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/base/Location.h"

#include <QByteArray>
#include <QColor>
#include <QList>
#include <QStringList>
#include <Qt>
#include <memory>

class QMimeData;
class QTreeView;
class Application;
class MainWindow;

// The program as the varnelle executable builds it, for one test: its Application,
// reached mostly through its main window (->, *, get).
class StartedProgram
{
public:
    StartedProgram();
    explicit StartedProgram(std::unique_ptr<Application> application);
    StartedProgram(StartedProgram&&) noexcept;
    StartedProgram& operator=(StartedProgram&&) noexcept;
    ~StartedProgram();

    MainWindow* get() const;
    MainWindow* operator->() const { return get(); }
    MainWindow& operator*() const { return *get(); }
    explicit operator bool() const { return bool(m_application); }
    void reset();
    Application& application() const { return *m_application; }

private:
    std::unique_ptr<Application> m_application;
};

// Builds the program as main() does, with the arguments as its command line and the
// settings file at settingsPath (which need not exist), and shows its main window. The
// window is active, so key presses reach it.
StartedProgram startMainWindow(const QStringList& arguments, const QString& settingsPath);

// The same on settings written to settingsPath first (null settings: no file).
StartedProgram startMainWindowOn(const QString& settingsPath, const QByteArray& settings);

// Whether the command of that object name (a menu entry or a control of the window)
// is enabled; a name the window lacks ends the test program.
bool commandEnabled(const MainWindow& window, const QString& name);

// The title list as its Details style shows it.
QTreeView* detailsView(const MainWindow& window);
// The texts of one column of the list, top to bottom, as the list shows them.
QStringList shownColumn(const MainWindow& window, int column);
// Makes the row the list shows at shownRow the selected one.
void selectShownRow(const MainWindow& window, int shownRow);
// A file list as file managers put it on the clipboard or in a drag.
QMimeData* fileList(const QStringList& paths);
// Drops the files on the title list as a file manager does: the drag enters, then the
// drop; queued events run once, which adds the files.
void dropFiles(const MainWindow& window, const QStringList& paths);
// The row of the list's current order that shows the file at location, or -1.
int shownRowOf(const MainWindow& window, const Location& location);
// The rows of the list's current order that its current view shows, some part or whole.
QList<int> shownRowsInView(const MainWindow& window);
// Whether the certificate facts of the row at shownRow are known (its file was read).
bool shownRowKnown(const MainWindow& window, int shownRow);
// The colour at the middle of the icon the list gives the row at shownRow.
QRgb iconColour(const MainWindow& window, int shownRow);
// Whether the list, as the window shows it (its last painted picture, not a fresh
// paint), has a pixel of colour within the row of the current view at shownRow.
bool rowShowsColour(const MainWindow& window, int shownRow, QRgb colour);
// Edits the selected row's title in place as a user does: F2 (with modifiers), the text,
// then Return, or Escape when not commit.
void typeTitle(const MainWindow& window, const QString& text,
               Qt::KeyboardModifiers modifiers = Qt::NoModifier, bool commit = true);
