/*
 * Reads and writes the fixed 80-byte title field of an XBE and turns a failed read into a short
 * phrase for lists. Both directions check the magic through XbeFile before they ask for the
 * title's offset, so bytes of some other file are not taken for a certificate. readListedTitle
 * sorts what readXbeTitle returns or throws into a title or a problem, and unlistedProblem runs
 * that same check again.
 */
#include "core/xbe/XbeTitle.h"

#include "core/base/AppError.h"
#include "core/xbe/XbeFile.h"

#include <QFileInfo>
#include <array>
#include <cstring>
#include <fcntl.h>

namespace Xbe
{

std::optional<QString> readXbeTitle(const QString& path)
{
    const XbeFile file(path, QStringLiteral("Cannot read the title of"), O_RDONLY);
    if (!file.hasMagic())
        return std::nullopt;

    std::array<unsigned char, TitleFieldSize> field{};
    file.readAt(file.titleFieldOffset(), reinterpret_cast<char*>(field.data()), TitleFieldSize);

    QString title;
    for (int i = 0; i < TitleUnits; ++i) {
        // The low byte comes first: the bytes 48 00 (hex) give 0x0048, "H". A title that fills all
        // 40 units has no zero unit after it.
        const char16_t unit = char16_t(field[2 * i] | (field[2 * i + 1] << 8));
        if (unit == 0)
            break;
        title.append(QChar(unit));
    }
    return title;
}

ListedTitle readListedTitle(const QString& path)
{
    try {
        if (std::optional<QString> title = readXbeTitle(path))
            return {std::move(title), QString()};
        const QFileInfo info(path);
        return {std::nullopt,
                info.size() == 0 ? QStringLiteral("is 0 bytes long: not an XBE") : notXbeProblem()};
    } catch (const AppError& error) {
        if (error.systemError() != 0)
            return {std::nullopt, cannotReadProblem(error.systemError())};
        // Past the magic, only a file that ends early fails without the system's word.
        if (!QFileInfo(path).isFile())
            return {std::nullopt, QStringLiteral("is not a regular file")};
        return {std::nullopt, QStringLiteral("is cut short: not a whole XBE")};
    }
}

QString unlistedProblem(const QString& path)
{
    const QString problem = readListedTitle(path).problem;
    return problem.isEmpty() ? notXbeProblem() : problem;
}

QString notXbeProblem()
{
    return QStringLiteral("is not an XBE");
}

QString cannotReadProblem(int error)
{
    return QStringLiteral("cannot be read: ") +
           AppError::afterColon(QString::fromLocal8Bit(std::strerror(error)));
}

QString problemLine(const QString& name, const QString& problem)
{
    return QStringLiteral("\"%1\" %2").arg(name, problem);
}

void writeXbeTitle(const QString& path, const QString& title)
{
    // Starts as all zeros, so a shorter title also clears what is left of a longer old one.
    std::array<char, TitleFieldSize> field{};
    const int units = int(std::min<qsizetype>(title.size(), TitleUnits));
    for (int i = 0; i < units; ++i) {
        const char16_t unit = title.at(i).unicode();
        field[2 * i] = char(unit & 0xFF);
        field[2 * i + 1] = char(unit >> 8);
    }

    const XbeFile file(path, QStringLiteral("Cannot write the title into"), O_RDWR);
    if (!file.hasMagic())
        throw file.fail(QStringLiteral("the file is no longer an XBE"));
    const qint64 offset = file.titleFieldOffset();
    // A certificate address that points into the header would have the title written
    // over the header's own fields, the certificate address among them.
    if (offset < ImageHeaderFixedSize)
        throw file.fail(QStringLiteral("the title field overlaps the image header"));
    // Checked before the write, because writing past the end would make the file longer. With the
    // field at 0x184 the file needs at least 0x1D4 bytes.
    if (file.size() < offset + TitleFieldSize)
        throw file.fail(QStringLiteral("the file ends before the title field"));
    file.writeAt(offset, field.data(), TitleFieldSize);
}

} // namespace Xbe
