// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

class QImage;
class Terminal;

// Where image writes a title image: "-" is standard output, as PNG; any other name is a
// file in the format its extension names among those Qt's image writers have (PNG for
// a name without an extension).
class ImageTarget
{
public:
    // A usage error for an extension no image writer takes.
    explicit ImageTarget(const QString& name);

    // Writes image, a file only once it is complete. Why that failed; empty when done.
    QString write(const QImage& image, Terminal& terminal) const;

private:
    QString m_name;
    QByteArray m_format;
};
