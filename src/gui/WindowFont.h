// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QFont>
#include <QWidget>

// The program's fixed-size windows are laid out for an 8-point font: the desktop's
// own family at that size keeps every caption inside its control.
inline void useWindowFont(QWidget* window)
{
    QFont font = window->font();
    font.setPointSize(8);
    window->setFont(font);
}
