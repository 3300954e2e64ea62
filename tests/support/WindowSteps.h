// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "RecordingDialogs.h"

#include <QList>
#include <QModelIndex>
#include <QObject>
#include <QPoint>
#include <QStringList>

class QWidget;

// What tests do with the program's windows as a user does, finding widgets by object
// name: the Open-from-FTP window's listing (lvListing) and any window's buttons.

// The child of that object name; a name the window lacks ends the test program.
template <typename T> T* part(const QObject* window, const char* name)
{
    T* found = window->findChild<T*>(QLatin1String(name));
    if (!found)
        qFatal("no %s", name);
    return found;
}

// The listing as the Open window shows it, top to bottom, one column.
QStringList shown(const QWidget* window, int column = 0);
QModelIndex rowNamed(const QWidget* window, const QString& name);
// Where the row of name is in the listing's viewport, scrolled into view.
QPoint rowPoint(const QWidget* window, const QString& name);
// Selects the rows of names with the mouse (a click, then Ctrl+clicks); none clears.
void select(const QWidget* window, const QStringList& names);
// Double-clicks the row of name, as the mouse does (a click first).
void doubleClick(const QWidget* window, const QString& name);
// Clicks the button of that object name.
void click(const QWidget* window, const char* name);
// The texts of the boxes shown, in order.
QStringList texts(const QList<RecordingDialogs::Shown>& shownBoxes);
