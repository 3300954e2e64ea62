// SPDX-License-Identifier: GPL-3.0-or-later
#include "TestHome.h"

#include "core/base/AppPaths.h"

#include <QDir>
#include <QFile>

TestHome::TestHome()
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_dir.path()));
    // A session bus that is not there: the password key never goes into the user's
    // keyring, and asking for it fails at once.
    qputenv("DBUS_SESSION_BUS_ADDRESS",
            "unix:path=" + QFile::encodeName(m_dir.filePath(QStringLiteral("no-session-bus"))));
    // The desktop's folders, the user's and the system's, are the home's own: no desktop
    // entry, MIME type or default application of the machine (an installed Varnelle's
    // among them) is seen, and none is written there.
    for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_DIRS",
                             "XDG_CONFIG_DIRS"}) {
        const QString folder = m_dir.filePath(QLatin1String(name));
        QDir().mkpath(folder);
        qputenv(name, QFile::encodeName(folder));
    }
    AppPaths::setOverrideRoot(m_dir.path());
}
