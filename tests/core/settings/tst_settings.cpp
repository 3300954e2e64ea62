// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/base/AppError.h"
#include "core/base/AppPaths.h"
#include "core/settings/IniFile.h"
#include "core/settings/PasswordVault.h"
#include "core/settings/Settings.h"

#include "ProgramDriver.h"
#include "TestMain.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <vector>

namespace
{

// Test files are written with LF line ends for readability; the program writes CR LF.
QByteArray crlf(QString text)
{
    // The text is a by-value copy, so replace leaves the caller's string alone. Pass text with
    // bare LF ends: a "\r\n" already in it would come out as "\r\r\n", since the LF inside the
    // pair is replaced too.
    return text.replace(QStringLiteral("\n"), QStringLiteral("\r\n")).toUtf8();
}

// Opening with WriteOnly truncates, so an older file at the path is replaced whole. The data
// reaches the disk when the QFile goes out of scope, before the caller's next read. A failed check
// marks the test as failed but returns from this helper alone; the calling test goes on.
void writeFile(const QString& path, const QByteArray& data)
{
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(file.errorString()));
    QCOMPARE(file.write(data), data.size());
}

// A file that cannot be opened gives a null array, which compares equal to the content of an empty
// file. A test that must tell a missing file from an empty one has to ask QFileInfo::exists as
// well.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

// The mask 07777 strips the file type from st_mode and leaves the permission bits with set-uid,
// set-gid and sticky: a regular file with st_mode 0100600 gives 0600. A failed stat gives 0, which
// matches none of the modes the tests expect.
mode_t fileMode(const QString& path)
{
    struct stat info = {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return 0;
    return info.st_mode & 07777;
}

// Runs a piece of a test with the umask opened up, so only the program's own choice of
// permissions decides the mode of the files it makes.
class OpenUmask
{
public:
    // umask sets the new mask and returns the old one in one call, so the old mask is at hand for
    // the destructor. The mask belongs to the whole process; keep the object in a small block
    // around the call under test, or files made later by the test are opened up as well.
    OpenUmask() : m_old(::umask(0)) {}
    ~OpenUmask() { ::umask(m_old); }

private:
    mode_t m_old;
};

// QUuid writes its hex digits in lower case, while the settings file holds them in upper case. The
// braces have no case and pass through unchanged.
QString guidText(const QUuid& guid)
{
    return guid.toString(QUuid::WithBraces).toUpper();
}

// The expected file with {PWi} replaced by the protected password the saved file holds
// for server i and {GUIDi} by server i's GUID in memory.
QByteArray fillSaved(QString expected, const Settings& settings)
{
    // Reads the file from disk, so the settings must have been saved before this is called.
    // Protecting the same password twice gives different texts, which is why the expected file can
    // hold just a placeholder; what the text opens to is checked apart, by checkSavedPasswords.
    const IniFile saved(settings.path());
    for (int i = 0; i < settings.serverCount(); ++i) {
        // The closing brace is part of the placeholder, so for server 1 the search for {PW1} does
        // not hit the start of {PW10}.
        expected.replace(
            QStringLiteral("{PW%1}").arg(i),
            saved.readString(QStringLiteral("FTP%1").arg(i), QStringLiteral("PassWord")));
        // The GUID comes from memory and not from the file, so the later comparison also proves
        // that the id the settings hold is the one they saved. Expected texts that spell out their
        // GUID have no placeholder and are left as they are.
        expected.replace(QStringLiteral("{GUID%1}").arg(i),
                         guidText(settings.server(quint8(i)).id));
    }
    return crlf(expected);
}

// Every password in the saved file is protected and unprotects to the expected one.
void checkSavedPasswords(const QString& path, const QStringList& passwords)
{
    // Position i in the list stands for section [FTPi]. The checks are made on the text in the
    // file, not through Settings, because Settings would also accept a plain password and hide
    // that it was saved unprotected.
    const IniFile saved(path);
    for (int i = 0; i < passwords.size(); ++i) {
        const QString stored =
            saved.readString(QStringLiteral("FTP%1").arg(i), QStringLiteral("PassWord"));
        QVERIFY2(PasswordVault::isProtected(stored), qPrintable(stored));
        bool ok = false;
        QCOMPARE(PasswordVault::unprotect(stored, &ok), passwords.at(i));
        QVERIFY(ok);
    }
}

// A copy by value of what a Settings object holds, for comparing two objects or one object before
// and after a change. Add new settings to the fields, the constructor and operator== together; one
// left out of the comparison could be lost on reload or save without a test failing.
struct Snapshot {
    bool backupHdd, hiddenHdd, onlyDefaultHdd, onlyDefaultFtp, includePath, dashboardXml;
    int count, depth;
    ListStyle listStyle;
    std::vector<FtpServerRecord> servers;

    explicit Snapshot(const Settings& s)
        : backupHdd(s.backupXbeHdd()), hiddenHdd(s.scanHiddenFilesHdd()),
          onlyDefaultHdd(s.scanOnlyDefaultXbeHdd()), onlyDefaultFtp(s.scanOnlyDefaultXbeFtp()),
          includePath(s.exportIncludePath()), dashboardXml(s.updateDashboardXml()),
          count(s.serverCount()), depth(s.scanDepthFtp()), listStyle(s.listViewStyle())
    {
        // Copies the whole table, not just the first serverCount() entries. Two snapshots
        // therefore differ also when an entry beyond the count holds left-over data, as after a
        // server was added and the settings were loaded again.
        for (int i = 0; i < Settings::MaxServers; ++i)
            servers.push_back(s.server(quint8(i)));
    }

    bool operator==(const Snapshot& o) const
    {
        return backupHdd == o.backupHdd && hiddenHdd == o.hiddenHdd &&
               onlyDefaultHdd == o.onlyDefaultHdd && onlyDefaultFtp == o.onlyDefaultFtp &&
               includePath == o.includePath && dashboardXml == o.dashboardXml && count == o.count &&
               depth == o.depth && listStyle == o.listStyle && servers == o.servers;
    }
};

QString flag(bool value)
{
    return value ? QStringLiteral("1") : QStringLiteral("0");
}

// One value of the settings, named as in the tables of loadedValues.
QString valueOf(const Settings& s, const QString& what)
{
    // The names of single settings are tried first and whole. Server fields come after them,
    // because for those the last character is cut off as the server's index. The name must not be
    // empty.
    if (what == QLatin1String("count"))
        return QString::number(s.serverCount());
    if (what == QLatin1String("backupHdd"))
        return flag(s.backupXbeHdd());
    if (what == QLatin1String("hiddenHdd"))
        return flag(s.scanHiddenFilesHdd());
    if (what == QLatin1String("onlyDefaultHdd"))
        return flag(s.scanOnlyDefaultXbeHdd());
    if (what == QLatin1String("depth"))
        return QString::number(s.scanDepthFtp());
    if (what == QLatin1String("onlyDefaultFtp"))
        return flag(s.scanOnlyDefaultXbeFtp());
    if (what == QLatin1String("includePath"))
        return flag(s.exportIncludePath());
    if (what == QLatin1String("listStyle"))
        return s.listViewStyle() == ListStyle::Icons  ? QStringLiteral("Icons")
               : s.listViewStyle() == ListStyle::List ? QStringLiteral("List")
                                                      : QStringLiteral("Details");
    if (what == QLatin1String("dashboardXml"))
        return flag(s.updateDashboardXml());
    // The last character is the index and the rest the field: "port1" gives i = 1 and field
    // "port". One digit is read, so servers 0 to 9 can be named this way. A misspelt field falls
    // through to the "<unknown value" text, which then shows up in the failed comparison.
    const quint8 i = quint8(what.back().digitValue());
    const QString field = what.chopped(1);
    if (field == QLatin1String("alias"))
        return s.server(i).alias;
    if (field == QLatin1String("aliasLength"))
        return QString::number(s.server(i).alias.size());
    // Printed as a number, so that a type value without a name of its own, such as the 255 in the
    // tables, can still be compared.
    if (field == QLatin1String("type"))
        return QString::number(int(s.server(i).type));
    if (field == QLatin1String("address"))
        return s.server(i).host;
    if (field == QLatin1String("port"))
        return QString::number(s.server(i).port);
    if (field == QLatin1String("user"))
        return s.server(i).userName;
    if (field == QLatin1String("password"))
        return s.server(i).password;
    if (field == QLatin1String("path"))
        return s.server(i).path;
    if (field == QLatin1String("passive"))
        return flag(s.server(i).passive);
    if (field == QLatin1String("backup"))
        return flag(s.server(i).backupXbe);
    if (field == QLatin1String("default"))
        return flag(s.server(i).isDefault);
    if (field == QLatin1String("showLog"))
        return flag(s.server(i).showLog);
    if (field == QLatin1String("guid"))
        return guidText(s.server(i).id);
    return QStringLiteral("<unknown value %1>").arg(what);
}

// The file is compared as a whole, so the order of sections and keys and the blank line after the
// last section count too. {PW0} and {GUID0} are filled in by fillSaved, which also turns the line
// ends into CR LF. A setting added to the program has to be added here.
const QString DefaultFileText = QStringLiteral("[HDD]\n"
                                               "BackupXBE=0\n"
                                               "ScanForHiddenFiles=0\n"
                                               "ScanOnlyDefaultXBE=1\n"
                                               "\n"
                                               "[FTP]\n"
                                               "NumberOfFTPs=1\n"
                                               "ScanDepth=3\n"
                                               "ScanOnlyDefaultXBE=1\n"
                                               "\n"
                                               "[FTP0]\n"
                                               "Alias=FTP\n"
                                               "FTPType=0\n"
                                               "IPAddress=\n"
                                               "Port=21\n"
                                               "UserName=xbox\n"
                                               "PassWord={PW0}\n"
                                               "Path=\n"
                                               "Passive=0\n"
                                               "BackupXBE=0\n"
                                               "DefaultFTP=1\n"
                                               "ShowLog=0\n"
                                               "GUID={GUID0}\n"
                                               "\n"
                                               "[Export]\n"
                                               "IncludePath=0\n"
                                               "\n"
                                               "[Environment]\n"
                                               "ListViewStyle=3\n"
                                               "ListColumns=\n"
                                               "UpdateDashboardXml=1\n"
                                               "\n");

// A server section as the program writes it, for server `letter` stored at index.
QString serverText(int index, QChar letter, const QString& password)
{
    // The letter stays with the server while the index is its place in the table: "C" stored at
    // index 1 makes a section [FTP1] that still has C's name, port and GUID. The port is 2100 plus
    // the letter's code, 2165 for A. The password is filled in last, so a percent sign with a
    // digit inside it is not taken for a placeholder.
    return QStringLiteral("[FTP%1]\n"
                          "Alias=Server %2\n"
                          "FTPType=1\n"
                          "IPAddress=10.0.0.%3\n"
                          "Port=%4\n"
                          "UserName=user%2\n"
                          "PassWord=%5\n"
                          "Path=/%2\n"
                          "Passive=1\n"
                          "BackupXBE=0\n"
                          "DefaultFTP=0\n"
                          "ShowLog=1\n"
                          "GUID={%2%2%2%2%2%2%2%2-0000-0000-0000-000000000001}\n"
                          "\n")
        .arg(index)
        .arg(letter)
        .arg(letter.unicode())
        .arg(2100 + letter.unicode())
        .arg(password);
}

} // namespace

// Every slot without _data in its name, apart from init and cleanup, is a test, and a slot of the
// same name with _data supplies its rows. Qt Test runs init and cleanup around each row, so rows
// share neither files nor a key, and a test may leave its folder in any state.
class TestSettings : public QObject
{
    Q_OBJECT

private:
    // m_dir is set between init and cleanup, so these paths exist only while a test or its init
    // runs. A _data slot must not call them: Qt runs it before init.
    QString filePath(const QString& name) const { return m_dir->filePath(name); }
    QString iniPath() const { return filePath(QStringLiteral("varnelle.ini")); }

    // Held by pointer so that each test gets a new folder; destroying the QTemporaryDir deletes
    // the folder with all its files.
    std::unique_ptr<QTemporaryDir> m_dir;

private slots:
    void init();
    void cleanup();

    void iniFileReadsAndRewrites_data();
    void iniFileReadsAndRewrites();
    void iniFileWrites();
    void iniFileIsReadOnlyOnce();
    void iniFileThatCannotBeRead_data();
    void iniFileThatCannotBeRead();
    void iniFileOfManyKeys();
    void windowOnSettingsThatCannotBeRead_data();
    void windowOnSettingsThatCannotBeRead();
    void readInteger_data();
    void readInteger();

    void appPaths();
    void powerHelpers_data();
    void powerHelpers();

    void noFileGivesDefaults();
    void savesWholeFile_data();
    void savesWholeFile();
    void loadedValues_data();
    void loadedValues();
    void countWithMissingSections();
    void textsAreCut();
    void loadAgainRestoresFileState();
    void rangeSettersKeepValue();
    void roundTripGivesSameBytes();

    void deleteServer_data();
    void deleteServer();
    void deleteTwoOfFiveAndSave();
    void newServer();
    void defaultServerAndLookup();

    void plainPasswordIsSavedProtected();
    void passwordKeepsEveryCharacter_data();
    void passwordKeepsEveryCharacter();
    void otherUsersKeyGivesEmptyPassword();
    void passwordWithoutItsKeyIsKept();
    void damagedProtectedText_data();
    void damagedProtectedText();
    void keyFileIsPrivate();
    void keyFileThatCannotBeMade();
    void saveFailureNamesFile();
    void savedFileIsPrivate();
};

void TestSettings::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // A value inherited from the shell that starts the tests would win over the override root and
    // point them at a real settings file, so it is removed before any path is asked for.
    qunsetenv("VARNELLE_SETTINGS");
    AppPaths::setOverrideRoot(m_dir->path());
}

// Runs after a failed test as well, which returns early from wherever its check failed. A test may
// therefore change VARNELLE_SETTINGS or the override root without restoring them itself.
void TestSettings::cleanup()
{
    qunsetenv("VARNELLE_SETTINGS");
    AppPaths::setOverrideRoot(QString());
    m_dir.reset();
}

// ---------------------------------------------------------------------------------------
// IniFile

void TestSettings::iniFileReadsAndRewrites_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("CR LF kept") << QByteArray("[A]\r\nk=v\r\n\r\n[B]\r\nx=1\r\n\r\n")
                                << QByteArray("[A]\r\nk=v\r\n\r\n[B]\r\nx=1\r\n\r\n");
    // The blank line between sections comes from the writer, not from the input: it is added after
    // each section, the last one included.
    QTest::newRow("LF only, no final line end")
        << QByteArray("[A]\nk=v\n[B]\nx=1") << QByteArray("[A]\r\nk=v\r\n\r\n[B]\r\nx=1\r\n\r\n");
    // "top=1" stands before the first section and belongs to none, so it is dropped. ";k=old" has
    // an equals sign but counts as a comment, otherwise it would take the place of the later k.
    QTest::newRow("comments, blanks, orphans and lines without =")
        << QByteArray("top=1\n; note\n[A]\n;k=old\n\nno equals sign\nk=v\n")
        << QByteArray("[A]\r\nk=v\r\n\r\n");
    // Blanks around the key and the value are part of them and are not trimmed, and an empty key
    // is still a key. A line with two equals signs comes back with both.
    QTest::newRow("keys and values as they stand")
        << QByteArray("[A]\n key = v a l \n=no key\nk==x\n")
        << QByteArray("[A]\r\n key = v a l \r\n=no key\r\nk==x\r\n\r\n");
    // A section line has to begin with the bracket and end with its partner. "[B] x" and " [C]" do
    // neither open a section nor hold an equals sign, so they vanish, and k stays in [A].
    QTest::newRow("not section lines")
        << QByteArray("[A]\n[B] x\n [C]\nk=[D]\n") << QByteArray("[A]\r\nk=[D]\r\n\r\n");
    // Section and key names match without regard to case. "[a]" continues "[A]", K=3 loses against
    // the earlier k=1, and n=4 joins the first section; the spelling met first is the one written.
    QTest::newRow("section named twice, key given twice")
        << QByteArray("[A]\nk=1\n[B]\nm=2\n[a]\nK=3\nn=4\n")
        << QByteArray("[A]\r\nk=1\r\nn=4\r\n\r\n[B]\r\nm=2\r\n\r\n");
    QTest::newRow("empty section kept")
        << QByteArray("[Empty]\n[A]\nk=v\n") << QByteArray("[Empty]\r\n\r\n[A]\r\nk=v\r\n\r\n");
    QTest::newRow("empty file") << QByteArray("") << QByteArray("");
    QTest::newRow("UTF-8") << QString::fromUtf8("[Ä]\nschlüssel=wert ✓\n").toUtf8()
                           << QString::fromUtf8("[Ä]\r\nschlüssel=wert ✓\r\n\r\n").toUtf8();
    // The mark is skipped on reading and not written back. Left in the text it would stand before
    // the bracket, and [A] would not be seen as a section.
    QTest::newRow("byte order mark")
        << QByteArray("\xEF\xBB\xBF[A]\nk=v\n") << QByteArray("[A]\r\nk=v\r\n\r\n");
    // Only the first one marks the file: a second is text, and "\uFEFF[A]" no section.
    QTest::newRow("two byte order marks")
        << QByteArray("\xEF\xBB\xBF\xEF\xBB\xBF[A]\nk=v\n[B]\nx=\xEF\xBB\xBFy\n")
        << QByteArray("[B]\r\nx=\xEF\xBB\xBFy\r\n\r\n");
}

// Nothing is changed between reading and saving, so the rows also show that save() writes the file
// without pending changes: the LF input would otherwise keep its bytes.
void TestSettings::iniFileReadsAndRewrites()
{
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, expected);
    writeFile(iniPath(), input);

    IniFile ini(iniPath());
    ini.save();

    QCOMPARE(readFile(iniPath()), expected);
}

void TestSettings::iniFileWrites()
{
    writeFile(iniPath(), "[One]\nA=1\nB=2\n[Two]\nC=3\n");
    IniFile ini(iniPath());

    QCOMPARE(ini.readString(QStringLiteral("one"), QStringLiteral("b")), QStringLiteral("2"));
    QVERIFY(ini.sectionExists(QStringLiteral("TWO")));
    QVERIFY(ini.valueExists(QStringLiteral("two"), QStringLiteral("c")));
    QVERIFY(!ini.valueExists(QStringLiteral("One"), QStringLiteral("C")));
    QCOMPARE(ini.readString(QStringLiteral("None"), QStringLiteral("A"), QStringLiteral("d")),
             QStringLiteral("d"));

    // Other spellings of names that exist must reach the existing entries. If "one" or "ONE"
    // opened a section of its own, it would show up in the list of sections at the end.
    ini.writeString(QStringLiteral("one"), QStringLiteral("b"), QStringLiteral("x"));
    ini.writeString(QStringLiteral("ONE"), QStringLiteral("New"), QStringLiteral("n"));
    ini.writeInteger(QStringLiteral("Two"), QStringLiteral("c"), -7);
    ini.writeBool(QStringLiteral("Three"), QStringLiteral("On"), true);
    ini.writeBool(QStringLiteral("Three"), QStringLiteral("Off"), false);
    // A line end inside a value would break the file into a new line, so every CR and every LF
    // becomes one blank: "a\r\nb\nc" is written as "a  b c", with two blanks for the CR LF pair.
    ini.writeString(QStringLiteral("Three"), QStringLiteral("Lines"), QStringLiteral("a\r\nb\nc"));
    // Erasing removes the section with its place in the order. The write that follows makes [Two]
    // anew at the end, which is why it comes after [Three] in the expected file.
    ini.eraseSection(QStringLiteral("two"));
    ini.writeString(QStringLiteral("Two"), QStringLiteral("D"), QStringLiteral("4"));
    ini.writeString(QStringLiteral("Four"), QStringLiteral("E"), QString());
    // Clearing, unlike erasing, keeps the section's place and spelling: the F written next lands
    // in "[One]", still first in the file, though the test calls it "one".
    ini.clearSection(QStringLiteral("one"));
    ini.writeString(QStringLiteral("one"), QStringLiteral("F"), QStringLiteral("6"));
    ini.save();

    QCOMPARE(QString::fromUtf8(readFile(iniPath())),
             QStringLiteral("[One]\r\nF=6\r\n\r\n"
                            "[Three]\r\nOn=1\r\nOff=0\r\nLines=a  b c\r\n\r\n"
                            "[Two]\r\nD=4\r\n\r\n"
                            "[Four]\r\nE=\r\n\r\n"));
    QCOMPARE(ini.sections(), QStringList({QStringLiteral("One"), QStringLiteral("Three"),
                                          QStringLiteral("Two"), QStringLiteral("Four")}));
}

// The constructor reads the file and later calls work on that copy. A change made on disk in
// between is not seen, and save() overwrites it with the older content.
void TestSettings::iniFileIsReadOnlyOnce()
{
    writeFile(iniPath(), "[A]\nk=old\n");
    IniFile ini(iniPath());
    writeFile(iniPath(), "[A]\nk=changed\n[B]\nx=1\n");

    QCOMPARE(ini.readString(QStringLiteral("A"), QStringLiteral("k")), QStringLiteral("old"));
    QVERIFY(!ini.sectionExists(QStringLiteral("B")));
    ini.save();
    QCOMPARE(readFile(iniPath()), QByteArray("[A]\r\nk=old\r\n\r\n"));
}

// What is not a settings file is refused as an unreadable one, before anything waits on
// it or reads it whole: a FIFO nobody writes to, a device, a folder, a file beyond the
// largest a settings file may be.
void TestSettings::iniFileThatCannotBeRead_data()
{
    QTest::addColumn<QString>("path"); // "": iniPath()
    QTest::addColumn<QString>("reason");
    const QString notRegular = QStringLiteral("it is not a regular file");
    QTest::newRow("a FIFO") << QString() << notRegular;
    QTest::newRow("endless zeros") << "/dev/zero" << notRegular;
    QTest::newRow("an empty device") << "/dev/null" << notRegular;
    QTest::newRow("a folder") << QString() << notRegular;
    // The text names the limit in words, so it has to change together with IniFile::MaxFileSize.
    QTest::newRow("too large") << QString() << "it is larger than 4 MiB";
}

void TestSettings::iniFileThatCannotBeRead()
{
    QFETCH(QString, path);
    QFETCH(QString, reason);
    const QByteArray tag = QTest::currentDataTag();
    if (path.isEmpty())
        path = iniPath();
    // Opening a FIFO for reading normally blocks until somebody opens it for writing, and here
    // nobody does. If the check for a regular file came after such an open, this row would hang
    // instead of failing. The branches make the file by the row's name, so renaming a row means
    // changing it here too; the devices need no setup.
    if (tag == "a FIFO")
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    else if (tag == "a folder")
        QVERIFY(QDir().mkpath(path));
    else if (tag == "too large")
        writeFile(path, "[A]\r\nk=" + QByteArray(IniFile::MaxFileSize, 'v') + "\r\n");

    const QString message =
        QStringLiteral("Cannot read the settings file \"%1\": %2").arg(path, reason);
    // The reason is carried apart from the message that contains it, so both are compared. QFAIL
    // is reached when the constructor returns without throwing.
    try {
        IniFile ini(path);
        QFAIL("read");
    } catch (const IniFile::ReadError& error) {
        QCOMPARE(error.message(), message);
        QCOMPARE(error.reason(), reason);
    }
    // The window reads its settings this way, and shows the message.
    try {
        Settings settings(path);
        QFAIL("read");
    } catch (const AppError& error) {
        QCOMPARE(error.message(), message);
    }
    // Just as large as may be, it is read.
    if (tag == "too large") {
        // The text around the value takes nine bytes: seven for "[A]", CR LF and "k=", and two for
        // the last CR LF. With a value nine bytes below the limit the file is exactly MaxFileSize
        // long and must be accepted; the refused file above was nine bytes over.
        const qint64 value = IniFile::MaxFileSize - qint64(strlen("[A]\r\nk=\r\n"));
        writeFile(path, "[A]\r\nk=" + QByteArray(value, 'v') + "\r\n");
        QCOMPARE(IniFile(path).readString(QStringLiteral("A"), QStringLiteral("k")).size(), value);
    }
}

// The keys of a section are found by a hash, not a walk past the ones before: a file of
// eight times the keys takes about eight times as long to read, not sixty-four. Each
// size is read a few times and the quickest read counts, which a busy machine slows
// the least.
void TestSettings::iniFileOfManyKeys()
{
    // Writes a section of the given number of keys, Key0 onwards, and replaces the file of the
    // call before. The last line repeats key7 in another case; it must neither count as a key nor
    // change the value of Key7.
    const auto makeFile = [this](int keys) {
        QByteArray text = "[Many]\r\n";
        for (int i = 0; i < keys; ++i)
            text += "Key" + QByteArray::number(i) + "=value " + QByteArray::number(i) + "\r\n";
        text += "key7=a later key7 is no key of its own\r\n";
        writeFile(iniPath(), text);
    };
    // The timed part is the constructor, which does the whole reading and parsing. Starting from
    // the largest qint64 lets the first run set the value, and min keeps the lowest of the three.
    const auto quickestRead = [this]() {
        qint64 quickest = std::numeric_limits<qint64>::max();
        for (int run = 0; run < 3; ++run) {
            QElapsedTimer clock;
            clock.start();
            const IniFile ini(iniPath());
            quickest = std::min(quickest, clock.nsecsElapsed());
        }
        return quickest;
    };
    constexpr int Keys = 5000;
    makeFile(Keys);
    const qint64 small = quickestRead();
    makeFile(8 * Keys);
    const qint64 large = quickestRead();
    // The bound of 24 lies between the factor 8 of linear reading and the factor 64 of quadratic
    // reading: a small file read in 2 ms allows the large one up to 48 ms. That leaves a threefold
    // margin for noise and still catches a search that walks through the keys.
    QVERIFY2(large < 24 * small, qPrintable(QStringLiteral("%1 ms for %2 keys, %3 ms for %4")
                                                .arg(small / 1e6)
                                                .arg(Keys)
                                                .arg(large / 1e6)
                                                .arg(8 * Keys)));

    // Works on the large file, the last one written: 40000 keys, Key0 to Key39999. A count of
    // 40001 would mean that the second key7 was taken as a key of its own.
    IniFile ini(iniPath());
    QCOMPARE(ini.keys(QStringLiteral("many")).size(), 8 * Keys);
    QCOMPARE(ini.readString(QStringLiteral("MANY"), QStringLiteral("KEY7")),
             QStringLiteral("value 7"));
    const QString last = QStringLiteral("key%1").arg(8 * Keys - 1);
    QCOMPARE(ini.readString(QStringLiteral("Many"), last),
             QStringLiteral("value %1").arg(8 * Keys - 1));
    // Keys found by the hash after one before them went, and one added.
    ini.deleteKey(QStringLiteral("Many"), QStringLiteral("key3"));
    QVERIFY(!ini.valueExists(QStringLiteral("Many"), QStringLiteral("Key3")));
    QCOMPARE(ini.readString(QStringLiteral("Many"), QStringLiteral("key4")),
             QStringLiteral("value 4"));
    QCOMPARE(ini.readString(QStringLiteral("Many"), last),
             QStringLiteral("value %1").arg(8 * Keys - 1));
    // KEY4 exists, so its value is replaced where it stands. Key3 was deleted above and is a new
    // key now, so it goes to the end of the section and is the last one keys() returns.
    ini.writeString(QStringLiteral("Many"), QStringLiteral("KEY4"), QStringLiteral("four"));
    ini.writeString(QStringLiteral("Many"), QStringLiteral("Key3"), QStringLiteral("three"));
    QCOMPARE(ini.readString(QStringLiteral("Many"), QStringLiteral("key4")),
             QStringLiteral("four"));
    QCOMPARE(ini.keys(QStringLiteral("Many")).last(), QStringLiteral("Key3"));
    // Clearing must empty the lookup along with the lines. A hash entry left behind would still
    // answer for key4 or point at a line that is gone.
    ini.clearSection(QStringLiteral("Many"));
    QVERIFY(!ini.valueExists(QStringLiteral("Many"), QStringLiteral("key4")));
}

// The window started on settings that cannot be read says so in a box and ends, as it
// does for a file without read rights: going on with defaults would overwrite them.
void TestSettings::windowOnSettingsThatCannotBeRead_data()
{
    QTest::addColumn<QString>("reason");
    QTest::newRow("a FIFO") << "it is not a regular file";
    QTest::newRow("too large") << "it is larger than 4 MiB";
}

void TestSettings::windowOnSettingsThatCannotBeRead()
{
    QFETCH(QString, reason);
    // The FIFO row needs a special file; the other row writes line ends, one byte more than the
    // limit. Blank lines are harmless content, so size is the single ground for refusing the file.
    if (QByteArray(QTest::currentDataTag()) == "a FIFO")
        QCOMPARE(::mkfifo(QFile::encodeName(iniPath()).constData(), 0600), 0);
    else
        writeFile(iniPath(), QByteArray(IniFile::MaxFileSize + 1, '\n'));
    ProgramDriver program(m_dir->path(), iniPath(), m_dir->path());
    const QString box =
        QStringLiteral("box Cannot read the settings file \"%1\": %2").arg(iniPath(), reason);
    // The line is awaited first, since the program runs on its own and needs time to get there.
    // Only after the exit has been awaited does the missing "ready" mean anything: before that it
    // could still be on its way.
    QVERIFY2(program.waitForLine(box), qPrintable(program.lines().join(QLatin1Char('\n'))));
    QCOMPARE(program.waitForExit(), 1);
    QVERIFY(!program.hasLine(QStringLiteral("ready")));
}

void TestSettings::readInteger_data()
{
    // The test passes 7 as the default, so an expected 7 marks a text that is not accepted as a
    // number. No row may use 7 as a valid value, or the two cases could not be told apart.
    QTest::addColumn<QString>("value");
    QTest::addColumn<int>("expected");

    QTest::newRow("decimal") << "42" << 42;
    QTest::newRow("negative") << "-3" << -3;
    QTest::newRow("leading zeros") << "0010" << 10;
    QTest::newRow("hex") << "0x1f" << 31;
    QTest::newRow("hex upper") << "0X1F" << 31;
    // Hex is read as a pattern of 32 bits, so eight digits may reach the sign bit and 0xFFFFFFFF
    // is -1. A ninth digit, as in 0x100000000, is too much and gives the default.
    QTest::newRow("hex all 32 bits") << "0xFFFFFFFF" << -1;
    QTest::newRow("int max") << "2147483647" << 2147483647;
    // Written as a difference because 2147483648 does not fit in an int; the minus sign would be
    // applied to a constant of a wider type.
    QTest::newRow("int min") << "-2147483648" << int(-2147483647 - 1);
    QTest::newRow("0x alone") << "0x" << 7;
    QTest::newRow("bad hex digit") << "0x1G" << 7;
    QTest::newRow("hex too long") << "0x100000000" << 7;
    QTest::newRow("too large") << "2147483648" << 7;
    QTest::newRow("empty") << "" << 7;
    QTest::newRow("sign only") << "-" << 7;
    QTest::newRow("word") << "yes" << 7;
    QTest::newRow("trailing text") << "12abc" << 7;
    // Values are kept with their blanks, and the number parser does not forgive them: the whole
    // text has to be the number.
    QTest::newRow("leading blank") << " 12" << 7;
    QTest::newRow("trailing blank") << "12 " << 7;
}

void TestSettings::readInteger()
{
    QFETCH(QString, value);
    QFETCH(int, expected);
    writeFile(iniPath(), QStringLiteral("[S]\nKey=%1\n").arg(value).toUtf8());
    const IniFile ini(iniPath());

    QCOMPARE(ini.readInteger(QStringLiteral("s"), QStringLiteral("key"), 7), expected);
    // A text that is no number gives readBool its default, true here, and readInteger its default
    // 7, which is not zero. The one comparison therefore holds for valid and invalid rows alike.
    QCOMPARE(ini.readBool(QStringLiteral("S"), QStringLiteral("Key"), true), expected != 0);
}

// ---------------------------------------------------------------------------------------
// AppPaths

void TestSettings::appPaths()
{
    // With the override root set by init, the settings file, the key and the scratch files all
    // live directly in the test's folder. The other tests rely on this when they use iniPath() and
    // AppPaths side by side.
    QCOMPARE(AppPaths::settingsPath(), iniPath());
    QCOMPARE(AppPaths::keyPath(), filePath(QStringLiteral("password.key")));
    QCOMPARE(AppPaths::scratchFolder(), QFileInfo(iniPath()).path());
    // Every download has a scratch file of its own, gone with the download.
    QString first;
    {
        // Both objects live at once, so equal names would mean two downloads writing into one
        // file. The files have to exist from construction on, not from the first write, and be
        // gone at the end of the block.
        const ScratchFile a, b;
        first = a.path();
        QVERIFY(a.path() != b.path());
        for (const ScratchFile* scratch : {&a, &b}) {
            QCOMPARE(QFileInfo(scratch->path()).path(), AppPaths::scratchFolder());
            QVERIFY(QDir::match(ScratchFile::namePattern(), QFileInfo(scratch->path()).fileName()));
            QVERIFY(QFileInfo(scratch->path()).isFile());
        }
    }
    QVERIFY(!QFileInfo::exists(first));

    // An empty variable counts as one that is not set. Taken literally, it would make the settings
    // path empty.
    qputenv("VARNELLE_SETTINGS", "");
    QCOMPARE(AppPaths::settingsPath(), iniPath());
    const QString elsewhere = filePath(QStringLiteral("other/my.ini"));
    // The variable moves the settings file alone. The key stays under the root, so a settings file
    // kept elsewhere still opens with the same key.
    qputenv("VARNELLE_SETTINGS", QFile::encodeName(elsewhere));
    QCOMPARE(AppPaths::settingsPath(), elsewhere);
    QCOMPARE(AppPaths::keyPath(), filePath(QStringLiteral("password.key")));

    // Without variable and override the path depends on the user running the tests, so the name is
    // compared and the folder is just checked to be another one. Nothing may be saved from here
    // on, as it would land in the user's own files.
    qunsetenv("VARNELLE_SETTINGS");
    AppPaths::setOverrideRoot(QString());
    QCOMPARE(QFileInfo(AppPaths::settingsPath()).fileName(), QStringLiteral("varnelle.ini"));
    QVERIFY(!AppPaths::settingsPath().startsWith(m_dir->path()));
}

// The helpers the power commands upload are found in the working folder first, then
// beside the program, then in the user's and the system's data folders.
void TestSettings::powerHelpers_data()
{
    QTest::addColumn<QStringList>("placed"); // where a shutdown.xbe is, in this order
    QTest::addColumn<QString>("found");      // which one is taken; empty: none
    QTest::newRow("nowhere") << QStringList() << QString();
    QTest::newRow("working folder") << QStringList{"work"} << "work";
    QTest::newRow("beside the program") << QStringList{"program"} << "program";
    QTest::newRow("user's data folder") << QStringList{"user"} << "user";
    QTest::newRow("system's data folder") << QStringList{"system"} << "system";
    QTest::newRow("working folder first")
        << QStringList{"system", "user", "program", "work"} << "work";
    QTest::newRow("beside the program before the data folders")
        << QStringList{"system", "user", "program"} << "program";
    QTest::newRow("the user's before the system's") << QStringList{"system", "user"} << "user";
}

void TestSettings::powerHelpers()
{
    QFETCH(QStringList, placed);
    QFETCH(QString, found);
    const QString previous = QDir::currentPath();
    const QByteArray dataHome = qgetenv("XDG_DATA_HOME");
    const QByteArray dataDirs = qgetenv("XDG_DATA_DIRS");
    // The guard also runs when a check below returns early; otherwise later tests would inherit a
    // working folder that has been deleted. A variable that was not set comes back empty, which
    // the XDG rules treat as not set.
    auto restore = qScopeGuard([&]() {
        QDir::setCurrent(previous);
        qputenv("XDG_DATA_HOME", dataHome);
        qputenv("XDG_DATA_DIRS", dataDirs);
        AppPaths::setOverrideProgramPath(QString());
    });
    const QString app = QCoreApplication::applicationName();
    // The keys are the names the rows use. Below the two XDG folders the program looks in a
    // subfolder with the application's name, so that name is part of those two paths and not of
    // the variables set further down.
    const QMap<QString, QString> folders = {{"work", filePath("work")},
                                            {"program", filePath("bin")},
                                            {"user", filePath("home/" + app)},
                                            {"system", filePath("usr/share/" + app)}};
    for (const QString& folder : folders)
        QVERIFY(QDir().mkpath(folder));
    // Has to come after mkpath: changing into a folder that does not exist fails, and the working
    // folder would remain that of the test program.
    QDir::setCurrent(folders["work"]);
    AppPaths::setOverrideProgramPath(filePath(QStringLiteral("bin/varnelle")));
    qputenv("XDG_DATA_HOME", QFile::encodeName(filePath(QStringLiteral("home"))));
    qputenv("XDG_DATA_DIRS", QFile::encodeName(filePath(QStringLiteral("usr/share"))));
    // Each helper file holds the name of its own folder as content. Reading the file that was
    // found then tells which of several files with the same name was taken.
    for (const QString& where : placed)
        writeFile(folders[where] + QStringLiteral("/shutdown.xbe"), where.toUtf8());

    const std::optional<QString> path = AppPaths::powerHelperPath(QStringLiteral("shutdown.xbe"));
    // Finding nothing is an empty optional, not an empty path. The second check stays behind the
    // if because dereferencing an empty optional is undefined.
    QCOMPARE(path.has_value(), !found.isEmpty());
    if (path)
        QCOMPARE(readFile(*path), found.toUtf8());
}

// ---------------------------------------------------------------------------------------
// Settings: loading and saving

void TestSettings::noFileGivesDefaults()
{
    // Loading without a file must succeed and leave the disk as it was; the file is made by the
    // first save.
    const Settings settings(iniPath());

    QVERIFY(!QFileInfo::exists(iniPath()));
    QCOMPARE(settings.backupXbeHdd(), false);
    QCOMPARE(settings.scanHiddenFilesHdd(), false);
    QCOMPARE(settings.scanOnlyDefaultXbeHdd(), true);
    QCOMPARE(settings.serverCount(), quint8(1));
    QCOMPARE(settings.scanDepthFtp(), 3);
    QCOMPARE(settings.scanOnlyDefaultXbeFtp(), true);
    QCOMPARE(settings.exportIncludePath(), false);
    QCOMPARE(settings.listViewStyle(), ListStyle::Details);
    QCOMPARE(settings.updateDashboardXml(), true);

    // The id is made at random, so it is copied from the settings to let the rest be compared in
    // one go, and then checked by itself for not being null. Fields not set here must have the
    // value of a new FtpServerRecord.
    FtpServerRecord expected;
    expected.alias = QStringLiteral("FTP");
    expected.port = 21;
    expected.userName = QStringLiteral("xbox");
    expected.password = Settings::defaultConsolePassword();
    expected.isDefault = true;
    expected.id = settings.server(0).id;
    QVERIFY(!expected.id.isNull());
    QVERIFY(!expected.password.isEmpty());
    QVERIFY(settings.server(0) == expected);
}

void TestSettings::savesWholeFile_data()
{
    QTest::addColumn<QByteArray>("input"); // a null array: no file
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QStringList>("passwords");

    QTest::newRow("no file") << QByteArray() << DefaultFileText
                             << QStringList{Settings::defaultConsolePassword()};

    // Without NumberOfFTPs the server keys in [FTP] describe the one server. Saving moves them to
    // [FTP0] and takes them out of [FTP]. Sections already in the file keep their place, so
    // [Export] comes before the new [FTP0], and [Environment] follows at the end.
    QTest::newRow("server keys in [FTP] without a count")
        << QByteArray("[HDD]\n"
                      "BackupXBE=1\n"
                      "[FTP]\n"
                      "ScanDepth=5\n"
                      "Alias=Living room\n"
                      "FTPType=1\n"
                      "IPAddress=192.168.0.20\n"
                      "Port=2121\n"
                      "UserName=admin\n"
                      "PassWord=secret\n"
                      "Path=/E/Games\n"
                      "Passive=1\n"
                      "BackupXBE=1\n"
                      "DefaultFTP=0\n"
                      "ShowLog=1\n"
                      "guid=6f9619ff-8b86-d011-b42d-00c04fc964ff\n"
                      "[Export]\n"
                      "IncludePath=1\n")
        << QStringLiteral("[HDD]\n"
                          "BackupXBE=1\n"
                          "ScanForHiddenFiles=0\n"
                          "ScanOnlyDefaultXBE=1\n"
                          "\n"
                          "[FTP]\n"
                          "NumberOfFTPs=1\n"
                          "ScanDepth=5\n"
                          "ScanOnlyDefaultXBE=1\n"
                          "\n"
                          "[Export]\n"
                          "IncludePath=1\n"
                          "\n"
                          "[FTP0]\n"
                          "Alias=Living room\n"
                          "FTPType=1\n"
                          "IPAddress=192.168.0.20\n"
                          "Port=2121\n"
                          "UserName=admin\n"
                          "PassWord={PW0}\n"
                          "Path=/E/Games\n"
                          "Passive=1\n"
                          "BackupXBE=1\n"
                          "DefaultFTP=0\n"
                          "ShowLog=1\n"
                          "GUID={6F9619FF-8B86-D011-B42D-00C04FC964FF}\n"
                          "\n"
                          "[Environment]\n"
                          "ListViewStyle=3\n"
                          "ListColumns=\n"
                          "UpdateDashboardXml=1\n"
                          "\n")
        << QStringList{QStringLiteral("secret")};

    // Keys already present stay where they are and missing ones are added after them. [FTP] is the
    // exception: Stale goes, and just the three keys the program writes remain. [FTP1] lies beyond
    // the count of 1 and is dropped too. A section without DefaultFTP gives 0, while starting
    // without a file gives a default server.
    QTest::newRow("unknown sections and keys kept, comments dropped")
        << QByteArray("; written by hand\n"
                      "[Custom]\n"
                      "Foo=bar\n"
                      "[HDD]\n"
                      "Extra=keep me\n"
                      "; a comment\n"
                      "ScanForHiddenFiles=1\n"
                      "[FTP]\n"
                      "NumberOfFTPs=1\n"
                      "Stale=1\n"
                      "[FTP0]\n"
                      "Alias=Box\n"
                      "PassWord=pw\n"
                      "Note=mine\n"
                      "[FTP1]\n"
                      "Alias=left over\n")
        << QStringLiteral("[Custom]\n"
                          "Foo=bar\n"
                          "\n"
                          "[HDD]\n"
                          "Extra=keep me\n"
                          "ScanForHiddenFiles=1\n"
                          "BackupXBE=0\n"
                          "ScanOnlyDefaultXBE=1\n"
                          "\n"
                          "[FTP]\n"
                          "NumberOfFTPs=1\n"
                          "ScanDepth=3\n"
                          "ScanOnlyDefaultXBE=1\n"
                          "\n"
                          "[FTP0]\n"
                          "Alias=Box\n"
                          "PassWord={PW0}\n"
                          "Note=mine\n"
                          "FTPType=0\n"
                          "IPAddress=\n"
                          "Port=21\n"
                          "UserName=xbox\n"
                          "Path=\n"
                          "Passive=0\n"
                          "BackupXBE=0\n"
                          "DefaultFTP=0\n"
                          "ShowLog=0\n"
                          "GUID={GUID0}\n"
                          "\n"
                          "[Export]\n"
                          "IncludePath=0\n"
                          "\n"
                          "[Environment]\n"
                          "ListViewStyle=3\n"
                          "ListColumns=\n"
                          "UpdateDashboardXml=1\n"
                          "\n")
        << QStringList{QStringLiteral("pw")};
}

void TestSettings::savesWholeFile()
{
    QFETCH(QByteArray, input);
    QFETCH(QString, expected);
    QFETCH(QStringList, passwords);
    // Null and empty differ here: a null array means that no file is written at all, while an
    // empty one would make an empty file.
    if (!input.isNull())
        writeFile(iniPath(), input);

    Settings settings(iniPath());
    // Saving must come before fillSaved, which takes the protected passwords from the file on
    // disk. The comparison is made on QString so that a failure is shown as readable text.
    settings.save();

    QCOMPARE(QString::fromUtf8(readFile(iniPath())),
             QString::fromUtf8(fillSaved(expected, settings)));
    checkSavedPasswords(iniPath(), passwords);
}

void TestSettings::loadedValues_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QStringList>("what");
    QTest::addColumn<QStringList>("expected");

    // Ends with the [FTP0] line, so a row can simply append the keys of that server.
    const QByteArray oneServer = "[FTP]\nNumberOfFTPs=1\n[FTP0]\n";

    // A number outside the setting's range is invalid and gives the default, as a text
    // that is no number does; it is never cut down to the setting's bits.
    QTest::newRow("count 255") << QByteArray("[FTP]\nNumberOfFTPs=255\nAlias=Top\n")
                               << QStringList{"count", "alias0"} << QStringList{"255", "FTP0"};
    // An invalid count is treated like a missing one: a single server, read from the keys in
    // [FTP], which is also the default server. Cut to eight bits, 256 would be 0 and 258 would be
    // 2, and the servers would come from the numbered sections or be missing.
    QTest::newRow("count 256 is invalid")
        << QByteArray("[FTP]\nNumberOfFTPs=256\nAlias=Top\n[FTP0]\nAlias=Zero\n")
        << QStringList{"count", "alias0", "default0"} << QStringList{"1", "Top", "1"};
    QTest::newRow("count 258 is invalid")
        << QByteArray("[FTP]\nNumberOfFTPs=258\nAlias=Top\n[FTP1]\nAlias=Second\n")
        << QStringList{"count", "alias0", "default0"} << QStringList{"1", "Top", "1"};
    QTest::newRow("count -1 is invalid")
        << QByteArray("[FTP]\nNumberOfFTPs=-1\nAlias=Top\n") << QStringList{"count", "alias0"}
        << QStringList{"1", "Top"};
    QTest::newRow("count in hex") << QByteArray("[FTP]\nNumberOfFTPs=0x2\n")
                                  << QStringList{"count", "alias1"} << QStringList{"2", "FTP1"};
    QTest::newRow("count not a number")
        << QByteArray("[FTP]\nNumberOfFTPs=two\nAlias=Top\n") << QStringList{"count", "alias0"}
        << QStringList{"1", "Top"};
    // Cut to 16 bits, 70000 would pass as port 4464, 65536 as 0 and -1 as 65535. All three have to
    // give 21 instead. The limits 0 and 65535 themselves are valid.
    QTest::newRow("port 70000 is invalid") << oneServer + "Port=70000\n"
                                           << QStringList{"port0"} << QStringList{"21"};
    QTest::newRow("port 65536 is invalid") << oneServer + "Port=65536\n"
                                           << QStringList{"port0"} << QStringList{"21"};
    QTest::newRow("port -1 is invalid") << oneServer + "Port=-1\n"
                                        << QStringList{"port0"} << QStringList{"21"};
    QTest::newRow("port 65535") << oneServer + "Port=65535\n"
                                << QStringList{"port0"} << QStringList{"65535"};
    QTest::newRow("port 0") << oneServer + "Port=0\n" << QStringList{"port0"} << QStringList{"0"};
    QTest::newRow("port in hex") << oneServer + "Port=0x10\n"
                                 << QStringList{"port0"} << QStringList{"16"};
    QTest::newRow("port not a number") << oneServer + "Port=21a\n"
                                       << QStringList{"port0"} << QStringList{"21"};
    // Cut to eight bits, 257 would become type 1. The range checked is that of the byte, 0 to 255,
    // and not the list of types that have names, so 255 is kept.
    QTest::newRow("server type 257 is invalid") << oneServer + "FTPType=257\n"
                                                << QStringList{"type0"} << QStringList{"0"};
    QTest::newRow("server type -1 is invalid") << oneServer + "FTPType=-1\n"
                                               << QStringList{"type0"} << QStringList{"0"};
    QTest::newRow("server type 255") << oneServer + "FTPType=255\n"
                                     << QStringList{"type0"} << QStringList{"255"};
    // Valid depths are 0 to 9. Both ends are accepted as they stand, while 15 and -1 give the
    // default of 3.
    QTest::newRow("scan depth 15")
        << QByteArray("[FTP]\nScanDepth=15\n") << QStringList{"depth"} << QStringList{"3"};
    QTest::newRow("scan depth 9") << QByteArray("[FTP]\nScanDepth=9\n") << QStringList{"depth"}
                                  << QStringList{"9"};
    QTest::newRow("scan depth 0") << QByteArray("[FTP]\nScanDepth=0\n") << QStringList{"depth"}
                                  << QStringList{"0"};
    QTest::newRow("scan depth -1")
        << QByteArray("[FTP]\nScanDepth=-1\n") << QStringList{"depth"} << QStringList{"3"};
    QTest::newRow("scan depth hex")
        << QByteArray("[FTP]\nScanDepth=0X5\n") << QStringList{"depth"} << QStringList{"5"};
    QTest::newRow("scan depth 0x alone")
        << QByteArray("[FTP]\nScanDepth=0x\n") << QStringList{"depth"} << QStringList{"3"};
    QTest::newRow("scan depth with blank")
        << QByteArray("[FTP]\nScanDepth= 5\n") << QStringList{"depth"} << QStringList{"3"};
    // The accepted numbers are 0, 2 and 3. The gap at 1 is refused and gives Details, so a check
    // of the range alone would not be enough.
    QTest::newRow("list styles accepted") << QByteArray("[Environment]\nListViewStyle=0\n")
                                          << QStringList{"listStyle"} << QStringList{"Icons"};
    QTest::newRow("list style 2") << QByteArray("[Environment]\nListViewStyle=2\n")
                                  << QStringList{"listStyle"} << QStringList{"List"};
    QTest::newRow("list style 3") << QByteArray("[Environment]\nListViewStyle=3\n")
                                  << QStringList{"listStyle"} << QStringList{"Details"};
    QTest::newRow("list style 1 refused") << QByteArray("[Environment]\nListViewStyle=1\n")
                                          << QStringList{"listStyle"} << QStringList{"Details"};
    // Files from before the setting existed have no key: the dashboard files are written.
    QTest::newRow("dashboard file key missing") << QByteArray("[Environment]\nListViewStyle=2\n")
                                                << QStringList{"dashboardXml"} << QStringList{"1"};
    QTest::newRow("dashboard file off") << QByteArray("[Environment]\nUpdateDashboardXml=0\n")
                                        << QStringList{"dashboardXml"} << QStringList{"0"};
    QTest::newRow("list style not a number") << QByteArray("[Environment]\nListViewStyle=x\n")
                                             << QStringList{"listStyle"} << QStringList{"Details"};
    // Any number but zero is true, so 2 and -1 count as set and 0x0 as not set. A text that is no
    // number gives the setting's own default: "abc" leaves ScanOnlyDefaultXBE in [FTP] at 1.
    QTest::newRow("booleans")
        << QByteArray("[HDD]\nBackupXBE=2\nScanForHiddenFiles=0x0\nScanOnlyDefaultXBE=0\n"
                      "[FTP]\nScanOnlyDefaultXBE=abc\n[Export]\nIncludePath=-1\n")
        << QStringList{"backupHdd", "hiddenHdd", "onlyDefaultHdd", "onlyDefaultFtp", "includePath"}
        << QStringList{"1", "0", "0", "1", "1"};
    QTest::newRow("booleans not numbers")
        << QByteArray("[HDD]\nBackupXBE=yes\nScanOnlyDefaultXBE=no\n")
        << QStringList{"backupHdd", "onlyDefaultHdd"} << QStringList{"0", "1"};
    // "on" is no number and gives ShowLog its default of 0. DefaultFTP is missing from an existing
    // section, which also means 0.
    QTest::newRow("server flags") << oneServer + "Passive=1\nBackupXBE=0x1\nShowLog=on\n"
                                  << QStringList{"passive0", "backup0", "showLog0", "default0"}
                                  << QStringList{"1", "1", "0", "0"};
    QTest::newRow("names without regard to case")
        << QByteArray("[hdd]\nbackupxbe=1\n[ftp]\nnumberofftps=2\n[Ftp1]\nALIAS=Second\n")
        << QStringList{"backupHdd", "count", "alias1"} << QStringList{"1", "2", "Second"};
    QTest::newRow("CR LF line ends")
        << QByteArray("[HDD]\r\nBackupXBE=1\r\n[FTP]\r\nNumberOfFTPs=2\r\n[FTP1]\r\n"
                      "Alias=Second\r\nPort=2121\r\n")
        << QStringList{"backupHdd", "count", "alias1", "port1"}
        << QStringList{"1", "2", "Second", "2121"};
    // A key that is present but empty is a value: UserName= gives an empty name and not the
    // default xbox. Blanks at the ends and the slash at the end of the path stay.
    QTest::newRow("values as they stand")
        << oneServer + "Alias= padded \nIPAddress=10.0.0.1 \nUserName=\nPath=/E/Apps/\n"
        << QStringList{"alias0", "address0", "user0", "path0"}
        << QStringList{" padded ", "10.0.0.1 ", "", "/E/Apps/"};
    // A text without the mark is taken as the password itself. One that has the mark but cannot be
    // opened gives an empty password, so the sealed text is not mistaken for what the user typed.
    // An empty value stays empty and does not turn into the default console password.
    QTest::newRow("plain password") << oneServer + "PassWord=plain pw\n"
                                    << QStringList{"password0"} << QStringList{"plain pw"};
    QTest::newRow("empty password") << oneServer + "PassWord=\n"
                                    << QStringList{"password0"} << QStringList{""};
    QTest::newRow("protected password, bad base64") << oneServer + "PassWord=enc1:%%%%\n"
                                                    << QStringList{"password0"} << QStringList{""};
    QTest::newRow("protected password, too short") << oneServer + "PassWord=enc1:AAAA\n"
                                                   << QStringList{"password0"} << QStringList{""};
    QTest::newRow("GUID without braces, lower case")
        << oneServer + "GUID=6f9619ff-8b86-d011-b42d-00c04fc964ff\n"
        << QStringList{"guid0"} << QStringList{"{6F9619FF-8B86-D011-B42D-00C04FC964FF}"};
}

void TestSettings::loadedValues()
{
    QFETCH(QByteArray, file);
    QFETCH(QStringList, what);
    QFETCH(QStringList, expected);
    writeFile(iniPath(), file);

    const Settings settings(iniPath());

    // The values are gathered into one list and compared at once, so the lists in a row must have
    // the same length and order.
    QStringList actual;
    for (const QString& name : what)
        actual.append(valueOf(settings, name));
    QCOMPARE(actual, expected);
}

void TestSettings::countWithMissingSections()
{
    // [FTP1] is missing altogether and [FTP2] holds nothing but a GUID that cannot be read. The
    // count still makes both of them servers, filled with defaults.
    writeFile(iniPath(),
              "[FTP]\nNumberOfFTPs=3\n[FTP0]\nAlias=Main\nDefaultFTP=1\n[FTP2]\nGUID=junk\n");
    const Settings settings(iniPath());

    QCOMPARE(settings.serverCount(), quint8(3));
    QCOMPARE(settings.server(0).alias, QStringLiteral("Main"));
    QVERIFY(settings.server(0).isDefault);
    // Starts with the id of server 0 so that the ids made for servers 1 and 2 are checked against
    // it as well as against each other. A shared id would make looking up a server by id
    // ambiguous.
    QList<QUuid> guids{settings.server(0).id};
    for (quint8 i : {quint8(1), quint8(2)}) {
        FtpServerRecord expected;
        expected.alias = QStringLiteral("FTP%1").arg(i);
        expected.port = 21;
        expected.userName = QStringLiteral("xbox");
        expected.password = Settings::defaultConsolePassword();
        expected.id = settings.server(i).id;
        QVERIFY(settings.server(i) == expected);
        QVERIFY(!expected.id.isNull());
        QVERIFY(!guids.contains(expected.id));
        guids.append(expected.id);
    }
}

void TestSettings::textsAreCut()
{
    const QString long300 = QString(300, QLatin1Char('a'));
    // One arg call replaces every %1, so all five texts get the same 300 letters. The limit of 255
    // characters applies to each text on its own.
    writeFile(iniPath(), QStringLiteral("[FTP]\nNumberOfFTPs=1\n[FTP0]\nAlias=%1\nPassWord=%1\n"
                                        "IPAddress=%1\nUserName=%1\nPath=%1\n")
                             .arg(long300)
                             .toUtf8());
    Settings settings(iniPath());

    const QString long255 = long300.left(255);
    QCOMPARE(settings.server(0).alias, long255);
    QCOMPARE(settings.server(0).password, long255);
    QCOMPARE(settings.server(0).host, long255);
    QCOMPARE(settings.server(0).userName, long255);
    QCOMPARE(settings.server(0).path, long255);

    // One character above the limit, the smallest text that has to be cut. Setting a record cuts
    // just as loading does, so the table holds no text longer than 255 whichever way it came in.
    const QString other = QString(256, QLatin1Char('b'));
    {
        FtpServerRecord edited = settings.server(0);
        edited.alias = other;
        edited.password = other;
        settings.setServer(0, edited);
    }
    QCOMPARE(settings.server(0).alias, other.left(255));
    QCOMPARE(settings.server(0).password, other.left(255));
    FtpServerRecord record;
    record.path = other;
    settings.setServer(0, record);
    QCOMPARE(settings.server(0).path, other.left(255));
}

void TestSettings::loadAgainRestoresFileState()
{
    writeFile(iniPath(), "[HDD]\nBackupXBE=1\n[FTP]\nNumberOfFTPs=2\nScanDepth=4\n"
                         "[FTP0]\nAlias=No GUID\n"
                         "[FTP1]\nAlias=With GUID\nGUID={6F9619FF-8B86-D011-B42D-00C04FC964FF}\n"
                         "[Environment]\nListViewStyle=0\n");
    Settings settings(iniPath());
    // Taken after the load and before the edits. It includes the id that was made for the server
    // without a GUID, so the reload below must bring back that same id and not make a new one.
    const Snapshot loaded(settings);

    settings.setBackupXbeHdd(false);
    settings.setScanHiddenFilesHdd(true);
    settings.setScanOnlyDefaultXbeHdd(false);
    settings.setScanDepthFtp(8);
    settings.setScanOnlyDefaultXbeFtp(false);
    settings.setExportIncludePath(true);
    settings.setListViewStyle(ListStyle::List);
    {
        FtpServerRecord edited = settings.server(0);
        edited.alias = QStringLiteral("edited");
        edited.id = QUuid::createUuid();
        settings.setServer(0, edited);
    }
    {
        FtpServerRecord edited = settings.server(1);
        edited.port = 1;
        settings.setServer(1, edited);
    }
    // Adding two servers and deleting one moves entries about and leaves data beyond the count of
    // 2. As the snapshot covers the whole table, the reload has to restore those entries as well.
    settings.newServer();
    settings.newServer();
    settings.deleteServer(1);
    // Proves that the edits are visible to the comparison. Without it, a Snapshot that compared
    // equal whatever it held would let the final check pass.
    QVERIFY(!(Snapshot(settings) == loaded));

    settings.reload();

    QVERIFY(Snapshot(settings) == loaded);
    QCOMPARE(settings.serverCount(), quint8(2));
}

void TestSettings::rangeSettersKeepValue()
{
    // Out of range in the file keeps what the settings held before the load.
    writeFile(iniPath(), "[FTP]\nScanDepth=15\n[Environment]\nListViewStyle=1\n");
    // The first load already meets the bad values and leaves the defaults. After the setters have
    // put in 6 and Icons, the reload must keep those: a bad value in the file leaves the setting
    // alone and does not reset it to its default.
    Settings settings(iniPath());
    settings.setScanDepthFtp(6);
    settings.setListViewStyle(ListStyle::Icons);
    settings.reload();
    QCOMPARE(settings.scanDepthFtp(), 6);
    QCOMPARE(settings.listViewStyle(), ListStyle::Icons);

    // 10 and -1 lie just outside the range of 0 to 9. The setter ignores such a value instead of
    // moving it to the nearest limit, so 6 remains.
    settings.setScanDepthFtp(10);
    settings.setScanDepthFtp(-1);
    QCOMPARE(settings.scanDepthFtp(), 6);
    QCOMPARE(settings.listViewStyle(), ListStyle::Icons);

    // Index 255 is outside the table of 255 servers.
    {
        // An index of type quint8 can be 255, but the entries end at 254. Reading there must give
        // a harmless empty record and writing must have no effect.
        FtpServerRecord edited = settings.server(255);
        edited.alias = QStringLiteral("x");
        settings.setServer(255, edited);
    }
    QCOMPARE(settings.server(255).alias, QString());
}

void TestSettings::roundTripGivesSameBytes()
{
    // No file exists yet, so this starts from the defaults with one server. The values set below
    // differ from the defaults, so a setting that is not saved shows up when the file is read
    // back.
    Settings first(iniPath());
    first.setBackupXbeHdd(true);
    first.setScanHiddenFilesHdd(true);
    first.setScanOnlyDefaultXbeHdd(false);
    first.setScanDepthFtp(0);
    first.setScanOnlyDefaultXbeFtp(false);
    first.setExportIncludePath(true);
    first.setListViewStyle(ListStyle::List);
    {
        FtpServerRecord edited = first.server(0);
        edited.alias = QString::fromUtf8("Wohnzimmer – Küche ✓");
        edited.password = QString::fromUtf8("pässwörd");
        first.setServer(0, edited);
    }
    const int added = first.newServer();
    {
        FtpServerRecord edited = first.server(quint8(added));
        edited.type = ConsoleType::FileZilla;
        edited.host = QStringLiteral("192.168.1.2");
        edited.port = 65535;
        edited.userName = QStringLiteral("admin");
        // An empty password has to survive as empty and not come back as the default console
        // password.
        edited.password = QString();
        edited.path = QStringLiteral("/F/Games");
        edited.passive = true;
        edited.backupXbe = true;
        edited.isDefault = true;
        edited.showLog = true;
        first.setServer(quint8(added), edited);
    }
    // Server 0 is the default server when there is no file, so both servers carry the flag at this
    // point; this leaves it to the added one.
    first.clearDefaultExcept(quint8(added));
    first.save();
    const QByteArray written = readFile(iniPath());

    Settings second(iniPath());
    QVERIFY(Snapshot(second) == Snapshot(first));
    second.save();

    // Protecting a password anew gives a different text, so equal bytes mean that the second save
    // wrote the protected text it had loaded. Re-protecting unchanged passwords would alter the
    // file on each save.
    QCOMPARE(readFile(iniPath()), written);
    QVERIFY(written.contains(QString::fromUtf8("Alias=Wohnzimmer – Küche ✓\r\n").toUtf8()));
    QVERIFY(written.contains("\r\nListViewStyle=2\r\n"));
}

// ---------------------------------------------------------------------------------------
// Settings: the server table

void TestSettings::deleteServer_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("k");
    // The value deleteServer returns: the index of the server to show next. The one that moves up
    // keeps the index, so deleting 1 of five gives 1; after the last one it steps back, so
    // deleting 2 of three gives 1. An index at or beyond the count gives -1 and changes nothing.
    // Deleting the only server gives 0.
    QTest::addColumn<int>("shown");
    QTest::addColumn<QString>("remaining"); // letters of the servers left, in order

    QTest::newRow("middle of five") << 5 << 1 << 1 << "ACDE";
    QTest::newRow("first of two") << 2 << 0 << 0 << "B";
    QTest::newRow("last of three") << 3 << 2 << 1 << "AB";
    QTest::newRow("only server") << 1 << 0 << 0 << "";
    QTest::newRow("beyond the count") << 3 << 3 << -1 << "ABC";
    QTest::newRow("no servers") << 0 << 0 << -1 << "";
}

void TestSettings::deleteServer()
{
    QFETCH(int, count);
    QFETCH(int, k);
    QFETCH(int, shown);
    QFETCH(QString, remaining);

    Settings settings(iniPath());
    // Drops the server that the defaults bring along, so the table holds just the servers made in
    // the loop and newServer hands out the indexes from 0.
    settings.setServerCount(0);
    QList<FtpServerRecord> records;
    for (int i = 0; i < count; ++i) {
        const QChar letter(u'A' + i);
        FtpServerRecord record;
        record.alias = letter;
        record.type = ConsoleType(quint8(i % 2));
        record.host = QStringLiteral("10.0.0.%1").arg(i);
        record.port = quint16(100 + i);
        record.userName = QStringLiteral("user") + letter;
        record.password = QStringLiteral("pw") + letter;
        record.path = QStringLiteral("/") + letter;
        // Types and flags alternate from one server to the next, so a flag left behind when
        // records move up gets noticed: the neighbour has the opposite value.
        record.passive = record.backupXbe = record.isDefault = record.showLog = i % 2 == 0;
        record.id = QUuid::createUuid();
        QCOMPARE(settings.newServer(), i);
        settings.setServer(quint8(i), record);
        records.append(record);
    }

    QCOMPARE(settings.deleteServer(quint8(k)), shown);

    QCOMPARE(int(settings.serverCount()), remaining.size());
    // The letter leads back to the original record: in "ACDE" entry 1 is C, which is records[2].
    // Whole records are compared, ids included, so a server keeps its id when it moves.
    for (int i = 0; i < remaining.size(); ++i)
        QVERIFY2(settings.server(quint8(i)) == records.at(remaining.at(i).unicode() - u'A'),
                 qPrintable(QStringLiteral("entry %1").arg(i)));
    // Deleting the only server resets entry 0 to a blank record but leaves its id, although the
    // count is now 0.
    if (count == 1) {
        FtpServerRecord cleared;
        cleared.id = records.at(0).id;
        QVERIFY(settings.server(0) == cleared);
    }
}

void TestSettings::deleteTwoOfFiveAndSave()
{
    const QString header = QStringLiteral("[HDD]\nBackupXBE=0\nScanForHiddenFiles=0\n"
                                          "ScanOnlyDefaultXBE=1\n\n"
                                          "[FTP]\nNumberOfFTPs=%1\nScanDepth=3\n"
                                          "ScanOnlyDefaultXBE=1\n\n");
    const QString footer =
        QStringLiteral("[Export]\nIncludePath=0\n\n[Environment]\nListViewStyle=3\nListColumns=\n"
                       "UpdateDashboardXml=1\n\n");
    const QString letters = QStringLiteral("ABCDE");
    QString input = header.arg(5);
    for (int i = 0; i < letters.size(); ++i)
        input += serverText(i, letters.at(i), QStringLiteral("pw") + letters.at(i));
    writeFile(iniPath(), (input + footer).toUtf8());

    Settings settings(iniPath());
    // The second index refers to the table after the first deletion. Once B is gone, A, C, D and E
    // remain, so index 3 is E; being the last it gives 2, the index of D.
    QCOMPARE(settings.deleteServer(1), 1);
    QCOMPARE(settings.deleteServer(3), 2);
    settings.save();

    // C and D are written under new section numbers but keep their own port, path and GUID. [FTP3]
    // and [FTP4] must not remain, as the expected text has no place for them. The passwords are
    // plain in the input and protected in the output.
    const QString expected = header.arg(3) + serverText(0, u'A', QStringLiteral("{PW0}")) +
                             serverText(1, u'C', QStringLiteral("{PW1}")) +
                             serverText(2, u'D', QStringLiteral("{PW2}")) + footer;
    QCOMPARE(QString::fromUtf8(readFile(iniPath())),
             QString::fromUtf8(fillSaved(expected, settings)));
    checkSavedPasswords(iniPath(),
                        {QStringLiteral("pwA"), QStringLiteral("pwC"), QStringLiteral("pwD")});
}

void TestSettings::newServer()
{
    Settings settings(iniPath());
    {
        // Entry 1 can be read and written although the count is 1; the table has its full size
        // whatever the count says.
        FtpServerRecord edited = settings.server(1);
        edited.port = 99; // stale data in the entry that becomes the new server
        settings.setServer(1, edited);
    }

    QCOMPARE(settings.newServer(), 1);
    QCOMPARE(settings.serverCount(), quint8(2));
    FtpServerRecord expected;
    // newServer numbers its aliases from one, so index 1 becomes FTP2. That differs from a server
    // whose section is missing in the file, which is named after its index: FTP1 at index 1. The
    // whole record is compared, so the port 99 put in before must be gone.
    expected.alias = QStringLiteral("FTP2");
    expected.id = settings.server(1).id;
    QVERIFY(settings.server(1) == expected);
    QVERIFY(!expected.id.isNull());
    QVERIFY(expected.id != settings.server(0).id);

    // With 254 servers one entry is free: index 254, named FTP255. After that the table is full;
    // newServer answers -1 and leaves the count at 255, where counting on in a quint8 would wrap
    // to 0.
    settings.setServerCount(254);
    QCOMPARE(settings.newServer(), 254);
    QCOMPARE(settings.server(254).alias, QStringLiteral("FTP255"));
    QCOMPARE(settings.newServer(), -1);
    QCOMPARE(settings.serverCount(), quint8(255));
}

void TestSettings::defaultServerAndLookup()
{
    Settings settings(iniPath());
    settings.newServer();
    settings.newServer();
    settings.newServer();
    for (quint8 i = 0; i < 4; ++i) {
        FtpServerRecord edited = settings.server(i);
        edited.isDefault = true;
        settings.setServer(i, edited);
    }
    // Lowering the count does not clear entry 3. It keeps its id and alias, which lets the checks
    // below ask for a server that has data but is not in use.
    settings.setServerCount(3);

    settings.clearDefaultExcept(1);
    QCOMPARE(settings.server(0).isDefault, false);
    QCOMPARE(settings.server(1).isDefault, true);
    QCOMPARE(settings.server(2).isDefault, false);

    QCOMPARE(settings.indexOfServer(settings.server(2).id), 2);
    QCOMPARE(settings.indexOfServer(settings.server(0).id), 0);
    QCOMPARE(settings.indexOfServer(settings.server(3).id), -1); // not in use
    QCOMPARE(settings.indexOfServer(QUuid::createUuid()), -1);

    // The record itself, by id or by alias: of a console in use only, the first of an
    // alias given twice.
    FtpServerRecord twin = settings.server(2);
    twin.alias = settings.server(0).alias;
    settings.setServer(2, twin);
    // Addresses are compared: the lookup returns a pointer to the record in the table and not to a
    // copy.
    QCOMPARE(settings.console(settings.server(2).id), &settings.server(2));
    QCOMPARE(settings.console(settings.server(3).id), nullptr); // not in use
    QCOMPARE(settings.console(QUuid()), nullptr);
    // Servers 0 and 2 now share this alias, and the search from the front finds server 0.
    QCOMPARE(settings.consoleNamed(settings.server(0).alias), &settings.server(0));
    QCOMPARE(settings.consoleNamed(settings.server(1).alias), &settings.server(1));
    QCOMPARE(settings.consoleNamed(settings.server(3).alias), nullptr); // not in use
    QCOMPARE(settings.consoleNamed(QStringLiteral("Nobody")), nullptr);
}

// ---------------------------------------------------------------------------------------
// Passwords

void TestSettings::plainPasswordIsSavedProtected()
{
    const QString ascii = QStringLiteral("Geheim-Pa55");
    const QString accented = QString::fromUtf8("pässwörd✓");
    // The passwords are put into the file as a user would type them, without the mark. Loading
    // takes them as they are, and the next save replaces them with protected texts.
    writeFile(iniPath(), QStringLiteral("[FTP]\nNumberOfFTPs=2\n[FTP0]\nPassWord=%1\n"
                                        "[FTP1]\nPassWord=%2\n")
                             .arg(ascii, accented)
                             .toUtf8());
    Settings settings(iniPath());
    QCOMPARE(settings.server(0).password, ascii);
    QCOMPARE(settings.server(1).password, accented);

    settings.save();

    const QByteArray written = readFile(iniPath());
    // The search is made in the raw bytes of the whole file, so it also finds a plain password
    // left in another key or section. Both passwords are searched for as UTF-8, the encoding of
    // the file.
    QVERIFY(!written.contains(ascii.toUtf8()));
    QVERIFY(!written.contains(accented.toUtf8()));
    checkSavedPasswords(iniPath(), {ascii, accented});
    const Settings reread(iniPath());
    QCOMPARE(reread.server(0).password, ascii);
    QCOMPARE(reread.server(1).password, accented);
}

void TestSettings::passwordKeepsEveryCharacter_data()
{
    QTest::addColumn<QString>("password");
    // Decoding UTF-8 may swallow a byte order mark at the start as a sign of the encoding. In a
    // password it is a character like any other, so one, two or nothing but marks have to come
    // back in full.
    QTest::newRow("byte order mark first") << QString(QChar(0xFEFF)) + QStringLiteral("secret");
    QTest::newRow("byte order mark only") << QString(QChar(0xFEFF));
    QTest::newRow("two byte order marks") << QString(2, QChar(0xFEFF)) + QStringLiteral("pw");
    // A password that itself begins with the mark must still be sealed on saving. Written as it
    // is, it would be read back as a protected text that does not open, and the password would be
    // lost.
    QTest::newRow("looks protected") << PasswordVault::mark() + QStringLiteral("AAAA");
    // This character takes two UTF-16 units and four UTF-8 bytes, so splitting or counting by
    // single units would damage it.
    QTest::newRow("outside the BMP") << QString::fromUtf8("pw \U0001F511");
}

// Through the key and through the settings file: every character comes back, the
// first one included.
void TestSettings::passwordKeepsEveryCharacter()
{
    QFETCH(QString, password);
    bool ok = false;
    QCOMPARE(PasswordVault::unprotect(PasswordVault::protect(password), &ok), password);
    QVERIFY(ok);

    Settings settings(iniPath());
    {
        FtpServerRecord edited = settings.server(0);
        edited.password = password;
        settings.setServer(0, edited);
    }
    settings.save();
    const QByteArray written = readFile(iniPath());
    Settings reread(iniPath());
    QCOMPARE(reread.server(0).password, password);
    // Saved again without a change, the file must keep its bytes, which means the sealed text is
    // carried over and not made anew.
    reread.save();
    QCOMPARE(readFile(iniPath()), written);
}

void TestSettings::otherUsersKeyGivesEmptyPassword()
{
    Settings mine(iniPath());
    {
        FtpServerRecord edited = mine.server(0);
        edited.alias = QStringLiteral("Box");
        edited.password = QStringLiteral("secret");
        mine.setServer(0, edited);
    }
    mine.save();

    QTemporaryDir otherUser;
    QVERIFY(otherUser.isValid());
    AppPaths::setOverrideRoot(otherUser.path());
    // Called for its side effect: it makes a key file under the new root, and the text it returns
    // is not needed. The next check makes sure that the two keys differ, without which the rest
    // would prove nothing.
    PasswordVault::protect(QStringLiteral("makes the other user's key"));
    QVERIFY(readFile(AppPaths::keyPath()) != readFile(filePath(QStringLiteral("password.key"))));
    const QString copied = otherUser.filePath(QStringLiteral("varnelle.ini"));
    QVERIFY(QFile::copy(iniPath(), copied));

    // A password that does not open must not stop the load: nothing is thrown, the password is
    // empty and the other values of the server are there.
    const Settings theirs(copied);
    QCOMPARE(theirs.server(0).password, QString());
    QCOMPARE(theirs.server(0).alias, QStringLiteral("Box"));
}

// A start without the key (the keyring did not answer, the key file is another's) shows
// an empty password, and saving keeps the protected text as it was, with its server
// wherever the table moves it; once the key is back, the password opens again. A password
// typed meanwhile replaces it.
void TestSettings::passwordWithoutItsKeyIsKept()
{
    const QString original = m_dir->path();
    {
        Settings mine(iniPath());
        FtpServerRecord first = mine.server(0);
        first.alias = QStringLiteral("First");
        first.password = QStringLiteral("one");
        mine.setServer(0, first);
        // newServer returns 1 here, and server gives the record to copy from that entry. The
        // edited copy is then stored under the same index.
        FtpServerRecord box = mine.server(quint8(mine.newServer()));
        box.alias = QStringLiteral("Box");
        box.password = QStringLiteral("secret");
        mine.setServer(1, box);
        mine.save();
    }
    // Reads the text straight from the file, because Settings gives out the opened password. It is
    // kept to be compared letter by letter after the save without the key.
    const QString sealed =
        IniFile(iniPath()).readString(QStringLiteral("FTP1"), QStringLiteral("PassWord"));
    QVERIFY(PasswordVault::isProtected(sealed));

    QTemporaryDir elsewhere;
    QVERIFY(elsewhere.isValid());
    // From here on the vault uses the key in the other folder, while iniPath() still names the
    // settings file in the test's own folder. The file stays and just the key changes.
    AppPaths::setOverrideRoot(elsewhere.path());
    PasswordVault::protect(QStringLiteral("makes another key"));
    {
        Settings withoutKey(iniPath());
        QCOMPARE(withoutKey.server(1).password, QString());
        // The first console goes: Box takes its place, and its password goes with it.
        QCOMPARE(withoutKey.deleteServer(0), 0);
        withoutKey.save();
    }
    const IniFile saved(iniPath());
    QCOMPARE(saved.readString(QStringLiteral("FTP0"), QStringLiteral("Alias")),
             QStringLiteral("Box"));
    // Equal text shows that the password was not sealed again. Sealing what memory holds, an empty
    // password, would have destroyed the real one for good.
    QCOMPARE(saved.readString(QStringLiteral("FTP0"), QStringLiteral("PassWord")), sealed);

    AppPaths::setOverrideRoot(original);
    QCOMPARE(Settings(iniPath()).server(0).password, QStringLiteral("secret"));

    // A password typed while the key is missing replaces the sealed one.
    AppPaths::setOverrideRoot(elsewhere.path());
    {
        Settings withoutKey(iniPath());
        FtpServerRecord box = withoutKey.server(0);
        box.password = QStringLiteral("new");
        withoutKey.setServer(0, box);
        withoutKey.save();
    }
    // The key of the other folder is still in use, and the new password was sealed with that one.
    QCOMPARE(Settings(iniPath()).server(0).password, QStringLiteral("new"));
}

void TestSettings::damagedProtectedText_data()
{
    // The name of the damage that the test does to a sealed "secret". Each damaged text has to
    // give an empty password and a false ok, not a partly decoded one. A text without the mark is
    // no damage: it is handed back as it is, with ok true.
    QTest::addColumn<QString>("damage");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<bool>("expectedOk");

    QTest::newRow("intact") << "none"
                            << "secret" << true;
    QTest::newRow("plain text") << "plain"
                                << "secret" << true;
    QTest::newRow("flipped ciphertext byte") << "flip last"
                                             << "" << false;
    QTest::newRow("flipped nonce byte") << "flip first"
                                        << "" << false;
    QTest::newRow("one byte cut off") << "truncate"
                                      << "" << false;
    QTest::newRow("shorter than nonce and tag") << "too short"
                                                << "" << false;
    QTest::newRow("not base64") << "bad base64"
                                << "" << false;
    QTest::newRow("nothing after the mark") << "empty"
                                            << "" << false;
    QTest::newRow("no key file") << "no key"
                                 << "" << false;
}

void TestSettings::damagedProtectedText()
{
    QFETCH(QString, damage);
    QFETCH(QString, expected);
    QFETCH(bool, expectedOk);

    // Also makes the key file if there is none yet, so the "no key" case has one to remove.
    const QString sealed = PasswordVault::protect(QStringLiteral("secret"));
    QVERIFY(sealed.startsWith(PasswordVault::mark()));
    // Takes off the mark and decodes the rest, so that single bytes can be changed and not base64
    // letters. The bytes start with the nonce, and the marked function puts changed bytes back
    // into the form unprotect expects.
    QByteArray box = QByteArray::fromBase64(sealed.mid(PasswordVault::mark().size()).toLatin1());
    const auto marked = [](const QByteArray& bytes) {
        return PasswordVault::mark() + QString::fromLatin1(bytes.toBase64());
    };

    QString text = sealed;
    if (damage == QLatin1String("plain")) {
        text = QStringLiteral("secret");
    } else if (damage == QLatin1String("flip last")) {
        // Flipping the lowest bit always gives a different byte, whereas writing a fixed value
        // might happen to meet the one already there. One changed bit has to be enough for the
        // text to be refused.
        box[box.size() - 1] = char(box.back() ^ 1);
        text = marked(box);
    } else if (damage == QLatin1String("flip first")) {
        box[0] = char(box.front() ^ 0x80);
        text = marked(box);
    } else if (damage == QLatin1String("truncate")) {
        text = marked(box.chopped(1));
    } else if (damage == QLatin1String("too short")) {
        text = marked(box.left(39));
    } else if (damage == QLatin1String("bad base64")) {
        text = PasswordVault::mark() + QStringLiteral("@@@@");
    } else if (damage == QLatin1String("empty")) {
        text = PasswordVault::mark();
    } else if (damage == QLatin1String("no key")) {
        QVERIFY(QFile::remove(AppPaths::keyPath()));
    }

    // Starts with the opposite of what is expected, so an unprotect that does not set the flag
    // fails the check in every row.
    bool ok = !expectedOk;
    QCOMPARE(PasswordVault::unprotect(text, &ok), expected);
    QCOMPARE(ok, expectedOk);
    // isProtected goes by the mark and not by whether the text opens: damaged texts still count as
    // protected, and in these rows just the plain one does not.
    QVERIFY(PasswordVault::isProtected(text) != (damage == QLatin1String("plain")));
}

void TestSettings::keyFileIsPrivate()
{
    // Neither folder exists yet, so making the key has to make the path to it as well.
    const QString root = filePath(QStringLiteral("new/deeper"));
    AppPaths::setOverrideRoot(root);
    QString first;
    {
        // With a mask of 0 nothing is taken away from the mode a file is created with. The 0600
        // checked below must therefore come from the program itself and not from the user's mask.
        OpenUmask open;
        first = PasswordVault::protect(QStringLiteral("pw"));
    }

    const QString key = AppPaths::keyPath();
    QCOMPARE(key, QDir(root).filePath(QStringLiteral("password.key")));
    QCOMPARE(fileMode(key), mode_t(0600));
    const QByteArray keyBytes = readFile(key);
    QCOMPARE(keyBytes.size(), 32);
    // Nothing else may be left beside the key, hidden files included, such as a temporary file
    // used while writing it.
    QCOMPARE(QDir(root).entryList(QDir::Files | QDir::Hidden),
             QStringList{QStringLiteral("password.key")});

    // The second call must use the existing key: a new one would make every password saved so far
    // unreadable. The two texts still differ for the same password, so equal passwords cannot be
    // recognised in the file.
    const QString second = PasswordVault::protect(QStringLiteral("pw"));
    QCOMPARE(readFile(key), keyBytes);
    QVERIFY(first != second);
    QCOMPARE(PasswordVault::unprotect(first), QStringLiteral("pw"));
    QCOMPARE(PasswordVault::unprotect(second), QStringLiteral("pw"));
}

void TestSettings::keyFileThatCannotBeMade()
{
    // A plain file stands where a folder is needed, so no folder or file can be made below it.
    // This fails for root too, which taking away write permission would not.
    const QString blocker = filePath(QStringLiteral("blocker"));
    writeFile(blocker, "a plain file");
    AppPaths::setOverrideRoot(blocker + QStringLiteral("/keys"));
    // The settings file is moved out of the blocked root, so the save below can fail through the
    // key alone and not through the path of the settings file.
    qputenv("VARNELLE_SETTINGS", QFile::encodeName(iniPath()));
    const QString key = AppPaths::keyPath();

    try {
        PasswordVault::protect(QStringLiteral("pw"));
        QFAIL("protect gave a password without a key");
    } catch (const AppError& error) {
        QVERIFY2(error.message().contains(QStringLiteral("\"%1\"").arg(key)),
                 qPrintable(error.message()));
    }

    Settings settings(AppPaths::settingsPath());
    {
        FtpServerRecord edited = settings.server(0);
        edited.password = QStringLiteral("secret");
        settings.setServer(0, edited);
    }
    // The content held in memory before the failed save. The key error has to come before anything
    // is changed there, so that a later save starts from whole data; the file must not appear on
    // disk either.
    const QByteArray before = settings.iniFile().toBytes();
    try {
        settings.save();
        QFAIL("settings saved without a key");
    } catch (const AppError& error) {
        QVERIFY2(error.message().contains(QStringLiteral("\"%1\"").arg(key)),
                 qPrintable(error.message()));
    }
    QVERIFY(!QFileInfo::exists(iniPath()));
    QCOMPARE(settings.iniFile().toBytes(), before);
    // The typed password is still in memory, so the user can save again once the key can be made.
    QCOMPARE(settings.server(0).password, QStringLiteral("secret"));
}

void TestSettings::saveFailureNamesFile()
{
    const QString blocker = filePath(QStringLiteral("blocker"));
    writeFile(blocker, "a plain file");
    const QString path = blocker + QStringLiteral("/varnelle.ini");

    // A path below a plain file has nothing to read, so loading gives the defaults without an
    // error. The trouble comes with the save, when the folder cannot be made.
    Settings settings(path);
    settings.setScanDepthFtp(7);
    try {
        settings.save();
        QFAIL("saving into a path below a file succeeded");
    } catch (const AppError& error) {
        const QString start = QStringLiteral("Cannot write the settings file \"%1\": ").arg(path);
        QVERIFY2(error.message().startsWith(start), qPrintable(error.message()));
        // Something has to follow the colon: the message must give the reason and not end after
        // the file name.
        QVERIFY(error.message().size() > start.size());
    }
    QCOMPARE(settings.scanDepthFtp(), 7);
    QCOMPARE(readFile(blocker), QByteArray("a plain file"));
}

void TestSettings::savedFileIsPrivate()
{
    // The folders do not exist and are made by the save. The key is kept under the override root
    // and not beside this file, so the folder listing below shows the settings file alone.
    const QString path = filePath(QStringLiteral("config/varnelle/varnelle.ini"));
    Settings settings(path);
    {
        OpenUmask open;
        settings.save();
    }
    QCOMPARE(fileMode(path), mode_t(0600));
    QCOMPARE(fileMode(AppPaths::keyPath()), mode_t(0600));
    QCOMPARE(QDir(QFileInfo(path).path()).entryList(QDir::Files | QDir::Hidden),
             QStringList{QStringLiteral("varnelle.ini")});

    // An existing, more open file becomes private on the next save as well.
    QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther |
                                            QFile::ReadGroup));
    // Nothing was changed since the last save, and the mode still has to go from 0644 back to
    // 0600. Writing into the existing file would keep its old mode.
    settings.save();
    QCOMPARE(fileMode(path), mode_t(0600));
}

// The test class with its Q_OBJECT is declared in a .cpp file, so the moc output has to be
// included at the end of it; without that the meta object, through which Qt Test finds the slots,
// would be missing at link time.
VARNELLE_TEST(TestSettings)
#include "tst_settings.moc"
