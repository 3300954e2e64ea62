// The main window's work with consoles: choosing and connecting a console, the rows of
// console files, Open from FTP, Scan FTP, deleting and the power commands. The work
// itself is ConsoleTitles', over the one connection of the FTP panel; here are the
// choices, the boxes and the list.
#include "core/base/AppError.h"
#include "core/base/AppPaths.h"
#include "core/base/Closing.h"
#include "core/ftp/ConsoleTitles.h"
#include "core/ftp/FtpBrowser.h"
#include "core/titles/TitleListModel.h"
#include "gui/Command.h"
#include "gui/Dialogs.h"
#include "gui/MainWindow.h"
#include "gui/TitleListView.h"
#include "gui/ftp/ConsoleChooserDialog.h"
#include "gui/ftp/FtpPanel.h"
#include "gui/ftp/OpenFtpDialog.h"
#include "gui/settings/OptionsDialog.h"

#include <QApplication>
#include <QLabel>
#include <QScopeGuard>
#include <QTimer>

TBTFTPConnection* TformVarnelle::connection() const
{
    return &m_connection;
}

FtpBrowser* TformVarnelle::browser() const
{
    return m_openFtp->BTDragDropFTP()->browser();
}

ConsoleTitles TformVarnelle::consoleTitles() const
{
    return ConsoleTitles(m_connection, m_settings);
}

QString TformVarnelle::EnsureTrailingSlash(const QString& path)
{
    return ConsoleTitles::ensureTrailingSlash(path);
}

int TformVarnelle::FindServerIndex(const QUuid& id) const
{
    return m_settings.FindServerIndex(id);
}

std::optional<QUuid> TformVarnelle::PickServer()
{
    const int count = m_settings.GetFtpCount();
    if (count == 1)
        return m_settings.GetServerGuid(0);
    if (count == 0)
        return std::nullopt;
    return ChooseServer();
}

QUuid TformVarnelle::ChooseServer()
{
    QUuid result = QUuid::createUuid(); // matches no console: a cancelled choice
    TformSelectFTP chooser(this, m_settings);
    if (chooser.exec() == QDialog::Accepted)
        if (const std::optional<QUuid> chosen = chooser.selectedServer())
            result = *chosen;
    return result;
}

bool TformVarnelle::ConnectServer(const QUuid& id)
{
    const int index = FindServerIndex(id);
    if (index < 0)
        return false;
    const ConsoleTitles titles = consoleTitles();
    if (!titles.isComplete(index)) {
        Dialogs::instance().inform(this, ConsoleTitles::incompleteText());
        m_options->showFtpPage();
        btnOptionsClick();
        return false;
    }
    m_consoleNotice->clear();
    m_consoleNotice->setToolTip(QString());
    const quint8 i = quint8(index);
    // Said at once: a console that does not answer keeps the user waiting until the time-out.
    const QString before = panelText(2);
    setMessage(QStringLiteral("Connecting to %1 (%2:%3)...")
                   .arg(m_settings.GetServerAlias(i), m_settings.GetServerIpAddress(i))
                   .arg(m_settings.GetServerPort(i)));
    m_panel2->repaint();
    const auto restoreMessage = qScopeGuard([this, before]() { setMessage(before); });
    try {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        const auto cursor = qScopeGuard([]() { QApplication::restoreOverrideCursor(); });
        // The folder last opened belongs to the console it was opened on.
        return consoleTitles().connect(id,
                                       m_lastRemoteServer == id ? m_lastRemoteDir : QString()) ==
               ConsoleTitles::Connect::Connected;
    } catch (const AppError& error) {
        Dialogs::instance().show(
            this, Dialogs::Kind::Error,
            QStringLiteral("An error occured when trying to connect to FTP!\n\n") +
                error.message());
        return false;
    }
}

bool TformVarnelle::ConnectedTo(int index) const
{
    const TBTFTPConnection* ftp = connection();
    return index >= 0 && ftp->IsConnected() &&
           ftp->HostName() == m_settings.GetServerIpAddress(quint8(index)) &&
           ftp->Port() == m_settings.GetServerPort(quint8(index)) &&
           ftp->LoginName() == m_settings.GetServerUserName(quint8(index)) &&
           ftp->Password() == m_settings.GetServerPassword(quint8(index)) &&
           ftp->Passive() == m_settings.GetServerPassive(quint8(index));
}

std::optional<TitleImages::ConsoleRead> TformVarnelle::readConsoleImage(const TitleEntry& entry,
                                                                        qint64 keptSize)
{
    // Never while a command works with the console or waits to, and never a login of
    // its own.
    if (consoleBusy() || m_waitingCommand || connection()->isBusy() ||
        !ConnectedTo(FindServerIndex(QUuid::fromString(entry.serverId))))
        return std::nullopt;
    try {
        m_imageRead = true;
        const auto done = qScopeGuard([this]() {
            m_imageRead = false;
            // The command given meanwhile runs from the event loop, once this read is over.
            if (m_waitingCommand)
                QTimer::singleShot(0, this, [this]() { runWaitingCommand(); });
        });
        const std::optional<ConsoleGameInfo> read =
            consoleTitles().readGameInfo(entry.location.mid(TitleEntry::RemotePrefix.size()),
                                         keptSize, [this]() { return bool(m_waitingCommand); });
        // Stopped for a command: the row is read another time.
        if (m_waitingCommand)
            return std::nullopt;
        if (!read)
            return TitleImages::ConsoleRead{};
        return TitleImages::ConsoleRead{read->size, read->info, read->unchanged};
    } catch (const AppError&) {
        // The console will be asked again when the row is next shown.
    } catch (const Abandoned&) {
        // The window is closing.
    }
    return std::nullopt;
}

bool TformVarnelle::putOffForImageRead(const std::function<void()>& command)
{
    if (!m_imageRead)
        return false;
    m_waitingCommand = command;
    return true;
}

void TformVarnelle::runWaitingCommand()
{
    const std::function<void()> command = std::move(m_waitingCommand);
    m_waitingCommand = nullptr;
    if (command)
        runCommand(this, command);
}

bool TformVarnelle::UseConsole(const QUuid& id)
{
    const int index = FindServerIndex(id);
    TBTFTPConnection* ftp = connection();
    const bool same = ConnectedTo(index);
    // A connection left alone for a while may have been closed by the console.
    if (same && (ftp->idleMs() < KeepAliveAfterMs || ftp->KeepAlive()))
        return true;
    return ConnectServer(id);
}

std::optional<QUuid> TformVarnelle::ChooseConsole()
{
    const std::optional<QUuid> id = PickServer();
    if (!id || FindServerIndex(*id) < 0 || !ConnectServer(*id))
        return std::nullopt;
    return id;
}

TformVarnelle::RemoteTitle TformVarnelle::FetchRemoteTitle(const QString& remote, qint64 limit)
{
    return consoleTitles().read(remote, limit);
}

bool TformVarnelle::AddRemoteEntry(const QString& path, const QUuid& id)
{
    const QString location = TitleEntry::RemotePrefix + path;
    if (m_titles->containsLocation(location))
        return false;
    const RemoteTitle fetched = FetchRemoteTitle(path, ConsoleTitles::TitleReadLimit);
    if (fetched.result == RemoteTitle::NotXbe) {
        noteUnlisted(location, fetched.problem);
        return false;
    }
    return m_titles->addEntry(TitleEntry::fromFile(TitleEntry::RemotePrefix, path, fetched.title,
                                                   Settings::guidText(id)));
}

void TformVarnelle::Deletefile1Click()
{
    const int row = titleList()->selectedRow();
    if (row < 0)
        return;
    const TitleEntry entry = m_titles->entry(row);
    // A local file goes to the Trash; a console has none.
    const QString question =
        entry.location.startsWith(TitleEntry::LocalPrefix)
            ? QStringLiteral("Are you sure you wish to move \"%1\" to the Trash?")
            : QStringLiteral("Are you sure you wish to physically delete \"%1\"?\n\nA console "
                             "has no Trash: the file is gone for good.");
    if (!Dialogs::instance().confirmDestructive(this, question.arg(entry.location)))
        return;
    deleteListedFile(entry);
}

void TformVarnelle::deleteListedFile(const TitleEntry& entry)
{
    const QString prefix = entry.location.left(4);
    const QString path = entry.location.mid(4);
    if (prefix == TitleEntry::RemotePrefix) {
        if (consoleBusy())
            return;
        // The user said Yes already: the file goes once the image read has stopped.
        if (putOffForImageRead([this, entry]() { deleteListedFile(entry); }))
            return;
    }
    // A local file the user chose to keep keeps its row.
    if (prefix == TitleEntry::LocalPrefix && !trashLocalFile(path))
        return;
    const auto removeRow = qScopeGuard([&]() {
        m_titles->removeEntry(m_titles->rowOfLocation(entry.location));
        UpdateChangeState();
    });
    if (prefix == TitleEntry::RemotePrefix) {
        const ConsoleWork work(*this);
        if (UseConsole(QUuid::fromString(entry.serverId)) && !consoleTitles().remove(path))
            Dialogs::instance().plain(this, QStringLiteral("Error deleting file from FTP!"));
    }
}

void TformVarnelle::btnOpenFTPClick()
{
    if (consoleBusy() || putOffForImageRead([this]() { btnOpenFTPClick(); }))
        return;
    const ConsoleWork work(*this);
    setMessage(QString());
    const auto focus = qScopeGuard([this]() { focusList(); });
    const std::optional<QUuid> id = ChooseConsole();
    if (!id)
        return;
    m_openFtp->setConsole(FindServerIndex(*id));
    m_openFtp->SetBrowseMode(false);
    if (m_openFtp->exec() != QDialog::Accepted)
        return;
    const FtpBrowser* shown = browser();
    setLastRemoteDir(*id, shown->CurrentRemoteDir());
    // The listing changes as titles are read: take the names first.
    QStringList paths;
    for (int row : m_openFtp->BTDragDropFTP()->selectedRows())
        paths << (EnsureTrailingSlash(shown->CurrentRemoteDir()) + shown->Listing().at(row).name)
                     .left(ConsoleTitles::MaxRemotePath);
    const auto report = qScopeGuard([this]() { tellUnlisted(); });
    readEach(paths, QStringLiteral("Reading titles from the console"),
             [this, &id](const QString& path) { AddRemoteEntry(path, *id); });
}

void TformVarnelle::btnScanFTPClick()
{
    if (consoleBusy() || putOffForImageRead([this]() { btnScanFTPClick(); }))
        return;
    const ConsoleWork work(*this);
    setMessage(QString());
    const auto focus = qScopeGuard([this]() { focusList(); });
    const std::optional<QUuid> id = ChooseConsole();
    if (!id)
        return;
    const quint8 index = quint8(FindServerIndex(*id));
    m_openFtp->setConsole(index);
    m_openFtp->SetBrowseMode(true);
    const auto hideHint = qScopeGuard([this]() { m_openFtp->SetHintText(QString()); });
    if (m_settings.GetServerFtpType(index) == 1)
        m_openFtp->SetHintText(Settings::serverTypes().at(1).text +
                               QStringLiteral(" does not allow scanning of all drives at once!"));
    if (m_openFtp->exec() != QDialog::Accepted)
        return;
    EnableCommands(false);
    const auto restore = qScopeGuard([this]() { EnableCommands(true); });
    const WorkProgress::Run run(*m_work);
    const auto report = qScopeGuard([this]() { tellUnlisted(); });
    browser()->setFilter(QStringLiteral(".xbe"));
    m_scanFound = 0;
    m_scanUnreadable = 0;
    bool cancelled = false;
    bool whole = false;
    try {
        whole = ScanFolder(browser()->CurrentRemoteDir().left(ConsoleTitles::MaxRemotePath),
                           QString(), *id);
    } catch (const WorkCancelled&) {
        cancelled = true;
    }
    if (cancelled || whole)
        setMessage(
            scanEndText(QStringLiteral("Scan of FTP"), cancelled, m_scanFound, m_scanUnreadable));
    else
        setMessage(QStringLiteral("Scan of FTP ended: the connection to the console was lost "
                                  "(%1).")
                       .arg(filesFoundText(m_scanFound)));
}

ConsoleTitles::ScanEvents TformVarnelle::scanEvents(const QUuid& id)
{
    ConsoleTitles::ScanEvents events;
    // The FTP panel shows the folder the scan starts in.
    events.listed = [this](const QString& folder, const FtpList::Listing& listing) {
        browser()->showListing(folder, listing);
    };
    // The folder entered or the file found, with the count so far.
    const auto step = [this](const QString& at) {
        m_work->step([this, &at]() {
            return QStringLiteral("Scanning FTP:%1 (%2)").arg(at, filesFoundText(m_scanFound));
        });
    };
    events.entering = step;
    events.found = [this, id, step](const QString& path) {
        step(path);
        if (m_titles->containsLocation(TitleEntry::RemotePrefix + path) || AddRemoteEntry(path, id))
            ++m_scanFound;
        else
            ++m_scanUnreadable;
    };
    events.failedFolder = [this](const QString& folder) {
        noteUnlisted(TitleEntry::RemotePrefix + folder, ConsoleTitles::folderRefusedProblem());
        ++m_scanUnreadable;
    };
    return events;
}

bool TformVarnelle::ChangeDirAndList(const QString& path, const QString& scanned)
{
    QString dir;
    FtpList::Listing listing;
    if (!consoleTitles().changeDirAndList(path, scanned, scanEvents(QUuid()), dir, listing))
        return false;
    browser()->showListing(dir, listing);
    return true;
}

int TformVarnelle::FolderDepth(const QString& parent, const QString& start)
{
    return ConsoleTitles::folderDepth(parent, start);
}

bool TformVarnelle::ScanFolder(const QString& folder, QString start, const QUuid& id)
{
    ConsoleTitles::ScanRules rules;
    rules.depth = m_settings.GetScanDepthFtp();
    rules.onlyDefault = m_settings.GetScanOnlyDefaultXbeFtp();
    return consoleTitles().scanFolder(folder, start, rules, scanEvents(id));
}

void TformVarnelle::RunPowerCommand(PowerCommand kind)
{
    if (consoleBusy() || putOffForImageRead([this, kind]() { RunPowerCommand(kind); }))
        return;
    const ConsoleWork work(*this);
    setMessage(QString());
    const auto focus = qScopeGuard([this]() { focusList(); });
    const std::optional<QUuid> id = ChooseConsole();
    if (!id)
        return;
    const QString file = kind == PowerCommand::Shutdown ? QStringLiteral("shutdown.xbe")
                                                        : QStringLiteral("reboot.xbe");
    switch (m_settings.GetServerFtpType(quint8(FindServerIndex(*id)))) {
    case 0:
        // Not found any more: the bare name gives the error of a missing file.
        consoleTitles().startHelper(AppPaths::powerHelperPath(file).value_or(file), file);
        break;
    case 1:
        Dialogs::instance().plain(
            this,
            QStringLiteral("Shutdown and reboot of Xbox running FileZilla is not supported yet!"));
        break;
    default:
        break;
    }
    connection()->Disconnect(1000);
}
