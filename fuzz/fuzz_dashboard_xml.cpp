// SPDX-License-Identifier: GPL-3.0-or-later
// Reading and writing the title of a dashboard's default.xml.
//
// Input: the bytes of the file, then the title to write as UTF-8, then one byte whose
// value is the number of the title's bytes (at most the bytes before it). Keeping the
// file at the front keeps its structure where a mutation put it.

#include "FuzzCheck.h"

#include "core/base/AppError.h"
#include "core/xbe/DashboardXml.h"

#include <algorithm>
#include <optional>

namespace
{

// The title as it reads back once written: the characters XML cannot hold left out, the
// blanks around it dropped.
QString readBack(const QString& title)
{
    QString kept;
    for (const char32_t c : title.toUcs4())
        if (c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
            (c >= 0xE000 && c <= 0xFFFD) || c >= 0x10000)
            kept += QStringView(QChar::fromUcs4(c)).toString(); // keeps a U+FEFF too
    return kept.trimmed();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const size_t titleBytes = std::min<size_t>(data[size - 1], size - 1);
    const size_t fileSize = size - 1 - titleBytes;
    const QByteArray before = FuzzCheck::bytes(data, fileSize);
    const QString title = QString::fromUtf8(FuzzCheck::bytes(data + fileSize, titleBytes));

    // A file is either read and written, or neither.
    const std::optional<QString> found = DashboardXml::title(before);
    const std::optional<QByteArray> written = DashboardXml::withTitle(before, title);
    FUZZ_CHECK(found.has_value() == written.has_value());

    const QString path = FuzzCheck::writeFile(QStringLiteral("default.xml"), before);
    FUZZ_CHECK(DashboardXml::readFile(path) == found);
    std::optional<QString> changed;
    try {
        changed = DashboardXml::writeFile(path, title);
    } catch (const AppError&) {
        FUZZ_CHECK(false);
    }
    FUZZ_CHECK(changed.has_value() == found.has_value());
    // What writing gives is what the file holds now.
    FUZZ_CHECK(!changed || DashboardXml::readFile(path) == changed);
    if (!written) {
        FUZZ_CHECK(FuzzCheck::readFile(path) == before);
        return 0;
    }
    FUZZ_CHECK(FuzzCheck::readFile(path) == *written);

    // The new title reads back; only its text differs from the file: writing another
    // title over it gives what writing that title at once gives, and writing the old
    // text back reads as it did.
    FUZZ_CHECK(DashboardXml::title(*written) == readBack(title));
    const QString other = QStringLiteral("Tom & Jerry <Deluxe>");
    FUZZ_CHECK(DashboardXml::withTitle(*written, other) == DashboardXml::withTitle(before, other));
    const std::optional<QByteArray> back = DashboardXml::withTitle(*written, *found);
    FUZZ_CHECK(back && DashboardXml::title(*back) == readBack(*found));
    return 0;
}
