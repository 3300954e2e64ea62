// SPDX-License-Identifier: GPL-3.0-or-later
// varnelle-cli writing local titles where things go wrong: headers that place the title
// field elsewhere or nowhere, backup names that are links, sparse files, a file system
// that fails or is full. The original changes only when the new title is whole in it,
// and an older backup only when a complete new one takes its place.
#include "CliRun.h"
#include "TestMain.h"
#include "XbeFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <cerrno>
#include <cstring>
#include <memory>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#ifndef VARNELLE_CLI
#error "VARNELLE_CLI names the varnelle-cli executable (tests/CMakeLists.txt)"
#endif
#ifndef VARNELLE_FAULTS_PRELOAD
#error "VARNELLE_FAULTS_PRELOAD names the fault library to preload (tests/CMakeLists.txt)"
#endif

namespace
{

const QString NoField = QStringLiteral("has no title field where its header says");

// The title the file at path holds, read as varnelle-cli's list reads it.
QString titleIn(const QByteArray& bytes)
{
    const qint64 field = 0x18C;
    QString title;
    for (int i = 0; i < 40; ++i) {
        const char16_t unit =
            char16_t(uchar(bytes.at(field + 2 * i)) | uchar(bytes.at(field + 2 * i + 1)) << 8);
        if (unit == 0)
            break;
        title.append(QChar(unit));
    }
    return title;
}

qint64 allocatedBytes(const QString& path)
{
    struct stat st {
    };
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return qint64(st.st_blocks) * 512;
}

} // namespace

class TestLocalWrites : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> m_home;
    std::unique_ptr<QTemporaryDir> m_files;

    QString files() const { return m_files->path(); }
    QString settingsPath() const { return m_home->filePath(QStringLiteral("varnelle.ini")); }

    QString faultLog() const { return m_home->filePath(QStringLiteral("faults.log")); }

    // varnelle-cli with the test's settings and home, and faults of the file system for
    // the files below files() when faults are given (see support/FileFaults.cpp); the
    // calls they struck are noted in faultLog().
    CliRun cli(const QStringList& arguments, const QString& faults = QString()) const
    {
        QProcessEnvironment environment = cliEnvironment(settingsPath(), m_home->path());
        if (!faults.isEmpty()) {
            environment.insert(QStringLiteral("LD_PRELOAD"),
                               QStringLiteral(VARNELLE_FAULTS_PRELOAD));
            environment.insert(QStringLiteral("VARNELLE_FAULTS"), faults);
            environment.insert(QStringLiteral("VARNELLE_FAULT_PATH"), files());
            environment.insert(QStringLiteral("VARNELLE_FAULT_LOG"), faultLog());
        }
        return runCli(QStringLiteral(VARNELLE_CLI), arguments, environment, files());
    }

private slots:
    void init()
    {
        m_home = std::make_unique<QTemporaryDir>();
        m_files = std::make_unique<QTemporaryDir>();
        QVERIFY(m_home->isValid() && m_files->isValid());
        XbeFixture::write(settingsPath(), QByteArray());
    }
    void cleanup()
    {
        m_files.reset();
        m_home.reset();
    }

    // list, info and set give one answer for a file whose header places its title
    // field, or says of none: the title; or the same words, and nothing is written.
    void headerPlacesTheField_data() { XbeFixture::addHeaderCaseRows(); }

    void headerPlacesTheField()
    {
        const XbeFixture::HeaderCase header = XbeFixture::currentHeaderCase();
        const QString path = files() + QStringLiteral("/default.xbe");
        const QByteArray before = XbeFixture::headerCaseImage(header, QStringLiteral("Old"));
        XbeFixture::write(path, before);
        const QString told = QStringLiteral("varnelle-cli: %1: %2\n").arg(path, NoField);
        const bool hasField = header.field >= 0;

        const CliRun list = cli({"list", "--format", "csv", path});
        QCOMPARE(list.code, hasField ? 0 : 1);
        QCOMPARE(list.err, hasField ? QString() : told);
        QCOMPARE(list.out.contains(QStringLiteral("HDD:%1,,Old").arg(path)), hasField);

        const CliRun info = cli({"info", "--format", "csv", path});
        QCOMPARE(info.code, header.facts ? 0 : 1);
        if (hasField && header.facts)
            QVERIFY2(info.out.contains(QStringLiteral("HDD:%1,Old,").arg(path)),
                     qPrintable(info.out));
        else if (!hasField)
            QCOMPARE(info.err, told);

        const CliRun set = cli({"set", "--backup", path, "New"});
        QCOMPARE(set.code, hasField ? 0 : 1);
        QCOMPARE(set.err, hasField ? QString() : told);
        const QByteArray after = XbeFixture::read(path);
        QCOMPARE(QFileInfo::exists(path + QStringLiteral(".BAK")), hasField);
        if (!hasField) {
            QCOMPARE(after, before);
            return;
        }
        QCOMPARE(XbeFixture::read(path + QStringLiteral(".BAK")), before);
        QCOMPARE(after.left(header.field), before.left(header.field));
        QCOMPARE(after.mid(header.field + 80), before.mid(header.field + 80));
        QCOMPARE(after.mid(header.field, 6), QByteArray("N\0e\0w\0", 6));
        QVERIFY(cli({"list", "--format", "csv", path}).out.contains(",,New"));
    }

    // A backup name that is a symbolic link is not written through: the command fails
    // and neither the link's target nor the file changes.
    void backupNameIsALink()
    {
        const QString path =
            XbeFixture::writeXbe(files(), QStringLiteral("default.xbe"), QStringLiteral("Old"));
        const QString target = files() + QStringLiteral("/elsewhere.txt");
        XbeFixture::write(target, "keep me");
        QCOMPARE(::symlink(QFile::encodeName(target).constData(),
                           QFile::encodeName(path + QStringLiteral(".BAK")).constData()),
                 0);
        const QByteArray before = XbeFixture::read(path);

        const CliRun run = cli({"set", "--backup", path, "New"});
        QCOMPARE(run.code, 1);
        QCOMPARE(run.err,
                 QStringLiteral("varnelle-cli: %1: Cannot make the backup copy \"%1.BAK\": "
                                "it is a symbolic link, which a backup does not follow\n")
                     .arg(path));
        QCOMPARE(XbeFixture::read(path), before);
        QCOMPARE(XbeFixture::read(target), QByteArray("keep me"));
        QVERIFY(QFileInfo(path + QStringLiteral(".BAK")).isSymLink());
        QCOMPARE(QDir(files()).entryList(QDir::Files | QDir::Hidden | QDir::System),
                 (QStringList{"default.xbe", "default.xbe.BAK", "elsewhere.txt"}));
    }

    // The backup of a sparse file keeps its holes: a file of 320 MiB that holds little
    // data gets a copy that holds as little, with the same bytes.
    void backupOfASparseFile()
    {
        const QString path = files() + QStringLiteral("/default.xbe");
        constexpr qint64 Size = qint64(320) << 20;
        constexpr qint64 DataAt = qint64(160) << 20;
        const QByteArray data(64 * 1024, 'd');
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QVERIFY(file.write(XbeFixture::image(QStringLiteral("Old"))) > 0);
            QVERIFY(file.seek(DataAt));
            QCOMPARE(file.write(data), data.size());
            QVERIFY(file.resize(Size));
        }
        if (allocatedBytes(path) > 4 * data.size())
            QSKIP("this file system keeps no sparse files");

        const CliRun run = cli({"set", "--backup", path, "New"});
        QCOMPARE(run.err, QString());
        QCOMPARE(run.code, 0);
        const QString backup = path + QStringLiteral(".BAK");
        QCOMPARE(QFileInfo(backup).size(), Size);
        QVERIFY2(allocatedBytes(backup) <= allocatedBytes(path),
                 qPrintable(QStringLiteral("%1 bytes allocated for the copy, %2 for the file")
                                .arg(allocatedBytes(backup))
                                .arg(allocatedBytes(path))));
        QFile copy(backup);
        QVERIFY(copy.open(QIODevice::ReadOnly));
        QCOMPARE(titleIn(copy.read(0x200)), QStringLiteral("Old"));
        QVERIFY(copy.seek(DataAt - 16));
        QCOMPARE(copy.read(16 + data.size() + 16),
                 QByteArray(16, '\0') + data + QByteArray(16, '\0'));
        QVERIFY(copy.seek(Size - 16));
        QCOMPARE(copy.read(32), QByteArray(16, '\0'));
        QCOMPARE(titleIn(XbeFixture::read(path).left(0x200)), QStringLiteral("New"));
    }

    // Faults of the file system in each write of the backup copy and of the title field
    // (the calls of their kind below the test's folder are counted from the command's
    // start: the backup copies by copy_file_range, or by read and write where the system
    // refuses that; then the field's write). Reflinks are refused, as on most file
    // systems, so that the copy is made. original: "new" when the file ends with the new
    // title, else it is byte for byte as before; backup: "older" when the older backup
    // is as it was, "copy" when it is a complete copy of the file before the write.
    void faults_data()
    {
        QTest::addColumn<bool>("backup");
        QTest::addColumn<QString>("faults");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("said"); // the error line after "varnelle-cli: PATH: "
        QTest::addColumn<QString>("original");
        QTest::addColumn<QString>("kept");

        const QString copyFailed = QStringLiteral("Cannot make the backup copy \"%1.BAK\": ");
        const QString fieldFailed = QStringLiteral("Cannot write the title into \"%1\": ");
        const QString oldKept = QStringLiteral("; the file keeps its old title");
        for (const bool backup : {true, false}) {
            const QString on = backup ? QStringLiteral("backup, ") : QStringLiteral("no backup, ");
            // The first write is the backup's, with a backup; the second the field's.
            const QString field = backup ? QStringLiteral("write:2:") : QStringLiteral("write:1:");
            const QString kept = backup ? QStringLiteral("copy") : QStringLiteral("older");
            if (backup) {
                QTest::newRow("backup, copy: ENOSPC")
                    << true << "write:1:ENOSPC" << 1 << copyFailed + "No space left on device"
                    << "old"
                    << "older";
                QTest::newRow("backup, copy: EIO")
                    << true << "write:1:EIO" << 1 << copyFailed + "Input/output error"
                    << "old"
                    << "older";
                QTest::newRow("backup, copy: every write short")
                    << true << "write:1:short" << 1
                    << copyFailed + "the copy ended short of the file"
                    << "old"
                    << "older";
                QTest::newRow("backup, copy: one write short, the rest follows")
                    << true << "write:1:short:once" << 0 << QString() << "new"
                    << "copy";
                QTest::newRow("backup, read and write: ENOSPC")
                    << true << "copy:1:EXDEV,write:2:ENOSPC" << 1
                    << copyFailed + "No space left on device"
                    << "old"
                    << "older";
                QTest::newRow("backup, read and write: every write short")
                    << true << "copy:1:EXDEV,write:2:short" << 1
                    << copyFailed + "the copy ended short of the file"
                    << "old"
                    << "older";
                QTest::newRow("backup, read and write: one write short")
                    << true << "copy:1:EXDEV,write:2:short:once" << 0 << QString() << "new"
                    << "copy";
                // The copy's own fdatasync; QSaveFile syncs once more when it puts the copy
                // in place, and says nothing when that fails.
                QTest::newRow("backup, copy's fdatasync: EIO")
                    << true << "sync:1:EIO" << 1 << copyFailed + "Input/output error"
                    << "old"
                    << "older";
                // The complete copy has its name; the file stays as it was.
                QTest::newRow("backup, folder's fsync after the rename: EIO")
                    << true << "sync:3:EIO:once" << 1 << copyFailed + "Input/output error"
                    << "old"
                    << "copy";
            }
            QTest::newRow(qPrintable(on + "field: ENOSPC"))
                << backup << field + "ENOSPC" << 1
                << fieldFailed + "No space left on device" + oldKept << "old" << kept;
            QTest::newRow(qPrintable(on + "field: EIO"))
                << backup << field + "EIO" << 1 << fieldFailed + "Input/output error" + oldKept
                << "old" << kept;
            // A disk that takes half of every write cannot take the old bytes back whole
            // either: the text says so.
            QTest::newRow(qPrintable(on + "field: every write short"))
                << backup << field + "short" << 1
                << fieldFailed +
                       "the title field could not be written whole; the old title could not "
                       "be written back either, and the title field may hold parts of both"
                << "unknown" << kept;
            // The write is tried once more.
            QTest::newRow(qPrintable(on + "field: one write short"))
                << backup << field + "short:once" << 0 << QString() << "new" << kept;
            QTest::newRow(qPrintable(on + "field: one write fails"))
                << backup << field + "ENOSPC:once" << 0 << QString() << "new" << kept;
            // One write short, its second try fails: the old bytes go back.
            const QString third = backup ? QStringLiteral("write:3:") : QStringLiteral("write:2:");
            QTest::newRow(qPrintable(on + "field: one write short, the next fails"))
                << backup << field + "short:once," + third + "ENOSPC:once" << 1
                << fieldFailed + "No space left on device" + oldKept << "old" << kept;
            // When even that fails, the text says so.
            QTest::newRow(qPrintable(on + "field: one write short, every later one fails"))
                << backup << field + "short:once," + third + "ENOSPC" << 1
                << fieldFailed + "No space left on device; the old title could not be written back "
                                 "either, and the title field may hold parts of both"
                << "unknown" << kept;
            // The title is whole in the file, but the disk did not say it holds it.
            QTest::newRow(qPrintable(on + "field's fdatasync: EIO"))
                << backup << (backup ? "sync:4:EIO" : "sync:1:EIO") << 1
                << fieldFailed + "Input/output error; the new title may not have reached the disk"
                << "new" << kept;
            // Each close comes after its file's data was synced, or of a file only read.
            QTest::newRow(qPrintable(on + "every close: EIO"))
                << backup << "close:1:EIO" << 0 << QString() << "new" << kept;
        }
    }

    void faults()
    {
        QFETCH(bool, backup);
        QFETCH(QString, faults);
        QFETCH(int, code);
        QFETCH(QString, said);
        QFETCH(QString, original);
        QFETCH(QString, kept);
        const QString path = files() + QStringLiteral("/default.xbe");
        const QString backupPath = path + QStringLiteral(".BAK");
        // A little more than one block of data: the copy takes several writes.
        const QByteArray before = XbeFixture::image(QStringLiteral("Old")) + QByteArray(5000, 'x');
        const QByteArray older = XbeFixture::image(QStringLiteral("Older"));
        XbeFixture::write(path, before);
        XbeFixture::write(backupPath, older);

        const CliRun run = cli({"set", backup ? "--backup" : "--no-backup", path, "New title"},
                               QStringLiteral("clone:1:EOPNOTSUPP,") + faults);
        // Each fault struck (the clone's only where there is a backup to make).
        const QString struck = QString::fromUtf8(XbeFixture::read(faultLog()));
        for (const QString& rule : faults.split(QLatin1Char(',')))
            QVERIFY2(struck.contains(rule + QStringLiteral(" at ")),
                     qPrintable(rule + ": " + struck));
        QCOMPARE(struck.contains(QLatin1String("clone:")), backup);
        QCOMPARE(run.err, said.isEmpty() ? QString()
                                         : QStringLiteral("varnelle-cli: %1: ").arg(path) +
                                               said.arg(path) + '\n');
        QCOMPARE(run.code, code);
        const QByteArray after = XbeFixture::read(path);
        if (original == QLatin1String("unknown")) {
            QCOMPARE(after.size(), before.size());
        } else if (original == QLatin1String("new")) {
            QCOMPARE(titleIn(after), QStringLiteral("New title"));
            QCOMPARE(after.left(0x18C), before.left(0x18C));
            QCOMPARE(after.mid(0x18C + 80), before.mid(0x18C + 80));
        } else {
            QCOMPARE(after, before);
        }
        QCOMPARE(XbeFixture::read(backupPath), kept == QLatin1String("copy") ? before : older);
        // No half-made copy is left behind.
        QCOMPARE(QDir(files()).entryList(QDir::Files | QDir::Hidden | QDir::System),
                 (QStringList{"default.xbe", "default.xbe.BAK"}));
    }

    // The same for the dashboard file beside the XBE, written after it: the XBE keeps
    // its new title, and the dashboard file changes only when its new text is whole and
    // on the disk (calls counted after the XBE's: its backup, its field; then the
    // dashboard file's backup and the new file).
    void dashboardFileFaults_data()
    {
        QTest::addColumn<QString>("faults");
        QTest::addColumn<QString>("said"); // after the text that the XBE was written
        QTest::addColumn<bool>("changed");
        QTest::addColumn<QString>("kept");
        const QString copyFailed = QStringLiteral("Cannot make the backup copy \"%1.BAK\": ");
        const QString writeFailed = QStringLiteral("Cannot write \"%1\": ");
        QTest::newRow("none") << QString() << QString() << true << "copy";
        QTest::newRow("backup copy: ENOSPC")
            << "write:3:ENOSPC" << copyFailed + "No space left on device" << false << "older";
        QTest::newRow("backup copy: every write short")
            << "write:3:short" << copyFailed + "the copy ended short of the file" << false
            << "older";
        QTest::newRow("new file: ENOSPC")
            << "write:4:ENOSPC" << writeFailed + "No space left on device" << false << "copy";
        QTest::newRow("new file: every write short")
            << "write:4:short" << writeFailed + "the new file could not be written whole" << false
            << "copy";
        // The backup's syncs, the folder's, the field's; then the new file's own.
        QTest::newRow("new file's fdatasync: EIO")
            << "sync:8:EIO:once" << writeFailed + "Input/output error" << false << "copy";
    }

    void dashboardFileFaults()
    {
        QFETCH(QString, faults);
        QFETCH(QString, said);
        QFETCH(bool, changed);
        QFETCH(QString, kept);
        const QString xbe =
            XbeFixture::writeXbe(files(), QStringLiteral("default.xbe"), QStringLiteral("Old"));
        const QString xml = files() + QStringLiteral("/_resources/default.xml");
        QVERIFY(QDir().mkpath(QFileInfo(xml).path()));
        const QByteArray before =
            "<game>\n<title>Old</title>\n" + QByteArray(5000, ' ') + "</game>\n";
        XbeFixture::write(xml, before);
        XbeFixture::write(xml + QStringLiteral(".BAK"), "<title>Older</title>");

        const CliRun run = cli({"set", "--backup", xbe, "New"},
                               QStringLiteral("clone:1:EOPNOTSUPP") +
                                   (faults.isEmpty() ? QString() : QLatin1Char(',') + faults));
        const QString struck = QString::fromUtf8(XbeFixture::read(faultLog()));
        if (!faults.isEmpty())
            QVERIFY2(struck.contains(faults + QStringLiteral(" at ")), qPrintable(struck));
        if (said.isEmpty()) {
            QCOMPARE(run.err, QString());
            QCOMPARE(run.code, 0);
        } else {
            QCOMPARE(run.err,
                     QStringLiteral("varnelle-cli: %1: The title was written to \"HDD:%1\", "
                                    "but its dashboard file was not changed. ")
                             .arg(xbe) +
                         said.arg(xml) + '\n');
            QCOMPARE(run.code, 1);
        }
        QCOMPARE(titleIn(XbeFixture::read(xbe)), QStringLiteral("New"));
        QByteArray expected = before;
        if (changed)
            expected.replace("<title>Old</title>", "<title>New</title>");
        QCOMPARE(XbeFixture::read(xml), expected);
        QCOMPARE(XbeFixture::read(xml + QStringLiteral(".BAK")),
                 kept == QLatin1String("copy") ? before : QByteArray("<title>Older</title>"));
        QCOMPARE(QDir(QFileInfo(xml).path()).entryList(QDir::Files | QDir::Hidden | QDir::System),
                 (QStringList{"default.xml", "default.xml.BAK"}));
    }

    // A file system that is really full: a tmpfs of its own with 64 KiB free, too little
    // for the backup of a file of 66,536 bytes. The command fails and says why; the older
    // backup and the file stay as they were. Without a backup the title is written, in
    // place, where no more room is needed.
    void fullFileSystem()
    {
        if (::geteuid() != 0)
            QSKIP("mounting a small file system needs root");
        const QString mountPoint = files() + QStringLiteral("/small");
        QVERIFY(QDir().mkpath(mountPoint));
        const QByteArray point = QFile::encodeName(mountPoint);
        if (::mount("tmpfs", point.constData(), "tmpfs", 0, "size=512k,mode=0700") != 0)
            QSKIP(qPrintable(QStringLiteral("no tmpfs can be mounted here: ") +
                             QString::fromLocal8Bit(std::strerror(errno))));
        const auto unmount = qScopeGuard([&]() { ::umount2(point.constData(), MNT_DETACH); });

        const QString path = mountPoint + QStringLiteral("/default.xbe");
        const QByteArray image = XbeFixture::image(QStringLiteral("Old"));
        const QByteArray before = image + QByteArray(66536 - image.size(), 'x');
        const QByteArray older =
            XbeFixture::image(QStringLiteral("Older")) + QByteArray(60000, 'o');
        XbeFixture::write(path, before);
        XbeFixture::write(path + QStringLiteral(".BAK"), older);
        struct statvfs fs {
        };
        QCOMPARE(::statvfs(point.constData(), &fs), 0);
        const qint64 filler = qint64(fs.f_bavail) * qint64(fs.f_frsize) - 64 * 1024;
        QVERIFY(filler > 0);
        XbeFixture::write(mountPoint + QStringLiteral("/filler"), QByteArray(filler, 'f'));
        QCOMPARE(::statvfs(point.constData(), &fs), 0);
        QCOMPARE(qint64(fs.f_bavail) * qint64(fs.f_frsize), qint64(64 * 1024));

        const CliRun run = cli({"set", "--backup", path, "New"});
        QCOMPARE(run.err,
                 QStringLiteral("varnelle-cli: %1: Cannot make the backup copy \"%1.BAK\": "
                                "No space left on device\n")
                     .arg(path));
        QCOMPARE(run.code, 1);
        QCOMPARE(XbeFixture::read(path), before);
        QCOMPARE(XbeFixture::read(path + QStringLiteral(".BAK")), older);
        QCOMPARE(QDir(mountPoint).entryList(QDir::Files | QDir::Hidden | QDir::System),
                 (QStringList{"default.xbe", "default.xbe.BAK", "filler"}));

        const CliRun inPlace = cli({"set", "--no-backup", path, "New"});
        QCOMPARE(inPlace.err, QString());
        QCOMPARE(inPlace.code, 0);
        QCOMPARE(titleIn(XbeFixture::read(path)), QStringLiteral("New"));
        QCOMPARE(XbeFixture::read(path + QStringLiteral(".BAK")), older);
    }
};

VARNELLE_TEST(TestLocalWrites)
#include "tst_localwrites.moc"
