// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QCollator>
#include <QStringView>

// Compares texts as people order them: runs of digits by their value ("Game 2" before
// "Game 10", "Game number 1001" before "Game number 10000"), the text between them with
// collator (the user's locale, letter case as it is set). Gives a negative number when
// a sorts first, 0 when they sort together, a positive number otherwise. Works the same
// in every locale, also the C locale, where QCollator's numeric mode does nothing.
int naturalCompare(QStringView a, QStringView b, const QCollator& collator);
