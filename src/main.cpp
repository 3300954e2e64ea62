/*
 * Starts the Qt application with its name and version, opens the main window on the command-line
 * arguments after the program name, and queues FormShow for the running event loop.
 */
#include "app/AppInfo.h"
#include "app/MainWindow.h"

#include <QApplication>
#include <QTimer>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("varnelle"));
    QApplication::setApplicationVersion(AppInfo::version());
    AppInfo::setTitle(QString());

    TformVarnelle formVarnelle(QApplication::arguments().mid(1));
    formVarnelle.show();
    QTimer::singleShot(0, &formVarnelle, [&formVarnelle]() { formVarnelle.FormShow(); });
    return app.exec();
}
