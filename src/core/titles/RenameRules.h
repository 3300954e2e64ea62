// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QRegularExpression>
#include <QString>
#include <QVector>

// One step of a batch rename: what it does (kind) and what it needs for that. The
// fields a kind does not use are ignored.
struct RenameRule {
    enum class Kind {
        Replace,        // find → replacement, plain text or regular expression; none
                        // when find is empty
        Trim,           // blanks off both ends
        CollapseSpaces, // every run of blanks becomes one space
        Case,           // letters as letterCase says
        StripTags,      // "(USA)", "[!]", "(En,Fr,De)" ... removed, the spaces left tidied
        AddPrefix,      // text in front, unless the title starts with it already
        RemovePrefix,   // text off the front, when the title starts with it
        AddSuffix,      // text at the end, unless the title ends with it already
        RemoveSuffix,   // text off the end, when the title ends with it
        FromFolder,     // the name of the folder the file is in
        Shorten,        // cut to the 40 characters a title holds, at a word boundary
    };
    enum class LetterCase {
        Title, // each word's first letter up, the rest down; Roman numerals up ("II")
        Upper,
        Lower,
    };

    Kind kind = Kind::Trim;
    QString find;          // Replace: the text or pattern looked for
    QString replacement;   // Replace: what takes its place (\1 ... for a pattern's groups)
    bool regex = false;    // Replace: find is a regular expression
    bool matchCase = true; // Replace: letter case counts
    LetterCase letterCase = LetterCase::Title; // Case
    QString text;                              // the prefix or suffix

    static RenameRule replace(const QString& find, const QString& replacement, bool regex = false,
                              bool matchCase = true);
    static RenameRule letters(LetterCase letterCase);
    static RenameRule withText(Kind kind, const QString& text);
    static RenameRule of(Kind kind);

    // What the rule does, in a few words for a list of rules: "Replace "a" with "b"".
    QString description() const;
    // The name of a kind, as a menu of rules shows it: "Find and replace".
    static QString kindName(Kind kind);

    friend bool operator==(const RenameRule& a, const RenameRule& b);
};

// Rules applied one after the other, in order. Each regular expression is compiled
// once, when the rules are made, so that applying them to many titles is quick.
class RenameRules
{
public:
    RenameRules() = default;
    explicit RenameRules(const QVector<RenameRule>& rules);

    const QVector<RenameRule>& rules() const { return m_rules; }
    bool isEmpty() const { return m_rules.isEmpty(); }
    // Why the rules cannot be applied, in words for the user (a regular expression
    // that is not valid); empty when they can. Rules with a problem change no title.
    QString problem() const { return m_problem; }

    // The title after every rule. filePath is where the title's file is (a local path,
    // or a console path), for the folder-name rule.
    QString apply(const QString& title, const QString& filePath) const;

    // Why a title cannot be stored as it is, in words for the user: empty, or longer
    // than the 40 characters a title holds; empty when it can.
    static QString titleProblem(const QString& title);

    // The single rules, as apply runs them.
    static QString titleCase(const QString& title);
    static QString stripTags(const QString& title);
    static QString shorten(const QString& title);
    static QString folderName(const QString& filePath);

private:
    QVector<RenameRule> m_rules;
    // One per rule: the compiled pattern of a Replace rule, else none.
    QVector<QRegularExpression> m_patterns;
    QString m_problem;
};
