// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/settings/OptionsDialog.h"
#include "ui_OptionsDialog.h"

#include "core/base/AppError.h"
#include "core/base/AppInfo.h"
#include "core/shell/ShellExt.h"
#include "gui/Dialogs.h"

#include <QLayout>
#include <QStyle>

namespace
{

// A spin field shows only values inside its range; any other value leaves it as it is.
void showInRange(QSpinBox* field, int value)
{
    // setValue alone would clamp: in a field of 1 to 10, a value of 12 would show as 10.
    if (value >= field->minimum() && value <= field->maximum())
        field->setValue(value);
}

} // namespace

// m_settings refers to the caller's object while m_draft is a copy of it, so edits stay private
// until acceptEdits assigns the draft back. setUp comes last because it fills widgets that setupUi
// has to create first.
OptionsDialog::OptionsDialog(Settings& settings, QWidget* owner)
    : QDialog(owner), m_ui(new Ui::OptionsDialog), m_settings(settings), m_draft(settings)
{
    m_ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setFixedSize(400, 427);
    // Everything has to fit the fixed pages: keep the groups tight.
    for (QLayout* layout : m_ui->pages->findChildren<QLayout*>()) {
        layout->setSpacing(3);
        layout->setContentsMargins(4, 2, 4, 2);
    }

    QStyle* style = this->style();
    const QIcon hdd = style->standardIcon(QStyle::SP_DriveHDIcon);
    const QIcon net = style->standardIcon(QStyle::SP_DriveNetIcon);
    const QIcon info = style->standardIcon(QStyle::SP_FileDialogInfoView);
    for (auto [picture, icon] : {std::pair{m_ui->hddImage, hdd},
                                 {m_ui->fileTypeImage, info},
                                 {m_ui->hddScanningImage, hdd},
                                 {m_ui->serversImage, net},
                                 {m_ui->ftpScanningImage, net},
                                 {m_ui->exportImage, info},
                                 {m_ui->environmentImage, info}})
        picture->setPixmap(icon.pixmap(32, 32));
    m_ui->previousServerButton->setIcon(style->standardIcon(QStyle::SP_ArrowBack));
    m_ui->nextServerButton->setIcon(style->standardIcon(QStyle::SP_ArrowForward));
    m_ui->newServerButton->setIcon(style->standardIcon(QStyle::SP_FileDialogNewFolder));
    m_ui->deleteButton->setIcon(style->standardIcon(QStyle::SP_TrashIcon));

    connect(m_ui->previousServerButton, &QToolButton::clicked, this,
            &OptionsDialog::showPreviousServer);
    connect(m_ui->nextServerButton, &QToolButton::clicked, this, &OptionsDialog::showNextServer);
    connect(m_ui->newServerButton, &QToolButton::clicked, this, &OptionsDialog::addServer);
    connect(m_ui->deleteButton, &QToolButton::clicked, this, &OptionsDialog::deleteShownServer);
    // clicked is not emitted by setChecked, so showing a server whose default box is ticked does
    // not count as the user ticking it.
    connect(m_ui->defaultCheck, &QCheckBox::clicked, this, &OptionsDialog::makeDefaultExclusive);
    connect(m_ui->okButton, &QPushButton::clicked, this, &OptionsDialog::acceptEdits);
    connect(m_ui->cancelButton, &QPushButton::clicked, this, &OptionsDialog::dropEdits);
    connect(m_ui->installFileTypeButton, &QPushButton::clicked, this,
            &OptionsDialog::installFileType);
    connect(m_ui->uninstallFileTypeButton, &QPushButton::clicked, this,
            &OptionsDialog::uninstallFileType);
    connect(m_ui->pages, &QTabWidget::currentChanged, this, &OptionsDialog::pageChanged);

    setUp();
}

// Out of line: the form of the .ui file is complete here.
OptionsDialog::~OptionsDialog() = default;

void OptionsDialog::setUp()
{
    insertProductName(m_ui->environmentText);
    insertProductName(m_ui->fileTypeText);
    // Each item carries the number of its enum value, which lets the show methods find it by value
    // whatever its position. The lists have to be filled before reload, or findData would find
    // nothing and return -1.
    for (const ServerTypeEntry& type : Settings::serverTypes())
        m_ui->typeBox->addItem(type.text, int(type.value));
    for (const ListStyleEntry& style : Settings::listStyles())
        m_ui->listStyleBox->addItem(style.text, int(style.value));
    m_updating = false;
    m_currentFtp = 0;
    reload();
    m_ui->pages->setCurrentWidget(m_ui->hardDrivePage);
}

// Replaces the first percent sign with the product name. In "Start % now" the sign is at position
// 6 and that one character is exchanged; a label without the sign keeps its text.
void OptionsDialog::insertProductName(QLabel* label)
{
    QString text = label->text();
    const int at = text.indexOf(QLatin1Char('%'));
    if (at >= 0)
        label->setText(text.replace(at, 1, AppInfo::productName()));
}

// Everything in the draft is overwritten, so unsaved edits are gone after this call. The server
// position is kept where it can be: position 4 in a table of two becomes 1, and an empty table
// gives 0.
void OptionsDialog::reload()
{
    m_draft = m_settings;
    // The table may have lost servers since the last opening.
    m_currentFtp = qBound(0, m_currentFtp, qMax(0, m_draft.serverCount() - 1));
    showSimpleSettings();
    showServer(quint8(m_currentFtp));
}

void OptionsDialog::showSimpleSettings()
{
    m_ui->backupLocalCheck->setChecked(m_draft.backupXbeHdd());
    m_ui->scanHiddenCheck->setChecked(m_draft.scanHiddenFilesHdd());
    m_ui->localOnlyDefaultCheck->setChecked(m_draft.scanOnlyDefaultXbeHdd());
    showInRange(m_ui->scanDepthBox, m_draft.scanDepthFtp());
    m_ui->consoleOnlyDefaultCheck->setChecked(m_draft.scanOnlyDefaultXbeFtp());
    m_ui->exportPathCheck->setChecked(m_draft.exportIncludePath());
    // A style that the list does not offer gives index -1, which leaves the box without a choice.
    m_ui->listStyleBox->setCurrentIndex(m_ui->listStyleBox->findData(int(m_draft.listViewStyle())));
    m_ui->dashboardXmlCheck->setChecked(m_draft.updateDashboardXml());
}

void OptionsDialog::storeSimpleSettings()
{
    m_draft.setBackupXbeHdd(m_ui->backupLocalCheck->isChecked());
    m_draft.setScanHiddenFilesHdd(m_ui->scanHiddenCheck->isChecked());
    m_draft.setScanOnlyDefaultXbeHdd(m_ui->localOnlyDefaultCheck->isChecked());
    m_draft.setScanDepthFtp(m_ui->scanDepthBox->value());
    m_draft.setScanOnlyDefaultXbeFtp(m_ui->consoleOnlyDefaultCheck->isChecked());
    m_draft.setExportIncludePath(m_ui->exportPathCheck->isChecked());
    m_draft.setListViewStyle(ListStyle(m_ui->listStyleBox->currentData().toInt()));
    m_draft.setUpdateDashboardXml(m_ui->dashboardXmlCheck->isChecked());
}

bool OptionsDialog::save(Settings& settings, QWidget* owner)
{
    // An AppError becomes an error box and a false result; other exceptions pass through to the
    // caller.
    try {
        settings.save();
        return true;
    } catch (const AppError& error) {
        Dialogs::instance().show(owner, Dialogs::Kind::Error, error.message());
        return false;
    }
}

void OptionsDialog::showServer(quint8 i)
{
    // While this is set, makeDefaultExclusive returns at once, so filling the fields cannot clear
    // the default mark of other servers.
    m_updating = true;
    const FtpServerRecord record = m_draft.server(i);
    m_ui->aliasEdit->setText(record.alias);
    m_ui->typeBox->setCurrentIndex(m_ui->typeBox->findData(int(record.type)));
    m_ui->hostEdit->setText(record.host);
    showInRange(m_ui->portEdit, record.port);
    m_ui->userEdit->setText(record.userName);
    m_ui->passwordEdit->setText(record.password);
    m_ui->pathEdit->setText(record.path);
    m_ui->passiveCheck->setChecked(record.passive);
    m_ui->backupConsoleCheck->setChecked(record.backupXbe);
    m_ui->defaultCheck->setChecked(record.isDefault);
    m_ui->showLogCheck->setChecked(record.showLog);
    // The arrow buttons are set from m_currentFtp and not from i, so callers move m_currentFtp
    // before they call this method.
    updateServerControls();
    m_updating = false;
}

void OptionsDialog::storeServer(quint8 i)
{
    // The record starts as the one in the draft, so whatever the fields below do not cover keeps
    // its value. Texts are cut to MaxTextLength on the way in.
    FtpServerRecord record = m_draft.server(i);
    record.alias = m_ui->aliasEdit->text().left(Settings::MaxTextLength);
    // A type the list does not offer stays as it was.
    if (m_ui->typeBox->currentIndex() >= 0)
        record.type = ConsoleType(quint8(m_ui->typeBox->currentData().toInt()));
    record.host = m_ui->hostEdit->text().left(Settings::MaxTextLength);
    record.port = quint16(m_ui->portEdit->value());
    record.userName = m_ui->userEdit->text().left(Settings::MaxTextLength);
    record.password = m_ui->passwordEdit->text().left(Settings::MaxTextLength);
    record.path = m_ui->pathEdit->text().left(Settings::MaxTextLength);
    record.passive = m_ui->passiveCheck->isChecked();
    record.backupXbe = m_ui->backupConsoleCheck->isChecked();
    record.isDefault = m_ui->defaultCheck->isChecked();
    record.showLog = m_ui->showLogCheck->isChecked();
    m_draft.setServer(i, record);
}

void OptionsDialog::updateServerControls()
{
    const int count = m_draft.serverCount();
    for (QWidget* field : std::initializer_list<QWidget*>{
             m_ui->aliasEdit, m_ui->typeBox, m_ui->hostEdit, m_ui->portEdit, m_ui->userEdit,
             m_ui->passwordEdit, m_ui->pathEdit, m_ui->passiveCheck, m_ui->backupConsoleCheck,
             m_ui->defaultCheck, m_ui->showLogCheck})
        field->setEnabled(count != 0);
    // With three servers, position 0 enables only the next arrow and position 2 only the previous
    // one. With none, the position is 0 and both tests fail, because 0 is neither above 0 nor
    // below -1.
    m_ui->previousServerButton->setEnabled(m_currentFtp > 0);
    m_ui->nextServerButton->setEnabled(m_currentFtp < count - 1);
    m_ui->newServerButton->setEnabled(count < Settings::MaxServers);
    m_ui->deleteButton->setEnabled(count != 0);
}

void OptionsDialog::showPreviousServer()
{
    if (m_currentFtp > 0) {
        // The fields have to be stored before the position moves; afterwards they would overwrite
        // the record of the neighbour.
        storeServer(quint8(m_currentFtp));
        --m_currentFtp;
        showServer(quint8(m_currentFtp));
    }
    updateServerControls();
}

void OptionsDialog::showNextServer()
{
    if (m_currentFtp < m_draft.serverCount() - 1) {
        // As in showPreviousServer, the shown edits go into the draft under the old position
        // first.
        storeServer(quint8(m_currentFtp));
        ++m_currentFtp;
        showServer(quint8(m_currentFtp));
    }
    updateServerControls();
}

void OptionsDialog::addServer()
{
    if (m_draft.serverCount() >= Settings::MaxServers)
        return;
    // In an empty table the fields belong to no server, so there is nothing to store before the
    // new one is made.
    if (m_draft.serverCount() > 0)
        storeServer(quint8(m_currentFtp));
    m_currentFtp = m_draft.newServer();
    showServer(quint8(m_currentFtp));
    updateServerControls();
    m_ui->aliasEdit->setFocus();
}

void OptionsDialog::deleteShownServer()
{
    if (m_draft.serverCount() == 0)
        return;
    // The shown fields are not stored first, since their record is going away. deleteServer
    // returns the position to show next, and showServer also runs after the last server is gone,
    // which disables the fields.
    m_currentFtp = m_draft.deleteServer(quint8(m_currentFtp));
    showServer(quint8(m_currentFtp));
}

void OptionsDialog::makeDefaultExclusive()
{
    if (m_updating)
        return;
    // This clears the mark on the other servers in the draft. The tick of the shown server gets
    // there later, through storeServer.
    m_draft.clearDefaultExcept(quint8(m_currentFtp));
}

void OptionsDialog::acceptEdits()
{
    // Both store calls have to come before the assignment, because edits to the shown server and
    // the simple settings live in the controls until then.
    storeServer(quint8(m_currentFtp));
    storeSimpleSettings();
    m_settings = m_draft;
    // The result is not used: after a failed write the user sees the error box, the window still
    // closes and the new settings stay in effect.
    save(m_settings, this);
    accept();
}

void OptionsDialog::dropEdits()
{
    // Set before reload, so that the next opening starts at the first server.
    m_currentFtp = 0;
    reload();
    // The base class is named on purpose: a plain reject() would call the override below, which
    // calls dropEdits again without end.
    QDialog::reject();
}

void OptionsDialog::installFileType()
{
    // The result of the installation chooses the message, so the user hears of success and failure
    // alike.
    Dialogs::instance().inform(
        this, ShellExt().install()
                  ? QStringLiteral("File extension installed successfully!")
                  : QStringLiteral("There was a problem installing file extension!"));
}

void OptionsDialog::uninstallFileType()
{
    Dialogs::instance().inform(
        this, ShellExt().uninstall()
                  ? QStringLiteral("File extension uninstalled successfully!")
                  : QStringLiteral("There was a problem uninstalling file extension!"));
}

// QDialog calls this for the Escape key, so leaving that way drops the edits just as the Cancel
// button does.
void OptionsDialog::reject()
{
    dropEdits();
}

void OptionsDialog::pageChanged(int index)
{
    // With an empty server table the host field is disabled, and the focus stays where it is.
    if (m_ui->pages->widget(index) == m_ui->consolesPage && m_ui->hostEdit->isEnabled())
        m_ui->hostEdit->setFocus();
}

void OptionsDialog::showFtpPage()
{
    // The page can be chosen while the window is hidden: showEvent reloads the values but does not
    // switch the page.
    m_ui->pages->setCurrentWidget(m_ui->consolesPage);
}

void OptionsDialog::showEvent(QShowEvent* event)
{
    // Reloading before the base handler picks up settings changed since the last opening. After
    // OK, the server shown last is shown again if the table still reaches that far.
    reload();
    QDialog::showEvent(event);
}
