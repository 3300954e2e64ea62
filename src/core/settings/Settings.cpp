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
constexpr int DefaultListViewStyle = 3;
constexpr int DefaultPort = 21;
// Server sections beyond the count are removed up to this number on saving.
constexpr int LastServerSection = 255;

// Texts in a server record hold at most 255 characters. A cut never leaves half of a
// surrogate pair behind.
QString cut(const QString& text)
{
    if (text.size() <= Settings::MaxTextLength)
        return text;
    QString result = text.left(Settings::MaxTextLength);
    if (result.back().isHighSurrogate())
        result.chop(1);
    return result;
}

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
    return value >= 0 && value <= highest ? value : defaultValue;
}

void cutTexts(FtpServerRecord& record)
{
    record.Alias = cut(record.Alias);
    record.IPAddress = cut(record.IPAddress);
    record.UserName = cut(record.UserName);
    record.PassWord = cut(record.PassWord);
    record.Path = cut(record.Path);
}

} // namespace

bool FtpServerRecord::operator==(const FtpServerRecord& other) const
{
    return Alias == other.Alias && FTPType == other.FTPType && IPAddress == other.IPAddress &&
           Port == other.Port && UserName == other.UserName && PassWord == other.PassWord &&
           Path == other.Path && Passive == other.Passive && BackupXBE == other.BackupXBE &&
           DefaultFTP == other.DefaultFTP && ShowLog == other.ShowLog && GUID == other.GUID;
}

Settings::Settings(const QString& path) : m_ini(path)
{
    LoadSettings();
}

QString Settings::defaultConsolePassword()
{
    return QString::fromUtf8(VARNELLE_DEFAULT_CONSOLE_PASSWORD);
}

const QVector<ListStyleEntry>& Settings::listStyles()
{
    static const QVector<ListStyleEntry> styles = {
        {0, QStringLiteral("Icons - Full-sized icon with label below")},
        {2, QStringLiteral("List - Small icon with label to the right")},
        {3, QStringLiteral("Details - Small icon and columns with details")},
    };
    return styles;
}

const QVector<ServerTypeEntry>& Settings::serverTypes()
{
    static const QVector<ServerTypeEntry> types = {
        {0, QStringLiteral("EvolutionX")},
        {1, QStringLiteral("FileZilla/XBox Media Player")},
    };
    return types;
}

void Settings::LoadSettings()
{
    m_backupXbeHdd = m_ini.readBool(HddSection, QStringLiteral("BackupXBE"), false);
    m_scanHiddenFilesHdd = m_ini.readBool(HddSection, QStringLiteral("ScanForHiddenFiles"), false);
    m_scanOnlyDefaultXbeHdd =
        m_ini.readBool(HddSection, QStringLiteral("ScanOnlyDefaultXBE"), true);

    m_ftpCount =
        quint8(readInRange(m_ini, FtpSection, QStringLiteral("NumberOfFTPs"), MaxServers, 0));
    SetScanDepthFtp(m_ini.readInteger(FtpSection, QStringLiteral("ScanDepth"), DefaultScanDepth));
    m_scanOnlyDefaultXbeFtp =
        m_ini.readBool(FtpSection, QStringLiteral("ScanOnlyDefaultXBE"), true);

    // Entries the file does not fill must not keep what was edited since the last load.
    m_servers.fill(FtpServerRecord());
    if (m_ftpCount == 0) {
        LoadServer(0);
        m_ftpCount = 1;
    } else {
        for (int i = 0; i < m_ftpCount; ++i)
            LoadServer(quint8(i));
    }

    m_exportIncludePath = m_ini.readBool(ExportSection, QStringLiteral("IncludePath"), false);
    SetListViewStyle(m_ini.readInteger(EnvironmentSection, QStringLiteral("ListViewStyle"),
                                       DefaultListViewStyle));
    SetListColumns(m_ini.readString(EnvironmentSection, QStringLiteral("ListColumns"))
                       .split(QLatin1Char(',')));
}

QUuid Settings::generatedGuid(const QString& section)
{
    const QString key = section.toCaseFolded();
    auto it = m_generatedGuids.find(key);
    if (it == m_generatedGuids.end())
        it = m_generatedGuids.insert(key, QUuid::createUuid());
    return it.value();
}

void Settings::LoadServer(quint8 i)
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
    loaded.Alias = text(QStringLiteral("Alias"), section);
    loaded.FTPType = quint8(number(QStringLiteral("FTPType"), 0xFF, 0));
    loaded.IPAddress = text(QStringLiteral("IPAddress"), QString());
    loaded.Port = quint16(number(QStringLiteral("Port"), 0xFFFF, DefaultPort));
    loaded.UserName = text(QStringLiteral("UserName"), QStringLiteral("xbox"));
    loaded.PassWord =
        PasswordVault::unprotect(text(QStringLiteral("PassWord"), defaultConsolePassword()));
    loaded.Path = text(QStringLiteral("Path"), QString());
    loaded.Passive = flag(QStringLiteral("Passive"), false);
    loaded.BackupXBE = flag(QStringLiteral("BackupXBE"), false);
    loaded.DefaultFTP = flag(QStringLiteral("DefaultFTP"), m_ftpCount == 0);
    loaded.ShowLog = flag(QStringLiteral("ShowLog"), false);
    // The null GUID is no id: it counts as missing, like any text that is not a GUID.
    loaded.GUID = QUuid::fromString(text(QStringLiteral("GUID"), QString()));
    if (loaded.GUID.isNull())
        loaded.GUID = generatedGuid(section);

    cutTexts(loaded);
    *record = loaded;
}

void Settings::SaveSettings()
{
    // Every password is protected before the in-memory copy changes, so a key file that
    // cannot be made leaves the copy as it was. A password that is still the one the file
    // holds keeps its text, so saving unchanged settings writes the same bytes.
    QStringList passwords;
    for (int i = 0; i < m_ftpCount; ++i) {
        const QString& password = m_servers[std::size_t(i)].PassWord;
        const QString stored = m_ini.readString(serverSection(i), QStringLiteral("PassWord"));
        bool ok = false;
        if (PasswordVault::isProtected(stored) &&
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
        m_ini.writeString(section, QStringLiteral("Alias"), server.Alias);
        m_ini.writeInteger(section, QStringLiteral("FTPType"), server.FTPType);
        m_ini.writeString(section, QStringLiteral("IPAddress"), server.IPAddress);
        m_ini.writeInteger(section, QStringLiteral("Port"), server.Port);
        m_ini.writeString(section, QStringLiteral("UserName"), server.UserName);
        m_ini.writeString(section, QStringLiteral("PassWord"), passwords.at(i));
        m_ini.writeString(section, QStringLiteral("Path"), server.Path);
        m_ini.writeBool(section, QStringLiteral("Passive"), server.Passive);
        m_ini.writeBool(section, QStringLiteral("BackupXBE"), server.BackupXBE);
        m_ini.writeBool(section, QStringLiteral("DefaultFTP"), server.DefaultFTP);
        m_ini.writeBool(section, QStringLiteral("ShowLog"), server.ShowLog);
        m_ini.writeString(section, QStringLiteral("GUID"), guidText(server.GUID));
    }

    m_ini.writeBool(ExportSection, QStringLiteral("IncludePath"), m_exportIncludePath);
    m_ini.writeInteger(EnvironmentSection, QStringLiteral("ListViewStyle"), m_listViewStyle);
    m_ini.writeString(EnvironmentSection, QStringLiteral("ListColumns"),
                      m_listColumns.join(QLatin1Char(',')));
    m_ini.save();
}

void Settings::SetScanDepthFtp(int value)
{
    if (value >= 0 && value <= 9)
        m_scanDepthFtp = value;
}

const QStringList& Settings::listColumnNames()
{
    static const QStringList names{QStringLiteral("TitleID"), QStringLiteral("Region"),
                                   QStringLiteral("Version")};
    return names;
}

void Settings::SetListColumns(const QStringList& names)
{
    m_listColumns.clear();
    for (const QString& name : listColumnNames())
        if (names.contains(name, Qt::CaseInsensitive))
            m_listColumns << name;
}

void Settings::SetListViewStyle(int value)
{
    for (const ListStyleEntry& style : listStyles()) {
        if (style.value == value) {
            m_listViewStyle = value;
            return;
        }
    }
}

const FtpServerRecord& Settings::at(quint8 i) const
{
    static const FtpServerRecord outside;
    return i < MaxServers ? m_servers[i] : outside;
}

FtpServerRecord* Settings::slot(quint8 i)
{
    return i < MaxServers ? &m_servers[i] : nullptr;
}

FtpServerRecord Settings::server(quint8 i) const
{
    return at(i);
}

void Settings::setServer(quint8 i, const FtpServerRecord& record)
{
    if (FtpServerRecord* target = slot(i)) {
        *target = record;
        cutTexts(*target);
    }
}

void Settings::SetServerAlias(quint8 i, const QString& value)
{
    if (FtpServerRecord* target = slot(i))
        target->Alias = cut(value);
}

void Settings::SetServerFtpType(quint8 i, quint8 value)
{
    if (FtpServerRecord* target = slot(i))
        target->FTPType = value;
}

void Settings::SetServerIpAddress(quint8 i, const QString& value)
{
    if (FtpServerRecord* target = slot(i))
        target->IPAddress = cut(value);
}

void Settings::SetServerPort(quint8 i, quint16 value)
{
    if (FtpServerRecord* target = slot(i))
        target->Port = value;
}

void Settings::SetServerUserName(quint8 i, const QString& value)
{
    if (FtpServerRecord* target = slot(i))
        target->UserName = cut(value);
}

void Settings::SetServerPassword(quint8 i, const QString& value)
{
    if (FtpServerRecord* target = slot(i))
        target->PassWord = cut(value);
}

void Settings::SetServerPath(quint8 i, const QString& value)
{
    if (FtpServerRecord* target = slot(i))
        target->Path = cut(value);
}

void Settings::SetServerPassive(quint8 i, bool value)
{
    if (FtpServerRecord* target = slot(i))
        target->Passive = value;
}

void Settings::SetServerBackupXbe(quint8 i, bool value)
{
    if (FtpServerRecord* target = slot(i))
        target->BackupXBE = value;
}

void Settings::SetServerDefault(quint8 i, bool value)
{
    if (FtpServerRecord* target = slot(i))
        target->DefaultFTP = value;
}

void Settings::SetServerShowLog(quint8 i, bool value)
{
    if (FtpServerRecord* target = slot(i))
        target->ShowLog = value;
}

void Settings::SetServerGuid(quint8 i, const QUuid& value)
{
    if (FtpServerRecord* target = slot(i))
        target->GUID = value;
}

void Settings::ClearServer(quint8 i)
{
    FtpServerRecord* target = slot(i);
    if (!target)
        return;
    FtpServerRecord cleared;
    cleared.GUID = target->GUID;
    *target = cleared;
}

int Settings::NewServer()
{
    if (m_ftpCount >= MaxServers)
        return -1;
    const int index = m_ftpCount;
    ++m_ftpCount;
    FtpServerRecord& added = m_servers[std::size_t(index)];
    added = FtpServerRecord();
    added.GUID = QUuid::createUuid();
    added.Alias = FtpSection + QString::number(index + 1);
    return index;
}

int Settings::DeleteServer(quint8 k)
{
    const int oldCount = m_ftpCount;
    if (k >= oldCount)
        return -1;
    if (k < oldCount - 1) {
        for (int j = k; j < oldCount - 1; ++j)
            m_servers[std::size_t(j)] = m_servers[std::size_t(j + 1)];
    } else if (oldCount == 1) {
        ClearServer(0);
    }
    --m_ftpCount;
    if (k < oldCount - 1)
        return k;
    return k > 0 ? k - 1 : 0;
}

void Settings::ClearDefaultExcept(quint8 i)
{
    for (int j = 0; j < MaxServers; ++j) {
        if (j != i)
            m_servers[std::size_t(j)].DefaultFTP = false;
    }
}

int Settings::FindServerIndex(const QUuid& guid) const
{
    const QString wanted = guid.toString();
    for (int i = 0; i < m_ftpCount; ++i) {
        if (m_servers[std::size_t(i)].GUID.toString() == wanted)
            return i;
    }
    return -1;
}

int Settings::FindServerAlias(const QString& alias) const
{
    for (int i = 0; i < m_ftpCount; ++i)
        if (m_servers[std::size_t(i)].Alias == alias)
            return i;
    return -1;
}

QString Settings::guidText(const QUuid& guid)
{
    return guid.toString(QUuid::WithBraces).toUpper();
}
