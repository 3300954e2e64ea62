// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// Text that comes from outside the program (a server's reply or greeting, a file or
// folder name, a title) as it may be shown on a terminal, in a box or in the log:
// control characters (C0, DEL and C1, escape among them) written as visible escapes
// ("\x1b"), so that no such text can move a terminal's cursor, set its title or its
// clipboard; and a text longer than maxLength cut there, with "…" after it.
namespace OutsideText
{

constexpr int DefaultMaxLength = 300;

QString shown(const QString& text, int maxLength = DefaultMaxLength);

// Whether text holds a character shown would escape.
bool hasControls(const QString& text);

} // namespace OutsideText
