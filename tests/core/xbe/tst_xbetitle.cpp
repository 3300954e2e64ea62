// SPDX-License-Identifier: GPL-3.0-or-later
#include "PlainFileRights.h"
#include "TestMain.h"
#include "XbeFixture.h"
#include "core/base/AppError.h"
#include "core/xbe/XbeTitle.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using XbeFixture::image;

namespace
{

// A sound image whose certificate address was changed to point at certificate.
QByteArray pointingAt(int certificate)
{
    // The certificate address is stored low byte first from 0x118 on. Its two low bytes are
    // replaced here: 0x10D gives 0x0D at 0x118 and 0x01 at 0x119, and the bytes above them stay as
    // image() wrote them. So certificate has to be below 0x10000.
    QByteArray bytes = image(QStringLiteral("Halo"));
    bytes[0x118] = char(certificate & 0xFF);
    bytes[0x119] = char(certificate >> 8);
    return bytes;
}

} // namespace

// Checks reading, listing and writing the title in an XBE's certificate, on files that XbeFixture
// builds. Qt Test runs a slot once for each row that its _data slot adds; most slots write an
// image through file(), call Xbe and compare the result or the text of the AppError. The sizes
// behind the offsets: the title field starts 12 bytes into the certificate and holds 40 UTF-16
// units, which is 80 bytes, so a certificate at offset c needs a file of at least c + 92 bytes.
class TestXbeTitle : public QObject
{
    Q_OBJECT

private:
    // One folder for all slots and rows, removed with its contents when the test object goes. What
    // one row leaves in it is still there for the next.
    QTemporaryDir m_dir;
    // Returns the full path, which some tests also look for in the error message. The rows of one
    // table share one name, so each row's bytes take the place of those of the row before.
    QString file(const QString& name, const QByteArray& bytes)
    {
        const QString path = m_dir.filePath(name);
        XbeFixture::write(path, bytes);
        return path;
    }

private slots:
    void read_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        // False stands for an empty optional, not for an exception: a file without the magic is a
        // normal answer, while one that has the magic but ends too early throws (see
        // readFailures).
        QTest::addColumn<bool>("isXbe");
        QTest::addColumn<QString>("title");

        QByteArray lowerMagic = image(QStringLiteral("Halo"));
        lowerMagic.replace(0, 4, "xbeh");
        QTest::newRow("magic in other case") << lowerMagic << false << QString();
        // Shorter than the magic itself. This too has to be told as "no XBE" and not as a read
        // beyond the end of the file.
        QTest::newRow("3-byte file") << QByteArray("XBE") << false << QString();
        QTest::newRow("empty file") << QByteArray() << false << QString();
        // An XBE with no title gives an optional that holds an empty string. Callers can tell it
        // from a file that is no XBE by has_value() alone.
        QTest::newRow("empty title") << image(QString()) << true << QString();
        QTest::newRow("ascii") << image(QStringLiteral("Halo 2")) << true
                               << QStringLiteral("Halo 2");

        // The field is full: the title ends with the field, and the alternate title
        // ids after it (non-zero here) are not read as title.
        const QString forty = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmn");
        QTest::newRow("40 units, no terminator") << image(forty) << true << forty;

        // Units are stored low byte first, so 0x0141 lies in the file as 41 01. A reader that took
        // the low bytes alone would find "A" where the title has "Ł".
        QTest::newRow("high byte is part of the unit")
            << image(QVector<char16_t>{0x0141, 0x00F3, 0x0064, 0x017A}) << true
            << QString::fromUtf8("Łódź");
        QTest::newRow("non-Latin text")
            << image(QString::fromUtf8("ヘイロー 2")) << true << QString::fromUtf8("ヘイロー 2");
        // The "c" after the zero is still inside the 40 units, but whatever follows the first zero
        // unit is not part of the title.
        QTest::newRow("a zero unit ends the title")
            << image(QVector<char16_t>{'A', 'b', 0, 'c'}) << true << QStringLiteral("Ab");
        // The second argument of image() is the certificate's offset and the third the size of the
        // file. 0x2000 + 92 ends the file with the last byte of the title field, far past what a
        // first read of 512 bytes holds.
        QTest::newRow("certificate far in the file")
            << image(QVector<char16_t>{'Z'}, 0x2000, 0x2000 + 92) << true << QStringLiteral("Z");
        // The file's first 512 bytes are read at once: a title field that ends with them,
        // one that crosses their end and one that ends with the file just after them.
        QTest::newRow("title field ends at byte 512")
            << image(QVector<char16_t>{'E', 'd', 'g', 'e'}, 0x200 - 92, 0x300) << true
            << QStringLiteral("Edge");
        // The field runs from 0x200 - 60 + 12 = 464 to 544: 48 bytes lie in the first read and 32
        // after it. The six letters take 12 bytes, so the title's text is in the first part and
        // its terminator too.
        QTest::newRow("title field across byte 512")
            << image(QVector<char16_t>{'A', 'c', 'r', 'o', 's', 's'}, 0x200 - 60, 0x300) << true
            << QStringLiteral("Across");
        // The field runs from 433 to 513, so one byte of it, the last of the file, lies beyond the
        // first read.
        QTest::newRow("title field ends with a file of 513 bytes")
            << image(QVector<char16_t>{'T', 'a', 'i', 'l'}, 0x200 + 1 - 92, 0x200 + 1) << true
            << QStringLiteral("Tail");
    }

    void read()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, isXbe);
        QFETCH(QString, title);
        const std::optional<QString> read = Xbe::readXbeTitle(file(QStringLiteral("t.xbe"), bytes));
        // Checked first because QCOMPARE leaves the slot when it fails: below, the optional is
        // dereferenced only when it holds a value.
        QCOMPARE(read.has_value(), isXbe);
        if (isXbe)
            QCOMPARE(*read, title);
    }

    void readFailures_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("reason");
        // One byte short of the 80. The title "Halo" and its terminator are all there, yet the
        // read fails: the field has to be whole, not just the text in it.
        QTest::newRow("ends inside the title field")
            << image(QStringLiteral("Halo")).left(XbeFixture::TitleOffset + 79)
            << QStringLiteral("Read beyond end of file");
        // 4 + 0x100 bytes make the file 0x104 long, which has the magic but ends before the
        // address at 0x118.
        QTest::newRow("ends before the certificate address")
            << QByteArray("XBEH") + QByteArray(0x100, 'x')
            << QStringLiteral("Read beyond end of file");
        // The field would run from 464 to 544 and the file ends at 522, so the end is missed in
        // the part that follows the first 512 bytes.
        QTest::newRow("ends inside a title field across byte 512")
            << image(QVector<char16_t>{'H', 'a', 'l', 'o'}, 0x200 - 60, 0x200 + 10)
            << QStringLiteral("Read beyond end of file");
    }

    void readFailures()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, reason);
        const QString path = file(QStringLiteral("short.xbe"), bytes);
        try {
            Xbe::readXbeTitle(path);
            // Reached when the read did not throw. QFAIL records the failure and leaves the slot.
            QFAIL("no error");
        } catch (const AppError& error) {
            // The message names the file and closes with the reason; the words between the two are
            // left open here.
            QVERIFY2(error.message().contains(path), qPrintable(error.message()));
            QVERIFY2(error.message().endsWith(reason), qPrintable(error.message()));
        }
    }

    // Why a file stays out of a list, in the words the user reads after its name.
    void listedProblems_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("problem");
        const QByteArray halo = image(QStringLiteral("Halo"));
        QByteArray otherMagic = halo;
        otherMagic.replace(0, 4, "MZ\x90\x00");
        QTest::newRow("sound") << halo << 0644 << QString();
        // An empty file has words of its own, while a file of 3 bytes gets the same as one with
        // another magic.
        QTest::newRow("empty") << QByteArray() << 0644
                               << QStringLiteral("is 0 bytes long: not an XBE");
        QTest::newRow("3 bytes") << QByteArray("XBE") << 0644 << QStringLiteral("is not an XBE");
        QTest::newRow("other magic") << otherMagic << 0644 << QStringLiteral("is not an XBE");
        // Magic and header are sound and 10 of the field's 80 bytes are there, so the file is told
        // as an XBE that was cut, not as something else.
        QTest::newRow("cut in the title") << halo.left(XbeFixture::TitleOffset + 10) << 0644
                                          << QStringLiteral("is cut short: not a whole XBE");
        // Mode 0 is the table's last row, so no later row has to write over a listed.xbe that was
        // left without rights.
        QTest::newRow("no rights")
            << halo << 0 << QStringLiteral("cannot be read: permission denied");
    }

    void listedProblems()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, mode);
        QFETCH(QString, problem);
        const QString path = file(QStringLiteral("listed.xbe"), bytes);
        // Set after the file is written, as a file of mode 0 could not be filled by an ordinary
        // user. chmod is not subject to the umask, so the file has exactly the row's mode.
        QCOMPARE(::chmod(QFile::encodeName(path).constData(), mode_t(mode)), 0);
        // Lives to the end of the slot, so both reads below, by path and by open folder, run while
        // it is held.
        const PlainFileRights plain;
        const Xbe::ListedTitle read = Xbe::readListedTitle(path);
        QCOMPARE(read.problem, problem);
        // The two members exclude each other: a title is there exactly when there is no problem to
        // tell.
        QCOMPARE(read.title.has_value(), problem.isEmpty());
        if (read.title)
            QCOMPARE(*read.title, QStringLiteral("Halo"));

        // Read by its name in its open folder, as a disk scan reads it: the same.
        const int folder =
            ::open(QFile::encodeName(m_dir.path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        QVERIFY(folder >= 0);
        // The checks below leave the slot when they fail, so the descriptor is closed by a guard
        // and not by a last line. The guard comes after the check of folder, so it never gets -1.
        const auto closeFolder = qScopeGuard([folder]() { ::close(folder); });
        const Xbe::ListedTitle readThere = Xbe::readListedTitleAt(folder, "listed.xbe", path);
        QCOMPARE(readThere.problem, problem);
        QCOMPARE(readThere.title, read.title);
    }

    // What a scan's listing names but what is no regular file by the time it is read, in
    // its folder: a folder is told as one, a FIFO that took a file's place is turned away
    // without waiting for a writer, a name gone meanwhile is missing.
    void listedAtWhatIsNoFile_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("problem");
        QTest::newRow("folder") << "folder" << QStringLiteral("cannot be read: is a directory");
        QTest::newRow("fifo") << "fifo" << QStringLiteral("is not a regular file");
        QTest::newRow("gone") << "gone"
                              << QStringLiteral("cannot be read: no such file or directory");
    }

    void listedAtWhatIsNoFile()
    {
        QFETCH(QString, kind);
        QFETCH(QString, problem);
        // Each kind has a folder of its own, so default.xbe is a folder, a FIFO or absent without
        // one row meeting what another made.
        const QString folderPath = m_dir.filePath(QStringLiteral("at-") + kind);
        QVERIFY(QDir().mkpath(folderPath));
        const QString path = folderPath + QStringLiteral("/default.xbe");
        // For "gone" neither condition holds: the folder exists and the name in it does not, as
        // when a file is deleted between the listing and the read.
        if (kind == QLatin1String("folder"))
            QVERIFY(QDir().mkpath(path));
        if (kind == QLatin1String("fifo"))
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        const int folder =
            ::open(QFile::encodeName(folderPath).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        QVERIFY(folder >= 0);
        const auto closeFolder = qScopeGuard([folder]() { ::close(folder); });
        // The folder is open before the read, and the name is given relative to it. The call has
        // to come back by itself: no writer ever opens the FIFO, so an open that waits for one
        // would hang the test here.
        const Xbe::ListedTitle read = Xbe::readListedTitleAt(folder, "default.xbe", path);
        QCOMPARE(read.problem, problem);
        QVERIFY(!read.title);
    }

    // Names that are not regular files must fail at once: a FIFO would otherwise
    // block the program until something writes into it.
    void readRefusesWhatIsNoFile_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason");
        QTest::newRow("missing") << "missing" << QStringLiteral("No such file or directory");
        QTest::newRow("folder") << "folder" << QStringLiteral("Is a directory");
        QTest::newRow("fifo") << "fifo" << QStringLiteral("Not a regular file");
    }

    void readRefusesWhatIsNoFile()
    {
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        const QString path = m_dir.filePath(kind + QStringLiteral("/default.xbe"));
        // Made for "missing" too, so what that row lacks is the file itself and not the folder
        // above it.
        QDir().mkpath(m_dir.filePath(kind));
        if (kind == QLatin1String("folder"))
            QVERIFY(QDir().mkpath(path));
        if (kind == QLatin1String("fifo"))
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        // 0 reads and 1 writes. Both have to turn the name away with the same reason, so the write
        // may not open a FIFO or make a missing file either.
        for (auto operation : {0, 1}) {
            try {
                if (operation == 0)
                    Xbe::readXbeTitle(path);
                else
                    Xbe::writeXbeTitle(path, QStringLiteral("x"));
                // Leaves the whole slot, not just this turn of the loop.
                QFAIL("no error");
            } catch (const AppError& error) {
                QVERIFY2(error.message().endsWith(reason), qPrintable(error.message()));
            }
        }
    }

    // The image header places the title field: the certificate address less the base
    // address. A header that places it over the header's fixed fields or past the
    // headers size says of no title field: nothing is read there, and nothing written.
    // A console file's first 1024 bytes, as the list reads it, give the same where the
    // field lies in them.
    void headerPlacesTheField_data() { XbeFixture::addHeaderCaseRows(); }

    void headerPlacesTheField()
    {
        const XbeFixture::HeaderCase header = XbeFixture::currentHeaderCase();
        const QByteArray before = XbeFixture::headerCaseImage(header, QStringLiteral("Old"));
        const QString path = file(QStringLiteral("placed.xbe"), before);
        // The list uses this phrase as it stands, after the file's name; the exception puts ": the
        // file " before it. Both are checked against the one string.
        const QString noField = QStringLiteral("has no title field where its header says");

        const Xbe::ListedTitle listed = Xbe::readListedTitle(path);
        // header.field is the offset of the title field in the file, or negative when the header
        // gives none.
        QCOMPARE(listed.title, header.field >= 0 ? std::optional<QString>(QStringLiteral("Old"))
                                                 : std::optional<QString>());
        QCOMPARE(listed.problem, header.field >= 0 ? QString() : noField);
        // Compares the problem of the shortened copy with that of the whole file. For a row with a
        // good field this holds only while the field ends within the first 1024 bytes.
        const QString copy = file(QStringLiteral("first-block.xbe"), before.left(1024));
        QCOMPARE(Xbe::readListedTitle(copy).problem, listed.problem);

        try {
            QCOMPARE(Xbe::readXbeTitle(path), std::optional<QString>(QStringLiteral("Old")));
            Xbe::writeXbeTitle(path, QStringLiteral("New"));
            // Reached when neither call above threw, which only a row with a field may do. The
            // catch below checks the opposite, so each row has just one way to pass.
            QVERIFY(header.field >= 0);
        } catch (const AppError& error) {
            QVERIFY2(header.field < 0, qPrintable(error.message()));
            QVERIFY2(error.message().endsWith(QStringLiteral(": the file ") + noField),
                     qPrintable(error.message()));
        }
        const QByteArray after = XbeFixture::read(path);
        // A negative field is no offset, so these rows end here, before the comparisons that use
        // it as one.
        if (header.field < 0) {
            QCOMPARE(after, before);
            return;
        }
        QCOMPARE(Xbe::readXbeTitle(path), std::optional<QString>(QStringLiteral("New")));
        // These two comparisons leave out just the 80 bytes of the field: all before it and all
        // after it has to be as it was.
        QCOMPARE(after.left(header.field), before.left(header.field));
        QCOMPARE(after.mid(header.field + 80), before.mid(header.field + 80));
    }

    // A title is cut to the 40 units of the field before a character that the cut would
    // split: the field never holds half of one.
    void fittedTitle_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("fitted");
        const QString pad39 = QString(39, QLatin1Char('x'));
        // Lies outside the 16-bit range, so a QString holds it as two units, 0xD83C and 0xDFAE.
        // Either one alone is no character.
        const QString game = QStringLiteral("\U0001F3AE");
        QTest::newRow("40 units") << QString(40, QLatin1Char('x')) << QString(40, QLatin1Char('x'));
        // 39 + 2 = 41 units. A plain cut at 40 would keep 0xD83C without its second half, so the
        // whole pair goes and 39 units stay.
        QTest::newRow("a pair as units 40 and 41") << pad39 + game << pad39;
        // 38 + 2 + 1 = 41 units. The cut at 40 falls between the pair and the "y", so the pair
        // stays and the field is full.
        QTest::newRow("a pair as units 39 and 40")
            << pad39.left(38) + game + QStringLiteral("y") << pad39.left(38) + game;
        QTest::newRow("41 units") << pad39 + QStringLiteral("ab") << pad39 + QStringLiteral("a");
        // 21 pairs are 42 units and the cut at 40 falls between two pairs: 20 of them stay.
        QTest::newRow("pairs only") << game.repeated(21) << game.repeated(20);
    }

    void fittedTitle()
    {
        QFETCH(QString, title);
        QFETCH(QString, fitted);
        QCOMPARE(Xbe::fittedTitle(title), fitted);
        const QString path = file(QStringLiteral("fitted.xbe"), image(QStringLiteral("Old")));
        // Given the uncut title, so the writer has to do the cutting itself and come to the same
        // result as fittedTitle().
        Xbe::writeXbeTitle(path, title);
        QCOMPARE(Xbe::readXbeTitle(path), std::optional<QString>(fitted));
    }

    void writeTwoLetters()
    {
        const QByteArray before = image(QStringLiteral("A much longer old title"));
        const QString path = file(QStringLiteral("w.xbe"), before);
        Xbe::writeXbeTitle(path, QStringLiteral("Ab"));

        const QByteArray after = XbeFixture::read(path);
        QCOMPARE(after.size(), before.size());
        // "A" and "b" low byte first make 4 bytes and the zeros fill the other 76. The old title's
        // 23 units took 46 bytes, so zeros up to the end show that nothing of it is left behind
        // the new one.
        QByteArray field = QByteArray::fromHex("41006200") + QByteArray(76, '\0');
        QCOMPARE(after.mid(XbeFixture::TitleOffset, 80), field);
        // Everything else, the 64 bytes of alternate title ids after the field included,
        // is as it was.
        QCOMPARE(after.left(XbeFixture::TitleOffset), before.left(XbeFixture::TitleOffset));
        QCOMPARE(after.mid(XbeFixture::TitleOffset + 80), before.mid(XbeFixture::TitleOffset + 80));
    }

    void roundTrip_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("stored");
        const QString forty = QString(40, QLatin1Char('x'));
        QTest::newRow("empty") << QString() << QString();
        QTest::newRow("one letter") << QStringLiteral("H") << QStringLiteral("H");
        QTest::newRow("40 units") << forty << forty;
        // Four units too many would be 8 bytes written over the alternate title ids; roundTrip()
        // compares the bytes after the field to catch that.
        QTest::newRow("44 units keep the first 40") << forty + QStringLiteral("abcd") << forty;
        QTest::newRow("Latin-2") << QString::fromUtf8("Zażółć gęślą jaźń")
                                 << QString::fromUtf8("Zażółć gęślą jaźń");
        QTest::newRow("Japanese") << QString::fromUtf8("ヘイロー") << QString::fromUtf8("ヘイロー");
        QTest::newRow("blanks kept") << QStringLiteral("  Halo  ") << QStringLiteral("  Halo  ");
    }

    void roundTrip()
    {
        QFETCH(QString, title);
        QFETCH(QString, stored);
        const QByteArray before = image(QStringLiteral("Old title that is long enough"));
        const QString path = file(QStringLiteral("r.xbe"), before);
        Xbe::writeXbeTitle(path, title);
        // The stand-by text equals no row's stored title. With an empty one, the row "empty" would
        // also pass if the file were no longer read as an XBE.
        QCOMPARE(Xbe::readXbeTitle(path).value_or(QStringLiteral("<not an XBE>")), stored);
        const QByteArray after = XbeFixture::read(path);
        QCOMPARE(after.size(), before.size());
        QCOMPARE(after.mid(XbeFixture::TitleOffset + 80), before.mid(XbeFixture::TitleOffset + 80));
    }

    // A file that changed since it was listed is not written at all.
    void writeRefusals_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("reason");
        QByteArray otherMagic = image(QStringLiteral("Halo"));
        otherMagic.replace(0, 4, "MZ\x90\x00");
        QTest::newRow("magic changed")
            << otherMagic << QStringLiteral("the file is no longer an XBE");
        QTest::newRow("ends inside the field")
            << image(QStringLiteral("Halo")).left(XbeFixture::TitleOffset + 40)
            << QStringLiteral("the file ends before the title field");
        // Not one byte of the field is there. Writing it anyway would make the file longer, which
        // the comparison at the end of writeRefusals() would show.
        QTest::newRow("ends at the field start")
            << image(QStringLiteral("Halo")).left(XbeFixture::TitleOffset)
            << QStringLiteral("the file ends before the title field");
        // The magic is judged before the length: these 3 bytes are told as no XBE, not as a file
        // that ends too early.
        QTest::newRow("3 bytes") << QByteArray("XBE")
                                 << QStringLiteral("the file is no longer an XBE");
        // A certificate inside the header's fixed fields: its title field would cover
        // them (at 0xBD..0x10D the certificate address itself, and the next read would
        // look elsewhere).
        const QString noField = QStringLiteral("the file has no title field where its header says");
        // The field would run from 0xBD + 12 = 0xC9 up to and including 0x118, so its last byte
        // falls on the first byte of the address.
        QTest::newRow("field covers the certificate address from below")
            << pointingAt(0xBD) << noField;
        QTest::newRow("field starts on the certificate address") << pointingAt(0x10C) << noField;
        QTest::newRow("field ends on the certificate address") << pointingAt(0x10D) << noField;
        // This field would start at 0x177 + 12 = 0x183, past the fixed fields. The refusal rests
        // on the certificate itself, which starts one byte below 0x178.
        QTest::newRow("certificate one byte into the header") << pointingAt(0x177) << noField;
    }

    void writeRefusals()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, reason);
        const QString path = file(QStringLiteral("changed.xbe"), bytes);
        try {
            Xbe::writeXbeTitle(path, QStringLiteral("New title"));
            QFAIL("no error");
        } catch (const AppError& error) {
            QVERIFY2(error.message().contains(path), qPrintable(error.message()));
            QVERIFY2(error.message().endsWith(reason), qPrintable(error.message()));
        }
        // The refusal has to come before the first byte is written: content and size are the same
        // as before the call.
        QCOMPARE(XbeFixture::read(path), bytes);
    }

    // The lowest certificate: right after the header's fixed fields.
    void writeRightAfterTheHeader()
    {
        // The counterpart of the 0x177 row in writeRefusals_data(): one byte higher, the
        // certificate is accepted.
        const QByteArray before = pointingAt(0x178);
        const QString path = file(QStringLiteral("low.xbe"), before);
        Xbe::writeXbeTitle(path, QStringLiteral("Low"));
        const QByteArray after = XbeFixture::read(path);
        // 0x178 + 12 = 0x184, so the field takes the bytes up to 0x1D4 and everything outside them
        // is compared.
        const qint64 field = Xbe::ImageHeaderFixedSize + 12;
        QCOMPARE(after.left(field), before.left(field));
        QCOMPARE(after.mid(field + 80), before.mid(field + 80));
        QCOMPARE(Xbe::readXbeTitle(path).value_or(QString()), QStringLiteral("Low"));
    }

    // A read-only file (mode 0444; for root, which mode bits do not stop, also the
    // immutable flag) is read; writing it fails with the system's reason and changes
    // nothing.
    void readOnlyFile()
    {
        const QByteArray bytes = image(QStringLiteral("Halo"));
        const QString path = file(QStringLiteral("readonly.xbe"), bytes);
        QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0444), 0);
        if (!XbeFixture::setReadOnly(path, true))
            QSKIP("this file system cannot make a file read-only for this user");
        // Runs however the slot is left, also after a failed check. A file that still had the
        // immutable flag could not be removed with m_dir.
        const auto writable = qScopeGuard([&]() { XbeFixture::setReadOnly(path, false); });

        QCOMPARE(Xbe::readXbeTitle(path).value_or(QString()), QStringLiteral("Halo"));
        try {
            Xbe::writeXbeTitle(path, QStringLiteral("New"));
            QFAIL("no error");
        } catch (const AppError& error) {
            QVERIFY2(error.message().startsWith(
                         QStringLiteral("Cannot write the title into \"%1\"").arg(path)),
                     qPrintable(error.message()));
            // Which text comes depends on what stops the write: the immutable flag gives
            // "Operation not permitted" (EPERM), mode bits give "Permission denied" (EACCES).
            QVERIFY2(error.message().endsWith(QStringLiteral("Operation not permitted")) ||
                         error.message().endsWith(QStringLiteral("Permission denied")),
                     qPrintable(error.message()));
        }
        QCOMPARE(XbeFixture::read(path), bytes);
    }

    void writeExactlyToTheEndOfTheField()
    {
        // The smallest file that can be written: it ends with the last byte of the field. Anything
        // shorter is refused, as the rows cut at TitleOffset + 40 and at TitleOffset show.
        const QByteArray before = image(QStringLiteral("Halo")).left(XbeFixture::TitleOffset + 80);
        const QString path = file(QStringLiteral("exact.xbe"), before);
        Xbe::writeXbeTitle(path, QStringLiteral("Fable"));
        QCOMPARE(XbeFixture::read(path).size(), before.size());
        QCOMPARE(Xbe::readXbeTitle(path).value_or(QString()), QStringLiteral("Fable"));
    }
};

// The class has Q_OBJECT and stands in a .cpp file, so the moc output has to be included after it.
VARNELLE_TEST(TestXbeTitle)
#include "tst_xbetitle.moc"
