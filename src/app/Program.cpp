/*
 * Answers two informational options with plain C output; otherwise builds the three windows and
 * runs the event loop. The main window is made first because the other two take a pointer to it,
 * and the Options window comes before the FTP window, which takes a reference to it. Being locals,
 * they are destroyed in reverse order, so the main window outlives both.
 */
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
#include <cstdio>
#include <cstring>
#include <memory>

namespace
{
const char Usage[] =
    "Usage: varnelle [FILE]...\n"
    "Edits the title names stored in Xbox executables (XBE files), on this computer\n"
    "and on a console through its FTP server.\n"
    "\n"
    "  FILE       XBE files to list at start; when Varnelle runs already, the\n"
    "             running copy lists them and comes to the front\n"
    "  --help     shows this text\n"
    "  --version  shows the version\n"
    "\n"
    "Titles of many files at once, from scripts: varnelle-cli --help.\n";
} // namespace

std::optional<int> answerWithoutWindow(int argc, char* argv[])
{
    // argc counts the program name too, so 2 means exactly one argument; "--help game.xbe" gives 3
    // and goes on to the window.
    if (argc != 2)
        return std::nullopt;
    if (std::strcmp(argv[1], "--help") == 0) {
        std::fputs(Usage, stdout);
        return 0;
    }
    if (std::strcmp(argv[1], "--version") == 0) {
        std::printf("varnelle %s\n", qPrintable(AppInfo::version()));
        return 0;
    }
    return std::nullopt;
}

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
    // The zero timer fires only once exec() runs the event loop, so FormShow finds the window
    // shown and the other two already set.
    QTimer::singleShot(0, &formVarnelle, [&formVarnelle]() { formVarnelle.FormShow(); });
    return app.exec();
}
