// SPDX-License-Identifier: GPL-3.0-or-later
#include "ConsoleTree.h"

#include <QDir>
#include <QFile>
#include <stdexcept>

namespace
{

QByteArray xbe(const QString& title)
{
    constexpr int certificate = 0x180;
    QByteArray bytes(certificate + 92 + 64, '\0');
    bytes.replace(0, 4, "XBEH");
    // Base address 0x10000, the headers size (the whole file), the certificate address.
    bytes[0x106] = 0x01;
    bytes[0x108] = char(bytes.size() & 0xFF);
    bytes[0x109] = char(bytes.size() >> 8);
    bytes[0x118] = char(certificate & 0xFF);
    bytes[0x119] = char(certificate >> 8);
    bytes[0x11A] = 0x01;
    for (int i = 0; i < title.size() && i < 40; ++i)
        bytes[certificate + 12 + 2 * i] = char(title.at(i).unicode());
    return bytes;
}

void write(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        throw std::runtime_error("cannot write " + path.toStdString());
}

} // namespace

int ConsoleTree::make(const QString& root, int games, int otherFiles)
{
    int files = 0;
    for (int g = 0; g < games; ++g) {
        const QString game =
            QStringLiteral("%1/E/Games/Game %2").arg(root).arg(g, 5, 10, QLatin1Char('0'));
        const QString media = game + QStringLiteral("/media/sounds");
        QDir().mkpath(media);
        const QByteArray image = xbe(QStringLiteral("Game %1").arg(g));
        write(game + QStringLiteral("/default.xbe"), image);
        write(game + QStringLiteral("/default.xbe.bak"), image);
        files += 2;
        for (int f = 0; f < otherFiles; ++f, ++files)
            write((f % 3 == 0 ? media : game) + QStringLiteral("/file%1.dat").arg(f),
                  QByteArray(64, 'x'));
    }
    return files;
}
