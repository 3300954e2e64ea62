// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/titles/RenameRules.h"

#include "core/xbe/XbeTitle.h"

namespace
{

QString quoted(const QString& text)
{
    return QLatin1Char('"') + text + QLatin1Char('"');
}

// Every run of blanks (spaces, tabs, line breaks) as one space.
QString collapseSpaces(const QString& title)
{
    QString collapsed;
    collapsed.reserve(title.size());
    bool blank = false;
    for (const QChar c : title) {
        if (c.isSpace()) {
            if (!blank)
                collapsed += QLatin1Char(' ');
            blank = true;
        } else {
            collapsed += c;
            blank = false;
        }
    }
    return collapsed;
}

// A letter, digit or apostrophe: part of a word for Title Case, so "clancy's" stays one
// word and "spider-man" is two.
bool inWord(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('\'') || c == QChar(0x2019);
}

// "ii", "iv", "xiii": a Roman numeral of the letters i, v and x, as game titles number
// their sequels.
bool isRomanNumeral(QStringView word)
{
    static const QRegularExpression numeral(QStringLiteral("^x{0,3}(ix|iv|v?i{0,3})$"),
                                            QRegularExpression::CaseInsensitiveOption);
    for (const QChar c : word)
        if (!QStringLiteral("ivxIVX").contains(c))
            return false;
    return numeral.match(word).hasMatch();
}

// Characters a shortened title does not end with: they belong with the words cut off.
bool dangles(QChar c)
{
    return c.isSpace() || QStringLiteral("-\u2013\u2014:;,/&+|~([{").contains(c);
}

} // namespace

RenameRule RenameRule::replace(const QString& find, const QString& replacement, bool regex,
                               bool matchCase)
{
    RenameRule rule;
    rule.kind = Kind::Replace;
    rule.find = find;
    rule.replacement = replacement;
    rule.regex = regex;
    rule.matchCase = matchCase;
    return rule;
}

RenameRule RenameRule::letters(LetterCase letterCase)
{
    RenameRule rule;
    rule.kind = Kind::Case;
    rule.letterCase = letterCase;
    return rule;
}

RenameRule RenameRule::withText(Kind kind, const QString& text)
{
    RenameRule rule;
    rule.kind = kind;
    rule.text = text;
    return rule;
}

RenameRule RenameRule::of(Kind kind)
{
    RenameRule rule;
    rule.kind = kind;
    return rule;
}

QString RenameRule::kindName(Kind kind)
{
    switch (kind) {
    case Kind::Replace:
        return QStringLiteral("Find and replace");
    case Kind::Trim:
        return QStringLiteral("Trim blanks at the ends");
    case Kind::CollapseSpaces:
        return QStringLiteral("Collapse runs of spaces");
    case Kind::Case:
        return QStringLiteral("Change letter case");
    case Kind::StripTags:
        return QStringLiteral("Strip tags such as (USA) and [!]");
    case Kind::AddPrefix:
        return QStringLiteral("Add a prefix");
    case Kind::RemovePrefix:
        return QStringLiteral("Remove a prefix");
    case Kind::AddSuffix:
        return QStringLiteral("Add a suffix");
    case Kind::RemoveSuffix:
        return QStringLiteral("Remove a suffix");
    case Kind::FromFolder:
        return QStringLiteral("Title from the folder name");
    case Kind::Shorten:
        return QStringLiteral("Shorten to %1 characters at a word").arg(Xbe::TitleUnits);
    }
    return QString();
}

QString RenameRule::description() const
{
    switch (kind) {
    case Kind::Replace: {
        QString text = QStringLiteral("Replace %1 with %2").arg(quoted(find), quoted(replacement));
        if (regex)
            text += QStringLiteral(", regular expression");
        if (!matchCase)
            text += QStringLiteral(", any letter case");
        return text;
    }
    case Kind::Case:
        switch (letterCase) {
        case LetterCase::Title:
            return QStringLiteral("Title Case");
        case LetterCase::Upper:
            return QStringLiteral("UPPER CASE");
        case LetterCase::Lower:
            return QStringLiteral("lower case");
        }
        break;
    case Kind::AddPrefix:
        return QStringLiteral("Add the prefix %1").arg(quoted(text));
    case Kind::RemovePrefix:
        return QStringLiteral("Remove the prefix %1").arg(quoted(text));
    case Kind::AddSuffix:
        return QStringLiteral("Add the suffix %1").arg(quoted(text));
    case Kind::RemoveSuffix:
        return QStringLiteral("Remove the suffix %1").arg(quoted(text));
    default:
        break;
    }
    return kindName(kind);
}

bool operator==(const RenameRule& a, const RenameRule& b)
{
    return a.kind == b.kind && a.find == b.find && a.replacement == b.replacement &&
           a.regex == b.regex && a.matchCase == b.matchCase && a.letterCase == b.letterCase &&
           a.text == b.text;
}

RenameRules::RenameRules(const QVector<RenameRule>& rules) : m_rules(rules)
{
    m_patterns.resize(rules.size());
    for (qsizetype i = 0; i < rules.size(); ++i) {
        const RenameRule& rule = rules.at(i);
        if (rule.kind != RenameRule::Kind::Replace || !rule.regex)
            continue;
        QRegularExpression::PatternOptions options = QRegularExpression::UseUnicodePropertiesOption;
        if (!rule.matchCase)
            options |= QRegularExpression::CaseInsensitiveOption;
        QRegularExpression& pattern = m_patterns[i];
        pattern = QRegularExpression(rule.find, options);
        if (!pattern.isValid()) {
            if (m_problem.isEmpty())
                m_problem = QStringLiteral("%1 is not a valid regular expression: %2")
                                .arg(quoted(rule.find), pattern.errorString());
            continue;
        }
        // Compiled now, once, rather than by the first title.
        pattern.optimize();
    }
}

QString RenameRules::apply(const QString& title, const QString& filePath) const
{
    if (!m_problem.isEmpty())
        return title;
    using Kind = RenameRule::Kind;
    QString result = title;
    for (qsizetype i = 0; i < m_rules.size(); ++i) {
        const RenameRule& rule = m_rules.at(i);
        switch (rule.kind) {
        case Kind::Replace:
            // Nothing to find, nothing to replace: an empty pattern would match between
            // every two characters and put the replacement there.
            if (rule.find.isEmpty())
                break;
            if (rule.regex)
                result.replace(m_patterns.at(i), rule.replacement);
            else
                result.replace(rule.find, rule.replacement,
                               rule.matchCase ? Qt::CaseSensitive : Qt::CaseInsensitive);
            break;
        case Kind::Trim:
            result = result.trimmed();
            break;
        case Kind::CollapseSpaces:
            result = collapseSpaces(result);
            break;
        case Kind::Case:
            switch (rule.letterCase) {
            case RenameRule::LetterCase::Title:
                result = titleCase(result);
                break;
            case RenameRule::LetterCase::Upper:
                result = result.toUpper();
                break;
            case RenameRule::LetterCase::Lower:
                result = result.toLower();
                break;
            }
            break;
        case Kind::StripTags:
            result = stripTags(result);
            break;
        case Kind::AddPrefix:
            if (!result.startsWith(rule.text))
                result.prepend(rule.text);
            break;
        case Kind::RemovePrefix:
            if (!rule.text.isEmpty() && result.startsWith(rule.text))
                result.remove(0, rule.text.size());
            break;
        case Kind::AddSuffix:
            if (!result.endsWith(rule.text))
                result.append(rule.text);
            break;
        case Kind::RemoveSuffix:
            if (!rule.text.isEmpty() && result.endsWith(rule.text))
                result.chop(rule.text.size());
            break;
        case Kind::FromFolder:
            if (const QString folder = folderName(filePath); !folder.isEmpty())
                result = folder;
            break;
        case Kind::Shorten:
            result = shorten(result);
            break;
        }
    }
    return result;
}

QString RenameRules::titleProblem(const QString& title)
{
    if (title.isEmpty())
        return QStringLiteral("the new title is empty");
    if (title.size() > Xbe::TitleUnits)
        return QStringLiteral("the new title is %1 characters long, more than the %2 a title holds")
            .arg(title.size())
            .arg(Xbe::TitleUnits);
    return QString();
}

QString RenameRules::titleCase(const QString& title)
{
    QString result = title;
    QChar* const text = result.data();
    const qsizetype size = result.size();
    qsizetype i = 0;
    while (i < size) {
        if (!inWord(text[i])) {
            ++i;
            continue;
        }
        qsizetype end = i;
        while (end < size && inWord(text[end]))
            ++end;
        const bool numeral = isRomanNumeral(QStringView(text + i, end - i));
        // Letter by letter; a character outside the Basic Multilingual Plane (two units)
        // is no letter here, and stays as it is.
        for (qsizetype k = i; k < end; ++k)
            text[k] = numeral  ? text[k].toUpper()
                      : k == i ? text[k].toTitleCase()
                               : text[k].toLower();
        i = end;
    }
    return result;
}

QString RenameRules::stripTags(const QString& title)
{
    if (!title.contains(QLatin1Char('(')) && !title.contains(QLatin1Char('[')))
        return title;
    // Innermost groups first; a group inside another goes with it on a later round.
    static const QRegularExpression tag(QStringLiteral("\\s*(\\([^()]*\\)|\\[[^\\[\\]]*\\])"));
    QString result = title;
    for (;;) {
        const qsizetype before = result.size();
        result.remove(tag);
        if (result.size() == before)
            break;
    }
    return result.size() == title.size() ? result : collapseSpaces(result).trimmed();
}

QString RenameRules::shorten(const QString& title)
{
    const qsizetype most = Xbe::TitleUnits;
    if (title.size() <= most)
        return title;
    // The last blank that ends a word within the first 40 characters.
    QString shortened;
    for (qsizetype at = most; at > 0; --at)
        if (title.at(at).isSpace()) {
            shortened = title.left(at);
            break;
        }
    while (!shortened.isEmpty() && dangles(shortened.back()))
        shortened.chop(1);
    if (!shortened.isEmpty())
        return shortened;
    // One word longer than a title, cut where it fills the field; never between the two
    // halves of a character outside the Basic Multilingual Plane.
    return Xbe::fittedTitle(title);
}

QString RenameRules::folderName(const QString& filePath)
{
    QString path = filePath;
    const qsizetype file = path.lastIndexOf(QLatin1Char('/'));
    if (file <= 0)
        return QString();
    path.truncate(file);
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}
