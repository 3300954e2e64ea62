// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/settings/Settings.h"

#include "core/settings/PasswordVault.h"

#ifndef VARNELLE_DEFAULT_CONSOLE_PASSWORD
#error "VARNELLE_DEFAULT_CONSOLE_PASSWORD comes from the build (CMakeLists.txt)"
#endif

namespace
{

const QString HddSection = QStringLiteral("HDD");
const QString FtpSection = QStringLiteral("FTP");
const QString ExportSection = QStringLiteral("Export");
const QString EnvironmentSection = QStringLiteral("Environment");

constexpr int DefaultScanDepth = 3;
constexpr int DefaultPort = 21;
// Server sections beyond the count are removed up to this number on saving.
constexpr int LastServerSection = 255;

// The number the settings file keeps for a list style ([Environment] ListViewStyle).
int listStyleNumber(ListStyle style)
{
    switch (style) {
    case ListStyle::Icons:
        return 0;
    case ListStyle::List:
        return 2;
    case ListStyle::Details:
        return 3;
    }
    return 3;
}

// Texts in a server record hold at most 255 characters. A cut never leaves half of a
// surrogate pair behind.
QString cut(const QString& text)
{
    if (text.size() <= Settings::MaxTextLength)
        return text;
    QString result = text.left(Settings::MaxTextLength);
    // A high surrogate at the end means the cut fell inside a pair, so the result is 254 units
    // long instead of 255.
    if (result.back().isHighSurrogate())
        result.chop(1);
    return result;
}

// Counts from zero: the first server is in [FTP0], while the bare [FTP] holds the count and the
// scan settings.
QString serverSection(int i)
{
    return FtpSection + QString::number(i);
}

// A number the file holds for a setting with the range 0..highest. A value outside the
// range is as invalid as one that is no number: it gives defaultValue, never a value
// cut down to the setting's bits.
int readInRange(const IniFile& ini, const QString& section, const QString& key, int highest,
                int defaultValue)
{
    const int value = ini.readInteger(section, key, defaultValue);
    // For the port, with 65535 as highest, "70000" and "-1" both give 21.
    return value >= 0 && value <= highest ? value : defaultValue;
}

// loadServer() and setServer() both run this, so a record from the file and one from a caller meet
// the same limit.
void cutTexts(FtpServerRecord& record)
{
    record.alias = cut(record.alias);
    record.host = cut(record.host);
    record.userName = cut(record.userName);
    record.password = cut(record.password);
    record.path = cut(record.path);
}

} // namespace

// The id takes part, so two servers with equal settings but different ids are unequal.
bool FtpServerRecord::operator==(const FtpServerRecord& other) const
{
    return alias == other.alias && type == other.type && host == other.host && port == other.port &&
           userName == other.userName && password == other.password && path == other.path &&
           passive == other.passive && backupXbe == other.backupXbe &&
           isDefault == other.isDefault && showLog == other.showLog && id == other.id;
}

Settings::Settings(const QString& path) : m_ini(path)
{
    reload();
}

QString Settings::defaultConsolePassword()
{
    return QString::fromUtf8(VARNELLE_DEFAULT_CONSOLE_PASSWORD);
}

const QVector<ListStyleEntry>& Settings::listStyles()
{
    static const QVector<ListStyleEntry> styles = {
        {ListStyle::Icons, QStringLiteral("Icons - Full-sized icon with label below")},
        {ListStyle::List, QStringLiteral("List - Small icon with label to the right")},
        {ListStyle::Details, QStringLiteral("Details - Small icon and columns with details")},
    };
    return styles;
}

const QVector<ServerTypeEntry>& Settings::serverTypes()
{
    static const QVector<ServerTypeEntry> types = {
        {ConsoleType::EvolutionX, QStringLiteral("EvolutionX")},
        {ConsoleType::FileZilla, QStringLiteral("FileZilla/XBox Media Player")},
    };
    return types;
}

void Settings::reload()
{
    m_backupXbeHdd = m_ini.readBool(HddSection, QStringLiteral("BackupXBE"), false);
    m_scanHiddenFilesHdd = m_ini.readBool(HddSection, QStringLiteral("ScanForHiddenFiles"), false);
    m_scanOnlyDefaultXbeHdd =
        m_ini.readBool(HddSection, QStringLiteral("ScanOnlyDefaultXBE"), true);

    m_ftpCount =
        quint8(readInRange(m_ini, FtpSection, QStringLiteral("NumberOfFTPs"), MaxServers, 0));
    setScanDepthFtp(m_ini.readInteger(FtpSection, QStringLiteral("ScanDepth"), DefaultScanDepth));
    m_scanOnlyDefaultXbeFtp =
        m_ini.readBool(FtpSection, QStringLiteral("ScanOnlyDefaultXBE"), true);

    // Entries the file does not fill must not keep what was edited since the last load.
    m_servers.fill(FtpServerRecord());
    if (m_ftpCount == 0) {
        loadServer(0);
        m_ftpCount = 1;
    } else {
        for (int i = 0; i < m_ftpCount; ++i)
            loadServer(quint8(i));
    }

    m_exportIncludePath = m_ini.readBool(ExportSection, QStringLiteral("IncludePath"), false);
    const int listStyle = m_ini.readInteger(EnvironmentSection, QStringLiteral("ListViewStyle"),
                                            listStyleNumber(ListStyle::Details));
    for (const ListStyleEntry& style : listStyles())
        if (listStyleNumber(style.value) == listStyle)
            m_listViewStyle = style.value;
    setListColumns(m_ini.readString(EnvironmentSection, QStringLiteral("ListColumns"))
                       .split(QLatin1Char(',')));
    m_updateDashboardXml =
        m_ini.readBool(EnvironmentSection, QStringLiteral("UpdateDashboardXml"), true);
}

// Remembers the id made for a section without one, so a second reload() before a save gives that
// server the same id again.
QUuid Settings::generatedGuid(const QString& section)
{
    const QString key = section.toCaseFolded();
    auto it = m_generatedGuids.find(key);
    if (it == m_generatedGuids.end())
        it = m_generatedGuids.insert(key, QUuid::createUuid());
    return it.value();
}

void Settings::loadServer(quint8 i)
{
    FtpServerRecord* record = slot(i);
    if (!record)
        return;
    const QString section = m_ftpCount == 0 ? FtpSection : serverSection(i);
    const auto text = [&](const QString& key, const QString& defaultValue) {
        return m_ini.readString(section, key, defaultValue);
    };
    const auto number = [&](const QString& key, int high, int defaultValue) {
        return readInRange(m_ini, section, key, high, defaultValue);
    };
    const auto flag = [&](const QString& key, bool defaultValue) {
        return m_ini.readBool(section, key, defaultValue);
    };

    FtpServerRecord loaded;
    loaded.alias = text(QStringLiteral("Alias"), section);
    loaded.type = ConsoleType(quint8(number(QStringLiteral("FTPType"), 0xFF, 0)));
    loaded.host = text(QStringLiteral("IPAddress"), QString());
    loaded.port = quint16(number(QStringLiteral("Port"), 0xFFFF, DefaultPort));
    loaded.userName = text(QStringLiteral("UserName"), QStringLiteral("xbox"));
    const QString storedPassword = text(QStringLiteral("PassWord"), defaultConsolePassword());
    bool opened = false;
    loaded.password = PasswordVault::unprotect(storedPassword, &opened);
    if (!opened && PasswordVault::isProtected(storedPassword))
        loaded.sealedPassword = storedPassword;
    loaded.path = text(QStringLiteral("Path"), QString());
    loaded.passive = flag(QStringLiteral("Passive"), false);
    loaded.backupXbe = flag(QStringLiteral("BackupXBE"), false);
    loaded.isDefault = flag(QStringLiteral("DefaultFTP"), m_ftpCount == 0);
    loaded.showLog = flag(QStringLiteral("ShowLog"), false);
    // The null GUID is no id: it counts as missing, like any text that is not a GUID.
    loaded.id = QUuid::fromString(text(QStringLiteral("GUID"), QString()));
    if (loaded.id.isNull())
        loaded.id = generatedGuid(section);

    cutTexts(loaded);
    *record = loaded;
}

void Settings::save()
{
    // Every password is protected before the in-memory copy changes, so a key file that
    // cannot be made leaves the copy as it was. A password that is still the one the file
    // holds keeps its text, so saving unchanged settings writes the same bytes.
    QStringList passwords;
    for (int i = 0; i < m_ftpCount; ++i) {
        const FtpServerRecord& server = m_servers[std::size_t(i)];
        const QString& password = server.password;
        const QString stored = m_ini.readString(serverSection(i), QStringLiteral("PassWord"));
        bool ok = false;
        if (password.isEmpty() && !server.sealedPassword.isEmpty())
            passwords.append(server.sealedPassword);
        else if (PasswordVault::isProtected(stored) &&
                 PasswordVault::unprotect(stored, &ok) == password && ok)
            passwords.append(stored);
        else
            passwords.append(PasswordVault::protect(password));
    }

    m_ini.writeBool(HddSection, QStringLiteral("BackupXBE"), m_backupXbeHdd);
    m_ini.writeBool(HddSection, QStringLiteral("ScanForHiddenFiles"), m_scanHiddenFilesHdd);
    m_ini.writeBool(HddSection, QStringLiteral("ScanOnlyDefaultXBE"), m_scanOnlyDefaultXbeHdd);

    // [FTP] keeps its place in the file but only these three keys.
    m_ini.clearSection(FtpSection);
    m_ini.writeInteger(FtpSection, QStringLiteral("NumberOfFTPs"), m_ftpCount);
    m_ini.writeInteger(FtpSection, QStringLiteral("ScanDepth"), m_scanDepthFtp);
    m_ini.writeBool(FtpSection, QStringLiteral("ScanOnlyDefaultXBE"), m_scanOnlyDefaultXbeFtp);

    for (int n = m_ftpCount; n <= LastServerSection; ++n)
        m_ini.eraseSection(serverSection(n));
    for (int i = 0; i < m_ftpCount; ++i) {
        const FtpServerRecord& server = m_servers[std::size_t(i)];
        const QString section = serverSection(i);
        m_ini.writeString(section, QStringLiteral("Alias"), server.alias);
        m_ini.writeInteger(section, QStringLiteral("FTPType"), int(server.type));
        m_ini.writeString(section, QStringLiteral("IPAddress"), server.host);
        m_ini.writeInteger(section, QStringLiteral("Port"), server.port);
        m_ini.writeString(section, QStringLiteral("UserName"), server.userName);
        m_ini.writeString(section, QStringLiteral("PassWord"), passwords.at(i));
        m_ini.writeString(section, QStringLiteral("Path"), server.path);
        m_ini.writeBool(section, QStringLiteral("Passive"), server.passive);
        m_ini.writeBool(section, QStringLiteral("BackupXBE"), server.backupXbe);
        m_ini.writeBool(section, QStringLiteral("DefaultFTP"), server.isDefault);
        m_ini.writeBool(section, QStringLiteral("ShowLog"), server.showLog);
        m_ini.writeString(section, QStringLiteral("GUID"), guidText(server.id));
    }

    m_ini.writeBool(ExportSection, QStringLiteral("IncludePath"), m_exportIncludePath);
    m_ini.writeInteger(EnvironmentSection, QStringLiteral("ListViewStyle"),
                       listStyleNumber(m_listViewStyle));
    m_ini.writeString(EnvironmentSection, QStringLiteral("ListColumns"),
                      m_listColumns.join(QLatin1Char(',')));
    m_ini.writeBool(EnvironmentSection, QStringLiteral("UpdateDashboardXml"), m_updateDashboardXml);
    m_ini.save();
}

void Settings::setScanDepthFtp(int value)
{
    // A depth outside 0..9 is ignored and the current one stays.
    if (value >= 0 && value <= 9)
        m_scanDepthFtp = value;
}

const FtpServerRecord& Settings::at(quint8 i) const
{
    // Static, so the reference returned for an index past the last slot stays valid.
    static const FtpServerRecord outside;
    return i < MaxServers ? m_servers[i] : outside;
}

// Checks against the number of slots and not the count, so reload() can load server 0 while the
// count is still 0.
FtpServerRecord* Settings::slot(quint8 i)
{
    return i < MaxServers ? &m_servers[i] : nullptr;
}

// The id is taken from record too, so a caller who edits a server must carry its id over.
void Settings::setServer(quint8 i, const FtpServerRecord& record)
{
    if (FtpServerRecord* target = slot(i)) {
        *target = record;
        cutTexts(*target);
    }
}

void Settings::clearServer(quint8 i)
{
    FtpServerRecord* target = slot(i);
    if (!target)
        return;
    FtpServerRecord cleared;
    // Keeps the slot findable through indexOfServer() under the same id.
    cleared.id = target->id;
    *target = cleared;
}

int Settings::newServer()
{
    if (m_ftpCount >= MaxServers)
        return -1;
    const int index = m_ftpCount;
    ++m_ftpCount;
    FtpServerRecord& added = m_servers[std::size_t(index)];
    // The slot may still hold old data, because deleteServer() does not wipe the one it frees when
    // other servers remain.
    added = FtpServerRecord();
    added.id = QUuid::createUuid();
    // The alias counts from one: with two servers the new one gets index 2 and the alias "FTP3",
    // though it is saved in [FTP2].
    added.alias = FtpSection + QString::number(index + 1);
    return index;
}

// Returns the index of a neighbour, or -1 when k is not in use. Of three servers, deleting 1
// returns 1, now the former third, and deleting 2 also returns 1, the one before it. Deleting the
// sole server returns 0 and leaves a count of 0.
int Settings::deleteServer(quint8 k)
{
    const int oldCount = m_ftpCount;
    if (k >= oldCount)
        return -1;
    if (k < oldCount - 1) {
        // Runs upwards, so each record is copied down before its own slot is overwritten.
        for (int j = k; j < oldCount - 1; ++j)
            m_servers[std::size_t(j)] = m_servers[std::size_t(j + 1)];
    } else if (oldCount == 1) {
        clearServer(0);
    }
    --m_ftpCount;
    // Compares with oldCount, as m_ftpCount is already one lower.
    if (k < oldCount - 1)
        return k;
    return k > 0 ? k - 1 : 0;
}

void Settings::clearDefaultExcept(quint8 i)
{
    // Covers unused slots as well; an i past the last slot clears the flag in all of them.
    for (int j = 0; j < MaxServers; ++j) {
        if (j != i)
            m_servers[std::size_t(j)].isDefault = false;
    }
}

int Settings::indexOfServer(const QUuid& guid) const
{
    const QString wanted = guid.toString();
    // Stops at the count, so what a deleted server left in a freed slot is not found.
    for (int i = 0; i < m_ftpCount; ++i) {
        if (m_servers[std::size_t(i)].id.toString() == wanted)
            return i;
    }
    return -1;
}

const FtpServerRecord* Settings::console(const QUuid& id) const
{
    const int index = indexOfServer(id);
    return index < 0 ? nullptr : &m_servers[std::size_t(index)];
}

const FtpServerRecord* Settings::consoleNamed(const QString& alias) const
{
    for (int i = 0; i < m_ftpCount; ++i)
        if (m_servers[std::size_t(i)].alias == alias)
            return &m_servers[std::size_t(i)];
    return nullptr;
}

QString Settings::guidText(const QUuid& guid)
{
    // QUuid writes lower-case digits, so they are raised here; fromString() in loadServer() reads
    // either case.
    return guid.toString(QUuid::WithBraces).toUpper();
}
