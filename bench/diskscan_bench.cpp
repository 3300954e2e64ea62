// SPDX-License-Identifier: GPL-3.0-or-later
// Compares the disk scan with the least a scan must do: `find -iname default.xbe`
// plus a loop that opens every match and reads its header, on the same tree in the
// same run. Also checks how the scan grows with ten times as many games, times
// `varnelle-cli list --format csv` of the tree, the whole program writing its CSV file,
// against the same reference, and Scan HDD as the user runs it: the main window (on the
// offscreen platform) with the folder chosen in its folder chooser, against the scan
// without the window.
#include "BenchStats.h"
#include "ConsoleTree.h"
#include "MainWindowFixture.h"
#include "RecordingDialogs.h"
#include "TestHome.h"
#include "core/disk/DiskScan.h"
#include "core/titles/LocalEntry.h"
#include "core/titles/TitleListModel.h"
#include "gui/MainWindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace
{

// The program's own path: walker, filter and additions to the real model.
qint64 scanWithTheProgram(const QString& root, int* rows)
{
    QElapsedTimer clock;
    clock.start();
    TitleListModel model;
    scanDisk(
        root, {}, [](const QString&) {},
        [&model](const LocalFile& file) { addLocalEntry(model, file); });
    *rows = model.rowCount();
    return clock.nsecsElapsed();
}

// Scan HDD clicked in a main window started as the program starts it, the folder chosen
// in the folder chooser; until the window has shown the last rows.
qint64 scanInTheWindow(const QString& root, const QString& settings, int* rows)
{
    RecordingDialogs* dialogs = RecordingDialogs::install();
    const StartedProgram window = startMainWindow({}, settings);
    dialogs->folderAnswers.enqueue(root);
    auto* scanHdd = window->findChild<QPushButton*>(QStringLiteral("scanLocalButton"));
    // The window as the user finds it: shown, and done with what showing it started.
    QCoreApplication::processEvents();
    QElapsedTimer clock;
    clock.start();
    scanHdd->click();
    QCoreApplication::processEvents();
    const qint64 elapsed = clock.nsecsElapsed();
    *rows = window->titleModel()->rowCount();
    if (!dialogs->shown.isEmpty())
        benchProblem("the window showed a box: %s\n", qPrintable(dialogs->shown[0].text));
    return elapsed;
}

// The command line program listing the tree into a CSV file.
qint64 listWithTheCli(const QString& root, const QString& csv, int* rows)
{
    QElapsedTimer clock;
    clock.start();
    QProcess cli;
    cli.setStandardOutputFile(csv);
    cli.start(QStringLiteral(VARNELLE_CLI),
              {QStringLiteral("list"), QStringLiteral("--format"), QStringLiteral("csv"), root});
    cli.waitForFinished(-1);
    const qint64 elapsed = clock.nsecsElapsed();
    QFile file(csv);
    file.open(QIODevice::ReadOnly);
    *rows = int(file.readAll().count('\n')) - 1; // the header
    if (cli.exitStatus() != QProcess::NormalExit || cli.exitCode() != 0)
        benchProblem("varnelle-cli failed: %s\n", cli.readAllStandardError().constData());
    return elapsed;
}

qint64 reference(const QString& root, int* matches)
{
    QElapsedTimer clock;
    clock.start();
    QProcess find;
    find.start(QStringLiteral("find"),
               {root, QStringLiteral("-iname"), QStringLiteral("default.xbe")});
    find.waitForFinished(-1);
    const QList<QByteArray> paths = find.readAllStandardOutput().split('\n');
    *matches = 0;
    for (const QByteArray& path : paths) {
        if (path.isEmpty())
            continue;
        const int fd = ::open(path.constData(), O_RDONLY);
        // The magic, the header fields that place the title field (0x104 to 0x11C), the
        // field.
        char header[108];
        if (fd >= 0 && ::pread(fd, header, 4, 0) == 4 && ::pread(fd, header + 4, 24, 0x104) == 24 &&
            ::pread(fd, header + 28, 80, 0x18C) == 80)
            ++*matches;
        ::close(fd);
    }
    return clock.nsecsElapsed();
}

struct Result {
    double scan;
    double reference;
    double cli;
    double window;
};

Result measure(int games, int runs)
{
    QTemporaryDir dir;
    const QString root = dir.filePath(QStringLiteral("console"));
    const int files = ConsoleTree::make(root, games);
    const QString csv = dir.filePath(QStringLiteral("titles.csv"));
    const QString settings = dir.filePath(QStringLiteral("varnelle.ini"));
    QFile ini(settings);
    if (ini.open(QIODevice::WriteOnly)) // as the core scan: default.xbe only, no hidden files
        ini.write("[HDD]\r\nScanOnlyDefaultXBE=1\r\nScanForHiddenFiles=0\r\n");
    ini.close();
    std::vector<double> scans, references, clis, windows;
    int rows = 0, matches = 0, listed = 0, shown = 0;
    for (int run = 0; run <= runs; ++run) { // run 0 warms the page cache
        const double s = scanWithTheProgram(root, &rows) / 1e6;
        const double r = reference(root, &matches) / 1e6;
        const double c = listWithTheCli(root, csv, &listed) / 1e6;
        const double w = scanInTheWindow(root, settings, &shown) / 1e6;
        if (run > 0) {
            scans.push_back(s);
            references.push_back(r);
            clis.push_back(c);
            windows.push_back(w);
        }
    }
    if (rows != games || matches != games || listed != games || shown != games)
        benchProblem("unexpected counts: %d rows, %d matches, %d listed, %d in the window, %d "
                     "games\n",
                     rows, matches, listed, shown, games);
    const Result result{median(scans), median(references), median(clis), median(windows)};
    std::printf("%6d games, %7d files: scan %8.1f ms, find + header reads %8.1f ms, ratio %.2f\n",
                games, files, result.scan, result.reference, result.scan / result.reference);
    std::printf("%6d games, %7d files: varnelle-cli list --format csv %8.1f ms, ratio %.2f\n",
                games, files, result.cli, result.cli / result.reference);
    std::printf("%6d games, %7d files: Scan HDD in the window %8.1f ms, scan %8.1f ms, "
                "ratio %.2f (target at most 1.3)\n",
                games, files, result.window, result.scan, result.window / result.scan);
    return result;
}

} // namespace

int main(int argc, char* argv[])
{
    // The window as the tests run it.
    const TestHome home;
    QApplication app(argc, argv);
    const int games = argc > 1 ? std::atoi(argv[1]) : sized(2000, 20);
    const Result small = measure(games, sized(5, 1));
    const Result large = measure(games * 10, sized(3, 1));
    const double growth = large.scan / small.scan,
                 referenceGrowth = large.reference / small.reference;
    std::printf("ten times the games: scan %.2fx the time, reference %.2fx, ratio %.2f (target at "
                "most 1.1)\n",
                growth, referenceGrowth, growth / referenceGrowth);
    std::printf("scan against reference: %.2f and %.2f (target at most 0.9)\n",
                small.scan / small.reference, large.scan / large.reference);
    std::printf("varnelle-cli list --format csv against reference: %.2f and %.2f (target at most "
                "1.0)\n",
                small.cli / small.reference, large.cli / large.reference);
    std::printf("Scan HDD in the window against the scan: %.2f and %.2f (target at most 1.3)\n",
                small.window / small.scan, large.window / large.scan);
    return benchResult();
}
