// SPDX-License-Identifier: GPL-3.0-or-later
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
// Runs a file-open style dialog around an FTP panel and decides which selections close it as
// accepted. Button clicks pass a busy check and then a command runner before their handlers touch
// the connection. The position held in m_console picks the server settings that are read at every
// show, so it has to be set before the window opens. Folder mode and file mode share one panel and
// change its filter, its directory box and the height of the window together.
constexpr int DirectoryBoxHeight = 25;
// Pixels the window gains when the log pane appears and gives back when it goes; using one value
// both ways keeps the height from drifting.
constexpr int LogPaneHeight = 67;

bool isXbeName(const QString& name)
{
    // The extension may stand anywhere in the name and in any case, so default.xbe and
    // Default.XBE.old both match.
    return name.contains(QLatin1String(".XBE"), Qt::CaseInsensitive);
}
} // namespace

OpenFtpDialog::OpenFtpDialog(FtpConnection& connection, const Settings& settings, QWidget* owner)
    : QDialog(owner), m_ui(new Ui::OpenFtpDialog), m_settings(settings)
{
    m_ui->setupUi(this);
    // The panel area is the Qt parent and deletes the panel, so m_panel is a plain pointer without
    // ownership.
    m_panel = new FtpPanel(connection, m_ui->panelArea);
    m_panel->setObjectName(QStringLiteral("ftpPanel"));
    m_ui->pnlPanelLayout->addWidget(m_panel);
    // Tab reaches the panel where it stands: between the tool buttons and the file name.
    setTabOrder(m_ui->deleteButton, m_panel);
    setTabOrder(m_panel, m_ui->fileNameEdit);
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    useWindowFont(this);
    m_ui->upButton->setIcon(style()->standardIcon(QStyle::SP_FileDialogToParent));
    m_ui->newFolderButton->setIcon(style()->standardIcon(QStyle::SP_FileDialogNewFolder));
    m_ui->deleteButton->setIcon(style()->standardIcon(QStyle::SP_TrashIcon));

    FtpPanel* panel = m_panel;
    // Executables have to travel as binary: the ASCII type of FTP may rewrite line-end bytes and
    // damage them.
    panel->connection()->setTransferType(FtpConnection::TransferType::Binary);
    panel->setShowLog(false);
    panel->setShowDirectory(false);

    // activated comes from a choice by the user, not from code, so refilling the box in
    // prepareOnShow changes no folder on the console.
    connect(m_ui->lookInBox, qOverload<int>(&QComboBox::activated), this,
            &OpenFtpDialog::goToListedFolder);
    // The buttons that need the connection are disabled while it is busy; a click
    // that comes through all the same is ignored.
    auto command = [this, panel](void (OpenFtpDialog::*handler)()) {
        // The captures are by value because the returned slot outlives the constructor, whose
        // locals are gone by the first click.
        return [this, panel, handler]() {
            if (!panel->connection()->isBusy())
                runCommand(this, [this, handler]() { (this->*handler)(); });
        };
    };
    // Cancel is left out of this list, so the window can still be closed from its button while the
    // connection is busy.
    connect(panel->connection(), &FtpConnection::busyChanged, this, [this](bool busy) {
        for (QWidget* control :
             {static_cast<QWidget*>(m_ui->lookInBox), static_cast<QWidget*>(m_ui->upButton),
              static_cast<QWidget*>(m_ui->newFolderButton),
              static_cast<QWidget*>(m_ui->deleteButton), static_cast<QWidget*>(m_ui->openButton)})
            control->setEnabled(!busy);
    });
    connect(m_ui->upButton, &QToolButton::clicked, this, command(&OpenFtpDialog::goUp));
    connect(m_ui->newFolderButton, &QToolButton::clicked, this,
            command(&OpenFtpDialog::createFolder));
    connect(m_ui->deleteButton, &QToolButton::clicked, this,
            command(&OpenFtpDialog::deleteSelected));
    connect(m_ui->openButton, &QPushButton::clicked, this, command(&OpenFtpDialog::openChosen));
    connect(m_ui->cancelButton, &QPushButton::clicked, this, &QDialog::reject);
    connect(panel, &FtpPanel::entryActivated, this, &OpenFtpDialog::panelDoubleClicked);
    setUp();
}

// Out of line: the form of the .ui file is complete here.
OpenFtpDialog::~OpenFtpDialog() = default;

FtpPanel* OpenFtpDialog::panel() const
{
    return m_panel;
}

void OpenFtpDialog::setUp()
{
    m_console = 0;
    m_panel->setDoubleClickIsGet(false);
    setBrowseMode(false);
    m_ui->fileTypeBox->setCurrentIndex(0);
}

void OpenFtpDialog::growBy(int pixels)
{
    // Raising the minimum above the height already makes the window that tall: the new
    // height is taken first.
    const int height = this->height() + pixels;
    // The minimum also has to drop before the resize when shrinking. With height 425, minimum 415
    // and -25 pixels, the minimum becomes 390 and the resize to 400 is allowed; the old minimum
    // would have held it at 415.
    setMinimumHeight(minimumHeight() + pixels);
    resize(width(), height);
}

void OpenFtpDialog::setBrowseMode(bool folders)
{
    FtpPanel* panel = m_panel;
    m_ui->fileTypeBox->clear();
    if (folders) {
        panel->browser()->setFilter(QStringLiteral("."));
        // The height follows a real change of state, so setting the same mode twice does not grow
        // the window twice. The test has to come before setShowDirectory, which changes the state
        // it reads.
        if (!panel->showsDirectory())
            growBy(DirectoryBoxHeight);
        panel->setShowDirectory(true);
        m_ui->fileTypeBox->addItem(QStringLiteral("Folder"));
    } else {
        panel->browser()->setFilter(QStringLiteral(".XBE"));
        if (panel->showsDirectory())
            growBy(-DirectoryBoxHeight);
        panel->setShowDirectory(false);
        m_ui->fileTypeBox->addItem(QStringLiteral("Xbox Executables (*.xbe)"));
    }
    m_ui->fileTypeBox->setCurrentIndex(0);
    m_folderMode = folders;
}

void OpenFtpDialog::setHintText(const QString& text)
{
    m_ui->hintLabel->setText(QLatin1Char(' ') + text + QLatin1Char(' '));
    // Visibility goes by the text as given, because the padded text in the label holds two spaces
    // even when nothing was passed.
    m_ui->hintLabel->setVisible(!text.isEmpty());
}

void OpenFtpDialog::showEvent(QShowEvent* event)
{
    prepareOnShow();
    QDialog::showEvent(event);
}

void OpenFtpDialog::prepareOnShow()
{
    m_ui->lookInBox->clear();
    FtpPanel* panel = m_panel;
    const bool showLog = m_settings.server(quint8(m_console)).showLog;
    if (showLog && !panel->showsLog())
        growBy(LogPaneHeight);
    else if (!showLog && panel->showsLog())
        growBy(-LogPaneHeight);
    panel->setShowLog(showLog);

    const QStringList drives = {"C", "E", "F", "X", "Y", "Z"};
    const ConsoleType type = m_settings.server(quint8(m_console)).type;
    // Drive E becomes /E:/ for FileZilla and /E/ for EvolutionX. With another console type the
    // list stays empty.
    if (type == ConsoleType::EvolutionX || type == ConsoleType::FileZilla)
        for (const QString& drive : drives)
            m_ui->lookInBox->addItem(
                QLatin1Char('/') + drive +
                (type == ConsoleType::FileZilla ? QStringLiteral(":/") : QStringLiteral("/")));
    // The first item added to an empty combo box becomes current by itself; -1 leaves the box
    // blank until the user picks a drive.
    m_ui->lookInBox->setCurrentIndex(-1);
}

void OpenFtpDialog::resizeEvent(QResizeEvent* event)
{
    // A widget width cannot be negative, so a window narrower than 195 pixels gives 0, while one
    // of 500 gives 305.
    m_ui->fileTypeBox->setFixedWidth(qMax(0, width() - 195));
    QDialog::resizeEvent(event);
}

void OpenFtpDialog::goToListedFolder(int index)
{
    FtpConnection* connection = m_panel->connection();
    // This slot is connected directly and not through the command wrapper of the buttons, so it
    // does its own busy check.
    if (connection->isBusy())
        return;
    runCommand(this, [&]() {
        // When the change of folder returns false, the listing of the former folder stays on show.
        if (connection->changeDir(m_ui->lookInBox->itemText(index)))
            m_panel->browser()->refresh();
    });
}

void OpenFtpDialog::goUp()
{
    // The result is not tested here, so the listing is read again even when the folder did not
    // change.
    m_panel->connection()->changeDir(QStringLiteral(".."));
    m_panel->browser()->refresh();
}

void OpenFtpDialog::createFolder()
{
    m_panel->newFolder();
}

void OpenFtpDialog::deleteSelected()
{
    m_panel->deleteSelected();
}

void OpenFtpDialog::panelDoubleClicked()
{
    setResult(0);
    FtpPanel* panel = m_panel;
    // One matching row is enough to accept; with none, the window stays open with the result 0 set
    // above.
    for (int row : panel->selectedRows()) {
        if (isXbeName(panel->browser()->listing().at(row).name)) {
            accept();
            return;
        }
    }
}

// An empty selection accepts at once and a selection of XBE names alone accepts after the loop.
// Anything else goes through openSelected, whose entryActivated signal leads to
// panelDoubleClicked.
void OpenFtpDialog::openChosen()
{
    FtpPanel* panel = m_panel;
    const QList<int> rows = panel->selectedRows();
    if (rows.isEmpty()) {
        panel->setFocus();
        accept();
        return;
    }
    for (int row : rows) {
        if (!isXbeName(panel->browser()->listing().at(row).name)) {
            // A folder among the selection: it is entered and the window stays open
            // unless the double-click rule closes it.
            panel->openSelected();
            return;
        }
    }
    accept();
}
