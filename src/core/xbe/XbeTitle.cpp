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

// How much of the file's start one read takes in: the image header's fields and, where
// the certificate follows the image header as it usually does, the title field. The
// system reads whole pages anyway, so the few bytes more cost nothing.
constexpr qint64 HeadSize = 0x200;

quint32 wordAt(const char* at)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(at);
    return quint32(bytes[0]) | quint32(bytes[1]) << 8 | quint32(bytes[2]) << 16 |
           quint32(bytes[3]) << 24;
}

// What the open file holds: no XBE, an XBE without a title field where its header says,
// or a title.
struct FoundTitle {
    enum Kind { NotXbe, NoField, Title } kind;
    QString title;
};

FoundTitle titleOf(const XbeFile& file)
{
    std::array<char, HeadSize> head{};
    const qint64 read = file.readUpTo(0, head.data(), HeadSize);
    if (read < 4 || std::memcmp(head.data(), Magic, 4) != 0)
        return {FoundTitle::NotXbe, QString()};
    if (read < TitlePlaceEnd)
        file.readAt(0, head.data(), TitlePlaceEnd); // fails: the file ends before
    const std::optional<qint64> offset = titleFieldOffset(head.data());
    if (!offset)
        return {FoundTitle::NoField, QString()};

    // A field beyond what the file holds (a copy of a console file's first bytes, or a
    // file cut short) is a read that ends early.
    std::array<unsigned char, TitleFieldSize> field{};
    if (*offset + TitleFieldSize <= read)
        std::memcpy(field.data(), head.data() + *offset, TitleFieldSize);
    else
        file.readAt(*offset, reinterpret_cast<char*>(field.data()), TitleFieldSize);

    QString title;
    for (int i = 0; i < TitleUnits; ++i) {
        const char16_t unit = char16_t(field[2 * i] | (field[2 * i + 1] << 8));
        if (unit == 0)
            break;
        title.append(QChar(unit));
    }
    return {FoundTitle::Title, title};
}

// The title of the file at path, opened by open, for a list (see readListedTitle).
template <typename Open> ListedTitle listedTitle(const QString& path, const Open& open)
{
    try {
        const XbeFile file = open();
        FoundTitle found = titleOf(file);
        if (found.kind == FoundTitle::Title)
            return {std::move(found.title), QString()};
        if (found.kind == FoundTitle::NoField)
            return {std::nullopt, noTitleFieldProblem()};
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

std::optional<qint64> titleFieldOffset(const char* start)
{
    const qint64 certificate = qint64(wordAt(start + CertificateAddressOffset)) -
                               qint64(wordAt(start + BaseAddressOffset));
    if (certificate < ImageHeaderFixedSize)
        return std::nullopt;
    const qint64 field = certificate + TitleFieldOffsetInCertificate;
    if (field + TitleFieldSize > qint64(wordAt(start + HeadersSizeOffset)))
        return std::nullopt;
    return field;
}

QString fittedTitle(const QString& title)
{
    if (title.size() <= TitleUnits)
        return title;
    const bool pairCut =
        title.at(TitleUnits - 1).isHighSurrogate() && title.at(TitleUnits).isLowSurrogate();
    return title.left(pairCut ? TitleUnits - 1 : TitleUnits);
}

std::optional<QString> readXbeTitle(const QString& path)
{
    const XbeFile file(path, readAction(), O_RDONLY);
    FoundTitle found = titleOf(file);
    if (found.kind == FoundTitle::NoField)
        throw file.fail(QStringLiteral("the file ") + noTitleFieldProblem());
    if (found.kind == FoundTitle::NotXbe)
        return std::nullopt;
    return std::move(found.title);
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

QString noTitleFieldProblem()
{
    return QStringLiteral("has no title field where its header says");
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

void writeXbeTitle(const QString& path, const QString& title,
                   const std::function<void()>& beforeWriting)
{
    const QString fitted = fittedTitle(title);
    std::array<char, TitleFieldSize> field{};
    for (int i = 0; i < fitted.size(); ++i) {
        const char16_t unit = fitted.at(i).unicode();
        field[2 * i] = char(unit & 0xFF);
        field[2 * i + 1] = char(unit >> 8);
    }

    const XbeFile file(path, QStringLiteral("Cannot write the title into"), O_RDWR);
    if (!file.hasMagic())
        throw file.fail(QStringLiteral("the file is no longer an XBE"));
    const std::optional<qint64> offset = file.titleFieldOffset();
    if (!offset)
        throw file.fail(QStringLiteral("the file ") + noTitleFieldProblem());
    if (file.size() < *offset + TitleFieldSize)
        throw file.fail(QStringLiteral("the file ends before the title field"));
    if (beforeWriting)
        beforeWriting();
    file.replaceAt(*offset, field.data(), TitleFieldSize);
}

} // namespace Xbe
