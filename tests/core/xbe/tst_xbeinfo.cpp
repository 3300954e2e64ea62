// SPDX-License-Identifier: GPL-3.0-or-later
#include "TestMain.h"
#include "XbeFixture.h"
#include "core/base/AppError.h"
#include "core/xbe/XbeInfo.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using XbeFixture::Game;
using XbeFixture::gameXbe;
using XbeFixture::putU32;
using XbeFixture::Section;
using XbeFixture::xprTexture;

// Lets QVector of Section be a test column in imageSectionChoice_data. The macro has to stand
// outside any namespace and before the first use of the type as a column.
Q_DECLARE_METATYPE(XbeFixture::Section)

namespace
{

// The format values handed to xprTexture. The row for an unknown format in textureLimits_data uses
// 0x05, which is none of these.
constexpr quint8 Dxt1 = 0x0C;
constexpr quint8 Dxt3 = 0x0E;
constexpr quint8 Dxt5 = 0x0F;
constexpr quint8 SwizzledArgb = 0x06;
// In the two formats named Xrgb the fourth byte of a texel is not alpha: argb_data stores 0 there
// and expects an opaque 0xFF.
constexpr quint8 SwizzledXrgb = 0x07;
constexpr quint8 LinearArgb = 0x12;
constexpr quint8 LinearXrgb = 0x1E;

// Puts the low byte first whatever the byte order of the machine running the test: 0xF800 becomes
// 00 F8.
QByteArray le16(quint16 value)
{
    QByteArray bytes;
    bytes.append(char(value & 0xFF)).append(char(value >> 8));
    return bytes;
}

// The low half goes first, so 0x55555500 becomes 00 55 55 55. In a colour block this makes the
// lowest byte the top row of pixels.
QByteArray le32(quint32 value)
{
    return le16(quint16(value & 0xFFFF)) + le16(quint16(value >> 16));
}

// A DXT colour block: two RGB565 end points and 2-bit indices, pixel 0 lowest.
QByteArray colourBlock(quint16 c0, quint16 c1, quint32 indices)
{
    // Two, two and four bytes, eight in all. Pixel i takes bits 2i and 2i + 1 of the indices, so a
    // value of 3 sets pixel 0 to index 3 and leaves the others at 0.
    return le16(c0) + le16(c1) + le32(indices);
}

// A DXT5 alpha block whose pixel i takes index i % 8.
QByteArray alphaRamp(quint8 a0, quint8 a1)
{
    // Sixteen indices of three bits fill 48 bits. They are gathered in one 64-bit number because
    // an index can cross a byte boundary: that of pixel 2 takes bits 6 to 8.
    quint64 indices = 0;
    for (int i = 0; i < 16; ++i)
        indices |= quint64(i % 8) << (3 * i);
    // a0 lands in the first byte and a1 in the second. Their order matters to a decoder: a0 above
    // a1 selects eight graded values, otherwise six plus 0 and 255.
    QByteArray block = le16(quint16(a0 | a1 << 8));
    // Six bytes, lowest first, complete the block of eight. The indices 0 to 7 come out as 88 C6
    // FA, and the second half of the pixels repeats these three bytes.
    for (int i = 0; i < 6; ++i)
        block.append(char((indices >> (8 * i)) & 0xFF));
    return block;
}

// A 4x4 picture whose pixel i (row by row) is colours(i).
template <typename F> QImage image4x4(F colours)
{
    // Pixel 6, for example, lies at x = 2, y = 1. The function is a template so that a lambda with
    // captures can be passed; it is called before this returns, so captures by reference stay
    // valid.
    QImage image(4, 4, QImage::Format_ARGB32);
    for (int i = 0; i < 16; ++i)
        image.setPixel(i % 4, i / 4, colours(i));
    return image;
}

// 32-bit texels stored in order; texel k is B = k, G = 0x40, R = 0x80, A = alpha.
QByteArray numberedTexels(int count, quint8 alpha)
{
    // The blue byte carries the texel's number, so a picture shows which stored texel ended up
    // where. The number must fit in a byte, which holds for the 16 texels used here.
    QByteArray texels;
    for (int k = 0; k < count; ++k)
        texels.append(char(k)).append(char(0x40)).append(char(0x80)).append(char(alpha));
    return texels;
}

// Where the first difference lies, or empty.
QString difference(const QImage& actual, const QImage& expected)
{
    // Sizes come first because pixel() may only be asked for points inside the image. A null image
    // from a failed decode has size 0x0 and is reported here.
    if (actual.size() != expected.size())
        return QStringLiteral("size %1x%2, expected %3x%4")
            .arg(actual.width())
            .arg(actual.height())
            .arg(expected.width())
            .arg(expected.height());
    // Reports the first differing pixel, row by row, as eight hex digits in the order alpha, red,
    // green, blue. pixel() gives colours in one form, so the two images may differ in storage
    // format.
    for (int y = 0; y < expected.height(); ++y)
        for (int x = 0; x < expected.width(); ++x)
            if (actual.pixel(x, y) != expected.pixel(x, y))
                return QStringLiteral("pixel (%1, %2) is %3, expected %4")
                    .arg(x)
                    .arg(y)
                    .arg(actual.pixel(x, y), 8, 16, QLatin1Char('0'))
                    .arg(expected.pixel(x, y), 8, 16, QLatin1Char('0'));
    return QString();
}

// Cuts a file down to what certificateFacts and imageSection are given. Without a valid size the
// result is empty, so the functions called with it have to cope with no bytes at all.
QByteArray headersOf(const QByteArray& file)
{
    return file.left(Xbe::headersSize(file).value_or(0));
}

// The offset of the first section header in a game XBE.
constexpr int FirstSection = XbeFixture::GameSectionHeaders;

// 0xF800 has just the five red bits of RGB565 set. All indices are 0 and so pick the first colour,
// and 2, 2 are the logarithms of the sides: an opaque red picture of 4x4.
QByteArray redDxt1()
{
    return xprTexture(Dxt1, 2, 2, colourBlock(0xF800, 0, 0));
}

// The same picture in blue, from the five low bits, so that a test with both can tell which one
// was read.
QByteArray blueDxt1()
{
    return xprTexture(Dxt1, 2, 2, colourBlock(0x001F, 0, 0));
}

} // namespace

// Builds XBE files and textures in memory with XbeFixture and compares what the Xbe functions make
// of them with values worked out by hand. headersSize says how many bytes at the start are
// headers, certificateFacts and imageSection look into those bytes, and decodeTexture turns a
// texture into an image. The slots test these steps one at a time, then readGameInfo, which gives
// facts and image together, on files in a temporary folder. Input that does not fit gives an empty
// optional or a null image; a missing file throws AppError.
class TestXbeInfo : public QObject
{
    Q_OBJECT

private slots:
    void certificate_data()
    {
        QTest::addColumn<quint32>("titleId");
        QTest::addColumn<quint32>("regions");
        QTest::addColumn<QString>("idText");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("regionText");

        // 4D and 53 are the letters M and S, and the low half is the number 4, padded to three
        // digits: MS-004.
        QTest::newRow("publisher letters") << 0x4D530004u << 0x1u << "4D530004"
                                           << "MS-004"
                                           << "North America";
        // The padding is a minimum, not a limit: the largest low half, FFFF, shows all five
        // digits.
        QTest::newRow("number of five digits") << 0x5345FFFFu << 0x2u << "5345FFFF"
                                               << "SE-65535"
                                               << "Japan";
        // 31 and 41 are the characters 1 and A, and 7B is 123. A digit is as good as an upper-case
        // letter in the code.
        QTest::newRow("digit and upper-case letter") << 0x3141007Bu << 0x4u << "3141007B"
                                                     << "1A-123"
                                                     << "Rest of world";
        // Publishers' codes are upper case: "0x-001" would read back as hex, "1a-123"
        // is no publisher's.
        QTest::newRow("lower case is no publisher's") << 0x3161007Bu << 0x4u << "3161007B"
                                                      << ""
                                                      << "Rest of world";
        QTest::newRow("0x as letters") << 0x30780001u << 0x1u << "30780001"
                                       << ""
                                       << "North America";
        QTest::newRow("no letters in the high bytes") << 0x00010004u << 0x80000000u << "00010004"
                                                      << ""
                                                      << "Manufacturing";
        // The region bits are 1, 2, 4 and 80000000; their names are joined by + from the lowest
        // bit up.
        QTest::newRow("non-ASCII high byte") << 0xC1410001u << 0x80000007u << "C1410001"
                                             << ""
                                             << "North America+Japan+Rest of world+Manufacturing";
        QTest::newRow("punctuation") << 0x2D410001u << 0x6u << "2D410001"
                                     << ""
                                     << "Japan+Rest of world";
        // 78 sets four bits that have no name here, so the text is empty, while the number itself
        // is still returned by certificateFacts.
        QTest::newRow("no known region") << 0x4D530004u << 0x78u << "4D530004"
                                         << "MS-004"
                                         << "";
    }

    void certificate()
    {
        QFETCH(quint32, titleId);
        QFETCH(quint32, regions);
        QFETCH(QString, idText);
        QFETCH(QString, code);
        QFETCH(QString, regionText);

        Game game;
        game.titleId = titleId;
        game.regions = regions;
        game.discNumber = 2;
        // Four different bytes, so a field read in the wrong byte order or from a neighbouring
        // place shows up.
        game.version = 0x01020304;
        const std::optional<Xbe::CertificateFacts> facts =
            Xbe::certificateFacts(headersOf(gameXbe(game)));
        QVERIFY(facts);
        QCOMPARE(facts->titleId, titleId);
        QCOMPARE(facts->regions, regions);
        QCOMPARE(facts->discNumber, 2u);
        QCOMPARE(facts->version, 0x01020304u);
        QCOMPARE(Xbe::titleIdText(titleId), idText);
        QCOMPARE(Xbe::titleCode(titleId), code);
        QCOMPARE(Xbe::regionText(regions), regionText);
        // The forms shown read back as the id.
        QCOMPARE(Xbe::parseTitleId(idText), std::optional<quint32>(titleId));
        QCOMPARE(Xbe::parseTitleId("0x" + idText), std::optional<quint32>(titleId));
        // Ids without a publisher's code have an empty text here, and parseTitleId gives no id for
        // an empty text.
        if (!code.isEmpty())
            QCOMPARE(Xbe::parseTitleId(code), std::optional<quint32>(titleId));
    }

    // Title IDs as people write them in a list; anything else is no ID.
    void parseTitleId_data()
    {
        QTest::addColumn<QString>("text");
        // Wider than an id, so that -1 cannot be mistaken for one: FFFFFFFF is a possible 32-bit
        // value.
        QTest::addColumn<qint64>("id"); // -1: none
        QTest::newRow("lower-case hex") << "4d53000a" << qint64(0x4D53000A);
        // After 0x, in either case, up to eight digits will do. Without the prefix there must be
        // exactly eight, as the rows with seven and nine show.
        QTest::newRow("0X, few digits") << "0X4" << qint64(4);
        QTest::newRow("blanks around") << " MS-004\t" << qint64(0x4D530004);
        QTest::newRow("code number without leading zeros") << "MS-4" << qint64(0x4D530004);
        QTest::newRow("code number with more zeros") << "MS-00004" << qint64(0x4D530004);
        // The letters are not raised to upper case: m and s are 6D and 73. titleCode shows no code
        // for lower-case letters, yet parsing accepts them.
        QTest::newRow("code letters as written") << "ms-004" << qint64(0x6D730004);
        // The dash decides: 0X-001 is the characters 30 and 58 followed by the number 1, not a hex
        // prefix with a bad number behind it.
        QTest::newRow("code of 0 and X, not hex") << "0X-001" << qint64(0x30580001);
        QTest::newRow("code of 0 and x, not hex") << "0x-001" << qint64(0x30780001);
        QTest::newRow("seven hex digits") << "4D53004" << qint64(-1);
        QTest::newRow("nine hex digits") << "4D5300040" << qint64(-1);
        QTest::newRow("0x, nine digits") << "0x4D5300040" << qint64(-1);
        QTest::newRow("0x alone") << "0x" << qint64(-1);
        QTest::newRow("not hex") << "4D53000G" << qint64(-1);
        // The number has to fit in the low 16 bits. Cut down instead of refused, 65536 would give
        // the id of MS-0.
        QTest::newRow("code number too large") << "MS-65536" << qint64(-1);
        QTest::newRow("code without number") << "MS-" << qint64(-1);
        QTest::newRow("code of one letter") << "M-004" << qint64(-1);
        QTest::newRow("code with punctuation") << "M.-004" << qint64(-1);
        QTest::newRow("code number not decimal") << "MS-00A" << qint64(-1);
        // A parser for signed numbers would read the second dash as a minus.
        QTest::newRow("sign") << "MS--04" << qint64(-1);
        // U+0664 is the Arabic-Indic digit four. Qt's isDigit accepts it, so a check built on that
        // alone would let it through.
        QTest::newRow("non-ASCII digits") << "MS-\u0664" << qint64(-1);
        QTest::newRow("empty") << "" << qint64(-1);
    }

    void parseTitleId()
    {
        QFETCH(QString, text);
        QFETCH(qint64, id);
        QCOMPARE(Xbe::parseTitleId(text),
                 id < 0 ? std::optional<quint32>() : std::optional<quint32>(quint32(id)));
    }

    // The DXT3 row stores its alpha as four bits a pixel, low half of a byte first: 10 32 54 gives
    // 0, 1, 2, 3, 4, 5. Each value is spread over 0 to 255 by 17, so pixel 15 is opaque.
    void decode_data()
    {
        QTest::addColumn<QByteArray>("texture");
        QTest::addColumn<QImage>("expected");

        // Block one red and green in four-colour mode; block two blue with index 3
        // transparent in one-bit alpha mode (first colour not above the second).
        QImage twoBlocks(8, 4, QImage::Format_ARGB32);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 8; ++x)
                twoBlocks.setPixel(x, y,
                                   x >= 4 ? (x == 4 && y == 0 ? qRgba(0, 0, 0, 0) : qRgb(0, 0, 255))
                                   : y == 0 ? qRgb(255, 0, 0)
                                            : qRgb(0, 255, 0));
        // In block one F800 is above 07E0; the low index byte 00 makes row 0 red, and each 55
        // holds four times index 1, green. In block two 001F is below FFFF, so index 3, held by
        // pixel 0 alone, is transparent black and index 0 is blue.
        QTest::newRow("DXT1, both modes, blocks in a row")
            << xprTexture(Dxt1, 3, 2,
                          colourBlock(0xF800, 0x07E0, 0x55555500) +
                              colourBlock(0x001F, 0xFFFF, 0x00000003))
            << twoBlocks;

        // Index 3 is two thirds of white: DXT3 colours never take the one-bit mode.
        QTest::newRow("DXT3, four-bit alpha")
            << xprTexture(Dxt3, 2, 2,
                          QByteArray::fromHex("1032547698badcfe") +
                              colourBlock(0x0000, 0xFFFF, 0xFFFFFFFF))
            << image4x4([](int i) { return qRgba(170, 170, 170, i * 17); });

        // Listed by index. 224 is above 0, so indices 2 to 7 step from a0 to a1 in sevenths: (6 *
        // 224 + 0) / 7 = 192, then 32 less each time. The divisions are exact, so rounding plays
        // no part.
        const int eight[] = {224, 0, 192, 160, 128, 96, 64, 32};
        QTest::newRow("DXT5, eight alpha values")
            << xprTexture(Dxt5, 2, 2, alphaRamp(224, 0) + colourBlock(0xF800, 0, 0))
            << image4x4([&](int i) { return qRgba(255, 0, 0, eight[i % 8]); });
        // 0 is not above 250, so indices 2 to 5 step in fifths, 50 apart, and indices 6 and 7 are
        // fixed at 0 and 255.
        const int six[] = {0, 250, 50, 100, 150, 200, 0, 255};
        QTest::newRow("DXT5, six alpha values with 0 and 255")
            << xprTexture(Dxt5, 2, 2, alphaRamp(0, 250) + colourBlock(0xF800, 0, 0))
            << image4x4([&](int i) { return qRgba(255, 0, 0, six[i % 8]); });
    }

    void decode()
    {
        QFETCH(QByteArray, texture);
        QFETCH(QImage, expected);
        const QImage image = Xbe::decodeTexture(texture);
        const QString diff = difference(image, expected);
        QVERIFY2(diff.isEmpty(), qPrintable(diff));
    }

    void argb_data()
    {
        QTest::addColumn<quint8>("format");
        QTest::addColumn<int>("log2Width");
        QTest::addColumn<int>("log2Height");
        QTest::addColumn<quint8>("storedAlpha");
        QTest::addColumn<int>("shownAlpha");
        // Which stored texel each pixel shows, row by row.
        QTest::addColumn<QVector<int>>("texels");

        const QVector<int> rows16 = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
        // Swizzled texels are numbered by interleaving the bits of x and y, x lowest. For x = 2, y
        // = 1 the bit of x lands at 4 and that of y at 2, so the pixel shows texel 6.
        QTest::newRow("swizzled square")
            << SwizzledArgb << 2 << 2 << quint8(0x80) << 0x80
            << QVector<int>{0, 1, 4, 5, 2, 3, 6, 7, 8, 9, 12, 13, 10, 11, 14, 15};
        // With one y bit and three x bits, the numbering is x0, y0, x1, x2 from the bottom up.
        // Pixel x = 5, y = 1 shows texel 1 + 2 + 8 = 11.
        QTest::newRow("swizzled wide: the extra x bits on top")
            << SwizzledArgb << 3 << 1 << quint8(0x80) << 0x80
            << QVector<int>{0, 1, 4, 5, 8, 9, 12, 13, 2, 3, 6, 7, 10, 11, 14, 15};
        // A single x bit leaves the y bits in order above it, so the number is x + 2y and equals
        // plain row order.
        QTest::newRow("swizzled tall: the extra y bits on top")
            << SwizzledArgb << 1 << 3 << quint8(0x80) << 0x80 << rows16;
        QTest::newRow("swizzled without alpha")
            << SwizzledXrgb << 2 << 2 << quint8(0x00) << 0xFF
            << QVector<int>{0, 1, 4, 5, 2, 3, 6, 7, 8, 9, 12, 13, 10, 11, 14, 15};
        QTest::newRow("linear") << LinearArgb << 2 << 2 << quint8(0x80) << 0x80 << rows16;
        QTest::newRow("linear wide") << LinearArgb << 3 << 1 << quint8(0x80) << 0x80 << rows16;
        QTest::newRow("linear without alpha")
            << LinearXrgb << 2 << 2 << quint8(0x00) << 0xFF << rows16;
    }

    void argb()
    {
        QFETCH(quint8, format);
        QFETCH(int, log2Width);
        QFETCH(int, log2Height);
        QFETCH(quint8, storedAlpha);
        QFETCH(int, shownAlpha);
        QFETCH(QVector<int>, texels);

        // The logarithms of the sides add up to 4 in all the rows, so 16 texels fill the picture
        // exactly.
        const int width = 1 << log2Width;
        QImage expected(width, 1 << log2Height, QImage::Format_ARGB32);
        for (int i = 0; i < texels.size(); ++i)
            expected.setPixel(i % width, i / width, qRgba(0x80, 0x40, texels[i], shownAlpha));
        const QImage image = Xbe::decodeTexture(
            xprTexture(format, log2Width, log2Height, numberedTexels(16, storedAlpha)));
        const QString diff = difference(image, expected);
        QVERIFY2(diff.isEmpty(), qPrintable(diff));
    }

    // Pictures that are not shown, and the largest that is.
    void textureLimits_data()
    {
        QTest::addColumn<QByteArray>("texture");
        QTest::addColumn<QSize>("size");

        // 1024 pixels are 256 blocks of eight bytes. A height of 1 still takes a whole row of
        // blocks, of which one line is shown.
        QTest::newRow("1024 wide")
            << xprTexture(Dxt1, 10, 0, QByteArray(256 * 8, '\0')) << QSize(1024, 1);
        // The data is complete for this size, so the width alone is the reason for refusing it.
        QTest::newRow("2048 wide") << xprTexture(Dxt1, 11, 0, QByteArray(512 * 8, '\0')) << QSize();
        QTest::newRow("32768 high, no data") << xprTexture(Dxt1, 0, 15, QByteArray()) << QSize();
        // More data than a 4x4 picture needs, so the format is what rules it out and not a lack of
        // bytes.
        QTest::newRow("unknown format")
            << xprTexture(0x05, 2, 2, QByteArray(4096, '\0')) << QSize();
        QTest::newRow("one byte short") << xprTexture(Dxt1, 2, 2, QByteArray(7, '\0')) << QSize();
        QTest::newRow("no XPR0 magic") << QByteArray("XPR1") + redDxt1().mid(4) << QSize();
        QTest::newRow("header cut before the format") << redDxt1().left(0x1A) << QSize();
        QTest::newRow("empty") << QByteArray() << QSize();

        QByteArray farData = redDxt1();
        // The field at 0x08 says where the pixel data starts, here far beyond the few bytes there
        // are.
        putU32(farData, 0x08, 0xFFFFFFFF);
        QTest::newRow("pixel data offset past the end") << farData << QSize();
        QByteArray wrapping = redDxt1();
        // The offset at 0x10 is added to another one. In 32 bits a sum with 0xFFFFFFF0 can come
        // round to a small number that seems to lie inside the texture.
        putU32(wrapping, 0x10, 0xFFFFFFF0);
        QTest::newRow("data offset that would wrap") << wrapping << QSize();
    }

    void textureLimits()
    {
        QFETCH(QByteArray, texture);
        QFETCH(QSize, size);
        const QImage image = Xbe::decodeTexture(texture);
        // An invalid QSize counts as empty and stands for a picture that is refused; the image
        // must then be null.
        QCOMPARE(image.isNull(), size.isEmpty());
        if (!size.isEmpty())
            QCOMPARE(image.size(), size);
    }

    void imageSectionChoice_data()
    {
        QTest::addColumn<QVector<Section>>("sections");
        // The data of the section found; empty for none.
        QTest::addColumn<QByteArray>("found");

        const QByteArray title("title image");
        const QByteArray save("save image");
        const QByteArray code("code");
        QTest::newRow("title image")
            << QVector<Section>{{".text", code}, {"$$XTIMAGE", title}} << title;
        QTest::newRow("save image when there is no title image")
            << QVector<Section>{{"$$XSIMAGE", save}, {".text", code}} << save;
        // The name decides and not the order in the section table: the title image wins although
        // it comes second.
        QTest::newRow("title image before a save image listed first")
            << QVector<Section>{{"$$XSIMAGE", save}, {"$$XTIMAGE", title}} << title;
        // One name is a character too long and the other a character too short, so a comparison of
        // beginnings in either direction would wrongly match.
        QTest::newRow("names that only start alike")
            << QVector<Section>{{"$$XTIMAGE2", title}, {"$$XTIMAG", save}} << QByteArray();
        QTest::newRow("no sections") << QVector<Section>{} << QByteArray();
    }

    void imageSectionChoice()
    {
        QFETCH(QVector<Section>, sections);
        QFETCH(QByteArray, found);
        Game game;
        game.sections = sections;
        const QByteArray file = gameXbe(game);
        // imageSection sees the headers alone and needs the file's size to check the range it
        // returns; the data is then cut from the file by offset and size.
        const std::optional<Xbe::FileRange> range = Xbe::imageSection(headersOf(file), file.size());
        QCOMPARE(range.has_value(), !found.isEmpty());
        if (range)
            QCOMPARE(file.mid(range->offset, range->size), found);
    }

    void headersSize_data()
    {
        QTest::addColumn<QByteArray>("start");
        QTest::addColumn<qint64>("size");

        const QByteArray file = gameXbe(Game());
        // A game XBE without sections consists of nothing but headers here, so the size found is
        // that of the whole file.
        QTest::newRow("sound") << file << qint64(file.size());
        QByteArray fixedOnly = file;
        // 0x108 holds the size of the headers. 0x178 is the least that is accepted, and the next
        // row tries one byte less.
        putU32(fixedOnly, 0x108, 0x178);
        QTest::newRow("just the fixed fields") << fixedOnly << qint64(0x178);
        QByteArray tooSmall = file;
        putU32(tooSmall, 0x108, 0x177);
        QTest::newRow("smaller than the fixed fields") << tooSmall << qint64(-1);
        QByteArray huge = file;
        putU32(huge, 0x108, 0xFFFFFFFF);
        QTest::newRow("above the largest") << huge << qint64(-1);
        // The field takes the bytes 0x108 to 0x10B; this start ends just before the last of them.
        QTest::newRow("cut in the size field") << file.left(0x10B) << qint64(-1);
        QTest::newRow("no magic") << QByteArray("XBEX") + file.mid(4) << qint64(-1);
    }

    void headersSize()
    {
        QFETCH(QByteArray, start);
        QFETCH(qint64, size);
        QCOMPARE(Xbe::headersSize(start).value_or(-1), size);
    }

    // Headers whose addresses or sizes do not fit give no value, never a crash.
    void brokenHeaders_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<bool>("hasFacts");
        QTest::addColumn<bool>("hasImage");

        Game game;
        game.sections = {{"$$XTIMAGE", redDxt1()}};
        const QByteArray sound = gameXbe(game);
        const qint64 headers = Xbe::headersSize(sound).value_or(0);
        const quint32 base = XbeFixture::GameBase;
        QTest::newRow("sound") << sound << true << true;

        // Changes one field in a fresh copy, so the rows do not build on each other's damage.
        const auto changed = [&](qint64 offset, quint32 value) {
            QByteArray file = sound;
            putU32(file, offset, value);
            return file;
        };
        // A section starts behind the headers, so with the size of the whole file it must run past
        // the end.
        QTest::newRow("section longer than the file")
            << changed(FirstSection + 0x10, quint32(sound.size())) << true << false;
        // Near the top of the 32-bit range: an end computed as offset plus size in 32 bits could
        // wrap round and seem to fit.
        QTest::newRow("section starting past the end")
            << changed(FirstSection + 0x0C, 0xFFFFFFF0) << true << false;
        // Names, section table and certificate are given as addresses, from which the base at
        // 0x104 is subtracted to find the place in the headers. This one comes out 16 bytes past
        // their end.
        QTest::newRow("name address outside the headers")
            << changed(FirstSection + 0x14, base + quint32(headers) + 16) << true << false;
        QTest::newRow("name address below the base")
            << changed(FirstSection + 0x14, 0x10) << true << false;
        // The name starts at the last byte of the headers, and that byte is not zero, so a search
        // for the end of the name must stop there.
        QByteArray unterminated = changed(FirstSection + 0x14, base + quint32(headers) - 1);
        unterminated[headers - 1] = 'X';
        QTest::newRow("name running to the end of the headers") << unterminated << true << false;
        QTest::newRow("huge section count") << changed(0x11C, 0xFFFFFFFF) << true << false;
        // Eight bytes before the end leave no room for a section header, whose name address alone
        // sits at 0x14.
        QTest::newRow("section table past the headers")
            << changed(0x120, base + quint32(headers) - 8) << true << false;
        QTest::newRow("section table below the base") << changed(0x120, 0x100) << true << false;
        // The certificate and the section table are looked up separately, so the image is still
        // found when the facts are lost.
        QTest::newRow("certificate cut by the end of the headers")
            << changed(0x118, base + quint32(headers) - 0xAC) << false << true;
        QTest::newRow("certificate below the base") << changed(0x118, 0) << false << true;
        // With this base all addresses lie below it, so neither the certificate nor the sections
        // can be located.
        QTest::newRow("base above every address") << changed(0x104, 0xFFFFFFFF) << false << false;
    }

    void brokenHeaders()
    {
        QFETCH(QByteArray, file);
        QFETCH(bool, hasFacts);
        QFETCH(bool, hasImage);
        const QByteArray headers = headersOf(file);
        QCOMPARE(Xbe::certificateFacts(headers).has_value(), hasFacts);
        QCOMPARE(Xbe::imageSection(headers, file.size()).has_value(), hasImage);
    }

    void readGameInfo()
    {
        QTemporaryDir dir;
        Game game;
        game.titleId = 0x41430102;
        game.regions = Xbe::Japan;
        game.discNumber = 1;
        game.version = 7;
        // The blue save image comes first and the red title image second, so the red pixel checked
        // at the end proves the choice.
        game.sections = {{"$$XSIMAGE", blueDxt1()}, {"$$XTIMAGE", redDxt1()}};
        const QString path = dir.filePath(QStringLiteral("default.xbe"));
        XbeFixture::write(path, gameXbe(game));

        const std::optional<Xbe::GameInfo> info = Xbe::readGameInfo(path);
        QVERIFY(info);
        QCOMPARE(info->facts.titleId, 0x41430102u);
        QCOMPARE(info->facts.regions, quint32(Xbe::Japan));
        QCOMPARE(info->facts.discNumber, 1u);
        QCOMPARE(info->facts.version, 7u);
        QCOMPARE(info->image.size(), QSize(4, 4));
        QCOMPARE(info->image.pixel(3, 3), qRgb(255, 0, 0));
    }

    void readGameInfoWithoutImage_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<bool>("isXbe");

        Game broken;
        // Cut to 0x30 bytes, the texture no longer decodes, but the section itself is sound. The
        // facts must come back all the same, with a null image.
        broken.sections = {{"$$XTIMAGE", redDxt1().left(0x30)}};
        QTest::newRow("no image section") << gameXbe(Game()) << true;
        QTest::newRow("image that cannot be decoded") << gameXbe(broken) << true;
        // Long enough for a header, so it is the missing magic that rules the file out.
        QTest::newRow("not an XBE") << QByteArray("MZ") + QByteArray(0x400, '\0') << false;
        QTest::newRow("shorter than the image header") << QByteArray("XBEH") << false;
        QTest::newRow("ends before its headers") << gameXbe(Game()).left(0x200) << false;
    }

    void readGameInfoWithoutImage()
    {
        QFETCH(QByteArray, file);
        QFETCH(bool, isXbe);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("default.xbe"));
        XbeFixture::write(path, file);
        const std::optional<Xbe::GameInfo> info = Xbe::readGameInfo(path);
        QCOMPARE(info.has_value(), isXbe);
        if (info) {
            QCOMPARE(info->facts.titleId, Game().titleId);
            QVERIFY(info->image.isNull());
        }
    }

    void readGameInfoOfMissingFile()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("gone.xbe"));
        // A missing file is an error with a message, unlike a file that is there but is no XBE,
        // for which the optional is empty.
        try {
            Xbe::readGameInfo(path);
            QFAIL("no error");
        } catch (const AppError& error) {
            QCOMPARE(error.message(),
                     QStringLiteral("Cannot read the details of \"%1\": No such file or directory")
                         .arg(path));
        }
    }

    // The image lies near the end of the 32-bit range in a sparse file of 64 GiB: only
    // the headers and the section are read, or the test runs out of memory.
    void readGameInfoReadsOnlyHeadersAndImage()
    {
        QTemporaryDir dir;
        // Above 2 GiB, so an offset kept in a signed 32-bit number would turn negative, but still
        // within the 32 bits of the section's offset field.
        constexpr qint64 ImageAt = 0xF0000000;
        const QByteArray texture = redDxt1();
        Game game;
        // The section is given by place and size with no data of its own; the texture is written
        // at that place further down.
        game.sections = {{"$$XTIMAGE", QByteArray(), ImageAt, texture.size()}};
        const QString path = dir.filePath(QStringLiteral("large.xbe"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.write(gameXbe(game)) > 0);
        // The shift is done in 64 bits because 64 << 30 does not fit in an int. A file system that
        // refuses this size skips the test instead of failing it.
        if (!file.resize(qint64(64) << 30))
            QSKIP("this file system holds no sparse file of 64 GiB");
        QVERIFY(file.seek(ImageAt));
        QCOMPARE(file.write(texture), texture.size());
        // Closing writes out what QFile still buffers, so readGameInfo, which opens the path anew,
        // sees the texture.
        file.close();

        const std::optional<Xbe::GameInfo> info = Xbe::readGameInfo(path);
        QVERIFY(info);
        QCOMPARE(info->image.pixel(0, 0), qRgb(255, 0, 0));
    }
};

VARNELLE_TEST(TestXbeInfo)
#include "tst_xbeinfo.moc"
