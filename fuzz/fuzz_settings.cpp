// SPDX-License-Identifier: GPL-3.0-or-later
// The settings file: the IniFile it is read into, and the Settings read from that.
//
// Input: the bytes of a settings file.

#include "FuzzCheck.h"

#include "core/base/AppPaths.h"
#include "core/settings/IniFile.h"
#include "core/settings/Settings.h"

#include <QSet>

#include <algorithm>

namespace
{

// Names that IniFile matches without regard to case are there once.
void checkNamesOnce(const QStringList& names)
{
    QSet<QString> folded;
    for (const QString& name : names) {
        FUZZ_CHECK(!name.contains(QLatin1Char('\n')));
        folded.insert(name.toCaseFolded());
    }
    FUZZ_CHECK(folded.size() == names.size());
}

bool sameContent(const IniFile& a, const IniFile& b)
{
    if (a.sections() != b.sections())
        return false;
    for (const QString& section : a.sections()) {
        const QStringList keys = a.keys(section);
        if (keys != b.keys(section))
            return false;
        for (const QString& key : keys)
            if (a.readString(section, key) != b.readString(section, key))
                return false;
    }
    return true;
}

// Load, save, load, save: the file read back holds what was saved, and the second save
// writes the bytes of the first.
void checkIniRoundTrip(const QByteArray& input)
{
    const QString path = FuzzCheck::writeFile(QStringLiteral("ini.ini"), input);
    const IniFile first(path);
    checkNamesOnce(first.sections());
    for (const QString& section : first.sections())
        checkNamesOnce(first.keys(section));
    first.save();
    const QByteArray saved = FuzzCheck::readFile(path);
    FUZZ_CHECK(saved == first.toBytes());

    const IniFile second(path);
    FUZZ_CHECK(sameContent(first, second));
    second.save();
    FUZZ_CHECK(FuzzCheck::readFile(path) == saved);
}

bool cutWhole(const QString& text)
{
    return text.size() <= Settings::MaxTextLength &&
           (text.isEmpty() || !text.back().isHighSurrogate());
}

// Whatever the file holds, the values are in their ranges; saved and loaded again,
// every server keeps its password (whatever characters it holds), GUID, numbers and
// flags, and saving again writes the same bytes.
void checkSettings(const QByteArray& input)
{
    const QString path = FuzzCheck::writeFile(QStringLiteral("settings.ini"), input);
    Settings first(path);
    const int count = first.serverCount();
    FUZZ_CHECK(count >= 1 && count <= Settings::MaxServers);
    FUZZ_CHECK(first.scanDepthFtp() >= 0 && first.scanDepthFtp() <= 9);
    const auto& styles = Settings::listStyles();
    FUZZ_CHECK(std::any_of(styles.cbegin(), styles.cend(), [&](const ListStyleEntry& style) {
        return style.value == first.listViewStyle();
    }));
    // A number in the file is taken as it stands or, when it is no valid value, not at
    // all: never cut down to the bits of the setting. A count of 0 or none reads the one
    // server from [FTP].
    const IniFile& ini = first.iniFile();
    const int fileCount = ini.readInteger(QStringLiteral("FTP"), QStringLiteral("NumberOfFTPs"), 0);
    FUZZ_CHECK(count == fileCount || count == 1);
    for (int i = 0; i < count; ++i) {
        const FtpServerRecord server = first.server(quint8(i));
        FUZZ_CHECK(!server.id.isNull());
        const QString section =
            fileCount == count ? QStringLiteral("FTP%1").arg(i) : QStringLiteral("FTP");
        const int port = ini.readInteger(section, QStringLiteral("Port"), 21);
        FUZZ_CHECK(server.port == port || server.port == 21);
        const int type = ini.readInteger(section, QStringLiteral("FTPType"), 0);
        FUZZ_CHECK(int(server.type) == type || server.type == ConsoleType::EvolutionX);
        for (const QString* text :
             {&server.alias, &server.host, &server.userName, &server.password, &server.path})
            FUZZ_CHECK(cutWhole(*text));
    }

    // Saving protects every password with the key file: with all 255 servers a round
    // trip takes a third of a second and the fuzzer stalls. Each server is saved and
    // loaded by the same code whatever the count, so a few of them show it.
    if (count > 16)
        return;
    first.save();
    const QByteArray saved = FuzzCheck::readFile(path);
    Settings second(path);
    FUZZ_CHECK(second.serverCount() == count);
    for (int i = 0; i < count; ++i) {
        const FtpServerRecord a = first.server(quint8(i));
        const FtpServerRecord b = second.server(quint8(i));
        FUZZ_CHECK(b.password == a.password && b.id == a.id);
        FUZZ_CHECK(b.type == a.type && b.port == a.port);
        FUZZ_CHECK(b.passive == a.passive && b.backupXbe == a.backupXbe &&
                   b.isDefault == a.isDefault && b.showLog == a.showLog);
    }
    second.save();
    FUZZ_CHECK(FuzzCheck::readFile(path) == saved);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The password key file goes into this run's folder.
    static const bool keyInFolder = (AppPaths::setOverrideRoot(FuzzCheck::folder()), true);
    (void)keyInFolder;
    const QByteArray input = FuzzCheck::bytes(data, size);
    checkIniRoundTrip(input);
    checkSettings(input);
    return 0;
}
