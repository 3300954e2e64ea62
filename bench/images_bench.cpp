// SPDX-License-Identifier: GPL-3.0-or-later
// Shows the title image of 2,000 local games in the Icons style of the real main window
// (offscreen), scrolling the list from top to bottom until every image is shown, and in
// the same run reads the same byte ranges (each file's headers and image section) with
// plain open, pread and close.
#include "BenchStats.h"
#include "MainWindowFixture.h"
#include "RecordingDialogs.h"
#include "TestHome.h"
#include "XbeFixture.h"
#include "core/titles/TitleListModel.h"
#include "core/xbe/XbeInfo.h"
#include "gui/MainWindow.h"
#include "gui/TitleListView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QListView>
#include <QScrollBar>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace
{

const int Games = sized(2000, 30);

// A 128x128 DXT1 title image: 1,024 blocks of 8 bytes, of a few colours.
QByteArray titleImage(int game)
{
    QByteArray blocks;
    for (int block = 0; block < 1024; ++block) {
        const quint16 colour = quint16((game * 97 + block * 31) & 0xFFFF);
        blocks.append(char(colour & 0xFF)).append(char(colour >> 8));
        blocks.append(char(0xFF)).append(char(0xFF));
        blocks.append(QByteArray(4, char(0x1B)));
    }
    constexpr quint8 Dxt1 = 0x0C;
    return XbeFixture::xprTexture(Dxt1, 7, 7, blocks);
}

QStringList makeGames(const QString& folder)
{
    QStringList paths;
    for (int game = 0; game < Games; ++game) {
        XbeFixture::Game xbe;
        xbe.title = QStringLiteral("Game %1").arg(game, 4, 10, QLatin1Char('0'));
        xbe.sections = {{"$$XTIMAGE", titleImage(game)}};
        paths << QStringLiteral("%1/game%2.xbe").arg(folder).arg(game);
        XbeFixture::write(paths.last(), XbeFixture::gameXbe(xbe));
    }
    return paths;
}

// The least: open each file, read its headers and its image section, close it; with
// decode, also decode each texture, which no viewer can skip.
double reference(const QStringList& paths, const std::vector<Xbe::FileRange>& sections,
                 const std::vector<qint64>& headers, bool decode)
{
    QElapsedTimer clock;
    clock.start();
    QByteArray buffer;
    qint64 bytes = 0;
    for (int i = 0; i < paths.size(); ++i) {
        const int fd = ::open(QFile::encodeName(paths[i]).constData(), O_RDONLY);
        buffer.resize(std::max(headers[i], sections[i].size));
        bytes += ::pread(fd, buffer.data(), size_t(headers[i]), 0);
        bytes += ::pread(fd, buffer.data(), size_t(sections[i].size), sections[i].offset);
        ::close(fd);
        if (decode)
            bytes += Xbe::decodeTexture(buffer.left(sections[i].size)).width();
    }
    if (bytes <= 0)
        benchProblem("nothing read\n");
    return clock.nsecsElapsed() / 1e6;
}

// The window: the files listed, then the Icons style scrolled page by page, each page
// shown once its images are.
double inTheWindow(const QStringList& paths, const QString& settings, int* shown)
{
    const StartedProgram window = startMainWindow({}, settings);
    window->addDroppedFiles(paths);
    QCoreApplication::processEvents();
    TitleListModel& model = *window->titleModel();
    QListView* icons = window->titleList()->iconView();
    QElapsedTimer clock;
    clock.start();
    window->titleList()->setViewStyle(ListStyle::Icons);
    QScrollBar* bar = icons->verticalScrollBar();
    const auto pageShown = [&]() {
        // Every item is at least the icons' 64 pixels wide and high: a point every 32
        // pixels finds each.
        for (int y = 0; y < icons->viewport()->height(); y += 32)
            for (int x = 0; x < icons->viewport()->width(); x += 32) {
                const QModelIndex index = icons->indexAt(QPoint(x, y));
                // The views show the filtered rows.
                if (index.isValid() &&
                    !model.entry(window->titleList()->shownRows()->modelRow(index)).facts)
                    return false;
            }
        return true;
    };
    for (;;) {
        // As the event loop runs: events are handled as they come, with no spinning in
        // between (the workers' reads need the processors too).
        do
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        while (!pageShown());
        if (bar->value() >= bar->maximum())
            break;
        bar->setValue(bar->value() + bar->pageStep());
    }
    const double ms = clock.nsecsElapsed() / 1e6;
    *shown = 0;
    for (int row = 0; row < model.rowCount(); ++row)
        *shown += model.entry(row).facts.has_value();
    return ms;
}

} // namespace

int main(int argc, char* argv[])
{
    const TestHome home;
    QApplication app(argc, argv);
    RecordingDialogs::install();
    QTemporaryDir dir;
    const QStringList paths = makeGames(dir.path());
    std::vector<Xbe::FileRange> sections;
    std::vector<qint64> headers;
    for (const QString& path : paths) {
        const QByteArray bytes = XbeFixture::read(path);
        headers.push_back(*Xbe::headersSize(bytes));
        sections.push_back(*Xbe::imageSection(bytes.left(headers.back()), bytes.size()));
    }
    std::vector<double> windows, references, decoded;
    int shown = 0;
    const int runs = sized(3, 1);
    for (int run = 0; run <= runs; ++run) { // run 0 warms the page cache
        const double w = inTheWindow(paths, home.filePath(QStringLiteral("bench.ini")), &shown);
        const double r = reference(paths, sections, headers, false);
        const double d = reference(paths, sections, headers, true);
        if (run > 0) {
            windows.push_back(w);
            references.push_back(r);
            decoded.push_back(d);
        }
    }
    if (shown != Games)
        benchProblem("%d of %d images shown\n", shown, Games);
    std::printf("Icons style of %d games, every image shown: %.1f ms (%d read); open + pread of "
                "the same ranges: %.1f ms; ratio %.2f (target at most 1.5); the same reads "
                "with decoding: %.1f ms, ratio %.2f\n",
                Games, median(windows), shown, median(references),
                median(windows) / median(references), median(decoded),
                median(windows) / median(decoded));
    return benchResult();
}
