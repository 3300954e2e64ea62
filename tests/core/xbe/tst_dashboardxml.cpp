// SPDX-License-Identifier: GPL-3.0-or-later
// The dashboard title file of a game folder: its first <title> read, and written with
// every other byte kept; and, on a local disk, the file beside an XBE written after it.
#include "PlainFileRights.h"
#include "TestMain.h"
#include "XbeFixture.h"
#include "core/base/AppError.h"
#include "core/disk/LocalTitles.h"
#include "core/xbe/DashboardXml.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

namespace
{
// A file as XBMC-family dashboards keep it: a declaration, comments, other elements
// before and after the title, CRLF line ends.
const QByteArray Typical = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
                           "<!-- made by hand; <title>Not this</title> -->\r\n"
                           "<game>\r\n"
                           "\t<titles>series</titles>\r\n"
                           "\t<title lang=\"en\" note='a > b'>Halo</title>\r\n"
                           "\t<developer>Bungie</developer>\r\n"
                           "\t<title>Second</title>\r\n"
                           "</game>\r\n";
} // namespace

// Checks how the first title is read and replaced, first in plain bytes and then in real files in
// temporary folders. Qt Test runs a slot named X once for each row of X_data, so the columns added
// there must match, by name and type, what X fetches. The title and withTitle slots need no disk;
// the later ones go through writeFile, readFile and LocalTitles::writeDashboardTitle. An empty
// optional or false stands for a file with no usable title, an AppError for a write that failed.
class TestDashboardXml : public QObject
{
    Q_OBJECT

private slots:
    // The folder of the XBE decides the result and its file name does not: /E/g/game.xbe still
    // gives default.xml under _resources, not game.xml.
    void pathFor_data()
    {
        QTest::addColumn<QString>("xbe");
        QTest::addColumn<QString>("xml");
        QTest::newRow("local") << "/games/Halo/default.xbe"
                               << "/games/Halo/_resources/default.xml";
        QTest::newRow("console") << "/E/Games/Halo/default.xbe"
                                 << "/E/Games/Halo/_resources/default.xml";
        QTest::newRow("other name") << "/E/g/game.xbe"
                                    << "/E/g/_resources/default.xml";
    }
    void pathFor()
    {
        QFETCH(QString, xbe);
        QFETCH(QString, xml);
        QCOMPARE(DashboardXml::pathFor(xbe), xml);
    }

    // found false: the file has no title here and is left alone.
    void title_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("found");
        QTest::addColumn<QString>("title");
        // Four things here could lead a plain text search astray: the title in the comment, the
        // longer tag name titles, the > inside the quoted attribute, and the second title further
        // down.
        QTest::newRow("typical file, attributes and a comment before") << Typical << true << "Halo";
        QTest::newRow("bare") << QByteArray("<title>Halo 2</title>") << true << "Halo 2";
        QTest::newRow("entities") << QByteArray("<g><title>Tom &amp; Jerry &lt;Deluxe&gt; "
                                                "&quot;x&quot; &apos;y&apos;</title></g>")
                                  << true << "Tom & Jerry <Deluxe> \"x\" 'y'";
        // 233 is é in decimal and 263A is ☺ in hex. 1F3AE lies above FFFF, so it takes two UTF-16
        // units in a QString; a conversion to a single unit would lose it.
        QTest::newRow("character references")
            << QByteArray("<title>Caf&#233; &#x263A;&#x1F3AE;</title>") << true
            << QStringLiteral("Café ☺\U0001F3AE");
        // A byte order mark at the very start of the file belongs to no element, so the title
        // holds just the three characters after the tag.
        QTest::newRow("UTF-8 text with byte order mark")
            << QByteArray("\xEF\xBB\xBF<title>\xE3\x82\xB2\xE3\x83\xBC\xE3\x83\xA0</title>") << true
            << QStringLiteral("ゲーム");
        // Inside CDATA the & and the angle brackets are plain characters. The title is joined from
        // three pieces, and the blanks between them stay.
        QTest::newRow("CDATA") << QByteArray("<title>A <![CDATA[& <B>]]> C</title>") << true
                               << "A & <B> C";
        // U+FEFF is a character of the title wherever it stands, also at the start of a
        // piece of text after a reference or in CDATA.
        QTest::newRow("U+FEFF first in the title") << QByteArray("<title>\xEF\xBB\xBFHalo</title>")
                                                   << true << QStringLiteral("\uFEFFHalo");
        QTest::newRow("U+FEFF after a reference") << QByteArray("<title>A&amp;\xEF\xBB\xBF"
                                                                "B</title>")
                                                  << true
                                                  << QStringLiteral("A&\uFEFF"
                                                                    "B");
        QTest::newRow("U+FEFF as a character reference")
            << QByteArray("<title>&#xFEFF;D</title>") << true
            << QStringLiteral("\uFEFF"
                              "D");
        QTest::newRow("U+FEFF first in CDATA") << QByteArray("<title><![CDATA[\xEF\xBB\xBF"
                                                             "C]]></title>")
                                               << true
                                               << QStringLiteral("\uFEFF"
                                                                 "C");
        // Blanks and line ends are dropped at both ends of the text, and the end tag may have a
        // blank before its closing bracket.
        QTest::newRow("blanks around dropped")
            << QByteArray("<title>\r\n    Halo\r\n  </title >") << true << "Halo";
        QTest::newRow("comment inside")
            << QByteArray("<title>Ha<!-- x -->lo</title>") << true << "Halo";
        // An empty title is still a title: the optional holds an empty string, and withTitle can
        // fill it.
        QTest::newRow("empty element") << QByteArray("<title></title>") << true << "";
        // The title in the entity value and the bracket that ends the entity declaration both lie
        // inside the internal subset. The search has to go on after the closing ]>, which gives
        // Yes.
        QTest::newRow("document type with internal subset")
            << QByteArray("<!DOCTYPE game [<!ENTITY x \"<title>No</title>\">]><title>Yes</title>")
            << true << "Yes";
        // Without the closing ] nothing tells where the document type ends, so the title after it
        // does not count.
        QTest::newRow("internal subset not closed")
            << QByteArray("<!DOCTYPE g [<!ENTITY x \"y\"> <title>A</title>") << false << "";
        QTest::newRow("declaration naming utf8")
            << QByteArray("<?xml version='1.0' encoding='utf8'?><title>A</title>") << true << "A";
        QTest::newRow("no title") << QByteArray("<game><name>Halo</name></game>") << false << "";
        QTest::newRow("only in a comment")
            << QByteArray("<!-- <title>A</title> -->") << false << "";
        QTest::newRow("upper case tag") << QByteArray("<Title>A</Title>") << false << "";
        // The first title decides even when it is self-closing and has no text to replace; the B
        // of the second is not taken in its place.
        QTest::newRow("empty-tagged") << QByteArray("<title/><title>B</title>") << false << "";
        QTest::newRow("element inside") << QByteArray("<title><b>A</b></title>") << false << "";
        QTest::newRow("not closed") << QByteArray("<title>A") << false << "";
        QTest::newRow("closed by another tag") << QByteArray("<title>A</name>") << false << "";
        // nbsp comes from HTML. XML itself predefines just amp, lt, gt, quot and apos.
        QTest::newRow("unknown entity") << QByteArray("<title>A&nbsp;B</title>") << false << "";
        QTest::newRow("reference to no character")
            << QByteArray("<title>A&#0;</title>") << false << "";
        // A general number parser may take +65 as 65 and give A, but a character reference allows
        // no sign.
        QTest::newRow("reference with a sign")
            << QByteArray("<title>&#+65;</title>") << false << "";
        // In UTF-8 the byte E9 opens a sequence of three, and the bracket after it cannot continue
        // one.
        QTest::newRow("Latin-1 bytes") << QByteArray("<title>Caf\xE9</title>") << false << "";
        // The bytes are plain ASCII, yet the declared encoding is enough to refuse the file: UTF-8
        // text put into it would be misread by a reader that follows the declaration.
        QTest::newRow("declared Latin-1")
            << QByteArray("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><title>A</title>")
            << false << "";
        // The length is given because the literal holds zero bytes; without it the array would end
        // at the first one, after three bytes.
        QTest::newRow("UTF-16") << QByteArray("\xFF\xFE<\0t\0", 6) << false << "";
        QTest::newRow("empty file") << QByteArray() << false << "";
    }
    void title()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, found);
        QFETCH(QString, title);
        const std::optional<QString> read = DashboardXml::title(bytes);
        // Compared before the value is used: a mismatch ends the slot here, so an empty optional
        // is not dereferenced below.
        QCOMPARE(read.has_value(), found);
        if (found)
            QCOMPARE(*read, title);
        // What cannot be read is never written either.
        QCOMPARE(DashboardXml::withTitle(bytes, QStringLiteral("New")).has_value(), found);
    }

    // Only the first title's text changes; it reads back as written.
    void withTitle_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QByteArray>("expected");
        // A copy, since replace changes the array it is called on; Typical itself stays as it was
        // for the other tests. The pattern matches once, as the other two titles hold different
        // text.
        QByteArray typical = Typical;
        QTest::newRow("typical file")
            << Typical << "Halo: Combat Evolved"
            << typical.replace(">Halo</title>", ">Halo: Combat Evolved</title>");
        QTest::newRow("XML-special characters")
            << QByteArray("<g>\n<title>Old</title>\n</g>\n") << "Tom & Jerry <Deluxe>"
            << QByteArray("<g>\n<title>Tom &amp; Jerry &lt;Deluxe&gt;</title>\n</g>\n");
        // The old text consists of a reference, a CDATA piece and another reference; all of it
        // goes, up to the end tag.
        QTest::newRow("references and CDATA replaced")
            << QByteArray("<title>&#65;<![CDATA[B]]>&amp;</title><x/>") << "C"
            << QByteArray("<title>C</title><x/>");
        QTest::newRow("non-Latin, byte order mark kept")
            << QByteArray("\xEF\xBB\xBF<title>A</title>") << QStringLiteral("ゲーム")
            << QByteArray("\xEF\xBB\xBF<title>\xE3\x82\xB2\xE3\x83\xBC\xE3\x83\xA0</title>");
        // XML 1.0 cannot hold U+0001 or U+001F, not even as references, so BC is written. The
        // literal is split so that the C is not read as one more hex digit of the escape.
        QTest::newRow("characters XML cannot hold left out") << QByteArray("<title>A</title>")
                                                             << QStringLiteral("B\x01\x1F"
                                                                               "C")
                                                             << QByteArray("<title>BC</title>");
        QTest::newRow("empty element filled")
            << QByteArray("<title></title>") << "A" << QByteArray("<title>A</title>");
    }
    void withTitle()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, title);
        QFETCH(QByteArray, expected);
        const std::optional<QByteArray> written = DashboardXml::withTitle(bytes, title);
        QVERIFY(written);
        QCOMPARE(*written, expected);
        // Compared with the title read from expected, not with the one asked for: the row with
        // characters left out reads back as BC.
        QCOMPARE(DashboardXml::title(*written), DashboardXml::title(expected));
    }

    // A title with U+FEFF in it is written with it, and the file reads back the same.
    void byteOrderMarkInTitleWritten_data()
    {
        QTest::addColumn<QString>("title");
        QTest::newRow("first") << QStringLiteral("\uFEFFHalo");
        QTest::newRow("inside") << QStringLiteral("Ha\uFEFFlo");
        QTest::newRow("after an escaped character") << QStringLiteral("A&\uFEFF"
                                                                      "B");
    }
    void byteOrderMarkInTitleWritten()
    {
        QFETCH(QString, title);
        QTemporaryDir dir;
        const QString xml = dir.filePath(QStringLiteral("default.xml"));
        // The file starts with a mark of its own, so a title that also starts with U+FEFF shows
        // whether the two are kept apart.
        XbeFixture::write(xml, "\xEF\xBB\xBF<game><title>Old</title></game>");
        QCOMPARE(DashboardXml::writeFile(xml, title), std::optional<QString>(title));
        QCOMPARE(DashboardXml::readFile(xml), std::optional<QString>(title));
        // The bytes are checked too, since reading back would also succeed if the mark had been
        // written as a reference. The replace repeats the escaping of &, the one special character
        // in these rows.
        QVERIFY(XbeFixture::read(xml).contains(title.toUtf8().replace("&", "&amp;")));
    }

    // Next to an XBE on a local disk: written in place after the XBE, its mode kept, a
    // backup copy when asked for; no file is ever made, and a file without a title is
    // not touched.
    void localFile()
    {
        QTemporaryDir dir;
        const QString xbe =
            XbeFixture::writeXbe(dir.path(), QStringLiteral("default.xbe"), QStringLiteral("Halo"));
        const QString xml = DashboardXml::pathFor(xbe);
        // Nothing exists at this path yet: reading gives an empty optional, writing gives false,
        // and asking for a backup must not create the folder either.
        QVERIFY(!DashboardXml::readFile(xml));
        QVERIFY(!LocalTitles::writeDashboardTitle(xbe, QStringLiteral("New"), true));
        QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("_resources"))));

        QVERIFY(QDir().mkpath(QFileInfo(xml).path()));
        XbeFixture::write(xml, Typical);
        QVERIFY(
            QFile::setPermissions(xml, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
        // Read back from the disk and not taken from the flags set above, because Qt may add flags
        // for the current user to them.
        const QFile::Permissions mode = QFileInfo(xml).permissions();
        QCOMPARE(DashboardXml::readFile(xml), QStringLiteral("Halo"));
        QVERIFY(
            LocalTitles::writeDashboardTitle(xbe, QStringLiteral("Tom & Jerry <Deluxe>"), true));
        QByteArray expected = Typical;
        expected.replace(">Halo</title>", ">Tom &amp; Jerry &lt;Deluxe&gt;</title>");
        QCOMPARE(XbeFixture::read(xml), expected);
        QCOMPARE(DashboardXml::readFile(xml), QStringLiteral("Tom & Jerry <Deluxe>"));
        QCOMPARE(QFileInfo(xml).permissions(), mode);
        // The backup holds the bytes from before the write, and the listing below shows that no
        // other file is left beside the two.
        QCOMPARE(XbeFixture::read(xml + QStringLiteral(".BAK")), Typical);
        QCOMPARE(QDir(dir.filePath(QStringLiteral("_resources"))).entryList(QDir::Files),
                 (QStringList{"default.xml", "default.xml.BAK"}));

        const QByteArray untitled = "<game><name>Halo</name></game>";
        XbeFixture::write(xml, untitled);
        // The backup of the first write has to go; otherwise the last check could not tell whether
        // the refused write made one.
        QFile::remove(xml + QStringLiteral(".BAK"));
        QVERIFY(!LocalTitles::writeDashboardTitle(xbe, QStringLiteral("New"), true));
        QCOMPARE(XbeFixture::read(xml), untitled);
        QVERIFY(!QFileInfo::exists(xml + QStringLiteral(".BAK")));
    }

    // A file that cannot be replaced: the error says the XBE was written, and the file
    // stays as it was.
    void localFileThatCannotBeWritten()
    {
        QTemporaryDir dir;
        const QString xbe =
            XbeFixture::writeXbe(dir.path(), QStringLiteral("default.xbe"), QStringLiteral("Halo"));
        const QString xml = DashboardXml::pathFor(xbe);
        QVERIFY(QDir().mkpath(QFileInfo(xml).path()));
        XbeFixture::write(xml, "<title>Halo</title>");
        const QString folder = QFileInfo(xml).path();
        // Without write permission on the folder no entry in it can be created, renamed or
        // removed, although the mode of default.xml itself is untouched. The test expects that to
        // make the write fail.
        QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
        // Runs on every way out of the slot, a failed check included. It is declared after dir and
        // so runs before the destructor of dir, which needs the write permission back to delete
        // the folder's contents.
        const auto restore = qScopeGuard([&]() {
            QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        });
        const PlainFileRights plain;
        try {
            LocalTitles::writeDashboardTitle(xbe, QStringLiteral("New"), false);
            QFAIL("no error");
        } catch (const AppError& error) {
            // Only the start is compared, because the rest is the system's own reason. The arg
            // call with two values fills both places in one pass, so a % in the first path cannot
            // be taken for a place marker.
            const QString start =
                QStringLiteral("The title was written to \"HDD:%1\", but its dashboard file was "
                               "not changed.\n\nCannot write \"%2\": ")
                    .arg(xbe, xml);
            QVERIFY2(error.message().startsWith(start), qPrintable(error.message()));
        }
        QCOMPARE(XbeFixture::read(xml), QByteArray("<title>Halo</title>"));
    }
};

VARNELLE_TEST(TestDashboardXml)

#include "tst_dashboardxml.moc"
