#include "app/Program.h"

#include "app/Dialogs.h"
#include "app/MainWindow.h"
#include "base/AppError.h"
#include "base/AppInfo.h"
#include "base/AppPaths.h"
#include "base/Closing.h"
#include "ftp/OpenFTPForm.h"
#include "settings/OptionsForm.h"

#include <QApplication>
#include <QTimer>
#include <memory>

int runProgram(QApplication& app)
{
    QApplication::setApplicationName(QStringLiteral("varnelle"));
    QApplication::setApplicationVersion(AppInfo::version());
    AppInfo::setTitle(QString());
    QObject::connect(&app, &QGuiApplication::lastWindowClosed, &app, []() { Closing::begin(); });

    TformVarnelle formVarnelle(QApplication::arguments().mid(1));
    // Another copy runs and has this copy's file now: nothing to show.
    if (formVarnelle.handedOver())
        return 0;
    std::unique_ptr<TformOptions> formOptions;
    try {
        formOptions = std::make_unique<TformOptions>(&formVarnelle, AppPaths::settingsPath());
    } catch (const AppError& error) {
        // Going on with defaults would overwrite the user's settings at the next save.
        Dialogs::instance().show(nullptr, Dialogs::Kind::Failure, error.message());
        return 1;
    }
    formVarnelle.setOptions(formOptions.get());
    TformOpenFTP formOpenFTP(&formVarnelle, *formOptions);
    formVarnelle.setOpenFtp(&formOpenFTP);

    formVarnelle.show();
    QTimer::singleShot(0, &formVarnelle, [&formVarnelle]() { formVarnelle.FormShow(); });
    return app.exec();
}
