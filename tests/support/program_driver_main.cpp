// SPDX-License-Identifier: GPL-3.0-or-later
// The program as the varnelle executable runs it (runProgram), driven through its
// standard input by a test in another process: the only way to see that the process
// itself ends when its window is closed in the middle of a wait.
//
// Commands, one per line on standard input:
//   click NAME            clicks the button or triggers the menu entry of that object name
//   edit LOCATION TITLE   types TITLE as the new title of the row at LOCATION
//   select NAME,NAME...   selects those entries of the Open-from-FTP window's listing
//   modal-click NAME      clicks that button of the modal window that is open
//   shot PATH             saves a picture of the main window as it is painted now (PNG)
//   geometry              reports "geometry X Y W H frame X Y W H in X Y W H": the main
//                         window, the window with its frame, its screen's free area
//   close                 closes the main window, as its close box does
// Commands run from the event loop one after another in the order they were read;
// select and modal-click wait until the modal window's connection is free, and the
// commands after them wait with them.
//
// Reports, one per line on standard output: "ready" once the window shows, "status
// TEXT" for each new text of the message panel, "rows N" for each new number of rows,
// "modal NAME" when a modal window opens, "box TEXT" for each message box (answered
// Yes or OK), "done COMMAND" after each command has started ("done close MS": MS is
// when the window closed, in milliseconds of the steady clock, which every process of
// the machine shares).
//
// Answers of the folder chooser come from VARNELLE_DRIVER_FOLDER.
#include "RecordingDialogs.h"
#include "app/Application.h"
#include "core/ftp/FtpBrowser.h"
#include "core/titles/TitleListModel.h"
#include "gui/MainWindow.h"
#include "gui/ftp/FtpPanel.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QQueue>
#include <QScreen>
#include <QSocketNotifier>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <unistd.h>

namespace
{

void report(const QString& line)
{
    std::fputs(qPrintable(line.simplified() + QLatin1Char('\n')), stdout);
    std::fflush(stdout);
}

MainWindow* mainWindow()
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* window = qobject_cast<MainWindow*>(widget))
            return window;
    return nullptr;
}

void clickIn(QWidget* root, const QString& name)
{
    if (!root)
        return;
    if (auto* button = root->findChild<QAbstractButton*>(name))
        button->click();
    else if (auto* action = root->findChild<QAction*>(name))
        action->trigger();
    else
        report(QStringLiteral("error no %1").arg(name));
}

// What acts on the Open-from-FTP window waits until its listing is in.
bool mustWait(const QString& command)
{
    if (command != QLatin1String("select") && command != QLatin1String("modal-click"))
        return false;
    QWidget* modal = QApplication::activeModalWidget();
    FtpPanel* panel = modal ? modal->findChild<FtpPanel*>() : nullptr;
    return panel && panel->connection()->isBusy();
}

void run(const QString& line)
{
    const QString command = line.section(QLatin1Char(' '), 0, 0);
    const QString rest = line.section(QLatin1Char(' '), 1);
    MainWindow* window = mainWindow();
    if (command == QLatin1String("click")) {
        report(QStringLiteral("done ") + line);
        clickIn(window, rest);
    } else if (command == QLatin1String("modal-click")) {
        report(QStringLiteral("done ") + line);
        clickIn(QApplication::activeModalWidget(), rest);
    } else if (command == QLatin1String("select")) {
        FtpPanel* panel = QApplication::activeModalWidget()
                              ? QApplication::activeModalWidget()->findChild<FtpPanel*>()
                              : nullptr;
        QList<int> rows;
        if (panel)
            for (const QString& name : rest.split(QLatin1Char(',')))
                for (int row = 0; row < panel->browser()->listing().size(); ++row)
                    if (panel->browser()->listing().at(row).name == name)
                        rows << row;
        if (panel)
            panel->selectRows(rows);
        report(QStringLiteral("done ") + line);
    } else if (command == QLatin1String("edit") && window) {
        TitleListModel* titles = window->titleModel();
        const std::optional<Location> place =
            Location::fromText(rest.section(QLatin1Char(' '), 0, 0));
        const int row = place ? titles->rowOfLocation(*place) : -1;
        titles->setData(titles->index(row, 0), rest.section(QLatin1Char(' '), 1));
        report(QStringLiteral("done ") + line);
    } else if (command == QLatin1String("shot") && window) {
        window->grab().save(rest);
        report(QStringLiteral("done ") + line);
    } else if (command == QLatin1String("geometry") && window) {
        auto words = [](const QRect& r) {
            return QStringLiteral("%1 %2 %3 %4")
                .arg(r.x())
                .arg(r.y())
                .arg(r.width())
                .arg(r.height());
        };
        report(QStringLiteral("geometry %1 frame %2 in %3")
                   .arg(words(window->geometry()), words(window->frameGeometry()),
                        words(window->screen()->availableGeometry())));
    } else if (command == QLatin1String("close") && window) {
        // When the window closed, on the clock every process of this machine shares.
        report(QStringLiteral("done close ") +
               QString::number(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count()));
        window->close();
    } else {
        report(QStringLiteral("error ") + line);
    }
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    RecordingDialogs* dialogs = RecordingDialogs::install();
    dialogs->onShow = [](const RecordingDialogs::Shown& box) {
        report(QStringLiteral("box ") + box.text);
    };
    const QString folder = qEnvironmentVariable("VARNELLE_DRIVER_FOLDER");
    for (int i = 0; i < 10; ++i)
        dialogs->folderAnswers.enqueue(folder);

    // The commands read and not yet run; the first one that must wait holds back the rest.
    QQueue<QString> commands;
    QTimer next;
    next.setSingleShot(true);
    QObject::connect(&next, &QTimer::timeout, &app, [&]() {
        while (!commands.isEmpty()) {
            if (mustWait(commands.head().section(QLatin1Char(' '), 0, 0))) {
                next.start(20);
                return;
            }
            run(commands.dequeue());
        }
    });

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QByteArray pending;
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&]() {
        char buffer[4096];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            input.setEnabled(false);
            return;
        }
        pending.append(buffer, int(n));
        for (qsizetype end; (end = pending.indexOf('\n')) >= 0;) {
            const QString line = QString::fromUtf8(pending.left(end)).trimmed();
            pending.remove(0, end + 1);
            commands.enqueue(line);
        }
        if (!next.isActive())
            next.start(0);
    });

    // What the window shows, as it changes.
    QString status;
    int rows = -1;
    QWidget* modal = nullptr;
    bool ready = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, &app, [&]() {
        MainWindow* window = mainWindow();
        if (!window || !window->isVisible())
            return;
        if (!ready) {
            ready = true;
            report(QStringLiteral("ready"));
        }
        if (window->messageText() != status) {
            status = window->messageText();
            report(QStringLiteral("status ") + status);
        }
        if (window->titleModel()->rowCount() != rows) {
            rows = window->titleModel()->rowCount();
            report(QStringLiteral("rows %1").arg(rows));
        }
        if (QApplication::activeModalWidget() != modal) {
            modal = QApplication::activeModalWidget();
            if (modal)
                report(QStringLiteral("modal ") + modal->objectName());
        }
    });
    watch.start(10);
    return runProgram(app);
}
