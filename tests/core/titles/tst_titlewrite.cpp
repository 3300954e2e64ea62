// SPDX-License-Identifier: GPL-3.0-or-later
// The one write of a title: the XBE, then its game folder's dashboard file, locally and on
// a console, with the backups the settings or the caller choose.
#include "ConsoleFtpServer.h"
#include "PlainFileRights.h"
#include "TestMain.h"
#include "XbeFixture.h"
#include "core/ftp/ConsoleTitles.h"
#include "core/ftp/FtpConnection.h"
#include "core/settings/Settings.h"
#include "core/titles/TitleWrite.h"
#include "core/xbe/DashboardXml.h"
#include "core/xbe/XbeTitle.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

namespace
{

// The word "Old" stands here once, so replacing it in a copy gives the exact bytes a written
// dashboard file must have: the CRLF line ends, the tab and the declaration have to come through
// unchanged.
const QByteArray OldXml =
    "<?xml version=\"1.0\"?>\r\n<game>\r\n\t<title>Old</title>\r\n</game>\r\n";

// The caller's choice of backups in a table: -1 for none (the settings choose).
std::optional<bool> chosen(int backup)
{
    // An optional that holds false is not an empty one: 0 becomes a choice of "no backup" that
    // overrules a setting that is on, while -1 leaves the choice open. The type is spelled out
    // because nullopt and a plain bool have no common type in a conditional.
    return backup < 0 ? std::nullopt : std::optional<bool>(backup == 1);
}

// What xbeWritten was told, and what the dashboard file held then.
struct Told {
    // A list rather than one string, so that a callback made twice, or not at all, fails the
    // comparison with a one-element list.
    QStringList titles;
    QByteArray xmlThen;
};

} // namespace

// Each test lays out real files, runs TitleWrite::write on them and then checks three things
// against each other: the Outcome returned, the bytes left on disk, and whether the xbeWritten
// callback ran. The local tests work in a temporary folder; the console test runs an FTP server of
// its own and looks at that server's files directly on disk. The data functions pair settings with
// a caller's choice and give the expected result. No state passes from one test or row to the
// next.
class TestTitleWrite : public QObject
{
    Q_OBJECT

private slots:
    // A local XBE takes the title, its dashboard file after it; both are backed up as
    // [HDD] BackupXBE says unless the caller chose, and the dashboard file is written
    // only while its setting is on. xbeWritten hears of the XBE before the dashboard file
    // changes.
    void localFile_data()
    {
        QTest::addColumn<QByteArray>("settings");
        QTest::addColumn<int>("backup"); // the caller's: -1 none, 0 no, 1 yes
        QTest::addColumn<bool>("xml");   // the game folder has a dashboard file
        // This is about the XBE's backup. The dashboard file's own backup is expected when this
        // and dashboardWritten are both true.
        QTest::addColumn<bool>("backedUp");
        QTest::addColumn<bool>("dashboardWritten");
        const QByteArray backupOn = "[HDD]\r\nBackupXBE=1\r\n";
        const QByteArray dashboardOff = "[Environment]\r\nUpdateDashboardXml=0\r\n";
        QTest::newRow("setting's backup") << backupOn << -1 << true << true << true;
        // The settings file is empty, so this row also holds the defaults: no backup, but a
        // dashboard file that is written.
        QTest::newRow("setting's no backup") << QByteArray() << -1 << true << false << true;
        QTest::newRow("caller's backup over the setting")
            << QByteArray() << 1 << true << true << true;
        QTest::newRow("caller's no backup over the setting")
            << backupOn << 0 << true << false << true;
        // The two pieces can be joined because the first ends with a line break, which puts the
        // [Environment] header on a line of its own. The XBE is still backed up here; the
        // dashboard file, being left alone, gets no backup.
        QTest::newRow("dashboard setting off")
            << backupOn + dashboardOff << -1 << true << true << false;
        QTest::newRow("no dashboard file") << backupOn << -1 << false << true << false;
    }
    void localFile()
    {
        QFETCH(QByteArray, settings);
        QFETCH(int, backup);
        QFETCH(bool, xml);
        QFETCH(bool, backedUp);
        QFETCH(bool, dashboardWritten);
        QTemporaryDir dir;
        const QString ini = dir.filePath(QStringLiteral("settings.ini"));
        XbeFixture::write(ini, settings);
        const Settings read(ini);
        const QString xbe =
            XbeFixture::writeXbe(dir.path(), QStringLiteral("default.xbe"), QStringLiteral("Old"));
        // Read before the write, since the backup is later compared with these bytes.
        const QByteArray old = XbeFixture::read(xbe);
        const QString xmlPath = DashboardXml::pathFor(xbe);
        if (xml) {
            QVERIFY(QDir().mkpath(QFileInfo(xmlPath).path()));
            XbeFixture::write(xmlPath, OldXml);
        }

        Told told;
        // A local file needs no console, hence the null id and the null titles pointer. The title
        // has an ampersand because the two files store it differently: as it is in the XBE, as
        // &amp; in the XML.
        const TitleWrite::Outcome outcome =
            TitleWrite(read, chosen(backup))
                .write(Location::local(xbe), QUuid(), QStringLiteral("Tom & Jerry"), nullptr,
                       [&](const QString& title) {
                           told.titles << title;
                           // The file is read inside the callback, as its content at that moment
                           // is what proves the order: had the dashboard file been written first,
                           // the new title would already be in it.
                           told.xmlThen = xml ? XbeFixture::read(xmlPath) : QByteArray();
                       });

        QCOMPARE(int(outcome.result), int(TitleWrite::Outcome::Result::Written));
        QCOMPARE(outcome.title, QStringLiteral("Tom & Jerry"));
        QCOMPARE(Xbe::readXbeTitle(xbe), QStringLiteral("Tom & Jerry"));
        QCOMPARE(told.titles, QStringList{QStringLiteral("Tom & Jerry")});
        QCOMPARE(told.xmlThen, xml ? OldXml : QByteArray());
        QCOMPARE(QFileInfo::exists(xbe + QStringLiteral(".BAK")), backedUp);
        if (backedUp)
            QCOMPARE(XbeFixture::read(xbe + QStringLiteral(".BAK")), old);
        // A dashboard file that is switched off or absent is not a failure: the reason stays empty
        // and dashboardTitle has no value.
        QCOMPARE(outcome.dashboardFailure, QString());
        QCOMPARE(outcome.dashboardTitle,
                 dashboardWritten ? std::optional<QString>("Tom & Jerry") : std::nullopt);
        if (!xml) {
            // No dashboard file is ever made.
            QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("_resources"))));
            return;
        }
        // The replacement runs on a copy because OldXml is const and shared by the rows. The
        // expected line is <title>Tom &amp; Jerry</title>, with all around it as before.
        QCOMPARE(XbeFixture::read(xmlPath),
                 dashboardWritten ? QByteArray(OldXml).replace("Old", "Tom &amp; Jerry") : OldXml);
        QCOMPARE(QFileInfo::exists(xmlPath + QStringLiteral(".BAK")), backedUp && dashboardWritten);
    }

    // A local file that is no XBE is not written nor backed up, and says why; a dashboard
    // file that cannot be written leaves the XBE with its new title and says so.
    void localFailures()
    {
        QTemporaryDir dir;
        const QString ini = dir.filePath(QStringLiteral("settings.ini"));
        XbeFixture::write(ini, "[HDD]\r\nBackupXBE=1\r\n");
        const Settings settings(ini);
        const TitleWrite write(settings);
        // Shared by both writes below: it must still be false after the first, and the second has
        // to set it.
        bool told = false;
        const auto tell = [&told](const QString&) { told = true; };

        const QString text = dir.filePath(QStringLiteral("notes.xbe"));
        XbeFixture::write(text, "not an XBE at all, but long enough to have been one once......");
        const TitleWrite::Outcome notXbe =
            write.write(Location::local(text), QUuid(), QStringLiteral("New"), nullptr, tell);
        QCOMPARE(int(notXbe.result), int(TitleWrite::Outcome::Result::Failed));
        QVERIFY2(notXbe.message.endsWith(QStringLiteral("the file is no longer an XBE")),
                 qPrintable(notXbe.message));
        QVERIFY(!told);
        // Backups are on in these settings, so a missing .BAK shows that a refused file leaves
        // none behind.
        QVERIFY(!QFileInfo::exists(text + QStringLiteral(".BAK")));

        const QString xbe =
            XbeFixture::writeXbe(dir.path(), QStringLiteral("default.xbe"), QStringLiteral("Old"));
        const QString xml = DashboardXml::pathFor(xbe);
        QVERIFY(QDir().mkpath(QFileInfo(xml).path()));
        XbeFixture::write(xml, OldXml);
        const QString folder = QFileInfo(xml).path();
        // Without the owner's write right no file can be created or renamed in this folder. The
        // XBE lies in the folder above, which stays writable, so its own write and backup can
        // succeed.
        QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
        // The failing checks below return from the function early, so the rights are given back by
        // a guard. It is declared after the temporary folder and thus runs before that folder is
        // deleted, which could not empty a read-only subfolder.
        const auto restore = qScopeGuard([&]() {
            QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        });
        // Declared outside the block so that the outcome outlives the PlainFileRights object,
        // whose scope covers the write alone.
        TitleWrite::Outcome cut;
        {
            const PlainFileRights plain;
            cut = write.write(Location::local(xbe), QUuid(), QStringLiteral("New"), nullptr, tell);
        }
        // The result speaks for the XBE: it stays Written, and the trouble with the dashboard file
        // is told in dashboardFailure.
        QCOMPARE(int(cut.result), int(TitleWrite::Outcome::Result::Written));
        QVERIFY(told);
        QCOMPARE(Xbe::readXbeTitle(xbe), QStringLiteral("New"));
        QVERIFY(!cut.dashboardTitle);
        // Just the beginning is compared; what follows it is left open.
        QVERIFY2(cut.dashboardFailure.startsWith(
                     QStringLiteral("The title was written to \"HDD:%1\", but its dashboard file "
                                    "was not changed.")
                         .arg(xbe)),
                 qPrintable(cut.dashboardFailure));
        QCOMPARE(XbeFixture::read(xml), OldXml);
    }

    // On a console the XBE and its dashboard file are written by the safe sequence, with
    // the console's own backup setting unless the caller chose; a file that is no XBE is
    // told as such, and a write the console refuses passes on the write's message.
    void consoleFile_data()
    {
        QTest::addColumn<bool>("consoleBackup");
        QTest::addColumn<int>("backup");   // the caller's: -1 none, 0 no, 1 yes
        QTest::addColumn<QString>("keys"); // more of the settings file
        QTest::addColumn<QStringList>("faults");
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<int>("result");
        QTest::addColumn<bool>("backedUp");
        QTest::addColumn<bool>("dashboardWritten");
        const QByteArray xbe = XbeFixture::image(QStringLiteral("Old"));
        const int written = int(TitleWrite::Outcome::Result::Written);
        QTest::newRow("console's backup")
            << true << -1 << QString() << QStringList() << xbe << written << true << true;
        QTest::newRow("console's no backup")
            << false << -1 << QString() << QStringList() << xbe << written << false << true;
        QTest::newRow("caller's backup over the console's")
            << false << 1 << QString() << QStringList() << xbe << written << true << true;
        QTest::newRow("caller's no backup over the console's")
            << true << 0 << QString() << QStringList() << xbe << written << false << true;
        // The keys are appended after the console's settings, so they open their own section.
        QTest::newRow("dashboard setting off")
            << true << -1 << QStringLiteral("[Environment]\r\nUpdateDashboardXml=0\r\n")
            << QStringList() << xbe << written << true << false;
        // The console tells this case apart with NotXbe, where the same mistake in a local file
        // comes back as Failed with a message.
        QTest::newRow("not an XBE")
            << true << -1 << QString() << QStringList() << QByteArray(2048, 'x')
            << int(TitleWrite::Outcome::Result::NotXbe) << false << false;
        // The server answers uploads with 550. Backups are on, yet no .BAK is expected beside
        // either file.
        QTest::newRow("upload refused")
            << true << -1 << QString() << QStringList{QStringLiteral("STOR:refuse=550")} << xbe
            << int(TitleWrite::Outcome::Result::Failed) << false << false;
    }
    void consoleFile()
    {
        QFETCH(bool, consoleBackup);
        QFETCH(int, backup);
        QFETCH(QString, keys);
        QFETCH(QStringList, faults);
        QFETCH(QByteArray, file);
        QFETCH(int, result);
        QFETCH(bool, backedUp);
        QFETCH(bool, dashboardWritten);
        ConsoleFtpServer::Options options;
        // The faults go into the options before the server is built from them.
        options.faults = faults;
        ConsoleFtpServer server(options);
        QVERIFY2(server.isRunning(), qPrintable(server.errorString()));
        // writeFile returns the path on this machine's disk; the write below names the same file
        // by its console path, /E/g/default.xbe.
        const QString xbe = server.writeFile(QStringLiteral("E/g/default.xbe"), file);
        const QString xml = server.writeFile(QStringLiteral("E/g/_resources/default.xml"), OldXml);
        TestConsole console = consoleOf(QStringLiteral("Box"), server);
        console.backup = consoleBackup;
        QTemporaryDir dir;
        const QString ini = dir.filePath(QStringLiteral("settings.ini"));
        XbeFixture::write(ini, consoleSettings({console}) + keys.toUtf8());
        const Settings settings(ini);
        const QUuid id = settings.server(0).id;
        FtpConnection connection;
        ConsoleTitles titles(connection, settings);
        // The connection is made before the write and for the same id that the write is given.
        QCOMPARE(int(titles.connect(id)), int(ConsoleTitles::Connect::Connected));

        Told told;
        const TitleWrite::Outcome outcome =
            TitleWrite(settings, chosen(backup))
                .write(Location::console(QStringLiteral("/E/g/default.xbe")), id,
                       QStringLiteral("Tom & Jerry"), &titles, [&](const QString& title) {
                           told.titles << title;
                           // Read from the server's disk and not over FTP, so the check does not
                           // use the connection in the middle of a write.
                           told.xmlThen = XbeFixture::read(xml);
                       });

        QCOMPARE(int(outcome.result), result);
        // A refusal is an answer from the server, not a broken connection, so this holds for the
        // failing rows too.
        QVERIFY(!outcome.connectionLost);
        QVERIFY(!outcome.backupLeft);
        QCOMPARE(QFileInfo::exists(xbe + QStringLiteral(".BAK")), backedUp);
        QCOMPARE(QFileInfo::exists(xml + QStringLiteral(".BAK")), backedUp && dashboardWritten);
        // In the rows where the XBE is not written, the dashboard file must keep its old bytes as
        // well: it never gets a title the XBE did not take.
        QCOMPARE(XbeFixture::read(xml),
                 dashboardWritten ? QByteArray(OldXml).replace("Old", "Tom &amp; Jerry") : OldXml);
        QCOMPARE(outcome.dashboardTitle,
                 dashboardWritten ? std::optional<QString>("Tom & Jerry") : std::nullopt);
        QCOMPARE(outcome.dashboardFailure, QString());
        if (result != int(TitleWrite::Outcome::Result::Written)) {
            // A failed write leaves the XBE byte for byte as it was, and the callback is not made.
            QCOMPARE(XbeFixture::read(xbe), file);
            QCOMPARE(told.titles, QStringList());
            if (result == int(TitleWrite::Outcome::Result::Failed))
                QVERIFY2(outcome.message.contains(QStringLiteral("The console keeps its file.")),
                         qPrintable(outcome.message));
            return;
        }
        QCOMPARE(outcome.title, QStringLiteral("Tom & Jerry"));
        QCOMPARE(Xbe::readXbeTitle(xbe), QStringLiteral("Tom & Jerry"));
        QCOMPARE(told.titles, QStringList{QStringLiteral("Tom & Jerry")});
        QCOMPARE(told.xmlThen, OldXml);
        if (backedUp)
            QCOMPARE(XbeFixture::read(xbe + QStringLiteral(".BAK")), file);
    }
};

// The class has Q_OBJECT and is declared in a .cpp file, so its moc output has to be included
// here, after the class; without it the slots would have no meta-object code.
VARNELLE_TEST(TestTitleWrite)

#include "tst_titlewrite.moc"
