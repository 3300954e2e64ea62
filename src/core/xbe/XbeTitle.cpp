// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/xbe/XbeTitle.h"

#include "core/base/AppError.h"
#include "core/xbe/XbeFile.h"

#include <QFileInfo>
#include <array>
#include <cstring>
#include <fcntl.h>

namespace Xbe
{

namespace
{

QString readAction()
{
    return QStringLiteral("Cannot read the title of");
}

// How much of the file's start one read takes in: the magic, the certificate address and,
// where the certificate follows the image header as it usually does, the title field.
// The system reads whole pages anyway, so the few bytes more cost nothing.
constexpr qint64 HeadSize = 0x200;

// The title of the open file; no value when it does not start with "XBEH".
std::optional<QString> titleOf(const XbeFile& file)
{
    std::array<char, HeadSize> head{};
    const qint64 read = file.readUpTo(0, head.data(), HeadSize);
    if (read < 4 || std::memcmp(head.data(), Magic, 4) != 0)
        return std::nullopt;
    const qint64 offset = read >= CertificateAddressOffset + 2
                              ? XbeFile::titleFieldOffset(head.data() + CertificateAddressOffset)
                              : file.titleFieldOffset();

    std::array<unsigned char, TitleFieldSize> field{};
    if (offset + TitleFieldSize <= read)
        std::memcpy(field.data(), head.data() + offset, TitleFieldSize);
    else
        file.readAt(offset, reinterpret_cast<char*>(field.data()), TitleFieldSize);

    QString title;
    for (int i = 0; i < TitleUnits; ++i) {
        const char16_t unit = char16_t(field[2 * i] | (field[2 * i + 1] << 8));
        if (unit == 0)
            break;
        title.append(QChar(unit));
    }
    return title;
}

// The title of the file at path, opened by open, for a list (see readListedTitle).
template <typename Open> ListedTitle listedTitle(const QString& path, const Open& open)
{
    try {
        const XbeFile file = open();
        if (std::optional<QString> title = titleOf(file))
            return {std::move(title), QString()};
        return {std::nullopt,
                file.size() == 0 ? QStringLiteral("is 0 bytes long: not an XBE") : notXbeProblem()};
    } catch (const AppError& error) {
        if (error.systemError() != 0)
            return {std::nullopt, cannotReadProblem(error.systemError())};
        // Past the magic, only a file that ends early fails without the system's word.
        if (!QFileInfo(path).isFile())
            return {std::nullopt, QStringLiteral("is not a regular file")};
        return {std::nullopt, QStringLiteral("is cut short: not a whole XBE")};
    }
}

} // namespace

std::optional<QString> readXbeTitle(const QString& path)
{
    return titleOf(XbeFile(path, readAction(), O_RDONLY));
}

ListedTitle readListedTitle(const QString& path)
{
    return listedTitle(path, [&path]() { return XbeFile(path, readAction(), O_RDONLY); });
}

ListedTitle readListedTitleAt(int folder, const char* name, const QString& path)
{
    return listedTitle(path, [&]() { return XbeFile(folder, name, path, readAction(), O_RDONLY); });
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
    if (file.size() < offset + TitleFieldSize)
        throw file.fail(QStringLiteral("the file ends before the title field"));
    file.writeAt(offset, field.data(), TitleFieldSize);
}

} // namespace Xbe
