// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/base/OutsideText.h"

#include <algorithm>

namespace
{

bool isControl(char16_t c)
{
    // Tab and line feed count as well, so a line feed is shown as \x0a.
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

} // namespace

QString OutsideText::shown(const QString& text, int maxLength)
{
    QString result;
    result.reserve(std::min<qsizetype>(text.size(), maxLength) + 1);
    qsizetype kept = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // Tested before the next character is taken, so a text of exactly maxLength gets no "…"; a
        // negative maxLength never cuts.
        if (maxLength >= 0 && kept >= maxLength) {
            result += QChar(0x2026);
            break;
        }
        const char16_t c = text.at(i).unicode();
        // A pair of surrogates is one character: never cut between them.
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() &&
            QChar::isLowSurrogate(text.at(i + 1).unicode())) {
            result += text.at(i);
            result += text.at(++i);
        } else if (isControl(c)) {
            result += QStringLiteral("\\x%1").arg(uint(c), 2, 16, QLatin1Char('0'));
        } else {
            result += text.at(i);
        }
        // Counts characters of the source: a surrogate pair or a four-character escape adds one,
        // so the result can be longer than maxLength.
        ++kept;
    }
    return result;
}

bool OutsideText::hasControls(const QString& text)
{
    // Surrogates lie outside the control ranges, so testing unit by unit agrees with shown.
    for (const QChar c : text)
        if (isControl(c.unicode()))
            return true;
    return false;
}
