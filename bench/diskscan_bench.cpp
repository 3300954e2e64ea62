// Compares the disk scan with the least a scan must do: `find -iname default.xbe`
// plus a loop that opens every match and reads its header, on the same tree in the
// same run. Also checks how the scan grows with ten times as many games, and times
// `varnelle-cli list --format csv` of the tree, the whole program writing its CSV file,
// against the same reference.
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
        [&model](const QString& path) { addLocalEntry(model, path); });
    *rows = model.rowCount();
    return clock.nsecsElapsed();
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
        std::fprintf(stderr, "varnelle-cli failed: %s\n", cli.readAllStandardError().constData());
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
        char header[86];
        if (fd >= 0 && ::pread(fd, header, 4, 0) == 4 && ::pread(fd, header + 4, 2, 0x118) == 2 &&
            ::pread(fd, header + 6, 80, 0x18C) == 80)
            ++*matches;
        ::close(fd);
    }
    return clock.nsecsElapsed();
}

struct Result {
    double scan;
    double reference;
    double cli;
};

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

Result measure(int games, int runs)
{
    QTemporaryDir dir;
    const QString root = dir.filePath(QStringLiteral("console"));
    const int files = ConsoleTree::make(root, games);
    const QString csv = dir.filePath(QStringLiteral("titles.csv"));
    std::vector<double> scans, references, clis;
    int rows = 0, matches = 0, listed = 0;
    for (int run = 0; run <= runs; ++run) { // run 0 warms the page cache
        const double s = scanWithTheProgram(root, &rows) / 1e6;
        const double r = reference(root, &matches) / 1e6;
        const double c = listWithTheCli(root, csv, &listed) / 1e6;
        if (run > 0) {
            scans.push_back(s);
            references.push_back(r);
            clis.push_back(c);
        }
    }
    if (rows != games || matches != games || listed != games)
        std::fprintf(stderr, "unexpected counts: %d rows, %d matches, %d listed, %d games\n", rows,
                     matches, listed, games);
    const Result result{median(scans), median(references), median(clis)};
    std::printf("%6d games, %7d files: scan %8.1f ms, find + header reads %8.1f ms, ratio %.2f\n",
                games, files, result.scan, result.reference, result.scan / result.reference);
    std::printf("%6d games, %7d files: varnelle-cli list --format csv %8.1f ms, ratio %.2f\n",
                games, files, result.cli, result.cli / result.reference);
    return result;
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
    std::printf("varnelle-cli list --format csv of %d games: %.1f ms, find + header reads %.1f ms, "
                "ratio %.2f (target at most 1.2)\n",
                games * 10, large.cli, large.reference, large.cli / large.reference);
    return 0;
}
