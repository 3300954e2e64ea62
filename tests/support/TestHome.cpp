/*
 * Points Qt and AppPaths at the temporary folder through process-wide state.
 */
#include "TestHome.h"

#include "core/base/AppPaths.h"

#include <QFile>

TestHome::TestHome()
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_dir.path()));
    AppPaths::setOverrideRoot(m_dir.path());
}
