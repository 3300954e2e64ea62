// SPDX-License-Identifier: GPL-3.0-or-later
// Reading the certificate facts and the title image of an XBE file.
//
// Input: the bytes of the file. They go through the parsers as the reader uses them
// (headers, certificate, image section, texture), are decoded as a texture on their
// own, and are read from a file by readGameInfo, which must find the same.

#include "FuzzCheck.h"

#include "core/base/AppError.h"
#include "core/xbe/XbeInfo.h"

#include <optional>

namespace
{

// A picture the decoder may give: null, or 32 bits a pixel and at most MaxImageSide a
// side; one marked premultiplied holds no colour above its alpha.
void checkPicture(const QImage& image)
{
    if (image.isNull())
        return;
    FUZZ_CHECK(image.format() == QImage::Format_ARGB32 || image.format() == QImage::Format_RGB32 ||
               image.format() == QImage::Format_ARGB32_Premultiplied);
    FUZZ_CHECK(image.width() >= 1 && image.width() <= Xbe::MaxImageSide);
    FUZZ_CHECK(image.height() >= 1 && image.height() <= Xbe::MaxImageSide);
    if (image.format() != QImage::Format_ARGB32_Premultiplied)
        return;
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const int alpha = qAlpha(line[x]);
            FUZZ_CHECK(qRed(line[x]) <= alpha && qGreen(line[x]) <= alpha &&
                       qBlue(line[x]) <= alpha);
        }
    }
}

void checkTexts(quint32 titleId, quint32 regions)
{
    FUZZ_CHECK(Xbe::titleIdText(titleId).size() == 8);
    const QString code = Xbe::titleCode(titleId);
    FUZZ_CHECK(code.isEmpty() || (code.size() >= 6 && code.at(2) == QLatin1Char('-')));
    FUZZ_CHECK(Xbe::regionText(regions).isEmpty() == ((regions & 0x80000007) == 0));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray file = FuzzCheck::bytes(data, size);
    checkPicture(Xbe::decodeTexture(file));

    const std::optional<qint64> headersSize = Xbe::headersSize(file);
    if (headersSize)
        FUZZ_CHECK(*headersSize >= 0x178 && *headersSize <= Xbe::MaxHeadersSize);
    const bool complete = headersSize && *headersSize <= file.size();
    const QByteArray headers = complete ? file.left(*headersSize) : QByteArray();
    const std::optional<Xbe::CertificateFacts> facts = Xbe::certificateFacts(headers);
    if (facts)
        checkTexts(facts->titleId, facts->regions);
    QImage image;
    if (const std::optional<Xbe::FileRange> range = Xbe::imageSection(headers, file.size())) {
        FUZZ_CHECK(range->offset >= 0 && range->size >= 0);
        FUZZ_CHECK(range->offset + range->size <= file.size());
        image = Xbe::decodeTexture(file.mid(range->offset, range->size));
        checkPicture(image);
    }

    // The file on disk gives the same: facts for complete headers with a certificate,
    // and the image decoded from the section's bytes.
    const QString path = FuzzCheck::writeFile(QStringLiteral("info.xbe"), file);
    std::optional<Xbe::GameInfo> info;
    try {
        info = Xbe::readGameInfo(path);
    } catch (const AppError&) {
        FUZZ_CHECK(!"a readable file gives no error");
    }
    FUZZ_CHECK(info.has_value() == facts.has_value());
    if (info) {
        FUZZ_CHECK(info->facts.titleId == facts->titleId);
        FUZZ_CHECK(info->facts.regions == facts->regions);
        FUZZ_CHECK(info->facts.discNumber == facts->discNumber);
        FUZZ_CHECK(info->facts.version == facts->version);
        FUZZ_CHECK(info->image == image);
    }
    return 0;
}
