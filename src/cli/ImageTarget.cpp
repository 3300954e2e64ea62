// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/ImageTarget.h"

#include "cli/Commands.h"
#include "cli/Terminal.h"
#include "core/base/AppError.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <QSaveFile>

namespace
{

// Settles the image format from the target's name on construction, so a wrong extension ends the
// command before any image is encoded; write then encodes and delivers. Both steps treat "-" as
// standard output.
const QString StandardOutput = QStringLiteral("-");

} // namespace

ImageTarget::ImageTarget(const QString& name) : m_name(name), m_format("png")
{
    const QString extension = QFileInfo(name).suffix().toLower();
    if (name == StandardOutput || extension.isEmpty())
        return;
    const QList<QByteArray> formats = QImageWriter::supportedImageFormats();
    if (formats.contains(extension.toLatin1())) {
        m_format = extension.toLatin1();
        return;
    }
    QStringList names;
    for (const QByteArray& format : formats)
        names << QStringLiteral(".") + QString::fromLatin1(format);
    // The last name is split off for the wording: .bmp, .jpg and .png read as ".bmp, .jpg or
    // .png".
    const QString last = names.isEmpty() ? QString() : names.takeLast();
    Cli::usageError(name,
                    QStringLiteral("no image writer takes \".%1\"; the name may end in %2 or %3")
                        .arg(extension, names.join(QStringLiteral(", ")), last));
}

QString ImageTarget::write(const QImage& image, Terminal& terminal) const
{
    QByteArray bytes;
    // Encoding into memory first means a failed encoding leaves no partial output.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, m_format);
    if (!writer.write(image))
        return QStringLiteral("cannot be written: ") + AppError::afterColon(writer.errorString());
    if (m_name == StandardOutput) {
        terminal.output(bytes);
        return QString();
    }
    QSaveFile file(m_name);
    // QSaveFile replaces the target only at commit; a failure before that leaves an existing file
    // as it was.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        return QStringLiteral("cannot be written: ") + AppError::afterColon(file.errorString());
    return QString();
}
