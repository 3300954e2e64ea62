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

TformVarnelle::TformVarnelle(Settings& settings, TBTFTPConnection& connection,
                             const QStringList& files, QWidget* parent)
    : QMainWindow(parent), ui(new Ui::TformVarnelle), m_titles(new TitleListModel(this)),
      m_settings(settings), m_connection(connection)
{
    ui->setupUi(this);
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

    ui->XPListView1->setTitleModel(m_titles);
    m_images = new TitleImages(*m_titles, this);
    m_images->setConsoleReader([this](const TitleEntry& entry, qint64 keptSize) {
        return readConsoleImage(entry, keptSize);
    });
    ui->XPListView1->proxy()->setImages(m_images);
    connect(ui->XPListView1, &TitleListView::shownColumnsChanged, this,
            [this](const QStringList& names) {
                m_settings.SetListColumns(names);
                TformOptions::save(m_settings, this);
            });
    buildStatusBar();
    buildPopupMenu();
    buildMenuBar();

    connect(m_titles, &QAbstractItemModel::rowsInserted, this, &TformVarnelle::UpdateChangeState);
    connect(m_titles, &QAbstractItemModel::rowsRemoved, this, &TformVarnelle::UpdateChangeState);
    connect(m_titles, &QAbstractItemModel::modelReset, this, &TformVarnelle::UpdateChangeState);
    connect(m_titles, &QAbstractItemModel::dataChanged, this, &TformVarnelle::UpdateChangeState);
    // Rows that wait are shown in groups (see showRowsSoon).
    m_showRows = new QTimer(this);
    m_showRows->setSingleShot(true);
    connect(m_showRows, &QTimer::timeout, m_titles, &TitleListModel::showWaitingRows);
    connect(m_titles, &TitleListModel::rowsWaiting, this, &TformVarnelle::showRowsSoon);
    connect(m_titles, &QAbstractItemModel::rowsInserted, this, [this]() {
        // No row waits any more.
        m_showRows->stop();
        m_rowsShown.start();
    });
    // While a title is typed its length shows, and a refused edit says why.
    connect(ui->XPListView1, &TitleListView::titleTyped, this, [this](int length) {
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
    connect(ui->XPListView1, &TitleListView::editBlocked, this,
            [refused]() { refused(TitleListModel::ReadOnlyText); });
    connect(ui->XPListView1, &TitleListView::columnClicked, this,
            [this](int column) { XPListView1ColumnClick(column); });
    connect(ui->XPListView1, &TitleListView::contextMenuRequested, this,
            [this](const QPoint& pos) { m_pmRightClick->popup(pos); });

    connect(&m_connection, &TBTFTPConnection::notice, this, [this](const QString& text) {
        // The latest shows; its tooltip keeps all of them.
        m_consoleNotice->setText(text);
        const QString told = m_consoleNotice->toolTip();
        if (!told.split(QLatin1Char('\n')).contains(text))
            m_consoleNotice->setToolTip(told.isEmpty() ? text : told + QLatin1Char('\n') + text);
    });

    connectCommand(ui->btnOpenHD, &TformVarnelle::btnOpenHDClick);
    connectCommand(ui->Openfilefromharddrive1, &TformVarnelle::btnOpenHDClick);
    connectCommand(ui->btnScanHDD, &TformVarnelle::ScanHDDClick);
    connectCommand(ui->Scanharddrive1, &TformVarnelle::ScanHDDClick);
    connectCommand(ui->btnOk, &TformVarnelle::btnOkClick);
    connectCommand(ui->Processchanges1, &TformVarnelle::btnOkClick);
    connectCommand(ui->About1, &TformVarnelle::btnAboutClick);
    connectCommand(ui->btnOpenFTP, &TformVarnelle::btnOpenFTPClick);
    connectCommand(ui->OpenfromFTP1, &TformVarnelle::btnOpenFTPClick);
    connectCommand(ui->btnScanFTP, &TformVarnelle::btnScanFTPClick);
    connectCommand(ui->ScanFTP1, &TformVarnelle::btnScanFTPClick);
    connectCommand(ui->btnShutdownXbox, &TformVarnelle::btnShutdownXboxClick);
    connectCommand(ui->ShutdownXbox1, &TformVarnelle::btnShutdownXboxClick);
    connectCommand(ui->btnRebootXbox, &TformVarnelle::btnRebootXboxClick);
    connectCommand(ui->RebootXbox1, &TformVarnelle::btnRebootXboxClick);
    connectCommand(ui->Deletefile1, &TformVarnelle::Deletefile1Click);
    connectCommand(ui->btnOptions, &TformVarnelle::btnOptionsClick);
    connectCommand(ui->Options1, &TformVarnelle::btnOptionsClick);
    connectCommand(ui->Exportlist1, &TformVarnelle::Exportlist1Click);
    connectCommand(ui->Importtitles1, &TformVarnelle::Importtitles1Click);
    connectCommand(ui->btnClose, &TformVarnelle::btnCloseClick);
    connectCommand(ui->Exit1, &TformVarnelle::btnCloseClick);
    connectCommand(ui->Clearlist1, &TformVarnelle::btnClearListClick);
    connectCommand(ui->Removefilefromlist1, &TformVarnelle::Removefilefromlist1Click);

    buildListStyles();
    FormCreate(files);
    // The window's own controls come first when it is searched by object name.
    m_options = new TformOptions(settings, this);
    m_openFtp = new TformOpenFTP(connection, settings, this);
}

TformVarnelle::~TformVarnelle()
{
    // An editor still open commits its text while the window's children go; the
    // window no longer listens by then.
    disconnect(m_titles, nullptr, this, nullptr);
}

void TformVarnelle::connectCommand(QObject* sender, void (TformVarnelle::*handler)())
{
    auto run = [this, handler]() { runCommand(this, [this, handler]() { (this->*handler)(); }); };
    if (auto* button = qobject_cast<QAbstractButton*>(sender))
        connect(button, &QAbstractButton::clicked, this, run);
    else if (auto* action = qobject_cast<QAction*>(sender))
        connect(action, &QAction::triggered, this, run);
}

QAction* TformVarnelle::separator(const char* name)
{
    auto* action = new QAction(this);
    action->setObjectName(QLatin1String(name));
    action->setSeparator(true);
    return action;
}

void TformVarnelle::buildPopupMenu()
{
    m_pmRightClick = new QMenu(this);
    m_pmRightClick->setObjectName(QStringLiteral("pmRightClick"));
    auto* listStyle = new QMenu(this);
    listStyle->setObjectName(QStringLiteral("Liststyle1Menu"));
    ui->Liststyle1->setMenu(listStyle);
    m_renameTitle = new QAction(QStringLiteral("Re&name title"), this);
    m_renameTitle->setObjectName(QStringLiteral("Renametitle1"));
    connect(m_renameTitle, &QAction::triggered, ui->XPListView1, &TitleListView::editSelected);
    // Shortcuts that show in both menus; Delete removes rows from the list and never
    // touches a file.
    const std::pair<QAction*, QKeySequence> shortcuts[] = {
        {ui->Openfilefromharddrive1, QKeySequence::Open},
        {ui->Scanharddrive1, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O)},
        {ui->OpenfromFTP1, QKeySequence(Qt::CTRL | Qt::Key_K)},
        {ui->ScanFTP1, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_K)},
        {ui->Importtitles1, QKeySequence(Qt::CTRL | Qt::Key_I)},
        {ui->Exportlist1, QKeySequence(Qt::CTRL | Qt::Key_E)},
        {ui->Processchanges1, QKeySequence::Save},
        {ui->Exit1, QKeySequence::Quit},
        {m_renameTitle, QKeySequence(Qt::Key_F2)},
        {ui->Removefilefromlist1, QKeySequence::Delete},
        {ui->Options1, QKeySequence(Qt::CTRL | Qt::Key_Comma)},
    };
    for (const auto& [action, keys] : shortcuts)
        action->setShortcut(keys);

    m_pmRightClick->addActions({ui->Openfilefromharddrive1,
                                ui->Scanharddrive1,
                                ui->OpenfromFTP1,
                                ui->ScanFTP1,
                                separator("N3"),
                                ui->Options1,
                                ui->Liststyle1,
                                separator("N6"),
                                ui->ShutdownXbox1,
                                ui->RebootXbox1,
                                separator("miXboxFunctionSeperator"),
                                m_renameTitle,
                                ui->Exportlist1,
                                ui->Importtitles1,
                                ui->Clearlist1,
                                ui->Removefilefromlist1,
                                separator("N7"),
                                ui->Deletefile1,
                                separator("N2"),
                                ui->Processchanges1,
                                separator("N4"),
                                ui->About1,
                                separator("N5"),
                                ui->Exit1});
}

void TformVarnelle::buildMenuBar()
{
    QMenuBar* bar = menuBar();
    bar->setObjectName(QStringLiteral("menuBar"));
    QMenu* file = bar->addMenu(QStringLiteral("&File"));
    file->addActions({ui->Openfilefromharddrive1, ui->Scanharddrive1});
    file->addSeparator();
    file->addActions({ui->Importtitles1, ui->Exportlist1});
    file->addSeparator();
    file->addAction(ui->Processchanges1);
    file->addSeparator();
    file->addAction(ui->Exit1);
    QMenu* edit = bar->addMenu(QStringLiteral("&Edit"));
    edit->addActions({m_renameTitle, ui->Removefilefromlist1, ui->Clearlist1});
    edit->addSeparator();
    edit->addAction(ui->Deletefile1);
    edit->addSeparator();
    edit->addAction(ui->Options1);
    QMenu* view = bar->addMenu(QStringLiteral("&View"));
    view->addAction(ui->Liststyle1);
    QMenu* console = bar->addMenu(QStringLiteral("&Console"));
    console->addActions({ui->OpenfromFTP1, ui->ScanFTP1});
    console->addSeparator();
    console->addActions({ui->ShutdownXbox1, ui->RebootXbox1});
    QMenu* help = bar->addMenu(QStringLiteral("&Help"));
    help->addAction(ui->About1);
}

void TformVarnelle::buildStatusBar()
{
    QStatusBar* bar = ui->XPStatusBar;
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

void TformVarnelle::FormCreate(const QStringList& files)
{
    AppInfo::setTitle(AppInfo::productName());
    setWindowTitle(AppInfo::productName());
    m_lastRemoteDir.clear();
    m_changeCount = 0;
    UpdateChangeState();
    // Files dropped anywhere on the window, the list included, reach dropEvent; key
    // releases anywhere in the window reach FormKeyUp before the focused control.
    setAcceptDrops(true);
    qApp->installEventFilter(this);

    QStringList paths = files;
    paths.removeAll(QString());
    // What cannot be listed is told in one box.
    runCommand(this, [this, &paths]() { addLocalFiles(paths); });

    setUpPowerCommands();
    ui->XPListView1->setFocus();
}

void TformVarnelle::setUpPowerCommands()
{
    const bool shutdown = AppPaths::powerHelperPath(QStringLiteral("shutdown.xbe")).has_value();
    const bool reboot = AppPaths::powerHelperPath(QStringLiteral("reboot.xbe")).has_value();

    ui->btnShutdownXbox->setVisible(false);
    ui->btnRebootXbox->setVisible(false);
    ui->btnOptions->setVisible(false);
    if (shutdown)
        placeInSlot(ui->slotShutdown, ui->btnShutdownXbox);
    if (reboot)
        placeInSlot(ui->slotReboot, ui->btnRebootXbox);
    // Options takes the free place of the two, the Reboot place first; with both power
    // commands present it is reached through the pop-up menu only.
    if (!reboot)
        placeInSlot(ui->slotReboot, ui->btnOptions);
    else if (!shutdown)
        placeInSlot(ui->slotShutdown, ui->btnOptions);

    // Tab goes through the buttons in reading order, wherever they were placed.
    QList<QWidget*> order{ui->XPListView1, ui->btnOpenHD, ui->btnScanHDD, ui->btnOpenFTP,
                          ui->btnScanFTP};
    for (const QWidget* slot : {ui->slotShutdown, ui->slotReboot})
        for (QPushButton* button :
             slot->findChildren<QPushButton*>(QString(), Qt::FindDirectChildrenOnly))
            order << button;
    order << ui->btnOk << ui->btnClose;
    for (qsizetype k = 1; k < order.size(); ++k)
        setTabOrder(order[k - 1], order[k]);

    ui->ShutdownXbox1->setVisible(shutdown);
    ui->RebootXbox1->setVisible(reboot);
    findChild<QAction*>(QStringLiteral("miXboxFunctionSeperator"))->setVisible(shutdown || reboot);
}

void TformVarnelle::buildListStyles()
{
    QMenu* submenu = ui->Liststyle1->menu();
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
        entry->setChecked(style.value == m_settings.GetListViewStyle());
        m_listStyles->addAction(entry);
        connect(entry, &QAction::triggered, this,
                [this, entry]() { runCommand(this, [this, entry]() { ListStyleClick(entry); }); });
    }
    ui->XPListView1->setViewStyle(m_settings.GetListViewStyle());
    ui->XPListView1->setShownColumns(m_settings.GetListColumns());
}

void TformVarnelle::ApplyListStyle()
{
    const int style = m_settings.GetListViewStyle();
    ui->XPListView1->setViewStyle(style);
    for (QAction* entry : m_listStyles->actions())
        entry->setChecked(entry->data().toInt() == style);
}

void TformVarnelle::ListStyleClick(QAction* entry)
{
    entry->setChecked(true);
    ui->XPListView1->setViewStyle(entry->data().toInt());
    m_settings.SetListViewStyle(entry->data().toInt());
    TformOptions::save(m_settings, this);
}

void TformVarnelle::btnOptionsClick()
{
    setMessage(QString());
    if (m_options->exec() == QDialog::Accepted)
        ApplyListStyle();
    focusList();
}

void TformVarnelle::handOverReceived(const QString& path)
{
    // Files opened many at once come one after another: their rows are shown in groups.
    if (!path.isEmpty())
        runCommand(this, [this, &path]() {
            m_titles->holdRows();
            const auto release = qScopeGuard([this]() { m_titles->releaseRows(); });
            AddLocalEntry(path);
        });
    // The desktop only lets a program raise its own window.
    if (isMinimized())
        showNormal();
    raise();
    activateWindow();
}

void TformVarnelle::focusList()
{
    ui->XPListView1->setFocus();
}

TitleListView* TformVarnelle::titleList() const
{
    return ui->XPListView1;
}

int TformVarnelle::SortState() const
{
    return ui->XPListView1->proxy()->sortState();
}

QString TformVarnelle::panelText(int panel) const
{
    return panel == 0 ? m_panel0->text() : panel == 2 ? m_panel2->text() : QString();
}

void TformVarnelle::setMessage(const QString& text)
{
    m_panel2->setText(text);
}

void TformVarnelle::noteUnlisted(const QString& name, const QString& problem)
{
    m_unlisted << Xbe::problemLine(name, problem);
}

void TformVarnelle::tellUnlisted()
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

void TformVarnelle::UpdateChangeState()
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
         {ui->Clearlist1, ui->Exportlist1, ui->Removefilefromlist1, m_renameTitle})
        action->setEnabled(hasRows);
    // Deleting and processing may need the console's connection.
    ui->Deletefile1->setEnabled(hasRows && !consoleBusy());
    ui->btnOk->setEnabled(m_changeCount > 0 && !consoleBusy());
    ui->Processchanges1->setEnabled(m_changeCount > 0 && !consoleBusy());
}

TformVarnelle::ConsoleWork::ConsoleWork(TformVarnelle& window)
    : m_window(window), m_rows(*window.m_titles)
{
    ++m_window.m_consoleWork;
    m_window.updateConsoleCommands();
}

TformVarnelle::ConsoleWork::~ConsoleWork()
{
    --m_window.m_consoleWork;
    m_window.updateConsoleCommands();
}

void TformVarnelle::updateConsoleCommands()
{
    const bool free = !consoleBusy();
    // Images of console rows asked for meanwhile can be read now.
    if (free && m_images)
        m_images->askAgain();
    for (QWidget* button :
         {static_cast<QWidget*>(ui->btnShutdownXbox), static_cast<QWidget*>(ui->btnRebootXbox)})
        button->setEnabled(free);
    for (QAction* action : {ui->ShutdownXbox1, ui->RebootXbox1})
        action->setEnabled(free);
    // During a scan these stay as the scan set them.
    if (!m_titles->isReadOnly()) {
        ui->btnOpenFTP->setEnabled(free);
        ui->btnScanFTP->setEnabled(free);
        ui->OpenfromFTP1->setEnabled(free);
        ui->ScanFTP1->setEnabled(free);
        ui->Importtitles1->setEnabled(free);
    }
    UpdateChangeState();
}

void TformVarnelle::showRowsSoon()
{
    const qint64 wait = m_rowsShown.isValid() ? ProgressMs - m_rowsShown.elapsed() : 0;
    if (wait <= 0)
        m_titles->showWaitingRows();
    else
        m_showRows->start(int(wait));
}

void TformVarnelle::EnableCommands(bool enable)
{
    m_titles->setReadOnly(!enable);
    for (QWidget* button :
         {static_cast<QWidget*>(ui->btnOpenHD), static_cast<QWidget*>(ui->btnScanHDD),
          static_cast<QWidget*>(ui->btnOpenFTP), static_cast<QWidget*>(ui->btnScanFTP),
          static_cast<QWidget*>(ui->btnOptions)})
        button->setEnabled(enable);
    for (QAction* action : {ui->Openfilefromharddrive1, ui->Scanharddrive1, ui->OpenfromFTP1,
                            ui->ScanFTP1, ui->Importtitles1, ui->Options1})
        action->setEnabled(enable);
    if (enable) {
        updateConsoleCommands();
        return;
    }
    for (QAction* action : {ui->Clearlist1, ui->Deletefile1, ui->Exportlist1, ui->Processchanges1,
                            ui->Removefilefromlist1})
        action->setEnabled(false);
    ui->btnOk->setEnabled(false);
}

void TformVarnelle::btnAboutClick()
{
    TformAbout about(this);
    about.exec();
}

void TformVarnelle::btnCloseClick()
{
    if (m_changeCount > 0 && !Dialogs::instance().confirmDestructive(this, ExitQuestion))
        return;
    m_exitConfirmed = true;
    close();
}

void TformVarnelle::closeEvent(QCloseEvent* event)
{
    const bool confirmed = std::exchange(m_exitConfirmed, false);
    if (!confirmed && m_changeCount > 0 &&
        !Dialogs::instance().confirmDestructive(this, ExitQuestion)) {
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
}

void TformVarnelle::btnClearListClick()
{
    if (m_titles->rowCount() > 0 &&
        Dialogs::instance().confirm(
            this, QStringLiteral("Are you sure you wish to clear the list of opened files?")))
        m_titles->clear();
    UpdateChangeState();
}

void TformVarnelle::Removefilefromlist1Click()
{
    const int row = ui->XPListView1->selectedRow();
    if (row >= 0)
        m_titles->removeEntry(row);
    UpdateChangeState();
}

void TformVarnelle::XPListView1ColumnClick(int column)
{
    TitleSortProxy* proxy = ui->XPListView1->proxy();
    const int state = proxy->sortState() == column + 1 ? -proxy->sortState() : column + 1;
    proxy->setSortState(state);
    ui->XPListView1->detailsView()->header()->setSortIndicator(
        column, state > 0 ? Qt::AscendingOrder : Qt::DescendingOrder);
}
