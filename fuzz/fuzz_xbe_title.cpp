// SPDX-License-Identifier: GPL-3.0-or-later
// Reading and writing the title field of an XBE file.
//
// Input: the bytes of the file, then the title to write as UTF-16LE units, then one
// byte whose value modulo 45 is the number of those units (the list lets a user type up
// to 44). Keeping the file at the front keeps its offsets where a mutation put them.

#include "FuzzCheck.h"

#include "core/base/AppError.h"
#include "core/xbe/XbeTitle.h"

#include <QFile>
#include <algorithm>
#include <fcntl.h>
#include <optional>
#include <unistd.h>

namespace
{

// Where the image header puts the title field: the certificate address less the base
// address, 12 bytes on. -2 when the file ends before those header fields, -1 where the
// certificate starts inside the header's fixed fields or the field ends past the headers
// size.
qint64 titleFieldOffset(const QByteArray& file)
{
    if (file.size() < Xbe::CertificateAddressOffset + 4)
        return -2;
    const auto word = [&](qint64 at) {
        qint64 value = 0;
        for (int i = 3; i >= 0; --i)
            value = value << 8 | uchar(file.at(at + i));
        return value;
    };
    const qint64 certificate = word(0x118) - word(0x104);
    const qint64 field = certificate + 12;
    if (certificate < 0x178 || field + Xbe::TitleFieldSize > word(0x108))
        return -1;
    return field;
}

// The title a reader finds in the field at offset: its units up to the first zero.
QString titleInField(const QByteArray& file, qint64 offset)
{
    QString title;
    for (int i = 0; i < Xbe::TitleUnits; ++i) {
        const char16_t unit =
            char16_t(uchar(file.at(offset + 2 * i)) | uchar(file.at(offset + 2 * i + 1)) << 8);
        if (unit == 0)
            break;
        title.append(QChar(unit));
    }
    return title;
}

std::optional<QString> read(const QString& path, bool* failed)
{
    *failed = false;
    try {
        return Xbe::readXbeTitle(path);
    } catch (const AppError&) {
        *failed = true;
        return std::nullopt;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const size_t units = std::min<size_t>(data[size - 1] % 45, (size - 1) / 2);
    const size_t fileSize = size - 1 - 2 * units;
    const QByteArray before = FuzzCheck::bytes(data, fileSize);
    QString title;
    for (size_t i = 0; i < units; ++i)
        title.append(QChar(char16_t(data[fileSize + 2 * i] | data[fileSize + 2 * i + 1] << 8)));

    const QString path = FuzzCheck::writeFile(QStringLiteral("title.xbe"), before);
    const bool isXbe = before.startsWith("XBEH");
    const qint64 field = titleFieldOffset(before);
    const bool fieldInFile = field >= 0 && before.size() >= field + Xbe::TitleFieldSize;

    // Reading: no value for a file without the magic (one too short for it included), an
    // error for one that ends before the field or has none where its header says, or
    // exactly what the field holds. Read for a list, the same title, or a reason why
    // there is none.
    bool readFailed = false;
    const std::optional<QString> found = read(path, &readFailed);
    if (!isXbe)
        FUZZ_CHECK(!readFailed && !found);
    else
        FUZZ_CHECK(readFailed == !fieldInFile);
    if (found)
        FUZZ_CHECK(*found == titleInField(before, field));
    const Xbe::ListedTitle listed = Xbe::readListedTitle(path);
    FUZZ_CHECK(listed.title == found);
    FUZZ_CHECK(listed.problem.isEmpty() == found.has_value());
    FUZZ_CHECK((listed.problem == Xbe::noTitleFieldProblem()) == (isXbe && field == -1));
    // Read by its name in its open folder, as a disk scan reads it: the same.
    const int folder = ::open(QFile::encodeName(FuzzCheck::folder()).constData(),
                              O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    FUZZ_CHECK(folder >= 0);
    const Xbe::ListedTitle listedThere = Xbe::readListedTitleAt(folder, "title.xbe", path);
    ::close(folder);
    FUZZ_CHECK(listedThere.title == listed.title && listedThere.problem == listed.problem);

    // Writing: either the file stays exactly as it was, or only the 80 bytes of the
    // field the header places changed, and the title reads back.
    bool writeFailed = false;
    try {
        Xbe::writeXbeTitle(path, title);
    } catch (const AppError&) {
        writeFailed = true;
    }
    const QByteArray after = FuzzCheck::readFile(path);
    FUZZ_CHECK(after.size() == before.size());
    const bool writable = isXbe && fieldInFile;
    FUZZ_CHECK(writeFailed == !writable);
    if (writeFailed) {
        FUZZ_CHECK(after == before);
        return 0;
    }
    FUZZ_CHECK(after.left(field) == before.left(field));
    FUZZ_CHECK(after.mid(field + Xbe::TitleFieldSize) == before.mid(field + Xbe::TitleFieldSize));
    QString stored = Xbe::fittedTitle(title);
    FUZZ_CHECK(stored.size() <= Xbe::TitleUnits && title.startsWith(stored));
    const qsizetype zero = stored.indexOf(QChar(0));
    if (zero >= 0)
        stored.truncate(zero);
    FUZZ_CHECK(read(path, &readFailed) == stored && !readFailed);
    FUZZ_CHECK(titleInField(after, field) == stored);
    return 0;
}
