// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QStringList>
#include <memory>
#include <optional>

class QApplication;
class Settings;
class FtpConnection;
class OneInstance;
class MainWindow;

// The program: the one place that builds what it is made of and wires it. In order: the
// single-instance guard (when another copy runs, the files named at start go there and
// nothing else is built), the settings, the one connection to a console, and the main
// window, which is handed the settings and the connection and makes its own dialogs.
class Application : public QObject
{
    Q_OBJECT
public:
    // files: the files named on the command line; settingsPath: the settings file (which
    // need not exist). A settings file that cannot be read is told in a box.
    Application(const QStringList& files, const QString& settingsPath);
    ~Application() override;

    // --help or --version as the only argument: the text on standard output, and the exit
    // code, without a window or a display. Nothing for any other command line.
    static std::optional<int> answerWithoutWindow(int argc, char* argv[]);

    // The exit code when the program ends without its window: 0 when the files were
    // handed to the copy that runs, 1 when the settings could not be read.
    std::optional<int> endedEarly() const { return m_endedEarly; }

    // Shows the main window and runs the event loop; the exit code.
    int exec();

    MainWindow* mainWindow() const { return m_window.get(); }
    Settings& settings() const { return *m_settings; }
    FtpConnection& connection() const { return *m_connection; }
    OneInstance* oneInstance() const { return m_oneInstance; }

private:
    // Another copy runs: the files go there, one at a time, in the order given.
    void handOver(const QStringList& files);

    OneInstance* m_oneInstance;
    std::unique_ptr<Settings> m_settings;
    std::unique_ptr<FtpConnection> m_connection;
    std::unique_ptr<MainWindow> m_window;
    std::optional<int> m_endedEarly;
};

// The program as the varnelle executable runs it on app: names the application, builds
// the Application on the command line and the settings file, runs the event loop and
// gives the exit code. Closing the last window ends every wait in progress (Closing), so
// the loop ends at once.
int runProgram(QApplication& app);
