// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QTemporaryDir>

// A home of their own for the windows of a test or benchmark program: settings, key,
// scratch files, the single-instance lock and the desktop's folders (XDG_DATA_HOME,
// XDG_CONFIG_HOME, XDG_CACHE_HOME, XDG_DATA_DIRS, XDG_CONFIG_DIRS) live in a temporary
// folder, never among the user's or the system's, and no session bus leads to the
// user's keyring. Windows are drawn on the offscreen platform. Made before the
// application object, which reads the platform and the runtime folder when it starts;
// the programs the test starts inherit it.
class TestHome
{
public:
    TestHome();
    TestHome(const TestHome&) = delete;
    TestHome& operator=(const TestHome&) = delete;
    QString path() const { return m_dir.path(); }
    QString filePath(const QString& name) const { return m_dir.filePath(name); }

private:
    QTemporaryDir m_dir;
};
