// SPDX-License-Identifier: GPL-3.0-or-later
// Counts what the window's console work costs in round trips, against consoles that
// wait 20 ms before each reply: Scan FTP of a tree of 100 games and Process of 20 of
// their titles, each through the real main window, on the standard server and on the
// servers of two consoles' dashboards (the test server's profiles). Each is set against
// the least any client needs on that server for the same result, worked out from the
// tree: one listing of each folder the scan enters, one first-block read of each XBE (a
// data command and RETR), and per written row a whole download whose size is checked,
// an upload under a temporary name that is checked, and the swap with a backup (DELE of
// the older backup, two renames of two commands each, each checked by the names it leaves).
#include "BenchStats.h"
#include "ConsoleFtpServer.h"
#include "MainWindowFixture.h"
#include "RecordingDialogs.h"
#include "TestHome.h"
#include "XbeFixture.h"
#include "core/ftp/FtpBrowser.h"
#include "core/ftp/FtpConnection.h"
#include "core/titles/TitleListModel.h"
#include "gui/MainWindow.h"
#include "gui/settings/OptionsDialog.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <cstdio>

namespace
{

const int Games = sized(100, 4);
const int Written = sized(20, 2);
const int ReplyDelayMs = sized(20, 1);
constexpr int ScanDepth = 3;

// The least commands a server allows: a listing, a first-block read, a written row with
// its backup.
struct Least {
    int listing;
    int read;
    int write;
};
struct Kind {
    const char* profile;
    Least least;
};
// A write is proved step by step: after the old file's rename the name is free (one
// SIZE), after the copy's rename the name holds the copy's size and the temporary name
// nothing (two SIZEs, or one listing of the folder where there is no SIZE).
const Kind Kinds[] = {
    // A data command and LIST; a data command and RETR; SIZE, a data command and RETR,
    // a data command and STOR, SIZE, DELE, two renames and the three SIZEs of the checks.
    {"standard", {2, 2, 14}},
    // LIST ignores its path: CWD, a data command and LIST. No SIZE: a listing gives the
    // size before the download and after the upload, and answers each of the two checks
    // (a data command and LIST, in the folder the connection is in).
    {"nevolutionx", {3, 2, 19}},
    // LIST ignores its path.
    {"lithiumx", {3, 2, 14}},
};

// /E/Games/GameNNN/ each with default.xbe (4 MB, sparse), default.xbe.BAK, readme.txt
// and an empty folder media/. Gives the number of folders a scan of /E/Games at depth 3
// lists: /E/Games itself, and in each game the game's folder and media/.
int makeTree(const ConsoleFtpServer& server)
{
    for (int i = 0; i < Games; ++i) {
        const QString game = QStringLiteral("E/Games/Game%1/").arg(i, 3, 10, QLatin1Char('0'));
        const QString xbe = server.writeFile(game + QStringLiteral("default.xbe"),
                                             XbeFixture::image(QStringLiteral("Game %1").arg(i)));
        QFile(xbe).resize(4 * 1024 * 1024);
        server.writeFile(game + QStringLiteral("default.xbe.BAK"), "an older copy");
        server.writeFile(game + QStringLiteral("readme.txt"), "read me");
        server.writeFile(game + QStringLiteral("media/.keep"), "");
    }
    return 1 + 2 * Games;
}

struct Measured {
    int commands = 0;
    int logins = 0;
    double ms = 0;
};

// What the server logged and how long work took.
Measured measure(const ConsoleFtpServer& server, const std::function<void()>& work)
{
    const int commandsBefore = int(server.commandLog(QStringLiteral("CMD ")).size());
    const int loginsBefore = int(server.commandLog(QStringLiteral("CMD USER")).size());
    QElapsedTimer clock;
    clock.start();
    work();
    Measured measured;
    measured.ms = double(clock.nsecsElapsed()) / 1e6;
    measured.commands = int(server.commandLog(QStringLiteral("CMD ")).size()) - commandsBefore;
    measured.logins = int(server.commandLog(QStringLiteral("CMD USER")).size()) - loginsBefore;
    return measured;
}

// Commands against the least, and the time against what the least commands cost in
// waiting for replies alone; timeTarget 0: no target for the time (whole files move).
void report(const QString& what, int units, const char* unit, const Measured& measured, int least,
            double target, double timeTarget)
{
    const double leastMs = double(least) * ReplyDelayMs;
    std::printf("%s: %.1f commands per %s (least %.1f, ratio %.2f, target at most %.1f), %d "
                "logins, %.0f ms (the least commands wait %.0f ms for replies, ratio %.2f",
                qPrintable(what), double(measured.commands) / units, unit, double(least) / units,
                double(measured.commands) / least, target, measured.logins, measured.ms, leastMs,
                measured.ms / leastMs);
    if (timeTarget > 0)
        std::printf(", target at most %.1f", timeTarget);
    std::printf(")\n");
}

// Scan FTP and Process on a console of that kind; false when it could not be measured.
bool measureKind(const TestHome& home, const Kind& kind)
{
    ConsoleFtpServer::Options options;
    options.replyDelayMs = ReplyDelayMs;
    options.profile = QLatin1String(kind.profile);
    ConsoleFtpServer server(options);
    if (!server.isRunning()) {
        std::fprintf(stderr, "the FTP server did not start: %s\n",
                     qPrintable(server.errorString()));
        return false;
    }
    const int folders = makeTree(server);
    TestConsole console = consoleOf(QStringLiteral("Box"), server);
    console.backup = true;
    console.passive = true;
    const QString ini = home.filePath(QStringLiteral("bench-%1.ini").arg(kind.profile));
    XbeFixture::write(
        ini, consoleSettings({console}, QStringLiteral("ScanDepth=%1\r\n").arg(ScanDepth)));
    auto window = startMainWindow({}, ini);
    window->hide();
    const QUuid id = window->settings().server(0).id;
    const QString name = QStringLiteral("%1 console").arg(kind.profile);

    // Scan FTP as the window runs it once the folder is chosen.
    if (!window->connectToConsole(id)) {
        benchProblem("could not connect\n");
        return false;
    }
    const Measured scan = measure(server, [&]() {
        window->browser()->setFilter(QStringLiteral(".xbe"));
        window->scanFolder(QStringLiteral("/E/Games"), QString(), id);
    });
    if (window->titleModel()->rowCount() != Games)
        benchProblem("the scan found %d of %d games\n", window->titleModel()->rowCount(), Games);
    report(QStringLiteral("Scan FTP of %1 games, ").arg(Games) + name, Games, "game", scan,
           folders * kind.least.listing + Games * kind.least.read, 1.2, 1.3);

    // Process of 20 changed titles right after the scan.
    TitleListModel* titles = window->titleModel();
    for (int row = 0; row < Written; ++row)
        titles->setData(titles->index(row, 0), QStringLiteral("New title %1").arg(row));
    const Measured process = measure(server, [&]() { window->writeChanges(); });
    if (window->changeCount() != 0)
        benchProblem("%d rows were not written\n", window->changeCount());
    // Each row also moves its whole 4 MB file down and up again.
    report(QStringLiteral("Process of %1 console rows, ").arg(Written) + name, Written, "row",
           process, Written * kind.least.write, 1.3, 0);
    return true;
}

} // namespace

int main(int argc, char* argv[])
{
    const TestHome home;
    QApplication app(argc, argv);
    RecordingDialogs::install();
    for (const Kind& kind : Kinds)
        if (!measureKind(home, kind))
            return 1;
    return benchResult();
}
