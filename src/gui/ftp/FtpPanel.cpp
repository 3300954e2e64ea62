// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/ftp/FtpPanel.h"

#include "core/base/AppError.h"
#include "core/base/Closing.h"
#include "core/base/OutsideText.h"
#include "core/ftp/ConsoleTitles.h"
#include "core/ftp/FtpBrowser.h"
#include "gui/Command.h"
#include "gui/Dialogs.h"
#include "gui/DroppedFiles.h"
#include "gui/ftp/FtpListingModel.h"

#include <QActionGroup>
#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QStackedWidget>
#include <QThread>
#include <QTreeView>
#include <QUrl>
#include <QVBoxLayout>

namespace
{

// Uploads files and folders into folder over a connection like the panel's own.
void uploadTree(FtpConnection& connection, const QString& folder, const QStringList& paths)
{
    // Each path is a local file or folder. Its last part becomes the name on the console, so a
    // path must not end in a slash: fileName() would be empty then.
    for (const QString& path : paths) {
        const QFileInfo info(path);
        const QString target = ConsoleTitles::ensureTrailingSlash(folder) + info.fileName();
        if (info.isDir()) {
            // The folder is made before its children are sent, as they are uploaded into it.
            connection.makeDir(target);
            QStringList children;
            for (const QString& name :
                 QDir(path).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
                children << info.absoluteFilePath() + QLatin1Char('/') + name;
            uploadTree(connection, target, children);
        } else {
            connection.upload(path, target);
        }
    }
}

} // namespace

// Builds the chain the listing passes through: the connection feeds the browser, the model reads
// the browser's listing, the sort orders the model, and both views show the sort. Rows taken from
// a view are therefore rows of the sort and have to be mapped before they fit the model. The
// widgets made without a parent here get one when they are added to the stack, the splitter and
// the layouts.
FtpPanel::FtpPanel(FtpConnection& connection, QWidget* parent)
    : QWidget(parent), m_connection(&connection), m_browser(new FtpBrowser(connection, this)),
      m_model(new FtpListingModel(m_browser, this)), m_sort(new FtpListingSort(this)),
      m_dirBox(new QLineEdit), m_views(new QStackedWidget), m_details(new QTreeView),
      m_icons(new QListView), m_log(new QPlainTextEdit), m_logArea(new QWidget)
{
    setAcceptDrops(true);
    m_sort->setSourceModel(m_model);
    m_sort->sort(FtpListingModel::Name, Qt::AscendingOrder);

    m_dirBox->setObjectName(QStringLiteral("currentDirEdit"));
    m_dirBox->setReadOnly(true);
    m_dirBox->hide();

    for (QAbstractItemView* view :
         {static_cast<QAbstractItemView*>(m_details), static_cast<QAbstractItemView*>(m_icons)}) {
        view->setModel(m_sort);
        view->setSelectionMode(QAbstractItemView::ExtendedSelection);
        // Double click is left out of the edit triggers because it opens the entry.
        view->setEditTriggers(QAbstractItemView::EditKeyPressed |
                              QAbstractItemView::SelectedClicked);
        view->setContextMenuPolicy(Qt::CustomContextMenu);
        // The Delete key is caught in eventFilter.
        view->installEventFilter(this);
        connect(view, &QAbstractItemView::doubleClicked, this,
                [this]() { whenFree([this]() { openSelected(); }); });
        // m_menu is read when the signal comes, so it does not matter that buildMenu runs only at
        // the end of the constructor.
        connect(view, &QWidget::customContextMenuRequested, this, [this, view](const QPoint& pos) {
            m_menu->popup(view->viewport()->mapToGlobal(pos));
        });
    }
    // Both views share one selection, so it survives a change of view and selectedRows can ask
    // m_details whichever is shown. It has to follow the loop: setModel gives a view a new
    // selection model of its own.
    m_icons->setSelectionModel(m_details->selectionModel());
    m_details->setObjectName(QStringLiteral("listingView"));
    m_details->setRootIsDecorated(false);
    m_details->setItemsExpandable(false);
    m_details->setUniformRowHeights(true);
    m_details->setAllColumnsShowFocus(true);
    m_details->setSortingEnabled(true);
    m_details->sortByColumn(FtpListingModel::Name, Qt::AscendingOrder);
    m_details->setSelectionBehavior(QAbstractItemView::SelectRows);
    QHeaderView* header = m_details->header();
    header->resizeSection(FtpListingModel::Name, 150);
    header->resizeSection(FtpListingModel::Size, 75);
    header->resizeSection(FtpListingModel::Date, 120);
    header->resizeSection(FtpListingModel::Type, 200);
    m_views->addWidget(m_details);
    m_views->addWidget(m_icons);

    m_log->setObjectName(QStringLiteral("logView"));
    m_log->setReadOnly(true);
    m_log->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto* logLayout = new QVBoxLayout(m_logArea);
    logLayout->setContentsMargins(0, 0, 0, 0);
    logLayout->addWidget(m_log);
    m_logArea->setFixedHeight(64);
    auto* splitter = new QSplitter(Qt::Vertical);
    splitter->setHandleWidth(3);
    splitter->addWidget(m_views);
    splitter->addWidget(m_logArea);
    // The user can drag the log down to nothing, but not the listing.
    splitter->setCollapsible(0, false);
    m_logArea->hide();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_dirBox);
    layout->addWidget(splitter);

    connect(m_connection, &FtpConnection::logLine, this, &FtpPanel::log);
    connect(m_connection, &FtpConnection::failed, this, &FtpPanel::showError);
    connect(m_browser, &FtpBrowser::listingChanged, this,
            [this]() { m_dirBox->setText(m_browser->currentDir()); });
    connect(m_model, &FtpListingModel::renameFailed, this, &FtpPanel::showError);
    connect(m_connection, &FtpConnection::busyChanged, this, &FtpPanel::updateActions);
    // The hourglass while the connection works.
    connect(m_connection, &FtpConnection::busyChanged, this, [this](bool busy) {
        // Override cursors form a stack. m_hourglass makes sure that one is pushed and one popped
        // for each busy period, even if the signal repeats the same state.
        if (busy && !m_hourglass) {
            QApplication::setOverrideCursor(Qt::WaitCursor);
            m_hourglass = true;
        } else if (!busy && m_hourglass) {
            QApplication::restoreOverrideCursor();
            m_hourglass = false;
        }
    });
    buildMenu();
}

FtpPanel::~FtpPanel()
{
    // The worker's function posts its log lines to this panel, so the thread has to end before the
    // panel goes.
    if (m_uploader) {
        m_uploader->requestInterruption();
        // Closing the program cuts its connection's waits short (Closing).
        m_uploader->wait();
        // Its finished handler, which would delete it, no longer runs.
        delete m_uploader;
    }
}

void FtpPanel::buildMenu()
{
    // Entries put into m_connectionActions are the ones updateActions greys out while the
    // connection is busy. Those that run commands also go through whenFree, which tests again at
    // the moment of the click.
    m_menu = new QMenu(this);
    m_menu->setObjectName(QStringLiteral("panelMenu"));
    QAction* open = m_menu->addAction(QStringLiteral("Open"));
    open->setEnabled(false);
    m_connectionActions << m_menu->addAction(
        QStringLiteral("Delete"), this, [this]() { whenFree([this]() { deleteSelected(); }); });
    // Needs no whenFree: this only opens the editor, and the model itself refuses the edit while
    // the connection is busy.
    m_connectionActions << m_menu->addAction(QStringLiteral("Rename"), this, [this]() {
        const QModelIndex index = currentView()->currentIndex();
        if (index.isValid())
            currentView()->edit(index.siblingAtColumn(FtpListingModel::Name));
    });
    m_connectionActions << m_menu->addAction(QStringLiteral("New folder"), this,
                                             [this]() { whenFree([this]() { newFolder(); }); });
    QMenu* view = m_menu->addMenu(QStringLiteral("View"));
    auto* views = new QActionGroup(this);
    const std::pair<const char*, ViewStyle> styles[] = {{"Large icons", LargeIcons},
                                                        {"Small icons", SmallIcons},
                                                        {"List", List},
                                                        {"Details", Details}};
    for (const auto& [text, style] : styles) {
        // The init capture is needed because C++17 does not let a lambda capture a structured
        // binding by its plain name.
        QAction* entry = view->addAction(QLatin1String(text), this,
                                         [this, style = style]() { setViewStyle(style); });
        entry->setCheckable(true);
        // Matches the page in front at the start: the stack shows the first widget added to it,
        // m_details.
        entry->setChecked(style == Details);
        views->addAction(entry);
    }
    QMenu* order = m_menu->addMenu(QStringLiteral("Order"));
    const std::pair<const char*, int> columns[] = {{"by Name", FtpListingModel::Name},
                                                   {"by Size", FtpListingModel::Size},
                                                   {"by Date", FtpListingModel::Date},
                                                   {"by Type", FtpListingModel::Type}};
    for (const auto& [text, column] : columns)
        order->addAction(QLatin1String(text), this, [this, column = column]() {
            // Sorting through the tree view keeps its header arrow right, and m_icons follows
            // because it shows the same m_sort.
            m_details->sortByColumn(column, Qt::AscendingOrder);
        });
    QMenu* transfer = m_menu->addMenu(QStringLiteral("Transfer type"));
    auto* types = new QActionGroup(this);
    for (const auto& [text, type] : {std::pair{"ASCII", FtpConnection::TransferType::Ascii},
                                     std::pair{"Binary", FtpConnection::TransferType::Binary}}) {
        QAction* entry = transfer->addAction(QLatin1String(text), this, [this, type = type]() {
            m_connection->setTransferType(type);
        });
        entry->setCheckable(true);
        // Sets only the tick. The connection is told on a click, so the tick relies on it starting
        // out in Binary.
        entry->setChecked(type == FtpConnection::TransferType::Binary);
        types->addAction(entry);
    }
    m_connectionActions << m_menu->addAction(QStringLiteral("Refresh"), this, [this]() {
        whenFree([this]() { m_browser->refresh(); });
    });
    m_connectionActions << m_menu->addAction(QStringLiteral("Back"), this, [this]() {
        whenFree([this]() {
            // The listing is fetched again whatever changeDir returns, so the panel shows the
            // folder the connection is really in.
            m_connection->changeDir(QStringLiteral(".."));
            m_browser->refresh();
        });
    });
}

// The gate for commands on the panel's connection. An action that comes while it is busy is
// dropped, not kept for later; otherwise runCommand runs it with this panel as its window.
void FtpPanel::whenFree(const std::function<void()>& action)
{
    if (m_connection->isBusy())
        return;
    runCommand(this, action);
}

void FtpPanel::updateActions()
{
    // busyChanged passes a flag, but the state is asked of the connection itself, so the method
    // can be called from anywhere.
    const bool free = !m_connection->isBusy();
    for (QAction* action : m_connectionActions)
        action->setEnabled(free);
}

void FtpPanel::setShowDirectory(bool show)
{
    m_showDirectory = show;
    m_dirBox->setVisible(show);
}

void FtpPanel::setShowLog(bool show)
{
    m_showLog = show;
    m_logArea->setVisible(show);
}

void FtpPanel::setViewStyle(ViewStyle style)
{
    // Details has a view of its own; the other three styles are settings of the one m_icons.
    if (style == Details) {
        m_views->setCurrentWidget(m_details);
        return;
    }
    m_icons->setViewMode(style == List ? QListView::ListMode : QListView::IconMode);
    // List fills a column from top to bottom and wraps into the next one; the icon styles fill
    // rows from left to right.
    m_icons->setFlow(style == List ? QListView::TopToBottom : QListView::LeftToRight);
    m_icons->setWrapping(true);
    m_icons->setIconSize(style == LargeIcons ? QSize(32, 32) : QSize(16, 16));
    // An empty size switches the grid off, so List spaces its entries by their own size.
    m_icons->setGridSize(style == LargeIcons   ? QSize(96, 64)
                         : style == SmallIcons ? QSize(120, 20)
                                               : QSize());
    m_views->setCurrentWidget(m_icons);
}

QAbstractItemView* FtpPanel::currentView() const
{
    return m_views->currentWidget() == m_details ? static_cast<QAbstractItemView*>(m_details)
                                                 : m_icons;
}

QList<int> FtpPanel::selectedRows() const
{
    // Gives rows of the model, not of the view. They are sorted by their place in the listing, so
    // first() is the topmost selected entry there, whatever was clicked first and however the view
    // is sorted.
    QList<int> rows;
    for (const QModelIndex& index : m_details->selectionModel()->selectedRows())
        rows << m_sort->mapToSource(index).row();
    std::sort(rows.begin(), rows.end());
    return rows;
}

void FtpPanel::selectRows(const QList<int>& rows)
{
    QItemSelection selection;
    for (int row : rows) {
        // The reverse way of selectedRows: rows of the model become rows of the sort. One cell in
        // column 0 is enough, as the Rows flag widens it to the whole row.
        const QModelIndex index = m_sort->mapFromSource(m_model->index(row, 0));
        selection.select(index, index);
    }
    m_details->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect |
                                                       QItemSelectionModel::Rows);
}

void FtpPanel::openSelected()
{
    const QList<int> rows = selectedRows();
    // With several entries selected only the first in listing order is opened.
    if (!rows.isEmpty() && m_model->entry(rows.first()).isFolder) {
        // Copied, because entry returns a reference into the listing and the name is still needed
        // after changeDir.
        const QString name = m_model->entry(rows.first()).name;
        if (m_connection->changeDir(name)) {
            m_browser->refresh();
        } else {
            const QString reason = m_connection->failureReason();
            showError(reason.isEmpty()
                          ? QStringLiteral("Could not change to directory %1").arg(name)
                          : reason);
        }
    }
    // Sent in every case: for a file, for an empty selection and after a failed change of folder
    // too.
    emit entryActivated();
}

void FtpPanel::deleteSelected()
{
    // What to delete is taken before the question, by path: the listing may be shown
    // again while the question is open (a drop's upload ending), and then its rows are
    // other entries.
    QList<FtpListEntry> entries;
    for (int row : selectedRows())
        entries << m_model->entry(row);
    if (entries.isEmpty())
        return;
    const FtpListEntry first = entries.first();
    // Only the first entry in listing order is tested here. If the listing begins with ".." and it
    // is selected along with two files, nothing is deleted at all; a ".." further down is passed
    // over in the loop below.
    if (first.name == QLatin1String(".") || first.name == QLatin1String(".."))
        return;
    // Taken before the question as well, so names and folder belong together even if the panel has
    // moved on by the time of the answer.
    const QString folder = ConsoleTitles::ensureTrailingSlash(m_browser->currentDir());
    const QString question =
        entries.size() > 1 ? QStringLiteral("Delete %1 selected items ?").arg(entries.size())
        : first.isFolder   ? QStringLiteral("Delete folder \"%1\" ?").arg(first.name)
                           : QStringLiteral("Delete File \"%1\" ?").arg(first.name);
    if (!Dialogs::instance().confirmDestructive(this, question))
        return;
    for (const FtpListEntry& entry : entries) {
        if (entry.name == QLatin1String(".."))
            continue;
        if (entry.isFolder) {
            // A folder that cannot be removed is reported and the loop goes on with the next
            // entry.
            if (!m_connection->removeDir(folder + entry.name))
                showError(m_connection->failureReason());
        } else {
            m_connection->deleteFile(folder + entry.name);
        }
    }
    // Also after failures, since some of the entries may be gone.
    m_browser->refresh();
}

void FtpPanel::newFolder()
{
    if (!m_connection->isConnected()) {
        showError(QStringLiteral("No connection to host."));
        return;
    }
    const std::optional<QString> name = Dialogs::instance().inputText(
        this, QStringLiteral("New folder"), QStringLiteral("Folder name:"));
    // No value and a name of nothing but blanks both end the command without a word.
    if (!name || name->trimmed().isEmpty())
        return;
    if (!m_connection->makeDir(name->trimmed()))
        showError(m_connection->failureReason());
    m_browser->refresh();
}

bool FtpPanel::uploading() const
{
    // Stays true until the thread has ended, which includes its disconnecting from the console.
    return m_uploader && m_uploader->isRunning();
}

void FtpPanel::upload(const QStringList& paths)
{
    // One upload at a time: a second one is not queued, it leaves a line in the log and its paths
    // are dropped.
    if (uploading()) {
        log(QStringLiteral("File upload in progress!"));
        return;
    }
    // The worker gets a connection of its own, set up like the panel's.
    struct Login {
        QString host, user, password, folder;
        int port;
        // The values are copied here, in the panel's thread, so the worker never touches
        // m_connection or m_browser. They must stand in the order of the members: two texts
        // exchanged would still compile.
        bool passive;
    } login{m_connection->hostName(), m_connection->loginName(), m_connection->password(),
            m_browser->currentDir(),  m_connection->port(),      m_connection->passive()};
    QThread* worker = QThread::create([this, login, paths]() {
        // Created inside the thread's function, so that the object belongs to the worker's thread.
        FtpConnection connection;
        // Queued, because the log view may be touched only in the thread of the user interface.
        connect(&connection, &FtpConnection::logLine, this, &FtpPanel::log, Qt::QueuedConnection);
        connection.setHostName(login.host);
        connection.setPort(login.port);
        connection.setLoginName(login.user);
        connection.setPassword(login.password);
        connection.setPassive(login.passive);
        connection.setRemoteDir(login.folder);
        // No exception may leave a thread's function, as that would end the program. An AppError
        // therefore becomes a line in the log.
        try {
            if (connection.connectToHost())
                uploadTree(connection, login.folder, paths);
            connection.disconnectFromHost();
        } catch (const AppError& error) {
            QMetaObject::invokeMethod(
                this, [this, text = error.message()]() { log(text); }, Qt::QueuedConnection);
        } catch (const Abandoned&) {
            // The program is closing.
        }
    });
    m_uploader = worker;
    // With the panel as context the handler runs in the panel's thread, where a refresh is
    // allowed.
    connect(worker, &QThread::finished, this, [this, worker]() {
        worker->deleteLater();
        // While the connection is busy with a command of the user's, the next listing
        // shows the files.
        whenFree([this]() { m_browser->refresh(); });
    });
    // Started only after finished is connected, so even a very short upload cannot end unnoticed.
    worker->start();
}

void FtpPanel::dragEnterEvent(QDragEnterEvent* event)
{
    // A drag that is not accepted here brings no dropEvent, so upload is not reached by a drop
    // without a connection or without local files.
    if (m_connection->isConnected() && !localFilePaths(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void FtpPanel::dropEvent(QDropEvent* event)
{
    const QStringList paths = localFilePaths(event->mimeData());
    event->acceptProposedAction();
    upload(paths);
}

bool FtpPanel::eventFilter(QObject* watched, QEvent* event)
{
    // The filter sits on both views, but only the one shown counts. The key is used up even when
    // whenFree drops the command, so the view does not act on it either.
    if (watched == currentView() && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Delete) {
            whenFree([this]() { deleteSelected(); });
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void FtpPanel::log(const QString& line)
{
    // What the console said, shown as it is: no control character reaches the view.
    m_log->appendPlainText(OutsideText::shown(line, Dialogs::MaxBoxLine));
}

void FtpPanel::showError(const QString& text)
{
    Dialogs::instance().show(this, Dialogs::Kind::Error, text);
}
