// SPDX-License-Identifier: GPL-3.0-or-later
#include "TestHome.h"

#include "core/base/AppPaths.h"

#include <QFile>

TestHome::TestHome()
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_dir.path()));
    // A session bus that is not there: the password key never goes into the user's
    // keyring, and asking for it fails at once.
    qputenv("DBUS_SESSION_BUS_ADDRESS",
            "unix:path=" + QFile::encodeName(m_dir.filePath(QStringLiteral("no-session-bus"))));
    AppPaths::setOverrideRoot(m_dir.path());
}
