// SPDX-License-Identifier: GPL-3.0-or-later
// Reads the titles of 200 console files through the program's own path (the one
// connection, addRemoteEntry into the real list) and, in the same run, the first
// 1024 bytes of the same files with curl in one invocation. Also compares files of
// 4 MB with files of 2 KB: only the first block of each should matter.
#include "BenchStats.h"
#include "ConsoleFtpServer.h"
#include "MainWindowFixture.h"
#include "RecordingDialogs.h"
#include "TestHome.h"
#include "XbeFixture.h"
#include "core/ftp/FtpConnection.h"
#include "core/titles/TitleListModel.h"
#include "gui/MainWindow.h"
#include "gui/settings/OptionsDialog.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace
{

const int Files = sized(200, 5);

QStringList makeFiles(const ConsoleFtpServer& server, const QString& folder, qint64 size)
{
    QStringList remote;
    for (int i = 0; i < Files; ++i) {
        const QString name =
            QStringLiteral("%1/f%2.xbe").arg(folder).arg(i, 3, 10, QLatin1Char('0'));
        const QString local = server.writeFile(QStringLiteral("E/") + name,
                                               XbeFixture::image(QStringLiteral("Game %1").arg(i)));
        QFile file(local);
        file.resize(size); // sparse: only the header takes room
        remote << QStringLiteral("/E/") + name;
    }
    return remote;
}

double programReads(MainWindow& window, const QStringList& paths)
{
    window.titleModel()->clear();
    QElapsedTimer clock;
    clock.start();
    const QUuid id = window.settings().server(0).id;
    if (!window.connectToConsole(id))
        benchProblem("could not connect\n");
    for (const QString& path : paths)
        window.addRemoteEntry(path, id);
    const double ms = clock.nsecsElapsed() / 1e6;
    if (window.titleModel()->rowCount() != paths.size())
        benchProblem("only %d of %d titles read\n", window.titleModel()->rowCount(),
                     int(paths.size()));
    return ms;
}

double curlReads(const ConsoleFtpServer& server, const QStringList& paths, const QString& out)
{
    QStringList arguments{QStringLiteral("-s"), QStringLiteral("--ftp-pasv"), QStringLiteral("-r"),
                          QStringLiteral("0-1023")};
    for (int i = 0; i < paths.size(); ++i)
        arguments
            << QStringLiteral("ftp://xbox:xbox@127.0.0.1:%1%2").arg(server.port()).arg(paths[i])
            << QStringLiteral("-o") << QStringLiteral("%1/%2").arg(out).arg(i);
    QElapsedTimer clock;
    clock.start();
    QProcess curl;
    curl.start(QStringLiteral("curl"), arguments);
    curl.waitForFinished(-1);
    const double ms = clock.nsecsElapsed() / 1e6;
    if (curl.exitCode() != 0)
        benchProblem("curl ended with %d\n", curl.exitCode());
    return ms;
}

} // namespace

int main(int argc, char* argv[])
{
    const TestHome home;
    QApplication app(argc, argv);
    RecordingDialogs::install();

    ConsoleFtpServer server;
    if (!server.isRunning()) {
        std::fprintf(stderr, "the FTP server did not start: %s\n",
                     qPrintable(server.errorString()));
        return 1;
    }
    const QStringList big = makeFiles(server, QStringLiteral("big"), 4 * 1024 * 1024);
    const QStringList small = makeFiles(server, QStringLiteral("small"), 2 * 1024);
    const QString ini = home.filePath(QStringLiteral("bench.ini"));
    XbeFixture::write(ini, "[FTP]\r\nNumberOfFTPs=1\r\n\r\n[FTP0]\r\nIPAddress=127.0.0.1\r\nPort=" +
                               QByteArray::number(server.port()) +
                               "\r\nUserName=xbox\r\nPassWord=xbox\r\nPassive=1\r\n");
    auto window = startMainWindow({}, ini);
    window->hide();

    std::vector<double> programBig, programSmall, curlBig;
    for (int run = 0; run <= sized(3, 1); ++run) { // run 0 warms up
        const double a = programReads(*window, big);
        const double b = curlReads(server, big, home.path());
        const double c = programReads(*window, small);
        if (run > 0) {
            programBig.push_back(a);
            curlBig.push_back(b);
            programSmall.push_back(c);
        }
    }
    const double p = median(programBig), r = median(curlBig), s = median(programSmall);
    std::printf("%d titles of 4 MB files: program %.1f ms, curl (first 1024 bytes, one run) %.1f "
                "ms, ratio %.2f (target at most 1.2)\n",
                Files, p, r, p / r);
    std::printf(
        "%d titles of 2 KB files: program %.1f ms; 4 MB against 2 KB: %.2f (target at most 1.5)\n",
        Files, s, p / s);
    return benchResult();
}
