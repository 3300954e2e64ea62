// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's work with consoles: choosing and connecting a console, the rows of
// console files, Open from FTP, Scan FTP, deleting and the power commands. The work
// itself is ConsoleTitles', over the one connection of the FTP panel; here are the
// choices, the boxes and the list.
#include "core/base/AppError.h"
#include "core/base/AppPaths.h"
#include "core/base/Closing.h"
#include "core/base/Location.h"
#include "core/ftp/ConsoleTitles.h"
#include "core/ftp/FtpBrowser.h"
#include "core/titles/TitleColumns.h"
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
#include <QTreeView>

FtpConnection* MainWindow::connection() const
{
    return &m_connection;
}

FtpBrowser* MainWindow::browser() const
{
    return m_openFtp->panel()->browser();
}

ConsoleTitles MainWindow::consoleTitles() const
{
    return ConsoleTitles(m_connection, m_settings);
}

std::optional<QUuid> MainWindow::pickConsole()
{
    const int count = m_settings.serverCount();
    if (count == 1)
        return m_settings.server(0).id;
    if (count == 0)
        return std::nullopt;
    return askForConsole();
}

QUuid MainWindow::askForConsole()
{
    QUuid result = QUuid::createUuid(); // matches no console: a cancelled choice
    ConsoleChooserDialog chooser(this, m_settings);
    if (chooser.exec() == QDialog::Accepted)
        if (const std::optional<QUuid> chosen = chooser.selectedServer())
            result = *chosen;
    return result;
}

bool MainWindow::connectToConsole(const QUuid& id, bool report)
{
    const FtpServerRecord* found = m_settings.console(id);
    if (!found)
        return false;
    const ConsoleTitles titles = consoleTitles();
    if (!titles.isComplete(id)) {
        Dialogs::instance().inform(this, ConsoleTitles::incompleteText());
        m_options->showFtpPage();
        showOptions();
        return false;
    }
    m_consoleNotice->clear();
    m_consoleNotice->setToolTip(QString());
    const FtpServerRecord& console = *found;
    // Said at once: a console that does not answer keeps the user waiting until the time-out.
    const QString before = messageText();
    setMessage(QStringLiteral("Connecting to %1 (%2:%3)...")
                   .arg(console.alias, console.host)
                   .arg(console.port));
    m_messageLabel->repaint();
    const auto restoreMessage = qScopeGuard([this, before]() { setMessage(before); });
    try {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        const auto cursor = qScopeGuard([]() { QApplication::restoreOverrideCursor(); });
        // The folder last opened belongs to the console it was opened on.
        if (consoleTitles().connect(id, m_lastRemoteServer == id ? m_lastRemoteDir : QString(),
                                    report) != ConsoleTitles::Connect::Connected)
            return false;
    } catch (const AppError& error) {
        Dialogs::instance().show(
            this, Dialogs::Kind::Error,
            QStringLiteral("An error occured when trying to connect to FTP!\n\n") +
                error.message());
        return false;
    }
    // Writes to this console that were cut short earlier are seen to first.
    const QStringList finished = consoleTitles().finishInterruptedWrites();
    if (!finished.isEmpty())
        Dialogs::instance().inform(this, finished.join(QStringLiteral("\n\n")));
    return connection()->isConnected();
}

std::optional<TitleImages::ConsoleRead> MainWindow::readConsoleImage(const TitleEntry& entry,
                                                                     qint64 keptSize)
{
    // Never while a command works with the console or waits to, and never a login of
    // its own.
    if (consoleBusy() || m_waitingCommand || connection()->isBusy() ||
        !consoleTitles().isConnectedTo(entry.console))
        return std::nullopt;
    try {
        m_imageRead = true;
        const auto done = qScopeGuard([this]() {
            m_imageRead = false;
            // The command given meanwhile runs from the event loop, once this read is over.
            if (m_waitingCommand)
                QTimer::singleShot(0, this, [this]() { runWaitingCommand(); });
        });
        const std::optional<ConsoleGameInfo> read = consoleTitles().readGameInfo(
            entry.location.path(), keptSize, [this]() { return bool(m_waitingCommand); });
        // Stopped for a command: the row is read another time.
        if (m_waitingCommand)
            return std::nullopt;
        // The dashboard file is read with the facts while its column is shown (it costs
        // the console a command or two more), as long as no command waits.
        std::optional<QString> dashboard;
        if (!titleList()->detailsView()->isColumnHidden(TitleColumns::DashboardTitle)) {
            dashboard =
                consoleTitles().readDashboardTitle(entry.location.path()).value_or(QString());
            if (m_waitingCommand)
                return std::nullopt;
        }
        if (!read)
            return TitleImages::ConsoleRead{0, std::nullopt, false, dashboard};
        return TitleImages::ConsoleRead{read->size, read->info, read->unchanged, dashboard};
    } catch (const AppError&) {
        // The console will be asked again when the row is next shown.
    } catch (const Abandoned&) {
        // The window is closing.
    }
    return std::nullopt;
}

bool MainWindow::putOffForImageRead(const std::function<void()>& command)
{
    if (!m_imageRead)
        return false;
    m_waitingCommand = command;
    return true;
}

void MainWindow::runWaitingCommand()
{
    const std::function<void()> command = std::move(m_waitingCommand);
    m_waitingCommand = nullptr;
    if (command)
        runCommand(this, command);
}

bool MainWindow::useConsole(const QUuid& id, bool report)
{
    FtpConnection* ftp = connection();
    const bool same = consoleTitles().isConnectedTo(id);
    // A connection left alone for a while may have been closed by the console.
    if (same && (ftp->idleMs() < KeepAliveAfterMs || ftp->keepAlive()))
        return true;
    return connectToConsole(id, report);
}

std::optional<QUuid> MainWindow::chooseAndConnect()
{
    const std::optional<QUuid> id = pickConsole();
    if (!id || !m_settings.console(*id) || !connectToConsole(*id))
        return std::nullopt;
    return id;
}

bool MainWindow::addRemoteEntry(const QString& path, const QUuid& id)
{
    const Location place = Location::console(path);
    if (m_titles->containsLocation(place))
        return false;
    const ConsoleTitles::Title fetched = consoleTitles().read(path, ConsoleTitles::TitleReadLimit);
    // What could not be read is no title: the file is told about with the others left out.
    if (fetched.result != ConsoleTitles::Title::Read) {
        noteUnlisted(place.text(), fetched.problem);
        return false;
    }
    return m_titles->addEntry(TitleEntry::fromFile(place, fetched.title, id));
}

void MainWindow::deleteSelectedFile()
{
    const int row = titleList()->selectedRow();
    if (row < 0)
        return;
    const TitleEntry entry = m_titles->entry(row);
    // A local file goes to the Trash; a console has none.
    const QString question =
        entry.location.isLocal()
            ? QStringLiteral("Are you sure you wish to move \"%1\" to the Trash?")
            : QStringLiteral("Are you sure you wish to physically delete \"%1\"?\n\nA console "
                             "has no Trash: the file is gone for good.");
    if (!Dialogs::instance().confirmDestructive(this, question.arg(entry.location.text())))
        return;
    deleteListedFile(entry);
}

void MainWindow::deleteListedFile(const TitleEntry& entry)
{
    const Location& place = entry.location;
    if (place.isConsole()) {
        if (consoleBusy())
            return;
        // The user said Yes already: the file goes once the image read has stopped.
        if (putOffForImageRead([this, entry]() { deleteListedFile(entry); }))
            return;
    }
    // A local file the user chose to keep keeps its row.
    if (place.isLocal() && !trashLocalFile(place.path()))
        return;
    const auto removeRow = qScopeGuard([&]() {
        m_titles->removeEntry(m_titles->rowOfLocation(entry.location));
        updateChangeState();
    });
    if (place.isConsole()) {
        const ConsoleWork work(*this);
        if (useConsole(entry.console) && !consoleTitles().remove(place.path()))
            Dialogs::instance().plain(this, QStringLiteral("Error deleting file from FTP!"));
    }
}

void MainWindow::openFromConsole()
{
    if (consoleBusy() || putOffForImageRead([this]() { openFromConsole(); }))
        return;
    const ConsoleWork work(*this);
    setMessage(QString());
    const auto focus = qScopeGuard([this]() { focusList(); });
    const std::optional<QUuid> id = chooseAndConnect();
    if (!id)
        return;
    m_openFtp->setConsole(m_settings.indexOfServer(*id));
    m_openFtp->setBrowseMode(false);
    if (m_openFtp->exec() != QDialog::Accepted)
        return;
    const FtpBrowser* shown = browser();
    setLastRemoteDir(*id, shown->currentDir());
    // The listing changes as titles are read: take the names first.
    QStringList paths;
    for (int row : m_openFtp->panel()->selectedRows())
        paths << (ConsoleTitles::ensureTrailingSlash(shown->currentDir()) +
                  shown->listing().at(row).name)
                     .left(ConsoleTitles::MaxRemotePath);
    const auto report = qScopeGuard([this]() { tellUnlisted(); });
    readEach(paths, QStringLiteral("Reading titles from the console"),
             [this, &id](const QString& path) {
                 return addRemoteEntry(path, *id) || connection()->isConnected();
             });
}

void MainWindow::scanConsole()
{
    if (consoleBusy() || putOffForImageRead([this]() { scanConsole(); }))
        return;
    const ConsoleWork work(*this);
    setMessage(QString());
    const auto focus = qScopeGuard([this]() { focusList(); });
    const std::optional<QUuid> id = chooseAndConnect();
    if (!id)
        return;
    m_openFtp->setConsole(m_settings.indexOfServer(*id));
    m_openFtp->setBrowseMode(true);
    const auto hideHint = qScopeGuard([this]() { m_openFtp->setHintText(QString()); });
    if (const FtpServerRecord* console = m_settings.console(*id);
        console && console->type == ConsoleType::FileZilla)
        m_openFtp->setHintText(Settings::serverTypes().at(1).text +
                               QStringLiteral(" does not allow scanning of all drives at once!"));
    if (m_openFtp->exec() != QDialog::Accepted)
        return;
    enableCommands(false);
    const auto restore = qScopeGuard([this]() { enableCommands(true); });
    const WorkProgress::Run run(*m_work);
    const auto report = qScopeGuard([this]() { tellUnlisted(); });
    browser()->setFilter(QStringLiteral(".xbe"));
    m_scanFound = 0;
    m_scanUnreadable = 0;
    bool cancelled = false;
    bool whole = false;
    try {
        whole =
            scanFolder(browser()->currentDir().left(ConsoleTitles::MaxRemotePath), QString(), *id);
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

ConsoleTitles::ScanEvents MainWindow::scanEvents(const QUuid& id)
{
    ConsoleTitles::ScanEvents events;
    // The FTP panel shows the folder the scan starts in.
    events.listed = [this](const QString& folder, const FtpList::Listing& listing) {
        browser()->showListing(folder, listing);
    };
    // The folder entered or the file found, with the count so far.
    const auto step = [this](const QString& at) {
        m_work->step([this, &at]() {
            return QStringLiteral("Scanning %1 (%2)")
                .arg(Location::console(at).text(), filesFoundText(m_scanFound));
        });
    };
    events.entering = step;
    events.found = [this, id, step](const QString& path) {
        step(path);
        if (m_titles->containsLocation(Location::console(path)) || addRemoteEntry(path, id))
            ++m_scanFound;
        else
            ++m_scanUnreadable;
    };
    events.failedFolder = [this](const QString& folder, const QString& problem) {
        noteUnlisted(Location::console(folder).text(), problem);
        ++m_scanUnreadable;
    };
    return events;
}

bool MainWindow::scanFolder(const QString& folder, QString start, const QUuid& id)
{
    ConsoleTitles::ScanRules rules;
    rules.depth = m_settings.scanDepthFtp();
    rules.onlyDefault = m_settings.scanOnlyDefaultXbeFtp();
    return consoleTitles().scanFolder(folder, start, rules, scanEvents(id));
}

void MainWindow::runPowerCommand(PowerCommand kind)
{
    if (consoleBusy() || putOffForImageRead([this, kind]() { runPowerCommand(kind); }))
        return;
    const ConsoleWork work(*this);
    setMessage(QString());
    const auto focus = qScopeGuard([this]() { focusList(); });
    const std::optional<QUuid> id = chooseAndConnect();
    if (!id)
        return;
    const QString file = kind == PowerCommand::Shutdown ? QStringLiteral("shutdown.xbe")
                                                        : QStringLiteral("reboot.xbe");
    const FtpServerRecord* console = m_settings.console(*id);
    switch (console ? console->type : FtpServerRecord().type) {
    case ConsoleType::EvolutionX:
        // Not found any more: the bare name gives the error of a missing file.
        consoleTitles().startHelper(AppPaths::powerHelperPath(file).value_or(file), file);
        break;
    case ConsoleType::FileZilla:
        Dialogs::instance().plain(
            this,
            QStringLiteral("Shutdown and reboot of Xbox running FileZilla is not supported yet!"));
        break;
    default:
        break;
    }
    connection()->disconnectFromHost(1000);
}
