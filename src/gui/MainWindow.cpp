// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/MainWindow.h"
#include "ui_MainWindow.h"

#include "core/base/AppInfo.h"
#include "core/base/AppPaths.h"
#include "core/base/Closing.h"
#include "core/ftp/FtpConnection.h"
#include "core/settings/PasswordKey.h"
#include "core/titles/TitleColumns.h"
#include "core/titles/TitleHistory.h"
#include "core/titles/TitleListModel.h"
#include "core/xbe/XbeTitle.h"
#include "gui/AppIcon.h"
#include "gui/Command.h"
#include "gui/Dialogs.h"
#include "gui/TitleFilterBar.h"
#include "gui/TitleListView.h"
#include "gui/WindowFont.h"
#include "gui/ftp/OpenFtpDialog.h"
#include "gui/settings/AboutDialog.h"
#include "gui/settings/OptionsDialog.h"

#include <QActionGroup>
#include <QApplication>
#include <QBoxLayout>
#include <QCloseEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QScopeGuard>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QTreeView>
#include <QUndoStack>
#include <algorithm>
#include <functional>

namespace
{
// The box of the files and folders left out names this many.
constexpr int MaxUnlistedShown = 30;

// Asked by exitProgram and closeEvent alike, so both ways out of the window put the same question.
const QString ExitQuestion =
    QStringLiteral("You have unsaved changes!\n\nAre you sure you wish to exit now?");

// addWidget makes the slot the button's parent, and setUpPowerCommands relies on that when it
// looks up the slots' direct children for the tab order. The slot must already have a layout.
// show() is needed because the button was hidden explicitly before and would otherwise stay
// hidden.
void placeInSlot(QWidget* slot, QWidget* button)
{
    slot->layout()->addWidget(button);
    slot->layout()->setAlignment(button, Qt::AlignLeft);
    button->show();
}
} // namespace

// The order of the steps matters. The list gets its model before its proxies are asked for;
// buildStatusBar makes the labels and the WorkProgress; buildPopupMenu makes the actions that
// buildMenuBar shows again and the submenu that buildListStyles fills. setUp comes after all of
// these, because its updateChangeState writes to the labels and switches the actions, and because
// the files it lists set off the signals connected here.
MainWindow::MainWindow(Settings& settings, FtpConnection& connection, const QStringList& files,
                       QWidget* parent)
    : QMainWindow(parent), m_ui(new Ui::MainWindow), m_titles(new TitleListModel(this)),
      m_settings(settings), m_connection(connection)
{
    m_ui->setupUi(this);
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setWindowIcon(AppIcon::icon());
    useWindowFont(this);
    // 800 × 568, but never larger than the screen's free area with the desktop's title
    // bar and frame around it (about the size of Qt's own), and centred in that area.
    resize(800, 568);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect room = screen->availableGeometry();
        const int frame = style()->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth);
        const QSize decoration(2 * frame,
                               style()->pixelMetric(QStyle::PM_TitleBarHeight) + 2 * frame);
        // With a free area of 800 × 600, a frame of 4 and a title bar of 24, the decoration is 8 ×
        // 32 and the window shrinks to 792 × 568, placed at the area's corner. In 1920 × 1080 it
        // keeps 800 × 568 and moves to (1920 - 8 - 800) / 2 = 556 and (1080 - 32 - 568) / 2 = 240.
        resize(size().boundedTo(room.size() - decoration));
        move(room.topLeft() + QPoint(room.width() - decoration.width() - width(),
                                     room.height() - decoration.height() - height()) /
                                  2);
    }

    m_ui->titleList->setTitleModel(m_titles);
    m_history = new TitleHistory(*m_titles, this);
    m_filterBar = new TitleFilterBar(m_ui->listPanel);
    static_cast<QBoxLayout*>(m_ui->listPanel->layout())->insertWidget(0, m_filterBar);
    connect(m_filterBar, &TitleFilterBar::filterChanged, this, &MainWindow::applyFilter);
    // The rows shown change with the filter, and with edits while it hides rows.
    TitleFilterProxy* shown = m_ui->titleList->shownRows();
    // These two signals share one signature, so one loop can connect both; modelReset and
    // layoutChanged have signatures of their own.
    for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
        connect(shown, signal, this, &MainWindow::updateListedCount);
    connect(shown, &QAbstractItemModel::modelReset, this, &MainWindow::updateListedCount);
    connect(shown, &QAbstractItemModel::layoutChanged, this, &MainWindow::updateListedCount);
    m_images = new TitleImages(*m_titles, this);
    m_images->setConsoleReader([this](const TitleEntry& entry, qint64 keptSize) {
        return readConsoleImage(entry, keptSize);
    });
    m_ui->titleList->proxy()->setImages(m_images);
    connect(m_ui->titleList, &TitleListView::shownColumnsChanged, this,
            [this](const QStringList& names) {
                // A change of the columns goes into the settings and is saved at once, without
                // waiting for the Options dialog or the exit.
                m_settings.setListColumns(names);
                OptionsDialog::save(m_settings, this);
            });
    buildStatusBar();
    buildPopupMenu();
    buildMenuBar();

    // Changes of the rows reach updateChangeState through these signals, so the count and the
    // commands follow an edit, an undo or an import without that code asking for it.
    connect(m_titles, &QAbstractItemModel::rowsInserted, this, &MainWindow::updateChangeState);
    connect(m_titles, &QAbstractItemModel::rowsRemoved, this, &MainWindow::updateChangeState);
    connect(m_titles, &QAbstractItemModel::modelReset, this, &MainWindow::updateChangeState);
    connect(m_titles, &QAbstractItemModel::dataChanged, this, &MainWindow::updateChangeState);
    // Rows that wait are shown in groups (see showRowsSoon).
    m_showRows = new QTimer(this);
    m_showRows->setSingleShot(true);
    connect(m_showRows, &QTimer::timeout, m_titles, &TitleListModel::showWaitingRows);
    connect(m_titles, &TitleListModel::rowsWaiting, this, &MainWindow::showRowsSoon);
    connect(m_titles, &QAbstractItemModel::rowsInserted, this, [this]() {
        // No row waits any more.
        m_showRows->stop();
        // showRowsSoon measures from this moment how long the next group still has to wait.
        m_rowsShown.start();
    });
    // While a title is typed its length shows, and a refused edit says why.
    connect(m_ui->titleList, &TitleListView::titleTyped, this, [this](int length) {
        setMessage(QStringLiteral("%1/%2").arg(length).arg(TitleEntry::MaxCurrentLength));
    });
    // A refused edit says why; during long work the word stays a while over the progress.
    const auto refused = [this](const QString& reason) {
        if (m_work->isRunning())
            m_work->hint(reason);
        else
            setMessage(reason);
    };
    connect(m_titles, &TitleListModel::editRefused, this, refused);
    connect(m_ui->titleList, &TitleListView::editBlocked, this,
            [refused]() { refused(TitleListModel::ReadOnlyText); });
    connect(m_ui->titleList, &TitleListView::columnClicked, this,
            [this](int column) { sortByColumn(column); });
    connect(m_ui->titleList, &TitleListView::contextMenuRequested, this,
            [this](const QPoint& pos) { m_pmRightClick->popup(pos); });

    // The settings were read before the window was made: their notice may be there already.
    const auto showKeyNotice = [this](const QString& text) {
        m_keyNotice->setText(text);
        m_keyNotice->setToolTip(text);
        // An empty text hides the label, so the same function shows a notice and withdraws it.
        m_keyNotice->setVisible(!text.isEmpty());
    };
    showKeyNotice(PasswordKey::notice());
    connect(&PasswordKey::instance(), &PasswordKey::told, this, showKeyNotice);

    connect(&m_connection, &FtpConnection::notice, this, [this](const QString& text) {
        // The latest shows; its tooltip keeps all of them.
        m_consoleNotice->setText(text);
        const QString told = m_consoleNotice->toolTip();
        // Whole lines are compared, so a repeated notice is listed once: after A, B and A again
        // the label shows A and the tooltip holds A and B.
        if (!told.split(QLatin1Char('\n')).contains(text))
            m_consoleNotice->setToolTip(told.isEmpty() ? text : told + QLatin1Char('\n') + text);
    });

    // One action per command: the menus and the buttons show the same one.
    connectCommand(m_ui->openLocalAction, &MainWindow::openLocalFiles);
    connectCommand(m_ui->scanLocalAction, &MainWindow::scanLocalFolder);
    connectCommand(m_ui->processAction, &MainWindow::processChanges);
    connectCommand(m_ui->aboutAction, &MainWindow::showAbout);
    connectCommand(m_ui->openConsoleAction, &MainWindow::openFromConsole);
    connectCommand(m_ui->scanConsoleAction, &MainWindow::scanConsole);
    connectCommand(m_ui->shutdownAction, &MainWindow::shutDownConsole);
    connectCommand(m_ui->rebootAction, &MainWindow::rebootConsole);
    connectCommand(m_ui->deleteFileAction, &MainWindow::deleteSelectedFile);
    connectCommand(m_ui->optionsAction, &MainWindow::showOptions);
    connectCommand(m_ui->exportListAction, &MainWindow::exportList);
    connectCommand(m_ui->importTitlesAction, &MainWindow::importTitles);
    connectCommand(m_ui->exitAction, &MainWindow::exitProgram);
    connectCommand(m_ui->clearListAction, &MainWindow::clearList);
    connectCommand(m_ui->removeRowsAction, &MainWindow::removeSelectedRows);
    // The first pair is spelled out because the compiler takes the element type from it; the
    // braces that follow are converted to that type.
    for (auto [button, action] : {std::pair{m_ui->openLocalButton, m_ui->openLocalAction},
                                  {m_ui->scanLocalButton, m_ui->scanLocalAction},
                                  {m_ui->openConsoleButton, m_ui->openConsoleAction},
                                  {m_ui->scanConsoleButton, m_ui->scanConsoleAction},
                                  {m_ui->shutdownButton, m_ui->shutdownAction},
                                  {m_ui->rebootButton, m_ui->rebootAction},
                                  {m_ui->optionsButton, m_ui->optionsAction},
                                  {m_ui->processButton, m_ui->processAction},
                                  {m_ui->closeButton, m_ui->exitAction}})
        showAction(button, action);

    buildListStyles();
    setUp(files);
    // The window's own controls come first when it is searched by object name.
    m_options = new OptionsDialog(settings, this);
    m_openFtp = new OpenFtpDialog(connection, settings, this);
}

MainWindow::~MainWindow()
{
    // An editor still open commits its text while the window's children go; the
    // window no longer listens by then.
    disconnect(m_titles, nullptr, this, nullptr);
}

// Commands connected here run inside runCommand, so an exception from a handler ends in a box or
// in silence and does not reach Qt's event loop. A handler can therefore throw to give up at any
// point, provided its own clean-up survives the unwinding.
void MainWindow::connectCommand(QAction* action, void (MainWindow::*handler)())
{
    connect(action, &QAction::triggered, this,
            [this, handler]() { runCommand(this, [this, handler]() { (this->*handler)(); }); });
}

// The button mirrors the enabled state of the action and nothing else; its text and visibility are
// its own, which is why setUpPowerCommands shows and hides buttons and actions separately. Each
// connection names the other object as its context, so it ends when either of the two is
// destroyed.
void MainWindow::showAction(QAbstractButton* button, QAction* action)
{
    connect(button, &QAbstractButton::clicked, action, [action]() { action->trigger(); });
    const auto follow = [button, action]() { button->setEnabled(action->isEnabled()); };
    connect(action, &QAction::changed, button, follow);
    // changed reports later changes; this call copies the state the action has now.
    follow();
}

// The name makes a separator findable later: setUpPowerCommands looks up "listSeparator" this way
// to hide it.
QAction* MainWindow::separator(const char* name)
{
    auto* action = new QAction(this);
    action->setObjectName(QLatin1String(name));
    action->setSeparator(true);
    return action;
}

// Makes the actions that the form does not bring along, then gives the shortcuts, then fills the
// menu. It must run before buildMenuBar and updateChangeState, which use those actions. The window
// owns the actions; a menu just refers to them, so one action can stand in both menus and is
// enabled, hidden or renamed in both at once.
void MainWindow::buildPopupMenu()
{
    m_pmRightClick = new QMenu(this);
    m_pmRightClick->setObjectName(QStringLiteral("popupMenu"));
    auto* listStyle = new QMenu(this);
    listStyle->setObjectName(QStringLiteral("listStyleMenu"));
    // The submenu is still empty here; buildListStyles finds it again through this action and
    // fills it.
    m_ui->listStyleAction->setMenu(listStyle);
    m_renameTitle = new QAction(QStringLiteral("Re&name title"), this);
    m_renameTitle->setObjectName(QStringLiteral("renameTitleAction"));
    // Renaming, undo and redo are connected directly to the list and the history, so they do not
    // pass through runCommand.
    connect(m_renameTitle, &QAction::triggered, m_ui->titleList, &TitleListView::editSelected);
    m_revertTitles = new QAction(QStringLiteral("Re&vert to the file's title"), this);
    m_revertTitles->setObjectName(QStringLiteral("revertTitlesAction"));
    connectCommand(m_revertTitles, &MainWindow::revertSelectedRows);
    m_undo = new QAction(QStringLiteral("&Undo"), this);
    m_undo->setObjectName(QStringLiteral("undoAction"));
    connect(m_undo, &QAction::triggered, m_history, &TitleHistory::undo);
    m_redo = new QAction(QStringLiteral("&Redo"), this);
    m_redo->setObjectName(QStringLiteral("redoAction"));
    connect(m_redo, &QAction::triggered, m_history, &TitleHistory::redo);
    connect(m_history, &TitleHistory::changed, this, &MainWindow::updateHistoryCommands);
    m_openFilter = new QAction(QStringLiteral("&Filter..."), this);
    m_openFilter->setObjectName(QStringLiteral("filterAction"));
    connectCommand(m_openFilter, &MainWindow::openFilter);
    m_renameTitles = new QAction(QStringLiteral("Rena&me titles..."), this);
    m_renameTitles->setObjectName(QStringLiteral("renameTitlesAction"));
    connectCommand(m_renameTitles, &MainWindow::renameTitles);
    // Shortcuts that show in both menus; Delete removes rows from the list and never
    // touches a file.
    const std::pair<QAction*, QKeySequence> shortcuts[] = {
        {m_ui->openLocalAction, QKeySequence::Open},
        {m_ui->scanLocalAction, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O)},
        {m_ui->openConsoleAction, QKeySequence(Qt::CTRL | Qt::Key_K)},
        {m_ui->scanConsoleAction, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_K)},
        {m_ui->importTitlesAction, QKeySequence(Qt::CTRL | Qt::Key_I)},
        {m_ui->exportListAction, QKeySequence(Qt::CTRL | Qt::Key_E)},
        {m_ui->processAction, QKeySequence::Save},
        {m_ui->exitAction, QKeySequence::Quit},
        {m_renameTitle, QKeySequence(Qt::Key_F2)},
        {m_undo, QKeySequence(Qt::CTRL | Qt::Key_Z)},
        {m_redo, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)},
        {m_openFilter, QKeySequence::Find},
        {m_renameTitles, QKeySequence(Qt::CTRL | Qt::Key_R)},
        {m_ui->removeRowsAction, QKeySequence::Delete},
        {m_ui->optionsAction, QKeySequence(Qt::CTRL | Qt::Key_Comma)},
    };
    // A shortcut belongs to the action, so it is set once however many menus show it. The standard
    // keys in the table follow the platform; the others are fixed combinations.
    for (const auto& [action, keys] : shortcuts)
        action->setShortcut(keys);

    m_pmRightClick->addActions({m_ui->openLocalAction,
                                m_ui->scanLocalAction,
                                m_ui->openConsoleAction,
                                m_ui->scanConsoleAction,
                                separator("settingsSeparator"),
                                m_ui->optionsAction,
                                m_ui->listStyleAction,
                                separator("consoleSeparator"),
                                m_ui->shutdownAction,
                                m_ui->rebootAction,
                                separator("listSeparator"),
                                m_renameTitle,
                                m_renameTitles,
                                m_revertTitles,
                                m_ui->exportListAction,
                                m_ui->importTitlesAction,
                                m_ui->clearListAction,
                                m_ui->removeRowsAction,
                                separator("deleteSeparator"),
                                m_ui->deleteFileAction,
                                separator("processSeparator"),
                                m_ui->processAction,
                                separator("aboutSeparator"),
                                m_ui->aboutAction,
                                separator("exitSeparator"),
                                m_ui->exitAction});
}

// Reuses the actions of the form and of buildPopupMenu, so nothing has to be connected or switched
// a second time. An action still null here would be missing from the menu bar.
void MainWindow::buildMenuBar()
{
    QMenuBar* bar = menuBar();
    bar->setObjectName(QStringLiteral("menuBar"));
    QMenu* file = bar->addMenu(QStringLiteral("&File"));
    file->addActions({m_ui->openLocalAction, m_ui->scanLocalAction});
    file->addSeparator();
    file->addActions({m_ui->importTitlesAction, m_ui->exportListAction});
    file->addSeparator();
    file->addAction(m_ui->processAction);
    file->addSeparator();
    file->addAction(m_ui->exitAction);
    QMenu* edit = bar->addMenu(QStringLiteral("&Edit"));
    edit->addActions({m_undo, m_redo});
    edit->addSeparator();
    edit->addActions({m_renameTitle, m_renameTitles, m_revertTitles, m_ui->removeRowsAction,
                      m_ui->clearListAction});
    edit->addSeparator();
    edit->addAction(m_openFilter);
    edit->addSeparator();
    edit->addAction(m_ui->deleteFileAction);
    edit->addSeparator();
    edit->addAction(m_ui->optionsAction);
    QMenu* view = bar->addMenu(QStringLiteral("&View"));
    view->addAction(m_ui->listStyleAction);
    QMenu* console = bar->addMenu(QStringLiteral("&Console"));
    console->addActions({m_ui->openConsoleAction, m_ui->scanConsoleAction});
    console->addSeparator();
    console->addActions({m_ui->shutdownAction, m_ui->rebootAction});
    QMenu* help = bar->addMenu(QStringLiteral("&Help"));
    help->addAction(m_ui->aboutAction);
}

// The labels and the bar made here are written to by updateChangeState, updateListedCount and
// setMessage, so this runs before the first of those calls. The WorkProgress comes last because it
// is given the finished message label.
void MainWindow::buildStatusBar()
{
    QStatusBar* bar = m_ui->statusBar;
    bar->setMinimumHeight(19);
    m_listedCount = new QLabel(bar);
    m_listedCount->setObjectName(QStringLiteral("listedCount"));
    m_changeCountLabel = new QLabel(bar);
    m_changeCountLabel->setMinimumWidth(92);
    m_progressBar = new QProgressBar(bar);
    m_progressBar->setObjectName(QStringLiteral("progressBar"));
    m_progressBar->setFixedSize(100, 12);
    m_progressBar->setRange(0, 100);
    m_progressBar->setValue(0);
    m_progressBar->setTextVisible(false);
    // Hidden between runs, it keeps its place: the message does not move when it shows.
    QSizePolicy keepPlace = m_progressBar->sizePolicy();
    keepPlace.setRetainSizeWhenHidden(true);
    m_progressBar->setSizePolicy(keepPlace);
    m_progressBar->hide();
    m_messageLabel = new QLabel(bar);
    // Messages may hold file names or a server's words. Without this a QLabel guesses the format
    // and could take a text with tags in it for markup.
    m_messageLabel->setTextFormat(Qt::PlainText);
    // Long texts are cut rather than widening the window past the screen.
    m_messageLabel->setMinimumWidth(1);
    bar->addWidget(m_listedCount);
    bar->addWidget(m_changeCountLabel);
    bar->addWidget(m_progressBar);
    // The stretch of 1 gives the message the width the other widgets leave.
    bar->addWidget(m_messageLabel, 1);
    m_consoleNotice = new QLabel(bar);
    m_consoleNotice->setObjectName(QStringLiteral("consoleNotice"));
    m_consoleNotice->setTextFormat(Qt::PlainText);
    m_consoleNotice->setMinimumWidth(1);
    // Permanent widgets stand at the right end and are not covered by the status bar's temporary
    // messages.
    bar->addPermanentWidget(m_consoleNotice);
    m_keyNotice = new QLabel(bar);
    m_keyNotice->setObjectName(QStringLiteral("keyNotice"));
    m_keyNotice->setTextFormat(Qt::PlainText);
    m_keyNotice->setMinimumWidth(1);
    bar->addPermanentWidget(m_keyNotice);

    m_work = new WorkProgress(bar, m_messageLabel, this);
    // Rows held back until now come into the list together with the progress, so the two do not
    // drift apart on the screen.
    connect(m_work, &WorkProgress::showing, m_titles, &TitleListModel::showWaitingRows);
    // Cancel cuts a wait for a console that does not answer short.
    connect(m_work, &WorkProgress::cancelled, &m_connection, &FtpConnection::cancelConnecting);
    connect(m_work, &WorkProgress::finished, &m_connection, &FtpConnection::allowConnecting);
}

// The first updateChangeState puts the commands into their state for an empty list; the files
// follow and change it through the model's signals. The focus is set last, after the buttons have
// been moved and shown.
void MainWindow::setUp(const QStringList& files)
{
    AppInfo::setTitle(AppInfo::productName());
    setWindowTitle(AppInfo::productName());
    m_lastRemoteDir.clear();
    m_changeCount = 0;
    updateChangeState();
    // Files dropped anywhere on the window, the list included, reach dropEvent; key
    // releases anywhere in the window reach keyReleased before the focused control.
    setAcceptDrops(true);
    qApp->installEventFilter(this);

    QStringList paths = files;
    // Empty paths are dropped before anything tries to open them.
    paths.removeAll(QString());
    // What cannot be listed is told in one box.
    runCommand(this, [this, &paths]() { addLocalFiles(paths); });

    setUpPowerCommands();
    m_ui->titleList->setFocus();
}

// Which buttons show depends on the two helper programs being found. With both, each has its own
// slot and Options has no button. With reboot.xbe alone, Options goes into the Shutdown slot; with
// shutdown.xbe alone, into the Reboot slot. With neither, Options takes the Reboot slot and the
// Shutdown slot stays empty.
void MainWindow::setUpPowerCommands()
{
    const bool shutdown = AppPaths::powerHelperPath(QStringLiteral("shutdown.xbe")).has_value();
    const bool reboot = AppPaths::powerHelperPath(QStringLiteral("reboot.xbe")).has_value();

    // All three start hidden; placeInSlot shows the ones that get a place.
    m_ui->shutdownButton->setVisible(false);
    m_ui->rebootButton->setVisible(false);
    m_ui->optionsButton->setVisible(false);
    if (shutdown)
        placeInSlot(m_ui->shutdownSlot, m_ui->shutdownButton);
    if (reboot)
        placeInSlot(m_ui->rebootSlot, m_ui->rebootButton);
    // Options takes the free place of the two, the Reboot place first; with both power
    // commands present it is reached through the pop-up menu only.
    if (!reboot)
        placeInSlot(m_ui->rebootSlot, m_ui->optionsButton);
    else if (!shutdown)
        placeInSlot(m_ui->shutdownSlot, m_ui->optionsButton);

    // Tab goes through the buttons in reading order, wherever they were placed.
    QList<QWidget*> order{m_ui->titleList, m_ui->openLocalButton, m_ui->scanLocalButton,
                          m_ui->openConsoleButton, m_ui->scanConsoleButton};
    // Looking into the slots rather than naming buttons picks up Options wherever it was put, and
    // leaves out a button that got no place.
    for (const QWidget* slot : {m_ui->shutdownSlot, m_ui->rebootSlot})
        for (QPushButton* button :
             slot->findChildren<QPushButton*>(QString(), Qt::FindDirectChildrenOnly))
            order << button;
    order << m_ui->processButton << m_ui->closeButton;
    // setTabOrder puts its second widget right after its first, so the chain has to be built pair
    // by pair from the front: list to first button, first to second, and so on.
    for (qsizetype k = 1; k < order.size(); ++k)
        setTabOrder(order[k - 1], order[k]);

    // The buttons were settled above; this hides the commands in the menus as well.
    m_ui->shutdownAction->setVisible(shutdown);
    m_ui->rebootAction->setVisible(reboot);
    // Without either power command the separators before and after them would meet with nothing in
    // between. The lookup needs the separator that buildPopupMenu has named.
    findChild<QAction*>(QStringLiteral("listSeparator"))->setVisible(shutdown || reboot);
}

// Fills the submenu from the settings' list of styles and brings the list into the saved state.
// The old entries and their group are removed first, so a second call does not double them. Each
// entry carries its style as data, which chooseListStyle and applyListStyle read back.
void MainWindow::buildListStyles()
{
    QMenu* submenu = m_ui->listStyleAction->menu();
    submenu->clear();
    delete m_listStyles;
    m_listStyles = new QActionGroup(this);
    m_listStyles->setExclusive(true);
    for (const ListStyleEntry& style : Settings::listStyles()) {
        QAction* entry = submenu->addAction(style.text);
        // The entry is already in the menu when its key is worked out: the first sees a size of 1
        // and gets Ctrl+1, the second a size of 2 and gets Ctrl+2. The digits allow for nine
        // styles.
        entry->setShortcut(
            QKeySequence(Qt::CTRL | Qt::Key(Qt::Key_1 + submenu->actions().size() - 1)));
        entry->setCheckable(true);
        entry->setData(int(style.value));
        entry->setChecked(style.value == m_settings.listViewStyle());
        m_listStyles->addAction(entry);
        connect(entry, &QAction::triggered, this,
                [this, entry]() { runCommand(this, [this, entry]() { chooseListStyle(entry); }); });
    }
    m_ui->titleList->setViewStyle(m_settings.listViewStyle());
    // From here on the settings name the columns shown as the table spells them, and
    // keep no name it does not know.
    m_settings.setListColumns(TitleColumns::knownNames(m_settings.listColumns()));
    m_ui->titleList->setShownColumns(m_settings.listColumns());
}

// The way from the settings to the window, used after the Options dialog; chooseListStyle goes the
// other way, from the menu to the settings.
void MainWindow::applyListStyle()
{
    const ListStyle style = m_settings.listViewStyle();
    m_ui->titleList->setViewStyle(style);
    for (QAction* entry : m_listStyles->actions())
        entry->setChecked(ListStyle(entry->data().toInt()) == style);
}

// The view changes before the settings are saved, so a failure while saving leaves the chosen
// style on the screen.
void MainWindow::chooseListStyle(QAction* entry)
{
    entry->setChecked(true);
    const auto style = ListStyle(entry->data().toInt());
    m_ui->titleList->setViewStyle(style);
    m_settings.setListViewStyle(style);
    OptionsDialog::save(m_settings, this);
}

// The dialog works on the settings itself, so after OK it is enough to read the style from them
// again. A cancelled dialog leaves the view alone. Either way the keyboard goes back to the list.
void MainWindow::showOptions()
{
    setMessage(QString());
    if (m_options->exec() == QDialog::Accepted)
        applyListStyle();
    focusList();
}

// An empty path stands for a request without a file: the window just comes to the front. A file
// that fails to open is told by runCommand, and the window is raised after that all the same.
void MainWindow::handOverReceived(const QString& path)
{
    // Files opened many at once come one after another: their rows are shown in groups.
    if (!path.isEmpty())
        runCommand(this, [this, &path]() {
            m_titles->holdRows();
            // The guard releases the rows also when openLocalFile throws. It runs while the
            // exception unwinds, so the hold has ended before runCommand shows its box.
            const auto release = qScopeGuard([this]() { m_titles->releaseRows(); });
            openLocalFile(path);
        });
    // The desktop only lets a program raise its own window.
    if (isMinimized())
        showNormal();
    raise();
    activateWindow();
}

void MainWindow::focusList()
{
    m_ui->titleList->setFocus();
}

TitleListView* MainWindow::titleList() const
{
    return m_ui->titleList;
}

int MainWindow::sortState() const
{
    return m_ui->titleList->proxy()->sortState();
}

QString MainWindow::changeCountText() const
{
    return m_changeCountLabel->text();
}

QString MainWindow::messageText() const
{
    return m_messageLabel->text();
}

void MainWindow::setMessage(const QString& text)
{
    m_messageLabel->setText(text);
}

// Collects one line per item left out; tellUnlisted shows them together at the end, so a folder
// with many bad files does not raise a box for each.
void MainWindow::noteUnlisted(const QString& name, const QString& problem)
{
    m_unlisted << Xbe::problemLine(name, problem);
}

void MainWindow::tellUnlisted()
{
    // The list is emptied before the box opens. The box runs an event loop of its own, and what is
    // noted meanwhile belongs to the next telling. While the program closes the lines are dropped.
    const QStringList lines = std::exchange(m_unlisted, {});
    if (lines.isEmpty() || Closing::requested())
        return;
    if (lines.size() == 1) {
        Dialogs::instance().show(this, Dialogs::Kind::Warning, lines.first() + QLatin1Char('.'));
        return;
    }
    QStringList shown = lines.mid(0, MaxUnlistedShown);
    // With 42 lines, 30 are shown and the last line reads "... and 12 more."; with 30 or fewer
    // nothing is added.
    if (lines.size() > shown.size())
        shown << QStringLiteral("... and %1 more.").arg(lines.size() - shown.size());
    Dialogs::instance().show(
        this, Dialogs::Kind::Warning,
        QStringLiteral("%1 files or folders were left out of the list:\n\n").arg(lines.size()) +
            shown.join(QLatin1Char('\n')));
}

// The one place that derives the changed count and the commands depending on rows from the model.
// It is called after changes of the rows and at the end of updateConsoleCommands, so it has to be
// cheap and give the same result when called twice.
void MainWindow::updateChangeState()
{
    m_changeCount = m_titles->modifiedCount();
    m_changeCountLabel->setText(QStringLiteral("Changed:%1").arg(m_changeCount));
    updateListedCount();
    // While the list is read-only, enableCommands has switched these commands off, and rows still
    // arriving must not switch them on again. The counts above go on all the same.
    if (m_titles->isReadOnly())
        return;
    const bool hasRows = m_titles->rowCount() > 0;
    for (QAction* action : {m_ui->clearListAction, m_ui->exportListAction, m_ui->removeRowsAction,
                            m_renameTitle, m_renameTitles, m_revertTitles})
        action->setEnabled(hasRows);
    updateHistoryCommands();
    // Deleting and processing may need the console's connection.
    m_ui->deleteFileAction->setEnabled(hasRows && !consoleBusy());
    m_ui->processAction->setEnabled(m_changeCount > 0 && !consoleBusy());
}

// Marks work on the console for as long as the object lives. It is counted, not flagged: when two
// overlap the count goes to 2, and the end of the first leaves 1. The count changes before the
// update, which reads the new state.
MainWindow::ConsoleWork::ConsoleWork(MainWindow& window)
    : m_window(window), m_rows(*window.m_titles)
{
    ++m_window.m_consoleWork;
    m_window.updateConsoleCommands();
}

// Being a destructor, this also runs when the work ends through an exception, so the console
// commands do not stay disabled after a failure.
MainWindow::ConsoleWork::~ConsoleWork()
{
    --m_window.m_consoleWork;
    m_window.updateConsoleCommands();
}

// Called when console work begins and ends, and by enableCommands. Commands that need both rows
// and a free console are left to updateChangeState at the end.
void MainWindow::updateConsoleCommands()
{
    // The state is read once, so everything set below agrees on it.
    const bool free = !consoleBusy();
    // Images of console rows asked for meanwhile can be read now.
    if (free && m_images)
        m_images->askAgain();
    for (QAction* action : {m_ui->shutdownAction, m_ui->rebootAction})
        action->setEnabled(free);
    // During a scan these stay as the scan set them.
    if (!m_titles->isReadOnly()) {
        m_ui->openConsoleAction->setEnabled(free);
        m_ui->scanConsoleAction->setEnabled(free);
        m_ui->importTitlesAction->setEnabled(free);
    }
    updateChangeState();
}

// Limits how often waiting rows enter the list, so a fast scan does not redraw it for each file.
// The first rows are shown at once; later ones wait until ProgressMs have passed since the last
// insertion.
void MainWindow::showRowsSoon()
{
    // If 40 ms have passed since the last insertion, the timer gets ProgressMs - 40. Another call
    // 10 ms later restarts it with ProgressMs - 50, so a steady stream of rows does not push the
    // moment back.
    const qint64 wait = m_rowsShown.isValid() ? ProgressMs - m_rowsShown.elapsed() : 0;
    if (wait <= 0)
        m_titles->showWaitingRows();
    else
        m_showRows->start(int(wait));
}

// Switches the window between normal use and long work that fills the list. Enabling hands over to
// updateConsoleCommands, since other console work may still be running and the row commands depend
// on what the list now holds.
void MainWindow::enableCommands(bool enable)
{
    // This comes first because updateConsoleCommands and updateChangeState ask isReadOnly: set
    // later, enabling would leave the row commands disabled.
    m_titles->setReadOnly(!enable);
    for (QAction* action : {m_ui->openLocalAction, m_ui->scanLocalAction, m_ui->openConsoleAction,
                            m_ui->scanConsoleAction, m_ui->importTitlesAction, m_ui->optionsAction})
        action->setEnabled(enable);
    if (enable) {
        // Takes back what the loop above enabled too freely: with the console still busy, its open
        // and scan commands and the import go off again.
        updateConsoleCommands();
        return;
    }
    for (QAction* action :
         {m_ui->clearListAction, m_ui->deleteFileAction, m_ui->exportListAction,
          m_ui->processAction, m_ui->removeRowsAction, m_revertTitles, m_renameTitles})
        action->setEnabled(false);
    updateHistoryCommands();
}

// With a filter the text counts both models, as in "Showing 3 of 12"; without one it counts the
// files listed, with "1 file" in the singular.
void MainWindow::updateListedCount()
{
    const int listed = m_titles->rowCount();
    const TitleFilterProxy* shown = m_ui->titleList->shownRows();
    if (shown->filter().isActive())
        m_listedCount->setText(
            QStringLiteral("Showing %1 of %2").arg(shown->rowCount()).arg(listed));
    else
        m_listedCount->setText(listed == 1 ? QStringLiteral("1 file")
                                           : QStringLiteral("%1 files").arg(listed));
}

void MainWindow::openFilter()
{
    m_filterBar->open();
}

void MainWindow::applyFilter(const TitleFilter& filter)
{
    // Title IDs are known of the files read. Local files not read yet are read in the
    // background as soon as the filter may need their IDs, and their rows show or hide
    // as they are read: typing never waits for files. Console files count as far as they
    // were read.
    const TitleFilter& before = m_ui->titleList->shownRows()->filter();
    // Files are asked for when the filter changes from not needing IDs to needing them, not at
    // each key: typing "h" into an empty filter goes through the rows, adding "a" does not. Rows
    // that have their facts are passed over.
    if ((filter.repeatedTitleIds() && !before.repeatedTitleIds()) ||
        (!filter.text().isEmpty() && before.text().isEmpty()))
        for (int row = 0; row < m_titles->rowCount(); ++row)
            if (!m_titles->entry(row).facts && m_titles->entry(row).location.isLocal())
                m_images->askAhead(row);
    // The former filter above is a reference into the proxy, so the comparison had to come before
    // this call replaces it.
    m_ui->titleList->shownRows()->setFilter(filter);
    updateListedCount();
    // Closing the bar gives the focus back to the list.
    if (!filter.isActive() && m_filterBar->isHidden())
        focusList();
}

// Enabling follows the history, while the wording follows its stack. A command can thus be
// disabled for a time and still name the step it would take.
void MainWindow::updateHistoryCommands()
{
    const QUndoStack& stack = m_history->stack();
    m_undo->setEnabled(m_history->canUndo());
    m_undo->setText(stack.canUndo() ? QStringLiteral("&Undo %1").arg(stack.undoText())
                                    : QStringLiteral("&Undo"));
    m_redo->setEnabled(m_history->canRedo());
    m_redo->setText(stack.canRedo() ? QStringLiteral("&Redo %1").arg(stack.redoText())
                                    : QStringLiteral("&Redo"));
}

void MainWindow::showAbout()
{
    AboutDialog about(this);
    about.exec();
}

// The question is put before close(), and the flag tells closeEvent that it has been answered.
// Without the flag the user would be asked twice.
void MainWindow::exitProgram()
{
    if (m_changeCount > 0 && !Dialogs::instance().confirmDestructive(this, ExitQuestion))
        return;
    m_exitConfirmed = true;
    close();
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    // The flag is taken and cleared in one step, so it counts for this one close. If the window
    // stays open after all, the next attempt asks again.
    const bool confirmed = std::exchange(m_exitConfirmed, false);
    if (!confirmed && m_changeCount > 0 &&
        !Dialogs::instance().confirmDestructive(this, ExitQuestion)) {
        // An ignored event keeps the window open; returning here also keeps the base class from
        // accepting it.
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
}

// The history is cleared with the rows, because its steps concern files that are no longer listed.
// An empty list is not asked about.
void MainWindow::clearList()
{
    if (m_titles->rowCount() > 0 &&
        Dialogs::instance().confirm(
            this, QStringLiteral("Are you sure you wish to clear the list of opened files?"))) {
        m_titles->clear();
        m_history->clear();
    }
    updateChangeState();
}

void MainWindow::removeSelectedRows()
{
    // The rows are copied out first, since each removal changes the selection they came from.
    // Removing 2 before 5 would turn row 5 into row 4; going down from 5 avoids that.
    QVector<int> rows = m_ui->titleList->selectedRows();
    // From the last model row up, so that the rows still to go keep their numbers.
    std::sort(rows.begin(), rows.end(), std::greater<int>());
    for (int row : rows)
        m_titles->removeEntry(row);
    updateChangeState();
}

// The sort state holds column and direction in one number: the column plus one, negative for
// descending. The one is added because column 0 could not carry a sign.
void MainWindow::sortByColumn(int column)
{
    TitleSortProxy* proxy = m_ui->titleList->proxy();
    // A click on the sorted column turns the direction, another column starts ascending. Clicking
    // column 2 gives 3, clicking it again -3, a third time 3; column 0 then gives 1.
    const int state = proxy->sortState() == column + 1 ? -proxy->sortState() : column + 1;
    proxy->setSortState(state);
    m_ui->titleList->detailsView()->header()->setSortIndicator(
        column, state > 0 ? Qt::AscendingOrder : Qt::DescendingOrder);
}

void MainWindow::editTitles(const QVector<TitleEdit>& edits, const QString& what)
{
    m_history->edit(edits, what);
}

// Collects the edits for all selected rows and hands them over in one call under one name. They go
// through the history like typed titles, so a revert can be undone.
void MainWindow::revertSelectedRows()
{
    QVector<TitleEdit> edits;
    for (int row : m_ui->titleList->selectedRows()) {
        const TitleEntry& entry = m_titles->entry(row);
        // Rows whose title was not changed are left out, so the history gets no edits that change
        // nothing. Each edit names its file by location rather than by row number, which may shift
        // later.
        if (entry.modified)
            edits.append({entry.location, entry.original});
    }
    m_history->edit(edits, QStringLiteral("Revert"), TitleListModel::TitleSource::Restored);
    focusList();
}
