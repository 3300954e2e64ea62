// Compares the disk scan with the least a scan must do: `find -iname default.xbe`
// plus a loop that opens every match and reads its header, on the same tree in the
// same run. Also checks how the scan grows with ten times as many games.
#include "ConsoleTree.h"
#include "app/LocalEntry.h"
#include "app/TitleListModel.h"
#include "disk/DiskScan.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace {

// The program's own path: walker, filter and additions to the real model.
qint64 scanWithTheProgram(const QString& root, int* rows)
{
    QElapsedTimer clock;
    clock.start();
    TitleListModel model;
    scanDisk(root, {}, [](const QString&) {}, [&model](const QString& path) { addLocalEntry(model, path); });
    *rows = model.rowCount();
    return clock.nsecsElapsed();
}

qint64 reference(const QString& root, int* matches)
{
    QElapsedTimer clock;
    clock.start();
    QProcess find;
    find.start(QStringLiteral("find"), {root, QStringLiteral("-iname"), QStringLiteral("default.xbe")});
    find.waitForFinished(-1);
    const QList<QByteArray> paths = find.readAllStandardOutput().split('\n');
    *matches = 0;
    for (const QByteArray& path : paths) {
        if (path.isEmpty())
            continue;
        const int fd = ::open(path.constData(), O_RDONLY);
        char header[86];
        if (fd >= 0 && ::pread(fd, header, 4, 0) == 4 && ::pread(fd, header + 4, 2, 0x118) == 2 &&
            ::pread(fd, header + 6, 80, 0x18C) == 80)
            ++*matches;
        ::close(fd);
    }
    return clock.nsecsElapsed();
}

struct Result
{
    double scan;
    double reference;
};

Result measure(int games, int runs)
{
    QTemporaryDir dir;
    const QString root = dir.filePath(QStringLiteral("console"));
    const int files = ConsoleTree::make(root, games);
    std::vector<double> scans, references;
    int rows = 0, matches = 0;
    for (int run = 0; run <= runs; ++run) { // run 0 warms the page cache
        const double s = scanWithTheProgram(root, &rows) / 1e6;
        const double r = reference(root, &matches) / 1e6;
        if (run > 0) {
            scans.push_back(s);
            references.push_back(r);
        }
    }
    if (rows != games || matches != games)
        std::fprintf(stderr, "unexpected counts: %d rows, %d matches, %d games\n", rows, matches, games);
    std::sort(scans.begin(), scans.end());
    std::sort(references.begin(), references.end());
    const Result median{scans[scans.size() / 2], references[references.size() / 2]};
    std::printf("%6d games, %7d files: scan %8.1f ms, find + header reads %8.1f ms, ratio %.2f\n",
                games, files, median.scan, median.reference, median.scan / median.reference);
    return median;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const int games = argc > 1 ? std::atoi(argv[1]) : 2000;
    const Result small = measure(games, 5);
    const Result large = measure(games * 10, 3);
    std::printf("ten times the games: scan %.2fx the time (target at most 12), reference %.2fx\n",
                large.scan / small.scan, large.reference / small.reference);
    std::printf("scan against reference: %.2f and %.2f (target at most 1.5)\n",
                small.scan / small.reference, large.scan / large.reference);
    return 0;
}
