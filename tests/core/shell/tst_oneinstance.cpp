// SPDX-License-Identifier: GPL-3.0-or-later
#include "TestMain.h"
#include "core/base/AppError.h"
#include "core/shell/OneInstance.h"

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <cstring>
#include <optional>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace
{

const QString Sender = QStringLiteral(VARNELLE_SHELL_SENDER);
// The user the folder and peer checks meet as another user: nobody.
const uint OtherUser = 65534;

QString refusal(const QString& reason)
{
    return QStringLiteral("error: Unable to create Mutex! An Exception was raised with the "
                          "message : ") +
           reason + QStringLiteral(" Each copy of the program runs on its own.");
}

// Mode and owner of path itself (a link as a link), to see that nothing changed them.
QString modeAndOwner(const QString& path)
{
    struct stat info = {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return QStringLiteral("missing");
    return QStringLiteral("%1 %2").arg(info.st_mode, 0, 8).arg(info.st_uid);
}

bool makeFolder(const QString& path, mode_t mode)
{
    const QByteArray name = QFile::encodeName(path);
    return ::mkdir(name.constData(), 0700) == 0 && ::chmod(name.constData(), mode) == 0;
}

// Puts at path what a row of the folder checks names: "missing" (nothing), "own" (a
// folder of this user's, 0700), "open 0750" (a folder of this user's with that mode),
// "another user's" (0700, nobody's), "link" (a link to a folder of this user's, at
// path + "-target"), "dangling link" or "file". False when it cannot be made.
bool makeFolderKind(const QString& path, const QString& kind)
{
    const QByteArray name = QFile::encodeName(path);
    if (kind == QLatin1String("missing"))
        return true;
    if (kind == QLatin1String("own"))
        return makeFolder(path, 0700);
    if (kind.startsWith(QLatin1String("open ")))
        return makeFolder(path, mode_t(kind.mid(5).toUInt(nullptr, 8)));
    if (kind == QLatin1String("another user's"))
        return makeFolder(path, 0700) && ::chown(name.constData(), OtherUser, OtherUser) == 0;
    if (kind == QLatin1String("link"))
        return makeFolder(path + QStringLiteral("-target"), 0700) &&
               ::symlink(QFile::encodeName(path + QStringLiteral("-target")).constData(),
                         name.constData()) == 0;
    if (kind == QLatin1String("dangling link"))
        return ::symlink(QFile::encodeName(path + QStringLiteral("-nowhere")).constData(),
                         name.constData()) == 0;
    if (kind == QLatin1String("file")) {
        QFile file(path);
        return file.open(QIODevice::WriteOnly);
    }
    return false;
}

// A copy of the program in this process, with everything it does written to a log
// instead of ending the test program or showing a box.
struct Copy {
    // Parent of the instance, which is therefore deleted with it. Ending the scope of a Copy is
    // how a test closes that copy.
    QObject owner;
    OneInstance* instance;
    // Holds quit requests and messages in the order they happen. Some tests add "exists" from
    // their own callback, so one comparison checks both the content and the sequence.
    QStringList log;
    QStringList received;

    explicit Copy(const QString& programFileName)
    {
        instance = new OneInstance(&owner);
        instance->setProgramFileName(programFileName);
        instance->setQuitRequest([this] { log << QStringLiteral("quit"); });
        // Every message is a failure, for an error box.
        QObject::connect(instance, &OneInstance::message, &owner,
                         [this](const QString& text) { log << QStringLiteral("error: ") + text; });
        QObject::connect(instance, &OneInstance::pathReceived, &owner,
                         [this](const QString& path) { received << path; });
    }
};

// A helper process that reports a line at a time.
struct Helper {
    QProcess process;

    void start(const QStringList& arguments)
    {
        // Errors of the helper go straight to the test's own stderr, which leaves stdout with
        // nothing but the words that line() reads.
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(Sender, arguments);
    }

    // The next line it says (without the line break), waiting for it in the event loop.
    QString line()
    {
        // A blocking read would stall the copies living in this process, and a helper waiting for
        // their answer would wait in vain. The second condition ends the wait early when the
        // helper has died.
        if (!QTest::qWaitFor(
                [this] { return process.canReadLine() || process.state() == QProcess::NotRunning; },
                60000))
            return QStringLiteral("<nothing said>");
        // Output left behind by an ended process is still read here. If it ended without saying
        // anything more, the result is an empty string; "<nothing said>" means the minute ran out.
        return QString::fromUtf8(process.readLine()).trimmed();
    }

    bool finish()
    {
        return QTest::qWaitFor([this] { return process.state() == QProcess::NotRunning; }, 60000);
    }

    // A failing check returns from the test at once, so a helper may still be running here. It is
    // killed and waited for so that it does not outlive its test.
    ~Helper()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished();
        }
    }
};

} // namespace

class TestOneInstance : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_runtime;
    // Empty when the variable was not set at all, which differs from set to an empty value. The
    // clean-up needs this to choose between restoring and unsetting.
    std::optional<QByteArray> m_savedRuntime;
    // Raised before use, so process 4321 hands out tst-4321-1, then tst-4321-2.
    int m_names = 0;

    // A program file name no other test (or earlier run) uses.
    QString uniqueName()
    {
        return QStringLiteral("tst-%1-%2").arg(QCoreApplication::applicationPid()).arg(++m_names);
    }

private slots:
    void initTestCase()
    {
        // A failure here makes Qt Test skip the test functions, so none of them runs without the
        // private folder.
        QVERIFY(m_runtime.isValid());
        if (qEnvironmentVariableIsSet("XDG_RUNTIME_DIR"))
            m_savedRuntime = qgetenv("XDG_RUNTIME_DIR");
        // The helper processes inherit it and meet this process's sockets there.
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime.path()));
    }

    void cleanupTestCase()
    {
        if (m_savedRuntime)
            qputenv("XDG_RUNTIME_DIR", *m_savedRuntime);
        else
            qunsetenv("XDG_RUNTIME_DIR");
    }

    // Each row gives a path, the expected length byte and the path expected back. The block is one
    // length byte and 255 bytes for the path in UTF-8, so a longer path is cut, but only between
    // whole characters.
    void handOverBlock_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("length");
        QTest::addColumn<QString>("parsed");

        // One byte per character in UTF-8, so the rows below can place a longer character at a
        // known distance from the cut.
        const QString a254 = QString(254, QLatin1Char('a'));
        QTest::newRow("empty path") << QString() << 0 << QString();
        QTest::newRow("ordinary") << QStringLiteral("/games/Halo 2/default.xbe") << 25
                                  << QStringLiteral("/games/Halo 2/default.xbe");
        QTest::newRow("255 bytes")
            << QString(255, QLatin1Char('b')) << 255 << QString(255, QLatin1Char('b'));
        QTest::newRow("300 characters cut to 255 bytes")
            << QString(300, QLatin1Char('c')) << 255 << QString(255, QLatin1Char('c'));
        // 254 + 2 = 256 bytes, one too many. Both bytes of the character go and the length is 254,
        // not 255 with half a character at the end.
        QTest::newRow("2-byte character across the cut")
            << a254 + QString::fromUtf8("é") << 254 << a254;
        // The 3-byte character would fill bytes 254 to 256 and is dropped whole. The "x" after it
        // is dropped too, although it would fit, because the result must be a plain beginning of
        // the path.
        QTest::newRow("3-byte character across the cut")
            << a254.left(253) + QString::fromUtf8("€x") << 253 << a254.left(253);
        QTest::newRow("4-byte character across the cut")
            << a254.left(252) + QString::fromUtf8("😀") << 252 << a254.left(252);
        // 251 + 4 = 255 bytes, so nothing is cut. This guards against dropping a last character
        // that is complete.
        QTest::newRow("4-byte character ends exactly at the cut")
            << a254.left(251) + QString::fromUtf8("😀") << 255
            << a254.left(251) + QString::fromUtf8("😀");
        // 13 UTF-16 units become 20 bytes, so the length byte must count encoded bytes and not
        // QString units.
        QTest::newRow("multi-byte throughout")
            << QString::fromUtf8("/média/Ĝ€😀 ж") << 20 << QString::fromUtf8("/média/Ĝ€😀 ж");
    }

    void handOverBlock()
    {
        QFETCH(QString, path);
        QFETCH(int, length);
        QFETCH(QString, parsed);
        const QByteArray block = OneInstance::handOverBlock(path);
        QCOMPARE(block.size(), 256);
        // char may be signed, in which case a length of 255 would read as -1 without the cast.
        QCOMPARE(int(uchar(block.at(0))), length);
        // The rest must be zeros: for a length of 25, the 230 bytes from index 26 on. For 255 both
        // sides are empty.
        QCOMPARE(block.mid(1 + length), QByteArray(255 - length, '\0'));
        const std::optional<QString> back = OneInstance::parseHandOverBlock(block);
        // An empty path also has to come back as a value. It is a valid message, distinct from a
        // block that cannot be parsed.
        QVERIFY(back.has_value());
        QCOMPARE(*back, parsed);
    }

    void malformedBlocks_data()
    {
        QTest::addColumn<QByteArray>("block");
        QTest::addColumn<bool>("valid");

        const QByteArray good = OneInstance::handOverBlock(QStringLiteral("/x.xbe"));
        QTest::newRow("nothing") << QByteArray() << false;
        // The length byte and all 6 path bytes are inside these 10 bytes, yet the block is
        // refused: it has to be complete, not merely long enough for its path.
        QTest::newRow("short block") << good.left(10) << false;
        QTest::newRow("one byte short") << good.left(255) << false;
        QByteArray beyond(100, 'p');
        beyond[0] = char(200);
        QTest::newRow("length byte beyond the data") << beyond << false;
        // Full size with a fitting length of 2, so only the decoding can refuse it: 0xC3 opens a
        // 2-byte character and "(" cannot continue one.
        QByteArray invalid(256, '\0');
        invalid[0] = 2;
        invalid[1] = char(0xC3);
        invalid[2] = '(';
        QTest::newRow("not UTF-8") << invalid << false;
        // Index 3 is the "." of the path, since index 0 holds the length. The length of 6 still
        // covers it, so the zero counts as path content and not as padding.
        QByteArray zero = good;
        zero[3] = '\0';
        QTest::newRow("zero byte inside the path") << zero << false;
        QTest::newRow("bytes after the block are not looked at") << good + "garbage" << true;
    }

    void malformedBlocks()
    {
        QFETCH(QByteArray, block);
        QFETCH(bool, valid);
        const std::optional<QString> path = OneInstance::parseHandOverBlock(block);
        QCOMPARE(path.has_value(), valid);
        if (valid)
            QCOMPARE(*path, QStringLiteral("/x.xbe"));
    }

    void duplicatedComponent()
    {
        QObject owner;
        owner.setObjectName(QStringLiteral("MainForm"));
        new OneInstance(&owner);
        try {
            new OneInstance(&owner);
            QFAIL("a second component in the same owner was accepted");
        } catch (const AppError& error) {
            QCOMPARE(error.message(),
                     QStringLiteral("OneInstance component duplicated in MainForm"));
        }
        // The rejected component must leave nothing behind. When its constructor throws, its
        // QObject base is destroyed, which takes it off the owner's list of children.
        QCOMPARE(owner.findChildren<OneInstance*>().size(), 1);
        QObject other;
        new OneInstance(&other); // another owner may have its own
    }

    // A later copy hands over to the running one and asks to end, without a word to
    // the user.
    void secondCopy()
    {
        const QString name = uniqueName();

        Copy first(name);
        first.instance->setApplicationExists(
            [&first](OneInstance*) { first.log << QStringLiteral("exists"); });
        first.instance->load();
        QVERIFY(first.instance->isOwner());
        QVERIFY(!first.instance->otherCopyRuns());

        Copy second(name);
        OneInstance* seen = nullptr;
        second.instance->setApplicationExists([&second, &seen](OneInstance* instance) {
            seen = instance;
            second.log << QStringLiteral("exists");
        });
        second.instance->load();
        QVERIFY(!second.instance->isOwner());
        QVERIFY(second.instance->otherCopyRuns());
        QCOMPARE(seen, second.instance);
        QCOMPARE(second.log, (QStringList{QStringLiteral("exists"), QStringLiteral("quit")}));
        QCOMPARE(first.log, QStringList());

        // The check's connection reaches the first copy as a client without a block.
        QTest::qWait(50);
        QCOMPARE(first.received, QStringList());
    }

    void differentProgramNamesDoNotMeet()
    {
        Copy first(uniqueName());
        Copy second(uniqueName());
        first.instance->load();
        second.instance->load();
        QVERIFY(first.instance->isOwner());
        QVERIFY(second.instance->isOwner());
        QCOMPARE(first.log + second.log, QStringList());
    }

    // A copy on settings of its own ($VARNELLE_SETTINGS) runs beside the others; copies
    // on the same settings file meet, however the file is written.
    void settingsOfTheirOwnDoNotMeet_data()
    {
        QTest::addColumn<QString>("first");  // $VARNELLE_SETTINGS of each; empty: unset
        QTest::addColumn<QString>("second"); // relative to the working folder
        QTest::addColumn<bool>("meet");

        QTest::newRow("usual settings both") << ""
                                             << "" << true;
        QTest::newRow("usual and own settings") << ""
                                                << "demo/varnelle.ini" << false;
        QTest::newRow("own and usual settings") << "demo/varnelle.ini"
                                                << "" << false;
        QTest::newRow("two settings files") << "a/varnelle.ini"
                                            << "b/varnelle.ini" << false;
        QTest::newRow("the same file") << "demo/varnelle.ini"
                                       << "demo/varnelle.ini" << true;
        // Both spellings lead to the same file once "." and ".." are resolved. The test creates
        // neither the folder nor the file, so the comparison must work for a path that does not
        // exist.
        QTest::newRow("the same file, written otherwise") << "demo/varnelle.ini"
                                                          << "./demo/../demo/varnelle.ini" << true;
    }

    void settingsOfTheirOwnDoNotMeet()
    {
        QFETCH(QString, first);
        QFETCH(QString, second);
        QFETCH(bool, meet);
        const QString name = uniqueName();
        const QString saved = QDir::currentPath();
        QVERIFY(QDir::setCurrent(m_runtime.path()));
        // The working folder and the environment belong to the whole process. The guard puts the
        // folder back and removes the variable even when a check below returns early, so later
        // tests are not affected.
        const auto restore = qScopeGuard([&saved] {
            qunsetenv("VARNELLE_SETTINGS");
            QDir::setCurrent(saved);
        });
        // Each copy has to load while its own value is in place, and its server name is read
        // before the next call changes the variable. An empty string leaves the variable set but
        // without a value, which must act like the usual settings.
        auto load = [&name](Copy& copy, const QString& settings) {
            qputenv("VARNELLE_SETTINGS", QFile::encodeName(settings));
            copy.instance->load();
            return copy.instance->serverName();
        };

        Copy a(name);
        Copy b(name);
        const QString nameA = load(a, first);
        const QString nameB = load(b, second);
        QVERIFY(a.instance->isOwner());
        QCOMPARE(b.instance->isOwner(), !meet);
        // Ownership alone could differ for other reasons, so the socket names are compared too:
        // equal names are what makes two copies meet.
        QCOMPARE(nameA == nameB, meet);
        // The usual copy keeps the socket name it always had.
        if (first.isEmpty())
            QCOMPARE(QFileInfo(nameA).fileName(),
                     QStringLiteral("varnelle-%1-%2").arg(::getuid()).arg(name));
    }

    // Where the socket goes: the runtime folder when it is one of this user's own that
    // nobody else may enter, else the private folder in the temporary folder, made 0700
    // when missing. A private folder that is there but not safe is refused: the copy
    // runs without the lock, says so once, and puts nothing into it.
    void socketFolder_data()
    {
        QTest::addColumn<QString>("runtime"); // "unset", "relative" or a kind of folder
        QTest::addColumn<QString>("privateKind");
        QTest::addColumn<QString>("expected"); // "runtime", "private" or the refusal

        const QString missing = QStringLiteral("missing");
        const QString runtime = QStringLiteral("runtime");
        const QString own = QStringLiteral("private");
        const QString open = QStringLiteral("The socket folder \"%1\" is open to other users.");
        QTest::newRow("runtime folder; the private folder is not looked at")
            << "own"
            << "open 0777" << runtime;
        QTest::newRow("no runtime folder: the private folder is made") << "unset" << missing << own;
        QTest::newRow("runtime folder relative") << "relative" << missing << own;
        QTest::newRow("runtime folder missing") << "missing" << missing << own;
        QTest::newRow("runtime folder open to the group") << "open 0750" << missing << own;
        QTest::newRow("runtime folder another user's") << "another user's" << missing << own;
        QTest::newRow("runtime folder a link to a folder of this user's")
            << "link" << missing << own;
        QTest::newRow("runtime folder a file") << "file" << missing << own;
        QTest::newRow("private folder left by an earlier copy") << "unset"
                                                                << "own" << own;
        QTest::newRow("private folder open to all") << "unset"
                                                    << "open 0777" << open;
        QTest::newRow("private folder readable by all") << "unset"
                                                        << "open 0755" << open;
        QTest::newRow("private folder others may enter") << "unset"
                                                         << "open 0701" << open;
        QTest::newRow("private folder another user's")
            << "unset"
            << "another user's"
            << QStringLiteral("The socket folder \"%1\" belongs to another user.");
        QTest::newRow("private folder a link to a folder of this user's")
            << "unset"
            << "link" << QStringLiteral("The socket folder \"%1\" is a symbolic link.");
        QTest::newRow("private folder a link to nowhere")
            << "unset"
            << "dangling link" << QStringLiteral("The socket folder \"%1\" is a symbolic link.");
        QTest::newRow("private folder a file")
            << "unset"
            << "file" << QStringLiteral("The socket folder \"%1\" is not a folder.");
        QTest::newRow("temporary folder a file: no private folder can be made")
            << "unset"
            << "temporary folder a file"
            << QStringLiteral("Cannot create \"%1\": Not a directory.");
    }

    void socketFolder()
    {
        QFETCH(QString, runtime);
        QFETCH(QString, privateKind);
        QFETCH(QString, expected);
        if ((runtime == QLatin1String("another user's") ||
             privateKind == QLatin1String("another user's")) &&
            ::geteuid() != 0)
            QSKIP("Giving a folder to another user (chown) needs root.");

        QTemporaryDir base;
        QVERIFY(base.isValid());
        const QString runtimeFolder = base.filePath(QStringLiteral("runtime"));
        const QString temp = base.filePath(QStringLiteral("tmp"));
        const bool tempIsFile = privateKind == QLatin1String("temporary folder a file");
        // The temporary folder is shared as /tmp is (sticky, open to all).
        QVERIFY(tempIsFile ? makeFolderKind(temp, QStringLiteral("file"))
                           : makeFolder(temp, 01777));
        const QString privateFolder = temp + QStringLiteral("/varnelle-%1").arg(::getuid());
        if (!tempIsFile)
            QVERIFY(makeFolderKind(privateFolder, privateKind));
        if (runtime == QLatin1String("relative") || runtime == QLatin1String("unset"))
            QVERIFY(makeFolderKind(runtimeFolder, QStringLiteral("own")));
        else
            QVERIFY(makeFolderKind(runtimeFolder, runtime));

        const QByteArray savedTemp = qgetenv("TMPDIR");
        const bool tempWasSet = qEnvironmentVariableIsSet("TMPDIR");
        const QString savedCurrent = QDir::currentPath();
        const auto restore = qScopeGuard([&] {
            qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime.path()));
            if (tempWasSet)
                qputenv("TMPDIR", savedTemp);
            else
                qunsetenv("TMPDIR");
            QDir::setCurrent(savedCurrent);
        });
        qputenv("TMPDIR", QFile::encodeName(temp));
        if (runtime == QLatin1String("unset")) {
            qunsetenv("XDG_RUNTIME_DIR");
        } else if (runtime == QLatin1String("relative")) {
            // A folder of that name is there, where the copy runs.
            QVERIFY(QDir::setCurrent(base.path()));
            qputenv("XDG_RUNTIME_DIR", "runtime");
        } else {
            qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtimeFolder));
        }
        QCOMPARE(OneInstance::privateFolder(), privateFolder);

        const QString name = uniqueName();
        Copy copy(name);
        const QString before = modeAndOwner(privateFolder);
        copy.instance->load();

        if (expected == QLatin1String("runtime") || expected == QLatin1String("private")) {
            const QString folder =
                expected == QLatin1String("runtime") ? runtimeFolder : privateFolder;
            QCOMPARE(copy.log, QStringList());
            QVERIFY(copy.instance->isOwner());
            QCOMPARE(QFileInfo(copy.instance->serverName()).path(), folder);
            QVERIFY(QFileInfo::exists(copy.instance->serverName()));
            QCOMPARE(modeAndOwner(folder), QStringLiteral("40700 %1").arg(::geteuid()));
            // A later copy, on the same folders, finds it there.
            Helper sender;
            sender.start({QStringLiteral("send"), name, QStringLiteral("/found.xbe"),
                          QStringLiteral("30000")});
            QCOMPARE(sender.line(), QStringLiteral("answered"));
            QCOMPARE(copy.received, QStringList{QStringLiteral("/found.xbe")});
            if (expected == QLatin1String("runtime"))
                QCOMPARE(modeAndOwner(privateFolder), before);
            return;
        }

        QCOMPARE(copy.log, QStringList{refusal(expected.arg(privateFolder))});
        QVERIFY(!copy.instance->isOwner());
        QVERIFY(!copy.instance->otherCopyRuns());
        // Nothing went into the folder, or where its link points, and nothing changed it.
        QCOMPARE(modeAndOwner(privateFolder), before);
        for (const QString& folder : {privateFolder, privateFolder + QStringLiteral("-target")})
            QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System |
                                            QDir::Hidden),
                     QStringList());
        QVERIFY(!copy.instance->sendToRunningCopy(QStringLiteral("/x.xbe"), 2000));
    }

    // The running copy takes blocks only from programs of its own user: another user's
    // block (a file, or a call to come to the front) gets its connection closed, and
    // nothing is added or raised. The own user's next block is taken as ever.
    void otherUsersBlocksAreIgnored_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("peer"); // the user id the copy learns; -1: the system cannot tell

        QTest::newRow("another user's file") << "/theirs.xbe" << int(OtherUser);
        QTest::newRow("another user's call to come to the front") << "" << int(OtherUser);
        QTest::newRow("a user the system does not tell") << "/unknown.xbe" << -1;
    }

    void otherUsersBlocksAreIgnored()
    {
        QFETCH(QString, path);
        QFETCH(int, peer);
        const QString name = uniqueName();
        Copy copy(name);
        // Only the user check can hang up on the other user within the test's time.
        copy.instance->setClientTimeout(120000);
        // The first connection is the other user's; the later ones are told as they are.
        QList<std::optional<uint>> answers{peer < 0 ? std::nullopt : std::optional<uint>(peer)};
        copy.instance->setPeerUserId([&answers](qintptr descriptor) {
            return answers.isEmpty() ? OneInstance::peerUserId(descriptor) : answers.takeFirst();
        });
        copy.instance->load();
        QVERIFY(copy.instance->isOwner());

        QLocalSocket stranger;
        stranger.connectToServer(copy.instance->serverName());
        QVERIFY(stranger.waitForConnected(5000));
        stranger.write(OneInstance::handOverBlock(path));
        stranger.flush();
        QVERIFY(QTest::qWaitFor([&] { return stranger.state() == QLocalSocket::UnconnectedState; },
                                10000));
        QCOMPARE(stranger.readAll(), QByteArray());
        QTest::qWait(50);
        QCOMPARE(copy.received, QStringList());
        QCOMPARE(copy.log, QStringList());
        QVERIFY(answers.isEmpty());

        Helper sender;
        sender.start(
            {QStringLiteral("send"), name, QStringLiteral("/mine.xbe"), QStringLiteral("30000")});
        QCOMPARE(sender.line(), QStringLiteral("answered"));
        QCOMPARE(copy.received, QStringList{QStringLiteral("/mine.xbe")});
    }

    // The kernel's word on who connected, without the seam: this user's own connection
    // is told as such; a program that became another user before it connected is hung
    // up on even when the folder and the socket were opened to everybody.
    void peerUserIdOfRealConnections()
    {
        QLocalServer server;
        QVERIFY(server.listen(m_runtime.filePath(uniqueName())));
        QLocalSocket client;
        client.connectToServer(server.fullServerName());
        QVERIFY(client.waitForConnected(5000));
        QVERIFY(server.waitForNewConnection(5000));
        QLocalSocket* accepted = server.nextPendingConnection();
        QVERIFY(accepted);
        QCOMPARE(OneInstance::peerUserId(accepted->socketDescriptor()),
                 std::optional<uint>(::geteuid()));
        QCOMPARE(OneInstance::peerUserId(-1), std::nullopt);

        if (::geteuid() != 0)
            QSKIP("Connecting as another user needs root: the helper gives up root for nobody "
                  "before it connects.");
        const QString name = uniqueName();
        Copy copy(name);
        copy.instance->setClientTimeout(120000);
        copy.instance->load();
        QVERIFY(copy.instance->isOwner());
        const QString socket = copy.instance->serverName();
        const QByteArray folder = QFile::encodeName(m_runtime.path());
        {
            QVERIFY(::chmod(folder.constData(), 0711) == 0);
            const auto close = qScopeGuard([&folder] { ::chmod(folder.constData(), 0700); });
            QVERIFY(::chmod(QFile::encodeName(socket).constData(), 0777) == 0);
            Helper stranger;
            stranger.start({QStringLiteral("send-as"), QString::number(OtherUser), socket,
                            QStringLiteral("/theirs.xbe"), QStringLiteral("30000")});
            QCOMPARE(stranger.line(), QStringLiteral("connected"));
            QCOMPARE(stranger.line(), QStringLiteral("no-answer"));
            QVERIFY(stranger.finish());
            QCOMPARE(stranger.process.exitCode(), 0);
        }
        QCOMPARE(copy.received, QStringList());
        QCOMPARE(copy.log, QStringList());

        Helper sender;
        sender.start(
            {QStringLiteral("send"), name, QStringLiteral("/mine.xbe"), QStringLiteral("30000")});
        QCOMPARE(sender.line(), QStringLiteral("answered"));
        QCOMPARE(copy.received, QStringList{QStringLiteral("/mine.xbe")});
    }

    void closingHandsTheLockOn()
    {
        const QString name = uniqueName();
        QString socket;
        {
            Copy first(name);
            first.instance->load();
            QVERIFY(first.instance->isOwner());
            // Kept outside the block because the instance is gone when the file is looked for
            // again.
            socket = first.instance->serverName();
            QVERIFY(QFileInfo::exists(socket));
            // None of the group's or others' read and write bits may be set, so on Linux other
            // ordinary users cannot connect to the socket.
            QCOMPARE(QFileInfo(socket).permissions() & (QFile::ReadGroup | QFile::WriteGroup |
                                                        QFile::ReadOther | QFile::WriteOther),
                     QFile::Permissions());
        }
        QVERIFY(!QFileInfo::exists(socket));
        Copy next(name);
        next.instance->load();
        QVERIFY(next.instance->isOwner());
        QCOMPARE(next.log, QStringList());
    }

    // A copy killed without closing leaves its socket file; nobody answers there.
    void staleSocketDoesNotStopTheNextCopy()
    {
        const QString name = uniqueName();
        Copy copy(name);
        // The name is already known before load(), which lets the helper occupy the very path this
        // copy will use.
        const QString socket = copy.instance->serverName();
        {
            Helper dead;
            dead.start({QStringLiteral("bind"), socket});
            QCOMPARE(dead.line(), QStringLiteral("bound"));
            dead.process.kill(); // SIGKILL: no clean-up
            QVERIFY(dead.finish());
        }
        QVERIFY(QFileInfo::exists(socket));
        // Confirms the starting point: refused means that the file is there but nobody listens. A
        // missing file would give a different error and the test would prove nothing about stale
        // sockets.
        QLocalSocket probe;
        probe.connectToServer(socket);
        QVERIFY(!probe.waitForConnected(1000));
        QCOMPARE(probe.error(), QLocalSocket::ConnectionRefusedError);

        copy.instance->load();
        QVERIFY(copy.instance->isOwner());
        QCOMPARE(copy.log, QStringList());

        // Owning the lock is not enough; the copy must also listen at the path again, which a real
        // hand-over shows.
        Helper sender;
        sender.start({QStringLiteral("send"), name, QStringLiteral("/after/stale.xbe"),
                      QStringLiteral("30000")});
        QCOMPARE(sender.line(), QStringLiteral("answered"));
        QCOMPARE(copy.received, QStringList{QStringLiteral("/after/stale.xbe")});
    }

    // Something answers at the socket that is not a copy of the program: the check
    // cannot tell, and the copy acts as if another one ran.
    void lockThatCannotBeCheckedCountsAsAnotherCopy()
    {
        Copy copy(uniqueName());
        const QByteArray path = QFile::encodeName(copy.instance->serverName());
        // A stream connection to a datagram socket fails with an error that means neither "nobody
        // there" nor "refused", so the check has no clear answer.
        const int datagram = ::socket(AF_UNIX, SOCK_DGRAM, 0);
        QVERIFY(datagram >= 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
        QCOMPARE(::bind(datagram, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);

        // The socket and its file are removed before the results are checked, since a failing
        // check would return and leave them behind.
        copy.instance->load();
        ::close(datagram);
        ::unlink(path.constData());
        QVERIFY(!copy.instance->isOwner());
        QVERIFY(copy.instance->otherCopyRuns());
        QCOMPARE(copy.log.size(), 2);
        QVERIFY2(copy.log.at(0).startsWith(QStringLiteral(
                     "error: Unable to verify that Mutex already exists! An Exception was raised "
                     "with the message : ")),
                 qPrintable(copy.log.at(0)));
        // The fixed beginning is 94 characters long, so more than 100 means that at least 7
        // characters of error text follow it.
        QVERIFY(copy.log.at(0).size() > 100); // the step's own error text follows
        QCOMPARE(copy.log.at(1), QStringLiteral("quit"));
    }

    // A folder stands where the lock file belongs: the copy runs on, without the lock.
    void lockThatCannotBeCreated()
    {
        Copy copy(uniqueName());
        const QString lockFile = copy.instance->serverName() + QStringLiteral(".lock");
        QVERIFY(QDir().mkdir(lockFile));
        const auto remove = qScopeGuard([&lockFile] { QDir().rmdir(lockFile); });
        copy.instance->load();
        QVERIFY(!copy.instance->isOwner());
        QVERIFY(!copy.instance->otherCopyRuns());
        QCOMPARE(copy.log, QStringList{QStringLiteral(
                                           "error: Unable to create Mutex! An Exception was raised "
                                           "with the message : Cannot open \"%1\": Is a directory")
                                           .arg(lockFile)});
    }

    // The sender returns only after the running copy's slot has run, even when the slot
    // spins a nested event loop as a message box would.
    void handOverWaitsUntilHandled()
    {
        const QString name = uniqueName();
        Copy copy(name);
        copy.instance->load();
        QVERIFY(copy.instance->isOwner());
        const QString marker = m_runtime.filePath(name + QStringLiteral(".handled"));
        // Connected after the recording slot of Copy, so the path is already in received when this
        // one starts to wait. If the answer went out before the slot had finished, the helper
        // would find no marker and say "marker-missing".
        QObject::connect(copy.instance, &OneInstance::pathReceived, &copy.owner, [&marker] {
            QTest::qWait(300);
            QFile file(marker);
            QVERIFY(file.open(QIODevice::WriteOnly));
        });
        // Characters beyond ASCII have to survive the command line of the helper as well as the
        // UTF-8 block.
        const QString path = QString::fromUtf8("/media/Spiele/Halo 2 – Zoë/default.xbe");

        Helper sender;
        sender.start({QStringLiteral("send"), name, path, QStringLiteral("30000"), marker});
        QCOMPARE(sender.line(), QStringLiteral("answered"));
        QCOMPARE(sender.line(), QStringLiteral("marker-present"));
        QVERIFY(sender.finish());
        QCOMPARE(copy.received, QStringList{path});
    }

    void severalSendersAndBlocksInPieces()
    {
        const QString name = uniqueName();
        Copy copy(name);
        copy.instance->load();
        QVERIFY(copy.instance->isOwner());

        Helper one, two;
        one.start(
            {QStringLiteral("send"), name, QStringLiteral("/one.xbe"), QStringLiteral("30000")});
        two.start(
            {QStringLiteral("send"), name, QStringLiteral("/two.xbe"), QStringLiteral("30000")});

        // A client without the sending code, so that the test decides how the block is split: 100
        // bytes first, then the other 156. Two helpers send meanwhile, so the running copy has to
        // keep the data of each client apart.
        QLocalSocket pieces;
        pieces.connectToServer(copy.instance->serverName());
        QVERIFY(pieces.waitForConnected(1000));
        const QByteArray block = OneInstance::handOverBlock(QStringLiteral("/pieces.xbe"));
        pieces.write(block.left(100));
        QVERIFY(pieces.waitForBytesWritten(1000));
        QTest::qWait(100); // the running copy reads the first piece on its own
        pieces.write(block.mid(100));
        QVERIFY(QTest::qWaitFor([&] { return pieces.bytesAvailable() > 0; }, 10000));
        // The whole answer is a single zero byte.
        QCOMPARE(pieces.readAll(), QByteArray(1, '\0'));

        QCOMPARE(one.line(), QStringLiteral("answered"));
        QCOMPARE(two.line(), QStringLiteral("answered"));
        QStringList received = copy.received;
        // The three clients race, so their order of arrival is open; sorting makes the comparison
        // independent of it.
        received.sort();
        QCOMPARE(received, (QStringList{QStringLiteral("/one.xbe"), QStringLiteral("/pieces.xbe"),
                                        QStringLiteral("/two.xbe")}));
    }

    void badClientsAreIgnored_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("closeAfterSending");

        QByteArray invalid(256, '\0');
        invalid[0] = 2;
        invalid[1] = char(0xFF);
        invalid[2] = char(0xFE);
        QTest::newRow("not UTF-8") << invalid << false;
        QByteArray beyond = OneInstance::handOverBlock(QStringLiteral("/x.xbe"));
        beyond[4] = '\0';
        QTest::newRow("zero byte in the path") << beyond << false;
        // The length byte says 5 and all 5 path bytes are there, but the block is 250 bytes short
        // of 256, so it must not be accepted.
        QTest::newRow("fewer bytes, then closed") << QByteArray("\x05/x.xb") << true;
        QTest::newRow("fewer bytes, left open: timed out") << QByteArray("\x05/x.xb") << false;
        QTest::newRow("nothing, left open: timed out") << QByteArray() << false;
    }

    void badClientsAreIgnored()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, closeAfterSending);
        const QString name = uniqueName();
        Copy copy(name);
        // Keeps the rows that stay open short: the copy gives up on them after 200 ms, well inside
        // the 10 seconds allowed below.
        copy.instance->setClientTimeout(200);
        copy.instance->load();
        QVERIFY(copy.instance->isOwner());

        QLocalSocket bad;
        bad.connectToServer(copy.instance->serverName());
        QVERIFY(bad.waitForConnected(1000));
        bad.write(bytes);
        // With nothing written, waitForBytesWritten() returns false, so the empty row must not
        // call it.
        QVERIFY(bytes.isEmpty() || bad.waitForBytesWritten(1000));
        // A client that has closed its own end cannot watch the copy hang up. A short wait gives
        // the copy time to notice the lost connection instead.
        if (closeAfterSending) {
            bad.disconnectFromServer();
            QTest::qWait(100);
        } else {
            // The running copy hangs up without an answer.
            QVERIFY(QTest::qWaitFor([&] { return bad.state() == QLocalSocket::UnconnectedState; },
                                    10000));
            // No zero byte may arrive, as a sender would take it for a completed hand-over.
            QCOMPARE(bad.readAll(), QByteArray());
        }
        QCOMPARE(copy.received, QStringList());
        QCOMPARE(copy.log, QStringList());

        // The running copy still takes a proper hand-over.
        Helper sender;
        sender.start(
            {QStringLiteral("send"), name, QStringLiteral("/good.xbe"), QStringLiteral("30000")});
        QCOMPARE(sender.line(), QStringLiteral("answered"));
        QCOMPARE(copy.received, QStringList{QStringLiteral("/good.xbe")});
    }

    void sendWithoutRunningCopy()
    {
        Copy copy(uniqueName());
        QVERIFY(!copy.instance->sendToRunningCopy(QStringLiteral("/x.xbe"), 2000));
        copy.instance->load();
        QVERIFY(copy.instance->isOwner());
        QVERIFY(!copy.instance->sendToRunningCopy(QStringLiteral("/x.xbe"), 2000)); // not to itself
    }

    // A later copy asks the running copy to come to the front (an empty path) as it
    // ends, but only when the application had a title when the copy looked for the
    // lock; the program sets its title only afterwards.
    void raisePriorInstance_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QStringList>("received");
        QTest::newRow("with a title") << "titled" << QStringList{QString()};
        QTest::newRow("without a title") << "" << QStringList{};
    }

    void raisePriorInstance()
    {
        QFETCH(QString, mode);
        QFETCH(QStringList, received);
        const QString name = uniqueName();
        Copy copy(name);
        copy.instance->load();
        Helper later;
        later.start({QStringLiteral("load"), name, mode});
        QCOMPARE(later.line(), QStringLiteral("ready"));
        later.process.write("go\n");
        QCOMPARE(later.line(), QStringLiteral("other"));
        // The later copy has already looked for the lock but still runs; the request must not come
        // before it ends.
        QVERIFY(copy.received.isEmpty());
        // End of input ends the helper's reading loop, load() there returns and its OneInstance is
        // destroyed, which is when the request goes out.
        later.process.closeWriteChannel();
        // The ending copy waits for the answer, so the receiver's events must run.
        QTRY_VERIFY(later.process.state() == QProcess::NotRunning);
        QVERIFY(later.finish());
        QCOMPARE(copy.received, received);
    }

    void twoCopiesStartedTogether()
    {
        // Which copy wins depends on timing, so a few rounds give a faulty order more chances to
        // show.
        for (int round = 0; round < 3; ++round) {
            const QString name = uniqueName();
            Helper a, b;
            a.start({QStringLiteral("load"), name});
            b.start({QStringLiteral("load"), name});
            // Both helpers are up before either gets its line, so the time a process takes to
            // start does not decide the race.
            QCOMPARE(a.line(), QStringLiteral("ready"));
            QCOMPARE(b.line(), QStringLiteral("ready"));
            a.process.write("go\n");
            b.process.write("go\n");
            // Both results are read before any input is closed. The owner holds the lock until
            // then; released earlier, it could let the slower copy become owner too.
            QStringList results{a.line(), b.line()};
            results.sort();
            QCOMPARE(results, (QStringList{QStringLiteral("other"), QStringLiteral("owner")}));
            a.process.closeWriteChannel();
            b.process.closeWriteChannel();
            QVERIFY(a.finish());
            QVERIFY(b.finish());
            QCOMPARE(a.process.exitCode(), 0);
            QCOMPARE(b.process.exitCode(), 0);
        }
    }
};

// The class with Q_OBJECT is defined in a .cpp file, so the moc output has to be included below
// it, where the class is complete.
VARNELLE_TEST(TestOneInstance)
#include "tst_oneinstance.moc"
