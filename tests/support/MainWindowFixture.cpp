#include "MainWindowFixture.h"

#include "app/MainWindow.h"
#include "ftp/OpenFTPForm.h"
#include "settings/OptionsForm.h"

#include <QAction>
#include <QTest>

std::unique_ptr<TformVarnelle> startMainWindow(const QStringList& arguments,
                                               const QString& settingsPath)
{
    auto window = std::make_unique<TformVarnelle>(arguments);
    auto* options = new TformOptions(window.get(), settingsPath);
    window->setOptions(options);
    window->setOpenFtp(new TformOpenFTP(window.get(), *options));
    window->show();
    window->activateWindow();
    if (!QTest::qWaitForWindowActive(window.get()))
        qWarning("the main window did not become active");
    window->FormShow();
    return window;
}

bool commandEnabled(const TformVarnelle& window, const QString& name)
{
    if (auto* action = window.findChild<QAction*>(name))
        return action->isEnabled();
    if (auto* widget = window.findChild<QWidget*>(name))
        return widget->isEnabled();
    qFatal("the main window has no command %s", qPrintable(name));
}
