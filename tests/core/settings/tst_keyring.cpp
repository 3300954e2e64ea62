// SPDX-License-Identifier: GPL-3.0-or-later
// The password key in a real keyring. keyring_session.sh runs this program in a session
// bus of its own with GNOME Keyring unlocked there, its login keyring in a temporary home:
// the user's keyring is never reached.
#include "CliRun.h"
#include "ConsoleFtpServer.h"
#include "XbeFixture.h"
#include "core/base/AppPaths.h"
#include "core/base/Closing.h"
#include "core/settings/KeyringEntry.h"
#include "core/settings/PasswordKey.h"
#include "core/settings/PasswordVault.h"
#include "core/settings/Settings.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <memory>

#ifndef VARNELLE_CLI
#error "VARNELLE_CLI names the varnelle-cli executable (tests/CMakeLists.txt)"
#endif
#ifndef VARNELLE_NO_SECRETS_BUS
#error "VARNELLE_NO_SECRETS_BUS names the configuration of a session bus without services"
#endif

namespace
{

const QString SaveFlag = QStringLiteral("--save-settings");
const QString Password = QStringLiteral("s3cret pass");
// The keyring entry's key, as the keyring's own tools see it.
const QString EntryName = QStringLiteral("password key");

// A Secret Service that takes every call and never answers: a keyring that hangs.
class SilentKeyring : public QDBusVirtualObject
{
public:
    QString introspect(const QString&) const override { return QString(); }
    bool handleMessage(const QDBusMessage&, const QDBusConnection&) override { return true; }
};

// The program saving settings with one console: the settings file, the key where its run
// keeps it, and every notice it was given, one line each on standard output. With
// silent, the session bus's Secret Service is one that never answers; closeAfterMs >= 0
// closes the program that long after the save began ("abandoned" on standard output).
int saveSettings(const QString& settingsPath, const QString& keyFolder, quint16 port, bool silent,
                 int closeAfterMs)
{
    SilentKeyring keyring;
    if (silent) {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.registerVirtualObject(QStringLiteral("/"), &keyring, QDBusConnection::SubPath) ||
            !bus.registerService(QStringLiteral("org.freedesktop.secrets")))
            return 2;
    }
    if (closeAfterMs >= 0)
        QTimer::singleShot(closeAfterMs, []() { Closing::begin(); });
    AppPaths::setOverrideRoot(keyFolder);
    QObject::connect(&PasswordKey::instance(), &PasswordKey::told,
                     [](const QString& text) { std::printf("%s\n", qPrintable(text)); });
    Settings settings(settingsPath);
    FtpServerRecord console;
    console.alias = QStringLiteral("Living room");
    console.host = QStringLiteral("127.0.0.1");
    console.port = port;
    console.userName = QStringLiteral("xbox");
    console.password = Password;
    console.path = QStringLiteral("/E/");
    console.id = QUuid::createUuid();
    settings.setServer(0, console);
    try {
        settings.save();
    } catch (const Abandoned&) {
        std::printf("abandoned\n");
    }
    return 0;
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

mode_t fileMode(const QString& path)
{
    struct stat info {
    };
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// The key as the Secret Service holds it, read with its own tool: base64 text.
QByteArray keyringHolds()
{
    QProcess tool;
    tool.start(QStringLiteral("secret-tool"),
               {QStringLiteral("lookup"), QStringLiteral("server"), QStringLiteral("Varnelle"),
                QStringLiteral("user"), EntryName});
    if (!tool.waitForFinished(10000))
        return "secret-tool did not end";
    return QByteArray::fromBase64(tool.readAllStandardOutput().trimmed());
}

} // namespace

class TestKeyring : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> m_home;
    std::unique_ptr<ConsoleFtpServer> m_console;

    QString settingsPath() const { return m_home->filePath(QStringLiteral("varnelle.ini")); }
    // Where the window and varnelle-cli keep the key file for this home.
    QString keyFolder() const { return m_home->filePath(QStringLiteral("XDG_DATA_HOME/varnelle")); }
    QString keyPath() const { return keyFolder() + QStringLiteral("/password.key"); }

    // A start of the program on this home: the keyring is asked again.
    void startAgain()
    {
        PasswordKey::reset();
        AppPaths::setOverrideRoot(keyFolder());
    }

    // The program saving its settings in another process, on the session bus environment
    // gives (the key file, as a run without a keyring keeps it): what it was told.
    QString saveInProcess(const QProcessEnvironment& environment, const QStringList& before = {},
                          const QStringList& after = {})
    {
        QProcess process;
        process.setProcessEnvironment(environment);
        const QStringList save{QCoreApplication::applicationFilePath(), SaveFlag, settingsPath(),
                               keyFolder(), QString::number(m_console->port())};
        const QStringList command = before + save + after;
        process.start(command.first(), command.mid(1));
        if (!process.waitForFinished(60000))
            return QStringLiteral("did not end");
        if (process.exitCode() != 0)
            return QString::fromUtf8(process.readAllStandardError());
        return QString::fromUtf8(process.readAllStandardOutput());
    }

    // dbus-run-session with a session bus of its own that starts no services.
    static QStringList busWithoutServices()
    {
        return {QStringLiteral("dbus-run-session"),
                QStringLiteral("--config-file=") + QStringLiteral(VARNELLE_NO_SECRETS_BUS),
                QStringLiteral("--")};
    }

    static QProcessEnvironment withoutBus()
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                           QStringLiteral("unix:path=/nonexistent/varnelle-no-bus"));
        return environment;
    }

    // varnelle-cli listing the console with the saved settings: the password opens it.
    CliRun listConsole(QProcessEnvironment environment)
    {
        const QProcessEnvironment own = cliEnvironment(settingsPath(), m_home->path());
        for (const QString& name : own.keys())
            if (name != QLatin1String("DBUS_SESSION_BUS_ADDRESS"))
                environment.insert(name, own.value(name));
        return runCli(
            QStringLiteral(VARNELLE_CLI),
            {QStringLiteral("console-list"), QStringLiteral("--format"), QStringLiteral("json")},
            environment, m_home->path());
    }

private slots:
    void initTestCase()
    {
        ConsoleFtpServer::Options options;
        options.password = Password;
        m_console = std::make_unique<ConsoleFtpServer>(options);
        QVERIFY2(m_console->isRunning(), qPrintable(m_console->errorString()));
        m_console->writeFile(QStringLiteral("E/Games/Halo/default.xbe"),
                             XbeFixture::image(QStringLiteral("Halo")));
    }

    void init()
    {
        m_home = std::make_unique<QTemporaryDir>();
        QVERIFY(m_home->isValid());
        const KeyringEntry::Status removed = KeyringEntry(EntryName).remove().status;
        QVERIFY(removed != KeyringEntry::Status::NoKeyring);
        startAgain();
    }

    void cleanupTestCase() { AppPaths::setOverrideRoot(QString()); }

    // With a keyring, the key goes there and nowhere else; the next start reads the
    // passwords back with it.
    void keyInKeyring()
    {
        Settings settings(settingsPath());
        FtpServerRecord console = settings.server(0);
        console.password = Password;
        settings.setServer(0, console);
        settings.save();

        QCOMPARE(PasswordKey::place(), PasswordKey::Place::Keyring);
        QCOMPARE(PasswordKey::notice(), QString());
        QVERIFY(!QFileInfo::exists(keyPath()));
        QVERIFY(QDir(keyFolder()).entryList(QDir::Files | QDir::Hidden).isEmpty());
        const KeyringEntry::Result held = KeyringEntry(EntryName).read();
        QCOMPARE(held.status, KeyringEntry::Status::Done);
        QCOMPARE(held.data.size(), qsizetype(PasswordKey::Size));
        QCOMPARE(keyringHolds(), held.data);
        const QByteArray saved = readFile(settingsPath());
        QVERIFY(!saved.contains(Password.toUtf8()));

        startAgain();
        const Settings again(settingsPath());
        QCOMPARE(again.server(0).password, Password);
        QCOMPARE(KeyringEntry(EntryName).read().data, held.data);
        QVERIFY(!QFileInfo::exists(keyPath()));
    }

    // A key file from a run without a keyring moves into the keyring at the next start
    // that has one: the file goes, the passwords open with the same key, the settings
    // file keeps every byte. varnelle-cli moves it as the window does.
    void keyFileMoves_data()
    {
        QTest::addColumn<bool>("byCli");
        QTest::newRow("the window's settings") << false;
        QTest::newRow("varnelle-cli") << true;
    }

    void keyFileMoves()
    {
        QFETCH(bool, byCli);
        const QString told = saveInProcess(withoutBus());
        QVERIFY2(told.startsWith(QLatin1String("No keyring answered")), qPrintable(told));
        const QByteArray fileKey = readFile(keyPath());
        QCOMPARE(fileKey.size(), qsizetype(PasswordKey::Size));
        QCOMPARE(KeyringEntry(EntryName).read().status, KeyringEntry::Status::NotFound);
        const QByteArray settingsBytes = readFile(settingsPath());

        if (byCli) {
            const CliRun run = listConsole(QProcessEnvironment::systemEnvironment());
            QCOMPARE(run.err, QString());
            QCOMPARE(run.code, 0);
            QCOMPARE(QJsonDocument::fromJson(run.out.toUtf8()).array().size(), 1);
        } else {
            Settings settings(settingsPath());
            QCOMPARE(settings.server(0).password, Password);
            QCOMPARE(PasswordKey::place(), PasswordKey::Place::Keyring);
            QCOMPARE(PasswordKey::notice(), QString());
            // Unchanged settings saved again: the same bytes, as the key is the same.
            settings.save();
        }

        QVERIFY(!QFileInfo::exists(keyPath()));
        QCOMPARE(keyringHolds(), fileKey);
        QCOMPARE(readFile(settingsPath()), settingsBytes);
        startAgain();
        QCOMPARE(Settings(settingsPath()).server(0).password, Password);
    }

    // A key file made while the keyring did not answer, beside the keyring's own key
    // (settings saved in a bare session of the same user): its passwords still open, and
    // it stays, as it is no copy of the keyring's key.
    void keyFileBesideKeyring()
    {
        QVERIFY(PasswordVault::isProtected(PasswordVault::protect(QStringLiteral("other"))));
        const QByteArray keyringKey = keyringHolds();
        QCOMPARE(keyringKey.size(), qsizetype(PasswordKey::Size));
        const QString told = saveInProcess(withoutBus());
        QVERIFY2(told.startsWith(QLatin1String("No keyring answered")), qPrintable(told));
        const QByteArray fileKey = readFile(keyPath());
        QCOMPARE(fileKey.size(), qsizetype(PasswordKey::Size));
        QVERIFY(fileKey != keyringKey);

        startAgain();
        QCOMPARE(Settings(settingsPath()).server(0).password, Password);
        QCOMPARE(PasswordKey::place(), PasswordKey::Place::Keyring);
        QCOMPARE(PasswordKey::notice(), QString());
        QCOMPARE(readFile(keyPath()), fileKey);
        QCOMPARE(keyringHolds(), keyringKey);
    }

    // Where no keyring answers, the key file is the store, mode 0600, and the program
    // says so once, in these words; varnelle-cli says it on one line of standard error.
    void noKeyring_data()
    {
        QTest::addColumn<bool>("busWithoutSecrets");
        QTest::newRow("no session bus") << false;
        QTest::newRow("a session bus without a keyring") << true;
    }

    void noKeyring()
    {
        QFETCH(bool, busWithoutSecrets);
        const QString notice =
            QStringLiteral("No keyring answered; the password key is kept in the file \"%1\".")
                .arg(keyPath());
        const QProcessEnvironment environment = withoutBus();
        const QStringList before = busWithoutSecrets ? busWithoutServices() : QStringList{};

        QCOMPARE(saveInProcess(environment, before), notice + QLatin1Char('\n'));
        QCOMPARE(fileMode(keyPath()), mode_t(0600));
        QCOMPARE(KeyringEntry(EntryName).read().status, KeyringEntry::Status::NotFound);

        if (!busWithoutSecrets) {
            const CliRun run = listConsole(environment);
            QCOMPARE(run.err, QStringLiteral("varnelle-cli: ") + notice + QLatin1Char('\n'));
            QCOMPARE(run.code, 0);
            QCOMPARE(QJsonDocument::fromJson(run.out.toUtf8()).array().size(), 1);
            QVERIFY(QFileInfo::exists(keyPath()));
        }
    }

    // A keyring that takes the question and never answers holds the program up for
    // KeyringEntry::TimeoutMs, no longer: then the key file is the store. Closing the
    // program during that wait ends it at once, and no key file is made.
    void keyringThatHangs_data()
    {
        QTest::addColumn<bool>("closing");
        QTest::newRow("waited out") << false;
        QTest::newRow("closed while waiting") << true;
    }

    void keyringThatHangs()
    {
        QFETCH(bool, closing);
        QElapsedTimer clock;
        clock.start();
        const QString told =
            saveInProcess(withoutBus(), busWithoutServices(),
                          {QStringLiteral("--silent"), QString::number(closing ? 300 : -1)});
        const qint64 took = clock.elapsed();
        if (closing) {
            QCOMPARE(told, QStringLiteral("abandoned\n"));
            QVERIFY2(took < 2000 + 1000, qPrintable(QString::number(took)));
            QVERIFY(!QFileInfo::exists(keyPath()));
        } else {
            QCOMPARE(told,
                     QStringLiteral(
                         "No keyring answered; the password key is kept in the file \"%1\".\n")
                         .arg(keyPath()));
            QVERIFY2(took >= KeyringEntry::TimeoutMs && took < KeyringEntry::TimeoutMs + 5000,
                     qPrintable(QString::number(took)));
            QCOMPARE(fileMode(keyPath()), mode_t(0600));
        }
    }

    // A keyring that is locked and cannot be unlocked (its prompt has no display): the
    // key file stays the store and keeps its key, its passwords open, and the program
    // says where the key is. Last: the keyring stays locked.
    void lockedKeyring()
    {
        const QString told = saveInProcess(withoutBus());
        QVERIFY2(told.startsWith(QLatin1String("No keyring answered")), qPrintable(told));
        const QByteArray fileKey = readFile(keyPath());
        QProcess lock;
        lock.start(QStringLiteral("gdbus"),
                   {QStringLiteral("call"), QStringLiteral("--session"), QStringLiteral("--dest"),
                    QStringLiteral("org.freedesktop.secrets"), QStringLiteral("--object-path"),
                    QStringLiteral("/org/freedesktop/secrets"), QStringLiteral("--method"),
                    QStringLiteral("org.freedesktop.Secret.Service.Lock"),
                    QStringLiteral("['/org/freedesktop/secrets/collection/login']")});
        QVERIFY(lock.waitForFinished(10000));
        QVERIFY2(lock.exitCode() == 0, lock.readAllStandardError().constData());

        startAgain();
        QElapsedTimer asked;
        asked.start();
        QCOMPARE(Settings(settingsPath()).server(0).password, Password);
        QVERIFY(asked.elapsed() < KeyringEntry::TimeoutMs);
        QCOMPARE(readFile(keyPath()), fileKey);
        QCOMPARE(PasswordKey::place(), PasswordKey::Place::File);
        QCOMPARE(PasswordKey::notice(),
                 QStringLiteral("The keyring did not take the password key; it is kept in the "
                                "file \"%1\".")
                     .arg(keyPath()));
    }
};

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("varnelle-tests"));
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() >= 5 && arguments.at(1) == SaveFlag) {
        const bool silent = arguments.size() == 7 && arguments.at(5) == QLatin1String("--silent");
        return saveSettings(arguments.at(2), arguments.at(3), quint16(arguments.at(4).toUInt()),
                            silent, silent ? arguments.at(6).toInt() : -1);
    }
    // Only inside the session keyring_session.sh makes: never the user's own keyring.
    if (qEnvironmentVariableIsEmpty("VARNELLE_KEYRING_SESSION")) {
        std::fputs("test_keyring: run it through tests/core/settings/keyring_session.sh\n", stderr);
        return 1;
    }
    TestKeyring test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_keyring.moc"
