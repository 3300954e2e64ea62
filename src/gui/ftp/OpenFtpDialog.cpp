#include "gui/ftp/OpenFtpDialog.h"
#include "ui_OpenFtpDialog.h"

#include "core/ftp/FtpBrowser.h"
#include "core/settings/Settings.h"
#include "gui/Command.h"
#include "gui/WindowFont.h"
#include "gui/ftp/FtpPanel.h"

#include <QStyle>

namespace
{
constexpr int DirectoryBoxHeight = 25;
constexpr int LogPaneHeight = 67;

bool isXbeName(const QString& name)
{
    return name.contains(QLatin1String(".XBE"), Qt::CaseInsensitive);
}
} // namespace

TformOpenFTP::TformOpenFTP(TBTFTPConnection& connection, const Settings& settings, QWidget* owner)
    : QDialog(owner), ui(new Ui::TformOpenFTP), m_settings(settings)
{
    ui->setupUi(this);
    m_panel = new TBTDragDropFTP(connection, ui->pnlPanel);
    m_panel->setObjectName(QStringLiteral("BTDragDropFTP"));
    ui->pnlPanelLayout->addWidget(m_panel);
    // Tab reaches the panel where it stands: between the tool buttons and the file name.
    setTabOrder(ui->tbDelete, m_panel);
    setTabOrder(m_panel, ui->edFileName);
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    useWindowFont(this);
    ui->tbUpOneLevel->setIcon(style()->standardIcon(QStyle::SP_FileDialogToParent));
    ui->tbCreateNewFolder->setIcon(style()->standardIcon(QStyle::SP_FileDialogNewFolder));
    ui->tbDelete->setIcon(style()->standardIcon(QStyle::SP_TrashIcon));

    TBTDragDropFTP* panel = m_panel;
    panel->Connection()->setTransferType(TBTFTPConnection::ttBinary);
    panel->setFTPOptions(TBTDragDropFTP::doAllowDelete | TBTDragDropFTP::doAllowNewFolder |
                         TBTDragDropFTP::doAllowRename | TBTDragDropFTP::doAllowUpload |
                         TBTDragDropFTP::doDisplayProgress | TBTDragDropFTP::doShowHourglass |
                         TBTDragDropFTP::doShowTransferType);
    panel->setShowLogWindow(false);
    panel->setShowDirectory(false);

    connect(ui->cbLookin, qOverload<int>(&QComboBox::activated), this,
            &TformOpenFTP::cbLookinChange);
    // The buttons that need the connection are disabled while it is busy; a click
    // that comes through all the same is ignored.
    auto command = [this, panel](void (TformOpenFTP::*handler)()) {
        return [this, panel, handler]() {
            if (!panel->Connection()->isBusy())
                runCommand(this, [this, handler]() { (this->*handler)(); });
        };
    };
    connect(panel->Connection(), &TBTFTPConnection::busyChanged, this, [this](bool busy) {
        for (QWidget* control :
             {static_cast<QWidget*>(ui->cbLookin), static_cast<QWidget*>(ui->tbUpOneLevel),
              static_cast<QWidget*>(ui->tbCreateNewFolder), static_cast<QWidget*>(ui->tbDelete),
              static_cast<QWidget*>(ui->btnOpen)})
            control->setEnabled(!busy);
    });
    connect(ui->tbUpOneLevel, &QToolButton::clicked, this,
            command(&TformOpenFTP::tbUpOneLevelClick));
    connect(ui->tbCreateNewFolder, &QToolButton::clicked, this,
            command(&TformOpenFTP::tbCreateNewFolderClick));
    connect(ui->tbDelete, &QToolButton::clicked, this, command(&TformOpenFTP::tbDeleteClick));
    connect(ui->btnOpen, &QPushButton::clicked, this, command(&TformOpenFTP::btnOpenClick));
    connect(ui->btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(panel, &TBTDragDropFTP::OnDblClick, this, &TformOpenFTP::BTDragDropFTPDblClick);
    FormCreate();
}

// Out of line: the form of the .ui file is complete here.
TformOpenFTP::~TformOpenFTP() = default;

TBTDragDropFTP* TformOpenFTP::BTDragDropFTP() const
{
    return m_panel;
}

void TformOpenFTP::FormCreate()
{
    m_console = 0;
    m_panel->setDoubleClickIsGet(false);
    SetBrowseMode(false);
    ui->cbFileTypes->setCurrentIndex(0);
}

void TformOpenFTP::growBy(int pixels)
{
    // Raising the minimum above the height already makes the window that tall: the new
    // height is taken first.
    const int height = this->height() + pixels;
    setMinimumHeight(minimumHeight() + pixels);
    resize(width(), height);
}

void TformOpenFTP::SetBrowseMode(bool folders)
{
    TBTDragDropFTP* panel = m_panel;
    ui->cbFileTypes->clear();
    if (folders) {
        panel->browser()->setFilter(QStringLiteral("."));
        if (!panel->ShowDirectory())
            growBy(DirectoryBoxHeight);
        panel->setShowDirectory(true);
        ui->cbFileTypes->addItem(QStringLiteral("Folder"));
    } else {
        panel->browser()->setFilter(QStringLiteral(".XBE"));
        if (panel->ShowDirectory())
            growBy(-DirectoryBoxHeight);
        panel->setShowDirectory(false);
        ui->cbFileTypes->addItem(QStringLiteral("Xbox Executables (*.xbe)"));
    }
    ui->cbFileTypes->setCurrentIndex(0);
    m_folderMode = folders;
}

void TformOpenFTP::SetHintText(const QString& text)
{
    ui->pnlHint->setText(QLatin1Char(' ') + text + QLatin1Char(' '));
    ui->pnlHint->setVisible(!text.isEmpty());
}

void TformOpenFTP::showEvent(QShowEvent* event)
{
    FormShow();
    QDialog::showEvent(event);
}

void TformOpenFTP::FormShow()
{
    ui->cbLookin->clear();
    TBTDragDropFTP* panel = m_panel;
    const bool showLog = m_settings.GetServerShowLog(quint8(m_console));
    if (showLog && !panel->ShowLogWindow())
        growBy(LogPaneHeight);
    else if (!showLog && panel->ShowLogWindow())
        growBy(-LogPaneHeight);
    panel->setShowLogWindow(showLog);

    const QStringList drives = {"C", "E", "F", "X", "Y", "Z"};
    const quint8 type = m_settings.GetServerFtpType(quint8(m_console));
    if (type <= 1)
        for (const QString& drive : drives)
            ui->cbLookin->addItem(QLatin1Char('/') + drive +
                                  (type == 1 ? QStringLiteral(":/") : QStringLiteral("/")));
    ui->cbLookin->setCurrentIndex(-1);
}

void TformOpenFTP::resizeEvent(QResizeEvent* event)
{
    ui->cbFileTypes->setFixedWidth(qMax(0, width() - 195));
    QDialog::resizeEvent(event);
}

void TformOpenFTP::cbLookinChange(int index)
{
    TBTFTPConnection* connection = m_panel->Connection();
    if (connection->isBusy())
        return;
    runCommand(this, [&]() {
        if (connection->ChangeDir(ui->cbLookin->itemText(index)))
            m_panel->browser()->RefreshList();
    });
}

void TformOpenFTP::tbUpOneLevelClick()
{
    m_panel->Connection()->ChangeDir(QStringLiteral(".."));
    m_panel->browser()->RefreshList();
}

void TformOpenFTP::tbCreateNewFolderClick()
{
    m_panel->NewFolder();
}

void TformOpenFTP::tbDeleteClick()
{
    m_panel->DeleteSelected();
}

void TformOpenFTP::BTDragDropFTPDblClick()
{
    setResult(0);
    TBTDragDropFTP* panel = m_panel;
    for (int row : panel->selectedRows()) {
        if (isXbeName(panel->browser()->Listing().at(row).name)) {
            accept();
            return;
        }
    }
}

void TformOpenFTP::btnOpenClick()
{
    TBTDragDropFTP* panel = m_panel;
    const QList<int> rows = panel->selectedRows();
    if (rows.isEmpty()) {
        panel->setFocus();
        accept();
        return;
    }
    for (int row : rows) {
        if (!isXbeName(panel->browser()->Listing().at(row).name)) {
            // A folder among the selection: it is entered and the window stays open
            // unless the double-click rule closes it.
            panel->OpenSelected();
            return;
        }
    }
    accept();
}
