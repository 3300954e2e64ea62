// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/ftp/ConsoleTitles.h"

#include "core/base/AppError.h"
#include "core/base/AppPaths.h"
#include "core/base/Location.h"
#include "core/ftp/FtpConnection.h"
#include "core/settings/Settings.h"
#include "core/xbe/DashboardXml.h"
#include "core/xbe/XbeTitle.h"

#include <QFile>
#include <QXmlStreamReader>

namespace
{

// Whether the file holds a whole XML document: one cut short ends before its root
// element does.
bool isWholeXml(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QXmlStreamReader reader(&file);
    bool rooted = false;
    while (!reader.atEnd())
        if (reader.readNext() == QXmlStreamReader::StartElement)
            rooted = true;
    return rooted && !reader.hasError();
}

ConsoleTitleWrite writer(FtpConnection& connection)
{
    return ConsoleTitleWrite(connection, AppPaths::recoveryFolder(), AppPaths::swapJournalFolder());
}

} // namespace

// Both are kept as references, so they must outlive this object; later edits to the settings are
// seen by the next call.
ConsoleTitles::ConsoleTitles(FtpConnection& connection, const Settings& settings)
    : m_ftp(connection), m_settings(settings)
{
}

QString ConsoleTitles::incompleteText()
{
    return QStringLiteral("You need to setup FTP info before trying to connect!");
}

QString ConsoleTitles::folderRefusedProblem()
{
    return QStringLiteral("cannot be read: the console would not open the folder");
}

bool ConsoleTitles::isComplete(const QUuid& id) const
{
    const FtpServerRecord* console = m_settings.console(id);
    return console && !console->host.isEmpty() && console->port != 0 &&
           !console->userName.isEmpty() && !console->password.isEmpty();
}

ConsoleTitles::Connect ConsoleTitles::connect(const QUuid& id, const QString& folder, bool report)
{
    const FtpServerRecord* found = m_settings.console(id);
    if (!found)
        return Connect::Unknown;
    if (!isComplete(id))
        return Connect::Incomplete;
    const FtpServerRecord& console = *found;
    if (m_ftp.isConnected())
        m_ftp.disconnectFromHost(0);
    m_ftp.setHostName(console.host);
    m_ftp.setPort(console.port);
    m_ftp.setLoginName(console.userName);
    m_ftp.setPassword(console.password);
    m_ftp.setRemoteDir(!folder.trimmed().isEmpty() ? folder.trimmed() : console.path.trimmed());
    m_ftp.setPassive(console.passive);
    m_ftp.setConsoleName(console.alias);
    return m_ftp.connectToHost(report) ? Connect::Connected : Connect::Failed;
}

bool ConsoleTitles::isConnectedTo(const QUuid& id) const
{
    const FtpServerRecord* console = m_settings.console(id);
    if (!console || !m_ftp.isConnected())
        return false;
    return m_ftp.hostName() == console->host && m_ftp.port() == console->port &&
           m_ftp.loginName() == console->userName && m_ftp.password() == console->password &&
           m_ftp.passive() == console->passive;
}

ConsoleTitles::Title ConsoleTitles::read(const QString& remote, qint64 limit)
{
    // A scratch file of this read's own, gone when the read ends.
    const ScratchFile scratch;
    bool downloaded = m_ftp.download(remote, scratch.path(), limit);
    QString reason = m_ftp.failureReason();
    // A connection that went in the middle is made again once, and the file read again.
    if (!downloaded && !m_ftp.isConnected() && m_ftp.reconnect()) {
        downloaded = m_ftp.download(remote, scratch.path(), limit);
        reason = m_ftp.failureReason();
    }
    if (!downloaded) {
        return {Title::Unreadable, QString(),
                QStringLiteral("cannot be read from the console") +
                    (reason.isEmpty() ? QString() : QStringLiteral(": ") + reason)};
    }
    const Xbe::ListedTitle read = Xbe::readListedTitle(scratch.path());
    if (!read.title)
        return {Title::NotXbe, QString(), read.problem};
    return {Title::Read, *read.title, QString()};
}

std::optional<ConsoleGameInfo> ConsoleTitles::readGameInfo(const QString& remote, qint64 keptSize,
                                                           const std::function<bool()>& stopped)
{
    const qint64 size = m_ftp.remoteSize(remote);
    // The default keptSize of -1 turns this shortcut off. With 700000 kept and 700000 reported,
    // the result has an empty info and unchanged set, so the caller must go on using what it kept.
    if (keptSize >= 0 && size == keptSize)
        return ConsoleGameInfo{size, {}, true};
    const std::optional<Xbe::GameInfo> info =
        Xbe::readGameInfo(size, [this, &remote, &stopped](qint64 offset, qint64 length) {
            // An empty std::function throws when called, hence the test before the call.
            if (stopped && stopped())
                return std::optional<QByteArray>();
            QByteArray bytes;
            // A short answer counts as a failure: 60 bytes for a range of 100 give no value, so
            // the parser never sees a partial block.
            if (!m_ftp.downloadRange(remote, offset, length, bytes) || bytes.size() != length)
                return std::optional<QByteArray>();
            return std::optional<QByteArray>(bytes);
        });
    if (!info)
        return std::nullopt;
    return ConsoleGameInfo{size, *info};
}

ConsoleTitleWrite::Outcome ConsoleTitles::write(const QString& remote, const QString& title,
                                                bool backup)
{
    return writer(m_ftp).write(remote, title, backup);
}

QStringList ConsoleTitles::finishInterruptedWrites()
{
    return writer(m_ftp).finishInterrupted();
}

QString ConsoleTitles::putBackOld(const QString& remote)
{
    return writer(m_ftp).putBackOld(remote);
}

std::optional<QString> ConsoleTitles::readDashboardTitle(const QString& remoteXbe)
{
    const ScratchFile scratch;
    if (!m_ftp.download(DashboardXml::pathFor(remoteXbe), scratch.path(), -1))
        return std::nullopt;
    return DashboardXml::readFile(scratch.path());
}

ConsoleTitles::DashboardWrite ConsoleTitles::writeDashboardTitle(const QString& remoteXbe,
                                                                 const QString& title, bool backup)
{
    const QString path = DashboardXml::pathFor(remoteXbe);
    const auto notWritten = [&remoteXbe](const QString& why) {
        return DashboardWrite{
            DashboardWrite::Failed,
            DashboardXml::notWrittenText(Location::console(remoteXbe).text(), why), QString()};
    };
    switch (m_ftp.remoteFile(path).presence) {
    case FtpConnection::RemoteFile::Absent:
        return {DashboardWrite::LeftAlone, QString(), QString()};
    case FtpConnection::RemoteFile::Unknown:
        if (!m_ftp.isConnected())
            return notWritten(m_ftp.failureReason());
        break; // the server tells neither: the download finds out
    case FtpConnection::RemoteFile::Present:
        break;
    }
    const ConsoleTitleWrite::Change change{
        [](const QString& local) { return DashboardXml::readFile(local).has_value(); },
        [](const QString& local, const QString& text) {
            return DashboardXml::writeFile(local, text).value_or(text);
        },
        isWholeXml};
    const ConsoleTitleWrite::Outcome outcome = writer(m_ftp).write(path, title, backup, change);
    switch (outcome.result) {
    case ConsoleTitleWrite::Result::Written:
        return {DashboardWrite::Written, QString(), outcome.title};
    case ConsoleTitleWrite::Result::NotXbe:
        return {DashboardWrite::LeftAlone, QString(), QString()};
    case ConsoleTitleWrite::Result::Failed:
        break;
    }
    return notWritten(outcome.message);
}

bool ConsoleTitles::remove(const QString& remote)
{
    // Checked after the fact: a server may say it deleted what it kept.
    return m_ftp.deleteFile(remote) &&
           m_ftp.remoteFile(remote).presence != FtpConnection::RemoteFile::Present;
}

QString ConsoleTitles::ensureTrailingSlash(const QString& path)
{
    // " /E/Games " becomes "/E/Games/", and an empty path becomes "/".
    const QString trimmed = path.trimmed();
    return trimmed.endsWith(QLatin1Char('/')) ? trimmed : trimmed + QLatin1Char('/');
}

int ConsoleTitles::folderDepth(const QString& parent, const QString& start)
{
    QString rest = parent;
    // With start "/E/Games", the parent "/E/Games/" leaves "/" (depth 1) and "/E/Games/A/" leaves
    // "/A/" (depth 2). A start that itself ends in "/" gives one less for each. When start does
    // not occur in parent, all of its slashes count.
    const qsizetype at = rest.indexOf(start);
    if (at >= 0 && !start.isEmpty())
        rest.remove(at, start.size());
    return int(rest.count(QLatin1Char('/')));
}

bool ConsoleTitles::scan(const QString& folder, const ScanRules& rules, const ScanEvents& events)
{
    return scanFolder(folder.left(MaxRemotePath), QString(), rules, events);
}

bool ConsoleTitles::changeDirAndList(const QString& path, const QString& scanned,
                                     const ScanEvents& events, QString& dir,
                                     FtpList::Listing& listing)
{
    // A listing cut off at its bound was told as the folder was listed.
    if (m_ftp.changeDir(path))
        return m_ftp.listFolder(dir, listing) && !m_ftp.listingCut();
    // A folder the console turned away; a lost connection ends the scan instead.
    if (events.failedFolder && m_ftp.isConnected())
        events.failedFolder(scanned, folderRefusedProblem());
    return false;
}

bool ConsoleTitles::scanFolder(const QString& folder, QString start, const ScanRules& rules,
                               const ScanEvents& events)
{
    if (start.isEmpty())
        start = folder;
    // The first folder is changed to and listed with the server's name for it: that name
    // is where the paths of everything below begin.
    QString dir;
    FtpList::Listing listing;
    if (!changeDirAndList(folder, folder, events, dir, listing))
        return m_ftp.isConnected() && !m_ftp.listingCut();
    if (events.listed)
        events.listed(dir, listing);
    // The folders below are listed in passing, and the connection ends in this one again.
    const bool done =
        walk(ensureTrailingSlash(dir).left(MaxRemotePath), listing, start, rules, events);
    if (m_ftp.isConnected())
        m_ftp.changeDir(dir);
    return done;
}

bool ConsoleTitles::walk(const QString& parent, const FtpList::Listing& listing,
                         const QString& start, const ScanRules& rules, const ScanEvents& events)
{
    const QString pattern =
        rules.onlyDefault ? QStringLiteral("DEFAULT.XBE") : QStringLiteral(".XBE");
    // The scan takes the folders and the names holding ".xbe".
    for (const FtpListEntry& entry : FtpList::filtered(listing, QStringLiteral(".xbe"))) {
        const QString& name = entry.name;
        if (name == QLatin1String(".") || name == QLatin1String(".."))
            continue;
        const QString upper = name.toUpper();
        if (upper.contains(pattern) && !upper.contains(QLatin1String(".BAK"))) {
            if (events.found)
                events.found((parent + name).left(MaxRemotePath));
            // Reading it lost the connection for good: the scan ends here.
            if (!m_ftp.isConnected())
                return false;
            continue;
        }
        if (upper.contains(QLatin1String(".XBE")) || folderDepth(parent, start) >= rules.depth)
            continue;
        const QString folder = parent + name;
        if (events.entering)
            events.entering(folder);
        FtpList::Listing below;
        // A folder that cannot be entered is passed over (told, unless the listing only
        // guessed it was one); a lost connection ends the whole scan.
        if (!m_ftp.listFolder(folder, entry.isLink, below)) {
            if (!m_ftp.isConnected())
                return false;
            if (events.failedFolder && (entry.typeKnown || m_ftp.listingCut()))
                events.failedFolder(folder, m_ftp.listingCut()
                                                ? QStringLiteral("cannot be read: ") +
                                                      AppError::afterColon(m_ftp.failureReason())
                                                : folderRefusedProblem());
            continue;
        }
        if (!walk(ensureTrailingSlash(folder).left(MaxRemotePath), below, start, rules, events))
            return false;
    }
    return true;
}

void ConsoleTitles::startHelper(const QString& local, const QString& name)
{
    m_ftp.upload(local, QStringLiteral("/C/") + name);
    // The command below gives the bare name, so the working folder has to be the one the file was
    // uploaded to.
    m_ftp.changeDir(QStringLiteral("/C/"));
    m_ftp.sendCommand(QStringLiteral("execute ") + name);
}
