// SPDX-License-Identifier: GPL-3.0-or-later
#include "TestMain.h"
#include "core/titles/RenameRules.h"

#include <QTest>

// Checks what rename rules make of a title and its file's path, how they combine, and what they
// report. Most tests are table driven: a slot ending in _data fills rows, and the slot of the same
// name without the ending runs once per row. The expected texts pin exact blanks and punctuation,
// because the rules differ mainly in what they leave behind. RenameRule is declared a meta type so
// that a table column can hold one and QFETCH can read it back.
Q_DECLARE_METATYPE(RenameRule)

namespace
{

using Kind = RenameRule::Kind;
using LetterCase = RenameRule::LetterCase;

// The folder name carries both kinds of tag, round and square, so a test can tell a title taken
// from the folder from one that was also stripped. The file's base name, default, is also the
// title several tests start from.
const QString LocalFile = QStringLiteral("/media/games/Halo (USA) [!]/default.xbe");

} // namespace

class TestRenameRules : public QObject
{
    Q_OBJECT

private slots:
    // Each rule alone, on the titles it is there for and on those it must leave alone.
    void eachRule_data()
    {
        // Each row must stream one value per column, in this order and of the column's type. Plain
        // string literals are stored as QString.
        QTest::addColumn<RenameRule>("rule");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("renamed");
        const QString file = LocalFile;

        QTest::newRow("replace every match")
            << RenameRule::replace("_", " ") << "Jet_Set_Radio" << file << "Jet Set Radio";
        QTest::newRow("replace counts letter case")
            << RenameRule::replace("halo", "Halo") << "Halo halo" << file << "Halo Halo";
        // The third argument selects a regular expression, the fourth whether letter case counts.
        // With both false the text is plain and halo and hAlO both match HALO.
        QTest::newRow("replace in any letter case")
            << RenameRule::replace("HALO", "Halo", false, false) << "halo hAlO" << file
            << "Halo Halo";
        QTest::newRow("replace nothing found")
            << RenameRule::replace("Zelda", "Link") << "Halo" << file << "Halo";
        QTest::newRow("replace empty find does nothing")
            << RenameRule::replace("", "x") << "Halo" << file << "Halo";
        // Read as a regular expression, a dot would match the letters as well. Here the four dots
        // go and S, W, A and T stay.
        QTest::newRow("replace dots are plain text")
            << RenameRule::replace(".", "") << "S.W.A.T." << file << "SWAT";
        // The group captures Simpsons Hit & Run, and \1 puts it back after the article, so the
        // comma and the trailing The are gone.
        QTest::newRow("regex with groups")
            << RenameRule::replace("^(.*), The$", "The \\1", true) << "Simpsons Hit & Run, The"
            << file << "The Simpsons Hit & Run";
        QTest::newRow("regex any case") << RenameRule::replace("^the\\s+", "", true, false)
                                        << "THE Warriors" << file << "Warriors";
        QTest::newRow("regex empty find does nothing")
            << RenameRule::replace("", "x", true) << "Halo" << file << "Halo";
        QTest::newRow("regex no match")
            << RenameRule::replace("\\d+$", "", true) << "Halo" << file << "Halo";

        // Only the ends are trimmed, tabs and line breaks included. The two blanks before the 2
        // stay.
        QTest::newRow("trim") << RenameRule::of(Kind::Trim) << " \t Halo  2 \n"
                              << file << "Halo  2";
        // A run of blanks or tabs becomes one space, but the ends are not trimmed: the single
        // blank after Multiplayer stays.
        QTest::newRow("collapse") << RenameRule::of(Kind::CollapseSpaces)
                                  << "Halo   2\t\tMultiplayer " << file << "Halo 2 Multiplayer ";

        // An apostrophe does not start a new word, so the S of CLANCY'S ends up small. Letters
        // after the first are lowered, not left as typed.
        QTest::newRow("title case")
            << RenameRule::letters(LetterCase::Title) << "tom CLANCY'S splinter cell" << file
            << "Tom Clancy's Splinter Cell";
        // A hyphen does start a new word, so man becomes Man.
        QTest::newRow("title case hyphens and dots")
            << RenameRule::letters(LetterCase::Title) << "spider-man: mr. driller" << file
            << "Spider-Man: Mr. Driller";
        // Whole words that read as numerals are put in capitals: xi, ii and iv. The colon after ii
        // does not hide it.
        QTest::newRow("title case Roman numerals")
            << RenameRule::letters(LetterCase::Title) << "final fantasy xi vs. halo ii: iv" << file
            << "Final Fantasy XI Vs. Halo II: IV";
        // Being made of numeral letters is not enough. xxxx and iix are not well-formed numerals,
        // and mix, which would be 1009, is still treated as a word.
        QTest::newRow("title case words like numerals")
            << RenameRule::letters(LetterCase::Title) << "mix vivid xxxx iix" << file
            << "Mix Vivid Xxxx Iix";
        // A letter after a digit does not start a word, so 2K3 becomes 2k3. Abbreviations get no
        // special treatment: nba becomes Nba.
        QTest::newRow("title case digits")
            << RenameRule::letters(LetterCase::Title) << "nba 2K3 007" << file << "Nba 2k3 007";
        // Letters outside ASCII change case too. The ß has no single capital letter in the usual
        // mapping and must not turn into SS.
        QTest::newRow("title case beyond ASCII")
            << RenameRule::letters(LetterCase::Title) << QStringLiteral("ÉCOLE über ß") << file
            << QStringLiteral("École Über ß");
        QTest::newRow("upper") << RenameRule::letters(LetterCase::Upper) << "Halo: Reach" << file
                               << "HALO: REACH";
        QTest::newRow("lower") << RenameRule::letters(LetterCase::Lower) << "Halo: Reach" << file
                               << "halo: reach";

        // The blanks around the tags go with them, so nothing trails after Halo.
        QTest::newRow("strip tags")
            << RenameRule::of(Kind::StripTags) << "Halo (USA) [!] (En,Fr,De)" << file << "Halo";
        // Once a tag is removed, the blanks in the rest are tidied as well: the two before Evolved
        // become one.
        QTest::newRow("strip tags in front and between")
            << RenameRule::of(Kind::StripTags) << "[PAL] Halo (v1.1) - Combat  Evolved" << file
            << "Halo - Combat Evolved";
        // Removing the tag alone would leave a blank before the comma, so that blank has to go
        // too.
        QTest::newRow("strip tags before punctuation")
            << RenameRule::of(Kind::StripTags) << "Warriors (USA), The" << file << "Warriors, The";
        // Brackets must be matched by depth. Ending the tag at the first closing bracket would
        // leave a stray one after Halo.
        QTest::newRow("strip nested tags")
            << RenameRule::of(Kind::StripTags) << "Halo (Disc (1)) [b]" << file << "Halo";
        // A bracket that is not closed is no tag, so the text after it is kept.
        QTest::newRow("strip tags leaves an open bracket")
            << RenameRule::of(Kind::StripTags) << "Halo (USA" << file << "Halo (USA";
        // Blanks are tidied only when a tag was removed. Without one, even those at the ends stay.
        QTest::newRow("strip tags without tags changes nothing")
            << RenameRule::of(Kind::StripTags) << "  Halo  " << file << "  Halo  ";

        // The text is added exactly as given. The blank after the bracket is part of the prefix,
        // and the rule puts in none of its own.
        QTest::newRow("add prefix")
            << RenameRule::withText(Kind::AddPrefix, "[DVD] ") << "Halo" << file << "[DVD] Halo";
        // A title that already starts with the prefix is left alone, so applying the rule again
        // does not double it.
        QTest::newRow("add prefix once") << RenameRule::withText(Kind::AddPrefix, "[DVD] ")
                                         << "[DVD] Halo" << file << "[DVD] Halo";
        QTest::newRow("remove prefix") << RenameRule::withText(Kind::RemovePrefix, "The ")
                                       << "The Warriors" << file << "Warriors";
        // The title holds the word at its end, but a prefix counts only at the start.
        QTest::newRow("remove prefix not there")
            << RenameRule::withText(Kind::RemovePrefix, "The ") << "Halo The" << file << "Halo The";
        QTest::newRow("add suffix")
            << RenameRule::withText(Kind::AddSuffix, " (PAL)") << "Halo" << file << "Halo (PAL)";
        QTest::newRow("add suffix once") << RenameRule::withText(Kind::AddSuffix, " (PAL)")
                                         << "Halo (PAL)" << file << "Halo (PAL)";
        QTest::newRow("remove suffix") << RenameRule::withText(Kind::RemoveSuffix, " - Demo")
                                       << "Halo - Demo" << file << "Halo";
        QTest::newRow("remove suffix not at the end")
            << RenameRule::withText(Kind::RemoveSuffix, " - Demo") << "Halo - Demo 2" << file
            << "Halo - Demo 2";

        // The title given is ignored and the name of the folder that directly holds the file is
        // used, with its tags. Dropping those takes a StripTags rule after this one.
        QTest::newRow("from folder, local")
            << RenameRule::of(Kind::FromFolder) << "default" << file << "Halo (USA) [!]";
        QTest::newRow("from folder, console") << RenameRule::of(Kind::FromFolder) << "default"
                                              << "/E/Games/Jet Set Radio/default.xbe"
                                              << "Jet Set Radio";
        // A file at the root has no folder name to offer, so the title stays instead of becoming
        // empty.
        QTest::newRow("from folder, file at the root")
            << RenameRule::of(Kind::FromFolder) << "Dashboard"
            << "/default.xbe"
            << "Dashboard";
        QTest::newRow("from folder, no path") << RenameRule::of(Kind::FromFolder) << "Halo"
                                              << ""
                                              << "Halo";

        const QString forty = QStringLiteral("Tom Clancy's Rainbow Six 3: Black Arrow!");
        // The rows built on this text rely on its length being exactly the limit. If it were
        // edited to another length they would test something else, so the length is checked first.
        QCOMPARE(forty.size(), 40);
        QTest::newRow("shorten leaves 40")
            << RenameRule::of(Kind::Shorten) << forty << file << forty;
        // The whole title is 45 characters. Its first 40 end exactly after the last the, so only
        // King is dropped.
        QTest::newRow("shorten at a word")
            << RenameRule::of(Kind::Shorten) << "The Lord of the Rings: The Return of the King"
            << file << "The Lord of the Rings: The Return of the";
        // The cut falls between two words, so the last word is complete and must not be dropped.
        QTest::newRow("shorten a blank right after 40")
            << RenameRule::of(Kind::Shorten) << forty + " Gold" << file << forty;
        // Character 40 is the S of Sith. Going back to a whole word leaves 38 characters ending in
        // a colon, which is dropped too, giving 37.
        QTest::newRow("shorten no dangling colon")
            << RenameRule::of(Kind::Shorten) << "Star Wars Knights of the Old Republic: Sith Lords"
            << file << "Star Wars Knights of the Old Republic";
        // Character 40 is inside Special. Going back leaves 35 characters ending in a dash, and
        // the dash and the blank before it go as well, giving 33.
        QTest::newRow("shorten no dangling dash")
            << RenameRule::of(Kind::Shorten) << "Need for Speed Underground Racing - Special Mix"
            << file << "Need for Speed Underground Racing";
        // With no blank in the first 40 characters there is no word to go back to, so the word
        // itself is cut at 40.
        QTest::newRow("shorten one long word")
            << RenameRule::of(Kind::Shorten) << QString(45, QLatin1Char('x')) + " Demo" << file
            << QString(40, QLatin1Char('x'));
        // QString counts UTF-16 units, and this symbol takes two, numbers 40 and 41. A cut at 40
        // would keep half of it, so the result stops at 39.
        QTest::newRow("shorten keeps a character whole")
            << RenameRule::of(Kind::Shorten)
            << QString(39, QLatin1Char('x')) + QStringLiteral("\U0001F3AE and more") << file
            << QString(39, QLatin1Char('x'));
    }

    void eachRule()
    {
        QFETCH(RenameRule, rule);
        QFETCH(QString, title);
        QFETCH(QString, path);
        QFETCH(QString, renamed);
        const RenameRules rules({rule});
        // Checked before the title, since a rule that failed to compile leaves titles as they are
        // and would pass the rows that expect no change.
        QCOMPARE(rules.problem(), QString());
        QCOMPARE(rules.apply(title, path), renamed);
    }

    // Rules run in the order of the list: each sees what the one before left.
    void rulesInOrder_data()
    {
        QTest::addColumn<QVector<RenameRule>>("rules");
        QTest::addColumn<QString>("renamed");
        const RenameRule folder = RenameRule::of(Kind::FromFolder);
        const RenameRule strip = RenameRule::of(Kind::StripTags);
        const RenameRule upper = RenameRule::letters(LetterCase::Upper);
        const RenameRule replace = RenameRule::replace("Halo", "Halo:");
        // The title goes from default to Halo (USA) [!], then Halo, then Halo: with the colon.
        QTest::newRow("folder, strip, replace")
            << QVector<RenameRule>{folder, strip, replace} << "Halo:";
        // Stripping finds no tags in default, and the folder name that comes afterwards keeps its
        // own.
        QTest::newRow("strip before the folder is taken")
            << QVector<RenameRule>{strip, folder} << "Halo (USA) [!]";
        QTest::newRow("replace before upper finds")
            << QVector<RenameRule>{folder, replace, upper} << "HALO: (USA) [!]";
        // The folder name is already HALO when the replacement looks for Halo, and letter case
        // counts by default, so nothing matches.
        QTest::newRow("upper before replace finds nothing")
            << QVector<RenameRule>{folder, upper, replace} << "HALO (USA) [!]";
        QTest::newRow("none") << QVector<RenameRule>{} << "default";
    }

    void rulesInOrder()
    {
        QFETCH(QVector<RenameRule>, rules);
        QFETCH(QString, renamed);
        QCOMPARE(RenameRules(rules).apply(QStringLiteral("default"), LocalFile), renamed);
    }

    // A regular expression that is not valid is told in words, and the rules then change
    // no title at all, not even by the rules that are good.
    void badRegularExpression()
    {
        // The second and third rules are both invalid, and problem() reports the first of them in
        // list order.
        const RenameRules rules({RenameRule::of(Kind::StripTags),
                                 RenameRule::replace("(Halo", "x", true),
                                 RenameRule::replace("[", "x", true)});
        QCOMPARE(rules.problem(), QStringLiteral("\"(Halo\" is not a valid regular expression: "
                                                 "missing closing parenthesis"));
        // StripTags is valid and alone would give Halo. The unchanged title shows that the good
        // rule was held back too.
        QCOMPARE(rules.apply(QStringLiteral("Halo (USA)"), LocalFile),
                 QStringLiteral("Halo (USA)"));
        // The same text as plain text is fine.
        QCOMPARE(RenameRules({RenameRule::replace("(Halo", "x")}).problem(), QString());
    }

    // What the list of rules shows of a rule.
    void description_data()
    {
        QTest::addColumn<RenameRule>("rule");
        QTest::addColumn<QString>("text");
        QTest::newRow("replace") << RenameRule::replace("a", "b") << "Replace \"a\" with \"b\"";
        // Options are named only when they differ from the defaults, so the plain replacement
        // above shows none of these words.
        QTest::newRow("regex any case")
            << RenameRule::replace("^a", "", true, false)
            << "Replace \"^a\" with \"\", regular expression, any letter case";
        QTest::newRow("title case") << RenameRule::letters(LetterCase::Title) << "Title Case";
        // The quotes make the blank at the end of the prefix visible.
        QTest::newRow("prefix") << RenameRule::withText(Kind::AddPrefix, "[DVD] ")
                                << "Add the prefix \"[DVD] \"";
        QTest::newRow("shorten") << RenameRule::of(Kind::Shorten)
                                 << "Shorten to 40 characters at a word";
    }

    void description()
    {
        QFETCH(RenameRule, rule);
        QFETCH(QString, text);
        QCOMPARE(rule.description(), text);
    }

    // The titles a rename does not store.
    void titleProblem_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("problem");
        QTest::newRow("empty") << ""
                               << "the new title is empty";
        QTest::newRow("40") << QString(40, QLatin1Char('x')) << "";
        // One character past the limit, which itself is still allowed. The message states both the
        // actual length and the limit.
        QTest::newRow("41") << QString(41, QLatin1Char('x'))
                            << "the new title is 41 characters long, more than the 40 a title "
                               "holds";
        QTest::newRow("a blank") << " "
                                 << "";
    }

    void titleProblem()
    {
        // titleProblem() is called on the class, without any rules, so the check depends on the
        // title alone.
        QFETCH(QString, title);
        QFETCH(QString, problem);
        QCOMPARE(RenameRules::titleProblem(title), problem);
    }
};

VARNELLE_TEST(TestRenameRules)
#include "tst_renamerules.moc"
