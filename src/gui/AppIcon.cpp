// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/AppIcon.h"

#include <QDir>

QIcon AppIcon::icon()
{
    // The renders of the desktop's icon that the build puts into the program, one per
    // size: each size, also at twice the scale, is drawn from a picture at least as large.
    QIcon icon;
    const QDir renders(QStringLiteral(":/icons"));
    for (const QString& size : renders.entryList(QDir::Dirs))
        icon.addFile(renders.filePath(size + QStringLiteral("/varnelle.png")));
    return icon;
}
