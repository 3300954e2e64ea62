// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/Application.h"

#include "core/base/AppError.h"
#include "core/base/AppInfo.h"
#include "core/base/AppPaths.h"
#include "core/base/Closing.h"
#include "core/ftp/FtpConnection.h"
#include "core/settings/Settings.h"
#include "core/shell/OneInstance.h"
#include "gui/Dialogs.h"
#include "gui/MainWindow.h"

#include <QApplication>
#include <QFileInfo>
#include <cstdio>
#include <cstring>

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

// How long a later copy waits for the running one to take its file; a message box shown
// for the file keeps it waiting, so this is long.
constexpr int HandOverTimeoutMs = 2 * 60 * 1000;
} // namespace

std::optional<int> Application::answerWithoutWindow(int argc, char* argv[])
{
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

Application::Application(const QStringList& files, const QString& settingsPath)
    : m_oneInstance(new OneInstance(this))
{
    m_oneInstance->setObjectName(QStringLiteral("oneInstance"));
    m_oneInstance->setApplicationExists([this, files](OneInstance*) { handOver(files); });
    connect(m_oneInstance, &OneInstance::message, this, [this](const QString& text) {
        Dialogs::instance().show(m_window.get(), Dialogs::Kind::Failure, text);
    });
    m_oneInstance->load();
    // Another copy runs and has this copy's files now: nothing to show.
    if (m_oneInstance->otherCopyRuns()) {
        m_endedEarly = 0;
        return;
    }

    try {
        m_settings = std::make_unique<Settings>(settingsPath);
    } catch (const AppError& error) {
        // Going on with defaults would overwrite the user's settings at the next save.
        Dialogs::instance().show(nullptr, Dialogs::Kind::Failure, error.message());
        m_endedEarly = 1;
        return;
    }
    m_connection = std::make_unique<FtpConnection>();
    m_window = std::make_unique<MainWindow>(*m_settings, *m_connection, files);
    connect(m_oneInstance, &OneInstance::pathReceived, m_window.get(),
            &MainWindow::handOverReceived);
}

// Out of line: the window goes before the connection and the settings it was handed.
Application::~Application() = default;

void Application::handOver(const QStringList& files)
{
    // The running copy has a working folder of its own: relative names are made
    // absolute here, where they were typed.
    for (const QString& file : files)
        if (!file.isEmpty() && !m_oneInstance->sendToRunningCopy(QFileInfo(file).absoluteFilePath(),
                                                                 HandOverTimeoutMs))
            return;
}

int Application::exec()
{
    if (m_endedEarly)
        return *m_endedEarly;
    m_window->show();
    return QApplication::exec();
}

int runProgram(QApplication& app)
{
    QApplication::setApplicationName(QStringLiteral("varnelle"));
    QApplication::setApplicationVersion(AppInfo::version());
    AppInfo::setTitle(QString());
    QObject::connect(&app, &QGuiApplication::lastWindowClosed, &app, []() { Closing::begin(); });
    Application program(QApplication::arguments().mid(1), AppPaths::settingsPath());
    return program.exec();
}
