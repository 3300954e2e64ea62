#include "gui/MainWindow.h"
#include "ui_MainWindow.h"

#include "core/base/AppInfo.h"
#include "core/base/AppPaths.h"
#include "core/base/Closing.h"
#include "core/ftp/FtpConnection.h"
#include "core/titles/TitleListModel.h"
#include "core/xbe/XbeTitle.h"
#include "gui/AppIcon.h"
#include "gui/Command.h"
#include "gui/Dialogs.h"
#include "gui/TitleListView.h"
#include "gui/WindowFont.h"
#include "gui/ftp/OpenFtpDialog.h"
#include "gui/settings/AboutDialog.h"
#include "gui/settings/OptionsDialog.h"

#include <QActionGroup>
#include <QApplication>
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

namespace
{
// The box of the files and folders left out names this many.
constexpr int MaxUnlistedShown = 30;

const QString ExitQuestion =
    QStringLiteral("You have unsaved changes!\n\nAre you sure you wish to exit now?");

void placeInSlot(QWidget* slot, QWidget* button)
{
    slot->layout()->addWidget(button);
    slot->layout()->setAlignment(button, Qt::AlignLeft);
    button->show();
}
} // namespace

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
        resize(size().boundedTo(room.size() - decoration));
        move(room.topLeft() + QPoint(room.width() - decoration.width() - width(),
                                     room.height() - decoration.height() - height()) /
                                  2);
    }

    m_ui->XPListView1->setTitleModel(m_titles);
    m_images = new TitleImages(*m_titles, this);
    m_images->setConsoleReader([this](const TitleEntry& entry, qint64 keptSize) {
        return readConsoleImage(entry, keptSize);
    });
    m_ui->XPListView1->proxy()->setImages(m_images);
    connect(m_ui->XPListView1, &TitleListView::shownColumnsChanged, this,
            [this](const QStringList& names) {
                m_settings.setListColumns(names);
                OptionsDialog::save(m_settings, this);
            });
    buildStatusBar();
    buildPopupMenu();
    buildMenuBar();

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
        m_rowsShown.start();
    });
    // While a title is typed its length shows, and a refused edit says why.
    connect(m_ui->XPListView1, &TitleListView::titleTyped, this, [this](int length) {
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
    connect(m_ui->XPListView1, &TitleListView::editBlocked, this,
            [refused]() { refused(TitleListModel::ReadOnlyText); });
    connect(m_ui->XPListView1, &TitleListView::columnClicked, this,
            [this](int column) { sortByColumn(column); });
    connect(m_ui->XPListView1, &TitleListView::contextMenuRequested, this,
            [this](const QPoint& pos) { m_pmRightClick->popup(pos); });

    connect(&m_connection, &FtpConnection::notice, this, [this](const QString& text) {
        // The latest shows; its tooltip keeps all of them.
        m_consoleNotice->setText(text);
        const QString told = m_consoleNotice->toolTip();
        if (!told.split(QLatin1Char('\n')).contains(text))
            m_consoleNotice->setToolTip(told.isEmpty() ? text : told + QLatin1Char('\n') + text);
    });

    connectCommand(m_ui->btnOpenHD, &MainWindow::openLocalFiles);
    connectCommand(m_ui->Openfilefromharddrive1, &MainWindow::openLocalFiles);
    connectCommand(m_ui->btnScanHDD, &MainWindow::scanLocalFolder);
    connectCommand(m_ui->Scanharddrive1, &MainWindow::scanLocalFolder);
    connectCommand(m_ui->btnOk, &MainWindow::processChanges);
    connectCommand(m_ui->Processchanges1, &MainWindow::processChanges);
    connectCommand(m_ui->About1, &MainWindow::showAbout);
    connectCommand(m_ui->btnOpenFTP, &MainWindow::openFromConsole);
    connectCommand(m_ui->OpenfromFTP1, &MainWindow::openFromConsole);
    connectCommand(m_ui->btnScanFTP, &MainWindow::scanConsole);
    connectCommand(m_ui->ScanFTP1, &MainWindow::scanConsole);
    connectCommand(m_ui->btnShutdownXbox, &MainWindow::shutDownConsole);
    connectCommand(m_ui->ShutdownXbox1, &MainWindow::shutDownConsole);
    connectCommand(m_ui->btnRebootXbox, &MainWindow::rebootConsole);
    connectCommand(m_ui->RebootXbox1, &MainWindow::rebootConsole);
    connectCommand(m_ui->Deletefile1, &MainWindow::deleteSelectedFile);
    connectCommand(m_ui->btnOptions, &MainWindow::showOptions);
    connectCommand(m_ui->Options1, &MainWindow::showOptions);
    connectCommand(m_ui->Exportlist1, &MainWindow::exportList);
    connectCommand(m_ui->Importtitles1, &MainWindow::importTitles);
    connectCommand(m_ui->btnClose, &MainWindow::exitProgram);
    connectCommand(m_ui->Exit1, &MainWindow::exitProgram);
    connectCommand(m_ui->Clearlist1, &MainWindow::clearList);
    connectCommand(m_ui->Removefilefromlist1, &MainWindow::removeSelectedRows);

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

void MainWindow::connectCommand(QObject* sender, void (MainWindow::*handler)())
{
    auto run = [this, handler]() { runCommand(this, [this, handler]() { (this->*handler)(); }); };
    if (auto* button = qobject_cast<QAbstractButton*>(sender))
        connect(button, &QAbstractButton::clicked, this, run);
    else if (auto* action = qobject_cast<QAction*>(sender))
        connect(action, &QAction::triggered, this, run);
}

QAction* MainWindow::separator(const char* name)
{
    auto* action = new QAction(this);
    action->setObjectName(QLatin1String(name));
    action->setSeparator(true);
    return action;
}

void MainWindow::buildPopupMenu()
{
    m_pmRightClick = new QMenu(this);
    m_pmRightClick->setObjectName(QStringLiteral("pmRightClick"));
    auto* listStyle = new QMenu(this);
    listStyle->setObjectName(QStringLiteral("Liststyle1Menu"));
    m_ui->Liststyle1->setMenu(listStyle);
    m_renameTitle = new QAction(QStringLiteral("Re&name title"), this);
    m_renameTitle->setObjectName(QStringLiteral("Renametitle1"));
    connect(m_renameTitle, &QAction::triggered, m_ui->XPListView1, &TitleListView::editSelected);
    // Shortcuts that show in both menus; Delete removes rows from the list and never
    // touches a file.
    const std::pair<QAction*, QKeySequence> shortcuts[] = {
        {m_ui->Openfilefromharddrive1, QKeySequence::Open},
        {m_ui->Scanharddrive1, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O)},
        {m_ui->OpenfromFTP1, QKeySequence(Qt::CTRL | Qt::Key_K)},
        {m_ui->ScanFTP1, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_K)},
        {m_ui->Importtitles1, QKeySequence(Qt::CTRL | Qt::Key_I)},
        {m_ui->Exportlist1, QKeySequence(Qt::CTRL | Qt::Key_E)},
        {m_ui->Processchanges1, QKeySequence::Save},
        {m_ui->Exit1, QKeySequence::Quit},
        {m_renameTitle, QKeySequence(Qt::Key_F2)},
        {m_ui->Removefilefromlist1, QKeySequence::Delete},
        {m_ui->Options1, QKeySequence(Qt::CTRL | Qt::Key_Comma)},
    };
    for (const auto& [action, keys] : shortcuts)
        action->setShortcut(keys);

    m_pmRightClick->addActions({m_ui->Openfilefromharddrive1,
                                m_ui->Scanharddrive1,
                                m_ui->OpenfromFTP1,
                                m_ui->ScanFTP1,
                                separator("N3"),
                                m_ui->Options1,
                                m_ui->Liststyle1,
                                separator("N6"),
                                m_ui->ShutdownXbox1,
                                m_ui->RebootXbox1,
                                separator("miXboxFunctionSeperator"),
                                m_renameTitle,
                                m_ui->Exportlist1,
                                m_ui->Importtitles1,
                                m_ui->Clearlist1,
                                m_ui->Removefilefromlist1,
                                separator("N7"),
                                m_ui->Deletefile1,
                                separator("N2"),
                                m_ui->Processchanges1,
                                separator("N4"),
                                m_ui->About1,
                                separator("N5"),
                                m_ui->Exit1});
}

void MainWindow::buildMenuBar()
{
    QMenuBar* bar = menuBar();
    bar->setObjectName(QStringLiteral("menuBar"));
    QMenu* file = bar->addMenu(QStringLiteral("&File"));
    file->addActions({m_ui->Openfilefromharddrive1, m_ui->Scanharddrive1});
    file->addSeparator();
    file->addActions({m_ui->Importtitles1, m_ui->Exportlist1});
    file->addSeparator();
    file->addAction(m_ui->Processchanges1);
    file->addSeparator();
    file->addAction(m_ui->Exit1);
    QMenu* edit = bar->addMenu(QStringLiteral("&Edit"));
    edit->addActions({m_renameTitle, m_ui->Removefilefromlist1, m_ui->Clearlist1});
    edit->addSeparator();
    edit->addAction(m_ui->Deletefile1);
    edit->addSeparator();
    edit->addAction(m_ui->Options1);
    QMenu* view = bar->addMenu(QStringLiteral("&View"));
    view->addAction(m_ui->Liststyle1);
    QMenu* console = bar->addMenu(QStringLiteral("&Console"));
    console->addActions({m_ui->OpenfromFTP1, m_ui->ScanFTP1});
    console->addSeparator();
    console->addActions({m_ui->ShutdownXbox1, m_ui->RebootXbox1});
    QMenu* help = bar->addMenu(QStringLiteral("&Help"));
    help->addAction(m_ui->About1);
}

void MainWindow::buildStatusBar()
{
    QStatusBar* bar = m_ui->XPStatusBar;
    bar->setMinimumHeight(19);
    m_listedCount = new QLabel(bar);
    m_listedCount->setObjectName(QStringLiteral("listedCount"));
    m_panel0 = new QLabel(bar);
    m_panel0->setMinimumWidth(92);
    auto* panel1 = new QWidget(bar);
    panel1->setFixedWidth(108);
    m_panel2 = new QLabel(bar);
    m_panel2->setTextFormat(Qt::PlainText);
    // Long texts are cut rather than widening the window past the screen.
    m_panel2->setMinimumWidth(1);
    bar->addWidget(m_listedCount);
    bar->addWidget(m_panel0);
    bar->addWidget(panel1);
    bar->addWidget(m_panel2, 1);
    m_consoleNotice = new QLabel(bar);
    m_consoleNotice->setObjectName(QStringLiteral("consoleNotice"));
    m_consoleNotice->setTextFormat(Qt::PlainText);
    m_consoleNotice->setMinimumWidth(1);
    bar->addPermanentWidget(m_consoleNotice);

    m_progressBar = new QProgressBar(panel1);
    m_progressBar->setObjectName(QStringLiteral("ProgressBar"));
    m_progressBar->setGeometry(0, 1, 100, qMax(12, panel1->sizeHint().height() - 4));
    m_progressBar->setRange(0, 100);
    m_progressBar->setValue(0);
    m_progressBar->setTextVisible(false);
    m_progressBar->hide();

    m_work = new WorkProgress(bar, m_panel2, this);
    connect(m_work, &WorkProgress::showing, m_titles, &TitleListModel::showWaitingRows);
}

void MainWindow::setUp(const QStringList& files)
{
    AppInfo::setTitle(AppInfo::productName());
    setWindowTitle(AppInfo::productName());
    m_lastRemoteDir.clear();
    m_changeCount = 0;
    updateChangeState();
    // Files dropped anywhere on the window, the list included, reach dropEvent; key
    // releases anywhere in the window reach FormKeyUp before the focused control.
    setAcceptDrops(true);
    qApp->installEventFilter(this);

    QStringList paths = files;
    paths.removeAll(QString());
    // What cannot be listed is told in one box.
    runCommand(this, [this, &paths]() { addLocalFiles(paths); });

    setUpPowerCommands();
    m_ui->XPListView1->setFocus();
}

void MainWindow::setUpPowerCommands()
{
    const bool shutdown = AppPaths::powerHelperPath(QStringLiteral("shutdown.xbe")).has_value();
    const bool reboot = AppPaths::powerHelperPath(QStringLiteral("reboot.xbe")).has_value();

    m_ui->btnShutdownXbox->setVisible(false);
    m_ui->btnRebootXbox->setVisible(false);
    m_ui->btnOptions->setVisible(false);
    if (shutdown)
        placeInSlot(m_ui->slotShutdown, m_ui->btnShutdownXbox);
    if (reboot)
        placeInSlot(m_ui->slotReboot, m_ui->btnRebootXbox);
    // Options takes the free place of the two, the Reboot place first; with both power
    // commands present it is reached through the pop-up menu only.
    if (!reboot)
        placeInSlot(m_ui->slotReboot, m_ui->btnOptions);
    else if (!shutdown)
        placeInSlot(m_ui->slotShutdown, m_ui->btnOptions);

    // Tab goes through the buttons in reading order, wherever they were placed.
    QList<QWidget*> order{m_ui->XPListView1, m_ui->btnOpenHD, m_ui->btnScanHDD, m_ui->btnOpenFTP,
                          m_ui->btnScanFTP};
    for (const QWidget* slot : {m_ui->slotShutdown, m_ui->slotReboot})
        for (QPushButton* button :
             slot->findChildren<QPushButton*>(QString(), Qt::FindDirectChildrenOnly))
            order << button;
    order << m_ui->btnOk << m_ui->btnClose;
    for (qsizetype k = 1; k < order.size(); ++k)
        setTabOrder(order[k - 1], order[k]);

    m_ui->ShutdownXbox1->setVisible(shutdown);
    m_ui->RebootXbox1->setVisible(reboot);
    findChild<QAction*>(QStringLiteral("miXboxFunctionSeperator"))->setVisible(shutdown || reboot);
}

void MainWindow::buildListStyles()
{
    QMenu* submenu = m_ui->Liststyle1->menu();
    submenu->clear();
    delete m_listStyles;
    m_listStyles = new QActionGroup(this);
    m_listStyles->setExclusive(true);
    for (const ListStyleEntry& style : Settings::listStyles()) {
        QAction* entry = submenu->addAction(style.text);
        entry->setShortcut(
            QKeySequence(Qt::CTRL | Qt::Key(Qt::Key_1 + submenu->actions().size() - 1)));
        entry->setCheckable(true);
        entry->setData(style.value);
        entry->setChecked(style.value == m_settings.listViewStyle());
        m_listStyles->addAction(entry);
        connect(entry, &QAction::triggered, this,
                [this, entry]() { runCommand(this, [this, entry]() { chooseListStyle(entry); }); });
    }
    m_ui->XPListView1->setViewStyle(m_settings.listViewStyle());
    m_ui->XPListView1->setShownColumns(m_settings.listColumns());
}

void MainWindow::applyListStyle()
{
    const int style = m_settings.listViewStyle();
    m_ui->XPListView1->setViewStyle(style);
    for (QAction* entry : m_listStyles->actions())
        entry->setChecked(entry->data().toInt() == style);
}

void MainWindow::chooseListStyle(QAction* entry)
{
    entry->setChecked(true);
    m_ui->XPListView1->setViewStyle(entry->data().toInt());
    m_settings.setListViewStyle(entry->data().toInt());
    OptionsDialog::save(m_settings, this);
}

void MainWindow::showOptions()
{
    setMessage(QString());
    if (m_options->exec() == QDialog::Accepted)
        applyListStyle();
    focusList();
}

void MainWindow::handOverReceived(const QString& path)
{
    // Files opened many at once come one after another: their rows are shown in groups.
    if (!path.isEmpty())
        runCommand(this, [this, &path]() {
            m_titles->holdRows();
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
    m_ui->XPListView1->setFocus();
}

TitleListView* MainWindow::titleList() const
{
    return m_ui->XPListView1;
}

int MainWindow::sortState() const
{
    return m_ui->XPListView1->proxy()->sortState();
}

QString MainWindow::panelText(int panel) const
{
    return panel == 0 ? m_panel0->text() : panel == 2 ? m_panel2->text() : QString();
}

void MainWindow::setMessage(const QString& text)
{
    m_panel2->setText(text);
}

void MainWindow::noteUnlisted(const QString& name, const QString& problem)
{
    m_unlisted << Xbe::problemLine(name, problem);
}

void MainWindow::tellUnlisted()
{
    const QStringList lines = std::exchange(m_unlisted, {});
    if (lines.isEmpty() || Closing::requested())
        return;
    if (lines.size() == 1) {
        Dialogs::instance().show(this, Dialogs::Kind::Warning, lines.first() + QLatin1Char('.'));
        return;
    }
    QStringList shown = lines.mid(0, MaxUnlistedShown);
    if (lines.size() > shown.size())
        shown << QStringLiteral("... and %1 more.").arg(lines.size() - shown.size());
    Dialogs::instance().show(
        this, Dialogs::Kind::Warning,
        QStringLiteral("%1 files or folders were left out of the list:\n\n").arg(lines.size()) +
            shown.join(QLatin1Char('\n')));
}

void MainWindow::updateChangeState()
{
    m_changeCount = m_titles->modifiedCount();
    m_panel0->setText(QStringLiteral("Changed:%1").arg(m_changeCount));
    const int listed = m_titles->rowCount();
    m_listedCount->setText(listed == 1 ? QStringLiteral("1 file")
                                       : QStringLiteral("%1 files").arg(listed));
    if (m_titles->isReadOnly())
        return;
    const bool hasRows = m_titles->rowCount() > 0;
    for (QAction* action :
         {m_ui->Clearlist1, m_ui->Exportlist1, m_ui->Removefilefromlist1, m_renameTitle})
        action->setEnabled(hasRows);
    // Deleting and processing may need the console's connection.
    m_ui->Deletefile1->setEnabled(hasRows && !consoleBusy());
    m_ui->btnOk->setEnabled(m_changeCount > 0 && !consoleBusy());
    m_ui->Processchanges1->setEnabled(m_changeCount > 0 && !consoleBusy());
}

MainWindow::ConsoleWork::ConsoleWork(MainWindow& window)
    : m_window(window), m_rows(*window.m_titles)
{
    ++m_window.m_consoleWork;
    m_window.updateConsoleCommands();
}

MainWindow::ConsoleWork::~ConsoleWork()
{
    --m_window.m_consoleWork;
    m_window.updateConsoleCommands();
}

void MainWindow::updateConsoleCommands()
{
    const bool free = !consoleBusy();
    // Images of console rows asked for meanwhile can be read now.
    if (free && m_images)
        m_images->askAgain();
    for (QWidget* button :
         {static_cast<QWidget*>(m_ui->btnShutdownXbox), static_cast<QWidget*>(m_ui->btnRebootXbox)})
        button->setEnabled(free);
    for (QAction* action : {m_ui->ShutdownXbox1, m_ui->RebootXbox1})
        action->setEnabled(free);
    // During a scan these stay as the scan set them.
    if (!m_titles->isReadOnly()) {
        m_ui->btnOpenFTP->setEnabled(free);
        m_ui->btnScanFTP->setEnabled(free);
        m_ui->OpenfromFTP1->setEnabled(free);
        m_ui->ScanFTP1->setEnabled(free);
        m_ui->Importtitles1->setEnabled(free);
    }
    updateChangeState();
}

void MainWindow::showRowsSoon()
{
    const qint64 wait = m_rowsShown.isValid() ? ProgressMs - m_rowsShown.elapsed() : 0;
    if (wait <= 0)
        m_titles->showWaitingRows();
    else
        m_showRows->start(int(wait));
}

void MainWindow::enableCommands(bool enable)
{
    m_titles->setReadOnly(!enable);
    for (QWidget* button :
         {static_cast<QWidget*>(m_ui->btnOpenHD), static_cast<QWidget*>(m_ui->btnScanHDD),
          static_cast<QWidget*>(m_ui->btnOpenFTP), static_cast<QWidget*>(m_ui->btnScanFTP),
          static_cast<QWidget*>(m_ui->btnOptions)})
        button->setEnabled(enable);
    for (QAction* action : {m_ui->Openfilefromharddrive1, m_ui->Scanharddrive1, m_ui->OpenfromFTP1,
                            m_ui->ScanFTP1, m_ui->Importtitles1, m_ui->Options1})
        action->setEnabled(enable);
    if (enable) {
        updateConsoleCommands();
        return;
    }
    for (QAction* action : {m_ui->Clearlist1, m_ui->Deletefile1, m_ui->Exportlist1,
                            m_ui->Processchanges1, m_ui->Removefilefromlist1})
        action->setEnabled(false);
    m_ui->btnOk->setEnabled(false);
}

void MainWindow::showAbout()
{
    AboutDialog about(this);
    about.exec();
}

void MainWindow::exitProgram()
{
    if (m_changeCount > 0 && !Dialogs::instance().confirmDestructive(this, ExitQuestion))
        return;
    m_exitConfirmed = true;
    close();
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    const bool confirmed = std::exchange(m_exitConfirmed, false);
    if (!confirmed && m_changeCount > 0 &&
        !Dialogs::instance().confirmDestructive(this, ExitQuestion)) {
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
}

void MainWindow::clearList()
{
    if (m_titles->rowCount() > 0 &&
        Dialogs::instance().confirm(
            this, QStringLiteral("Are you sure you wish to clear the list of opened files?")))
        m_titles->clear();
    updateChangeState();
}

void MainWindow::removeSelectedRows()
{
    const int row = m_ui->XPListView1->selectedRow();
    if (row >= 0)
        m_titles->removeEntry(row);
    updateChangeState();
}

void MainWindow::sortByColumn(int column)
{
    TitleSortProxy* proxy = m_ui->XPListView1->proxy();
    const int state = proxy->sortState() == column + 1 ? -proxy->sortState() : column + 1;
    proxy->setSortState(state);
    m_ui->XPListView1->detailsView()->header()->setSortIndicator(
        column, state > 0 ? Qt::AscendingOrder : Qt::DescendingOrder);
}
