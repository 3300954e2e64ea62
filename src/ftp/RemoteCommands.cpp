// The main window's work with consoles: choosing and connecting a console, reading and
// writing titles of files on it, Open from FTP, Scan FTP, deleting and the power
// commands. Every remote action goes through the one connection of the FTP panel.
#include "base/AppError.h"
#include "base/AppPaths.h"
#include "app/Dialogs.h"
#include "app/MainWindow.h"
#include "app/TitleListModel.h"
#include "app/TitleListView.h"
#include "ftp/ConsoleTitleWrite.h"
#include "ftp/DragDropFTP.h"
#include "ftp/OpenFTPForm.h"
#include "ftp/SelectFTPForm.h"
#include "settings/OptionsForm.h"
#include "xbe/XbeTitle.h"

#include <QScopeGuard>
#include <QApplication>
#include <QFile>

namespace {

// Runs the main window's console actions over one shared FTP session. A click handler first
// refuses to start while the console is busy, then holds a ConsoleWork for its duration, picks a
// console, connects to it and acts. Titles are read by copying the start of a remote file to a
// scratch file and parsing that copy. The session's current folder, listing and filter are shared
// state: each folder change or refresh replaces what earlier code saw, so names are copied out
// before further calls.
const QString UnableToRead = QStringLiteral("Unable to read");
// Remote paths in rows and scans are kept to this length.
constexpr int MaxRemotePath = 255;
// A title read needs the first block of the file only.
constexpr qint64 TitleReadLimit = 544;

} // namespace

TBTFTPConnection* TformVarnelle::connection() const
{
    return m_openFtp->BTDragDropFTP()->Connection();
}

// Blanks around the path are dropped first, so " /E/Games " becomes "/E/Games/"; a blank path
// becomes "/".
QString TformVarnelle::EnsureTrailingSlash(const QString& path)
{
    const QString trimmed = path.trimmed();
    return trimmed.endsWith(QLatin1Char('/')) ? trimmed : trimmed + QLatin1Char('/');
}

int TformVarnelle::FindServerIndex(const QUuid& id) const
{
    return m_options->FindServerIndex(id);
}

// Gives no value only when no console is set up. A single console is taken without asking. A
// cancelled choice still returns an id, one that matches no console, so callers must also check
// FindServerIndex.
std::optional<QUuid> TformVarnelle::PickServer()
{
    const int count = m_options->GetFtpCount();
    if (count == 1)
        return m_options->GetServerGuid(0);
    if (count == 0)
        return std::nullopt;
    return ChooseServer();
}

QUuid TformVarnelle::ChooseServer()
{
    QUuid result = QUuid::createUuid(); // matches no console: a cancelled choice
    TformSelectFTP chooser(this, *m_options);
    if (chooser.exec() == QDialog::Accepted)
        if (const std::optional<QUuid> chosen = chooser.selectedServer())
            result = *chosen;
    return result;
}

// Starts a new session each time, even when one to the same console is open, so the settings and
// start folder set below take effect. False means that no session is open.
bool TformVarnelle::ConnectServer(const QUuid& id)
{
    const int i = FindServerIndex(id);
    if (i < 0)
        return false;
    // Narrowed only after the check for a negative index; -1 would otherwise turn into 255.
    const quint8 index = quint8(i);
    if (m_options->GetServerIpAddress(index).isEmpty() || m_options->GetServerPort(index) == 0 ||
        m_options->GetServerUserName(index).isEmpty() || m_options->GetServerPassword(index).isEmpty()) {
        Dialogs::instance().inform(this, QStringLiteral("You need to setup FTP info before trying to connect!"));
        m_options->showFtpPage();
        btnOptionsClick();
        return false;
    }
    TBTFTPConnection* ftp = connection();
    try {
        if (ftp->IsConnected())
            ftp->Disconnect(0);
        ftp->setHostName(m_options->GetServerIpAddress(index));
        ftp->setPort(m_options->GetServerPort(index));
        ftp->setLoginName(m_options->GetServerUserName(index));
        ftp->setPassword(m_options->GetServerPassword(index));
        // The folder last opened belongs to the console it was opened on.
        ftp->setRemoteDir(!m_lastRemoteDir.isEmpty() && m_lastRemoteServer == id
                              ? m_lastRemoteDir.trimmed()
                              : m_options->GetServerPath(index).trimmed());
        ftp->setPassive(m_options->GetServerPassive(index));
        QApplication::setOverrideCursor(Qt::WaitCursor);
        // Lives inside the try block, so the normal cursor is back before the catch below shows
        // its dialog.
        const auto cursor = qScopeGuard([]() { QApplication::restoreOverrideCursor(); });
        ftp->Connect();
        return ftp->IsConnected();
    } catch (const AppError& error) {
        Dialogs::instance().show(this, Dialogs::Kind::Error,
                                 QStringLiteral("An error occured when trying to connect to FTP!\n\n") +
                                     error.message());
        return false;
    }
}

// With a limit the scratch file may hold just the beginning of the remote file, which has to be
// enough for ReadXbeTitle. A failed transfer and a file that is no XBE are kept apart because
// AddRemoteEntry still lists the first, with a substitute title, and rejects the second.
TformVarnelle::RemoteTitle TformVarnelle::FetchRemoteTitle(const QString& remote, qint64 limit)
{
    // A scratch file of this read's own, gone when the read ends.
    const ScratchFile scratch;
    if (!connection()->GetFile(remote, scratch.path(), limit))
        return {RemoteTitle::Unreadable, UnableToRead};
    const std::optional<QString> title = Xbe::ReadXbeTitle(scratch.path());
    if (!title)
        return {RemoteTitle::NotXbe, QString()};
    return {RemoteTitle::Read, *title};
}

bool TformVarnelle::AddRemoteEntry(const QString& path, const QUuid& id)
{
    const QString location = TitleEntry::RemotePrefix + path;
    // Checked before the fetch, so a path already in the list costs no transfer.
    if (m_titles->containsLocation(location))
        return false;
    const RemoteTitle fetched = FetchRemoteTitle(path, TitleReadLimit);
    if (fetched.result == RemoteTitle::NotXbe) {
        tellNotAnXbe();
        return false;
    }
    return m_titles->addEntry(TitleEntry::fromFile(TitleEntry::RemotePrefix, path, fetched.title, Settings::guidText(id)));
}

// Writes the row's edited title to its console. An empty title ends the call before any network
// traffic. Unlike the click handlers, it makes no consoleBusy check of its own.
void TformVarnelle::ProcessRemoteRow(int row)
{
    const TitleEntry entry = m_titles->entry(row);
    if (entry.current.isEmpty())
        return;
    const QString path = entry.location.mid(TitleEntry::RemotePrefix.size());
    const QUuid id = QUuid::fromString(entry.serverId);
    if (!ConnectServer(id))
        return;
    const bool backup = m_options->GetServerBackupXbe(quint8(FindServerIndex(id)));
    const ConsoleTitleWrite::Outcome outcome =
        ConsoleTitleWrite(*connection(), AppPaths::recoveryFolder()).write(path, entry.current, backup);
    // Only a completed write marks the row as processed, using the title the write reports back
    // rather than the text that was requested.
    switch (outcome.result) {
    case ConsoleTitleWrite::Result::Written:
        m_titles->markProcessed(row, outcome.title);
        break;
    case ConsoleTitleWrite::Result::NotXbe:
        tellNotAnXbe();
        break;
    case ConsoleTitleWrite::Result::Failed:
        Dialogs::instance().show(this, Dialogs::Kind::Error, outcome.message);
        break;
    }
}

void TformVarnelle::Deletefile1Click()
{
    const int row = titleList()->selectedRow();
    if (row < 0)
        return;
    const TitleEntry entry = m_titles->entry(row);
    if (!Dialogs::instance().confirm(this, QStringLiteral("Are you sure you wish to physically delete \"%1\"?").arg(entry.location)))
        return;
    const QString prefix = entry.location.left(4);
    const QString path = entry.location.mid(4);
    // Must come before the guard below is set up: a busy console then leaves the row in the list.
    if (prefix == TitleEntry::RemotePrefix && consoleBusy())
        return;
    // The row is looked up again by location because events delivered during the network calls may
    // have moved it. The guard runs after the ConsoleWork below has ended.
    const auto removeRow = qScopeGuard([&]() {
        m_titles->removeEntry(m_titles->rowOfLocation(entry.location));
        UpdateChangeState();
    });
    if (prefix == TitleEntry::LocalPrefix) {
        QFile::remove(path);
    } else if (prefix == TitleEntry::RemotePrefix) {
        const ConsoleWork work(*this);
        if (ConnectServer(QUuid::fromString(entry.serverId)) && !connection()->DeleteFile(path))
            Dialogs::instance().plain(this, QStringLiteral("Error deleting file from FTP!"));
    }
}

void TformVarnelle::btnOpenFTPClick()
{
    if (consoleBusy())
        return;
    const ConsoleWork work(*this);
    setMessage(QString());
    const auto focus = qScopeGuard([this]() { focusList(); });
    const std::optional<QUuid> id = PickServer();
    // Covers both ways of having no console: no value when none is set up, and an unknown id after
    // a cancelled choice.
    if (!id || FindServerIndex(*id) < 0 || !ConnectServer(*id))
        return;
    m_openFtp->ServerIndex = FindServerIndex(*id);
    m_openFtp->SetBrowseMode(false);
    if (m_openFtp->exec() != QDialog::Accepted)
        return;
    TBTFTPConnection* ftp = connection();
    // Remembered together with the console's id, so ConnectServer reopens this folder for that
    // console only.
    setLastRemoteDir(*id, ftp->CurrentRemoteDir());
    // The listing changes as titles are read: take the names first.
    QStringList paths;
    for (int row : m_openFtp->BTDragDropFTP()->selectedRows())
        paths << (EnsureTrailingSlash(ftp->CurrentRemoteDir()) + ftp->Listing().at(row).name).left(MaxRemotePath);
    for (const QString& path : paths)
        AddRemoteEntry(path, *id);
}

void TformVarnelle::btnScanFTPClick()
{
    if (consoleBusy())
        return;
    const ConsoleWork work(*this);
    setMessage(QString());
    const auto focus = qScopeGuard([this]() { focusList(); });
    const std::optional<QUuid> id = PickServer();
    if (!id || FindServerIndex(*id) < 0 || !ConnectServer(*id))
        return;
    const quint8 index = quint8(FindServerIndex(*id));
    m_openFtp->ServerIndex = index;
    m_openFtp->SetBrowseMode(true);
    // Clears the hint on a cancelled dialog too, so it does not show up the next time the form is
    // used.
    const auto hideHint = qScopeGuard([this]() { m_openFtp->SetHintText(QString()); });
    if (m_options->GetServerFtpType(index) == 1)
        m_openFtp->SetHintText(Settings::serverTypes().at(1).text +
                               QStringLiteral(" does not allow scanning of all drives at once!"));
    if (m_openFtp->exec() != QDialog::Accepted)
        return;
    EnableCommands(false);
    const auto restore = qScopeGuard([this]() { EnableCommands(true); });
    // ScanFolder relies on this filter: folders are still listed, but other files are not, so a
    // name without ".xbe" can be taken for a folder.
    connection()->setFilter(QStringLiteral(".xbe"));
    if (ScanFolder(connection()->CurrentRemoteDir().left(MaxRemotePath), QString(), *id))
        setMessage(QStringLiteral("Scan of FTP complete."));
}

// RefreshList returns nothing, so a connection lost during it is noticed through IsConnected.
// False therefore means either a refused folder or a lost connection; the text in scanned is used
// only for the message.
bool TformVarnelle::ChangeDirAndList(const QString& path, const QString& scanned)
{
    if (connection()->ChangeDir(path)) {
        connection()->RefreshList();
        return connection()->IsConnected();
    }
    Dialogs::instance().plain(this, QStringLiteral("Failed to set folder:") + scanned);
    return false;
}

// Counts the slashes left after the first occurrence of start is cut out. With start "/E", parent
// "/E/" gives 1 and "/E/A/" gives 2; with start "/E/" the same parents give 0 and 1.
int TformVarnelle::FolderDepth(const QString& parent, const QString& start)
{
    QString rest = parent;
    const int at = rest.indexOf(start);
    if (at >= 0 && !start.isEmpty())
        rest.remove(at, start.size());
    return int(rest.count(QLatin1Char('/')));
}

// Walks the tree depth first, adding matching files as it meets them. An empty start marks the
// outermost call, and the folder it stands for is passed down unchanged as the base for measuring
// depth. False ends the scan at every level above.
bool TformVarnelle::ScanFolder(const QString& folder, QString start, const QUuid& id)
{
    if (start.isEmpty())
        start = folder;
    // A folder that cannot be entered is passed over: the listing still shows the
    // folder above, which must not be taken for this one. A lost connection ends the
    // whole scan.
    if (!ChangeDirAndList(folder, folder))
        return connection()->IsConnected();
    const QString pattern = m_options->GetScanOnlyDefaultXbeFtp() ? QStringLiteral("DEFAULT.XBE")
                                                                   : QStringLiteral(".XBE");
    TBTFTPConnection* ftp = connection();
    // The folder the server put us in; each subfolder walk comes back to it.
    QString current;
    ftp->GetCurrentDir(current);
    const QString parent = EnsureTrailingSlash(current).left(MaxRemotePath);
    const int count = int(ftp->Listing().size());
    // The listing is fetched again after each subfolder and may have become shorter, so k is
    // checked against its present size as well as the first count.
    for (int k = 0; k < count && k < ftp->Listing().size(); ++k) {
        // A copy is needed, since scanning a subfolder replaces the listing this name comes from.
        const QString name = ftp->Listing().at(k).name;
        if (name == QLatin1String(".") || name == QLatin1String(".."))
            continue;
        const QString upper = name.toUpper();
        if (upper.contains(pattern) && !upper.contains(QLatin1String(".BAK"))) {
            AddRemoteEntry((parent + name).left(MaxRemotePath), id);
            continue;
        }
        // Keeps files the pattern passed over, such as "game.xbe" when only default.xbe is wanted,
        // or "default.xbe.bak", from being entered as folders.
        if (upper.contains(QLatin1String(".XBE")))
            continue;
        // With a limit of 2 and start "/E", the folder "/E/A" is entered from "/E/" (1 < 2), but
        // its own subfolders are not (2 < 2 fails).
        if (FolderDepth(parent, start) < m_options->GetScanDepthFtp()) {
            setMessage(QStringLiteral("Scanning FTP:") + parent + name);
            if (!ScanFolder(parent + name, start, id))
                return false;
            // Back to the listing of this folder, to go on after the entry.
            if (!ChangeDirAndList(parent, folder))
                return false;
        }
    }
    return true;
}

void TformVarnelle::RunPowerCommand(PowerCommand kind)
{
    if (consoleBusy())
        return;
    const ConsoleWork work(*this);
    setMessage(QString());
    const auto focus = qScopeGuard([this]() { focusList(); });
    const std::optional<QUuid> id = PickServer();
    if (!id || FindServerIndex(*id) < 0 || !ConnectServer(*id))
        return;
    const QString file = kind == PowerCommand::Shutdown ? QStringLiteral("shutdown.xbe") : QStringLiteral("reboot.xbe");
    TBTFTPConnection* ftp = connection();
    switch (m_options->GetServerFtpType(quint8(FindServerIndex(*id)))) {
    case 0:
        // Not found any more: the bare name gives the error of a missing file.
        ftp->PutFile(AppPaths::powerHelperPath(file).value_or(file), QStringLiteral("/C/") + file);
        // The execute command names the file without a path, so the session has to be in the
        // folder the helper was uploaded to.
        ftp->ChangeDir(QStringLiteral("/C/"));
        ftp->SendCommand(QStringLiteral("execute ") + file);
        break;
    case 1:
        Dialogs::instance().plain(this, QStringLiteral("Shutdown and reboot of Xbox running FileZilla is not supported yet!"));
        break;
    default:
        break;
    }
    // Reached for every server type, so the session is closed even when no command was sent.
    ftp->Disconnect(1000);
}
