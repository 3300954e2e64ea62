/*
 * Finds, reads, rewrites and deletes titles on a console over one FTP connection, whose login
 * details come from the settings. connect has to succeed before the other operations can reach the
 * server. A scan walks the folders depth first and shares the connection's single listing and
 * current folder between all levels, so each level has to fetch its own listing again after a
 * subfolder. Titles are read by fetching the start of a file into a scratch file.
 */
#include "ftp/ConsoleTitles.h"

#include "base/AppPaths.h"
#include "ftp/FtpConnection.h"
#include "settings/Settings.h"
#include "xbe/XbeTitle.h"

ConsoleTitles::ConsoleTitles(TBTFTPConnection& connection, const Settings& settings)
    : m_ftp(connection), m_settings(settings)
{
}

QString ConsoleTitles::incompleteText()
{
    return QStringLiteral("You need to setup FTP info before trying to connect!");
}

QString ConsoleTitles::unableToRead()
{
    return QStringLiteral("Unable to read");
}

bool ConsoleTitles::isComplete(int index) const
{
    const quint8 i = quint8(index);
    return !m_settings.GetServerIpAddress(i).isEmpty() && m_settings.GetServerPort(i) != 0 &&
           !m_settings.GetServerUserName(i).isEmpty() && !m_settings.GetServerPassword(i).isEmpty();
}

ConsoleTitles::Connect ConsoleTitles::connect(const QUuid& id, const QString& folder)
{
    const int index = m_settings.FindServerIndex(id);
    if (index < 0)
        return Connect::Unknown;
    if (!isComplete(index))
        return Connect::Incomplete;
    const quint8 i = quint8(index);
    // The old connection is closed before the details change, so its last log lines still name the
    // host it belonged to.
    if (m_ftp.IsConnected())
        m_ftp.Disconnect(0);
    m_ftp.setHostName(m_settings.GetServerIpAddress(i));
    m_ftp.setPort(m_settings.GetServerPort(i));
    m_ftp.setLoginName(m_settings.GetServerUserName(i));
    m_ftp.setPassword(m_settings.GetServerPassword(i));
    m_ftp.setRemoteDir(!folder.trimmed().isEmpty() ? folder.trimmed()
                                                   : m_settings.GetServerPath(i).trimmed());
    m_ftp.setPassive(m_settings.GetServerPassive(i));
    return m_ftp.Connect() ? Connect::Connected : Connect::Failed;
}

ConsoleTitles::Title ConsoleTitles::read(const QString& remote, qint64 limit)
{
    // A scratch file of this read's own, gone when the read ends.
    const ScratchFile scratch;
    if (!m_ftp.GetFile(remote, scratch.path(), limit))
        return {Title::Unreadable, unableToRead()};
    const std::optional<QString> title = Xbe::ReadXbeTitle(scratch.path());
    if (!title)
        return {Title::NotXbe, QString()};
    return {Title::Read, *title};
}

ConsoleTitleWrite::Outcome ConsoleTitles::write(const QString& remote, const QString& title,
                                                bool backup)
{
    return ConsoleTitleWrite(m_ftp, AppPaths::recoveryFolder()).write(remote, title, backup);
}

bool ConsoleTitles::remove(const QString& remote)
{
    return m_ftp.DeleteFile(remote);
}

QString ConsoleTitles::ensureTrailingSlash(const QString& path)
{
    const QString trimmed = path.trimmed();
    return trimmed.endsWith(QLatin1Char('/')) ? trimmed : trimmed + QLatin1Char('/');
}

int ConsoleTitles::folderDepth(const QString& parent, const QString& start)
{
    // Counts the slashes left once start is taken out. For start "/E/Games", the parent
    // "/E/Games/" gives 1 and "/E/Games/Halo/" gives 2, so rules.depth 2 enters the folders
    // directly below start and goes no deeper.
    QString rest = parent;
    const qsizetype at = rest.indexOf(start);
    if (at >= 0 && !start.isEmpty())
        rest.remove(at, start.size());
    return int(rest.count(QLatin1Char('/')));
}

bool ConsoleTitles::scan(const QString& folder, const ScanRules& rules, const ScanEvents& events)
{
    m_ftp.setFilter(QStringLiteral(".xbe"));
    return scanFolder(folder.left(MaxRemotePath), QString(), rules, events);
}

bool ConsoleTitles::changeDirAndList(const QString& path, const QString& scanned,
                                     const ScanEvents& events)
{
    if (m_ftp.ChangeDir(path)) {
        m_ftp.RefreshList();
        // RefreshList returns nothing; a failure on the network during it shows only as a closed
        // connection.
        return m_ftp.IsConnected();
    }
    if (events.failedFolder)
        events.failedFolder(scanned);
    return false;
}

bool ConsoleTitles::scanFolder(const QString& folder, QString start, const ScanRules& rules,
                               const ScanEvents& events)
{
    if (start.isEmpty())
        start = folder;
    // A folder that cannot be entered is passed over: the listing still shows the
    // folder above, which must not be taken for this one. A lost connection ends the
    // whole scan.
    if (!changeDirAndList(folder, folder, events))
        return m_ftp.IsConnected();
    const QString pattern =
        rules.onlyDefault ? QStringLiteral("DEFAULT.XBE") : QStringLiteral(".XBE");
    // The folder the server put us in; each subfolder walk comes back to it.
    QString current;
    m_ftp.GetCurrentDir(current);
    const QString parent = ensureTrailingSlash(current).left(MaxRemotePath);
    const int count = int(m_ftp.Listing().size());
    // The index carries on in the listing that is fetched again after each subfolder. The second
    // bound covers a listing that came back shorter than the first one.
    for (int k = 0; k < count && k < m_ftp.Listing().size(); ++k) {
        const QString name = m_ftp.Listing().at(k).name;
        if (name == QLatin1String(".") || name == QLatin1String(".."))
            continue;
        const QString upper = name.toUpper();
        if (upper.contains(pattern) && !upper.contains(QLatin1String(".BAK"))) {
            if (events.found)
                events.found((parent + name).left(MaxRemotePath));
            continue;
        }
        // A name with ".XBE" in it is never entered as a folder. What is left is a folder or a
        // link, because the filter set by scan keeps other files out of the listing.
        if (upper.contains(QLatin1String(".XBE")))
            continue;
        if (folderDepth(parent, start) < rules.depth) {
            if (events.entering)
                events.entering(parent + name);
            // False means that the connection is gone or that a deeper level could not return to
            // its own folder. Either way the listing no longer fits the index k, so the walk ends
            // at every level.
            if (!scanFolder(parent + name, start, rules, events))
                return false;
            // Back to the listing of this folder, to go on after the entry.
            if (!changeDirAndList(parent, folder, events))
                return false;
        }
    }
    return true;
}

void ConsoleTitles::startHelper(const QString& local, const QString& name)
{
    m_ftp.PutFile(local, QStringLiteral("/C/") + name);
    m_ftp.ChangeDir(QStringLiteral("/C/"));
    // The command carries the bare name without its folder, which is why the ChangeDir comes
    // first.
    m_ftp.SendCommand(QStringLiteral("execute ") + name);
}
