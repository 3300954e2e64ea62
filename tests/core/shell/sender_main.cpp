// SPDX-License-Identifier: GPL-3.0-or-later
// A later copy of the program, for the one-instance tests. It takes its instructions
// from the command line and reports on stdout, one word a line:
//   send <program file name> <path> <timeout ms> [<marker file>]
//       hands path to the running copy: "answered" or "no-answer"; with a marker file,
//       then "marker-present" or "marker-missing" as seen right after the answer.
//   load <program file name> [titled]
//       "ready", waits for a line on stdin, runs the load step (with an application
//       title when asked) and says "owner" or "other", then holds the lock until stdin
//       closes; it does not end when another copy runs.
//   bind <socket path>
//       listens on a bare socket at that path, says "bound" and waits to be killed.
//   send-as <user id> <socket path> <path> <timeout ms>
//       (as root) becomes that user, connects to the socket and hands path over:
//       "connected" or "not-connected", then "answered" or "no-answer".
#include "core/base/AppInfo.h"
#include "core/shell/OneInstance.h"

#include <QCoreApplication>
#include <QFile>
#include <QLocalSocket>
#include <cstdio>
#include <cstring>
#include <grp.h>
#include <iostream>
#include <string>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace
{

void say(const char* word)
{
    std::fputs(word, stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

int send(const QStringList& args)
{
    OneInstance instance(nullptr);
    instance.setProgramFileName(args.at(2));
    const bool answered = instance.sendToRunningCopy(args.at(3), args.at(4).toInt());
    say(answered ? "answered" : "no-answer");
    if (args.size() > 5)
        say(QFile::exists(args.at(5)) ? "marker-present" : "marker-missing");
    return 0;
}

int load(const QStringList& args)
{
    OneInstance instance(nullptr);
    instance.setProgramFileName(args.at(2));
    instance.setQuitRequest([] {});
    if (args.value(3) == QLatin1String("titled"))
        AppInfo::setTitle(QStringLiteral("Varnelle"));
    say("ready");
    std::string line;
    std::getline(std::cin, line);
    instance.load();
    say(instance.isOwner() ? "owner" : "other");
    while (std::getline(std::cin, line)) {
    }
    return 0;
}

int bindBare(const QStringList& args)
{
    const QByteArray path = QFile::encodeName(args.at(2));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (fd < 0 || size_t(path.size()) >= sizeof(address.sun_path))
        return 2;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(fd, 4) != 0)
        return 3;
    say("bound");
    for (;;)
        ::pause();
}

int sendAs(const QStringList& args)
{
    const auto user = uid_t(args.at(2).toUInt());
    if (::setgroups(0, nullptr) != 0 || ::setgid(gid_t(user)) != 0 || ::setuid(user) != 0)
        return 4;
    // The leak check at the end needs to look at its own process again.
    ::prctl(PR_SET_DUMPABLE, 1);
    const int timeout = args.at(5).toInt();
    QLocalSocket socket;
    socket.connectToServer(args.at(3));
    if (!socket.waitForConnected(timeout)) {
        say("not-connected");
        return 0;
    }
    say("connected");
    socket.write(OneInstance::handOverBlock(args.at(4)));
    socket.waitForBytesWritten(timeout);
    const bool answered = (socket.bytesAvailable() > 0 || socket.waitForReadyRead(timeout)) &&
                          socket.read(1) == QByteArray(1, '\0');
    say(answered ? "answered" : "no-answer");
    return 0;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    const QString mode = args.value(1);
    if (mode == QLatin1String("send") && args.size() >= 5)
        return send(args);
    if (mode == QLatin1String("load") && args.size() >= 3)
        return load(args);
    if (mode == QLatin1String("bind") && args.size() >= 3)
        return bindBare(args);
    if (mode == QLatin1String("send-as") && args.size() >= 6)
        return sendAs(args);
    std::fputs("usage: test_shell_sender send|load|bind|send-as ...\n", stderr);
    return 1;
}
