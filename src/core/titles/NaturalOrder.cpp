// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/titles/NaturalOrder.h"

#include <algorithm>

namespace
{
bool isDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

bool hasDigit(QStringView text)
{
    return std::any_of(text.begin(), text.end(), isDigit);
}

// The run of digits or of other characters starting at from.
QStringView runAt(QStringView text, qsizetype from, bool digits)
{
    qsizetype end = from;
    while (end < text.size() && isDigit(text[end]) == digits)
        ++end;
    return text.mid(from, end - from);
}

// Two runs of digits by their value; leading zeros do not count.
int compareNumbers(QStringView a, QStringView b)
{
    while (a.size() > 1 && a.front() == QLatin1Char('0'))
        a = a.mid(1);
    while (b.size() > 1 && b.front() == QLatin1Char('0'))
        b = b.mid(1);
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    return a.compare(b);
}
} // namespace

int naturalCompare(QStringView a, QStringView b, const QCollator& collator)
{
    // What both start with alike cannot order them; a run of digits is compared whole.
    qsizetype same = 0;
    const qsizetype shorter = std::min(a.size(), b.size());
    while (same < shorter && a[same] == b[same])
        ++same;
    while (same > 0 && isDigit(a[same - 1]))
        --same;
    a = a.mid(same);
    b = b.mid(same);
    // Most titles differ before any number: one comparison of the rest.
    if (!hasDigit(a) || !hasDigit(b))
        return collator.compare(a, b);

    qsizetype i = 0;
    qsizetype j = 0;
    while (i < a.size() && j < b.size()) {
        const QStringView textA = runAt(a, i, false);
        const QStringView textB = runAt(b, j, false);
        if (const int order = collator.compare(textA, textB))
            return order;
        i += textA.size();
        j += textB.size();
        const QStringView numberA = runAt(a, i, true);
        const QStringView numberB = runAt(b, j, true);
        if (numberA.isEmpty() || numberB.isEmpty())
            break;
        if (const int order = compareNumbers(numberA, numberB))
            return order;
        i += numberA.size();
        j += numberB.size();
    }
    // Alike so far: the one that goes on sorts after; the same value written with other
    // leading zeros sorts as written.
    if (i < a.size() || j < b.size()) {
        if (i >= a.size())
            return -1;
        if (j >= b.size())
            return 1;
    }
    return collator.compare(a, b);
}
