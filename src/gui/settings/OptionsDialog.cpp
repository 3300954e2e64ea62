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
    if (value >= field->minimum() && value <= field->maximum())
        field->setValue(value);
}

} // namespace

TformOptions::TformOptions(Settings& settings, QWidget* owner)
    : QDialog(owner), ui(new Ui::TformOptions), m_settings(settings), m_draft(settings),
      m_shellExt(new TShellExt(this))
{
    m_shellExt->setObjectName(QStringLiteral("ShellExt"));
    m_shellExt->setOpenWithMe(true);
    ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setFixedSize(400, 427);
    // Everything has to fit the fixed pages: keep the groups tight.
    for (QLayout* layout : ui->XPPageControl->findChildren<QLayout*>()) {
        layout->setSpacing(3);
        layout->setContentsMargins(4, 2, 4, 2);
    }

    QStyle* style = this->style();
    const QIcon hdd = style->standardIcon(QStyle::SP_DriveHDIcon);
    const QIcon net = style->standardIcon(QStyle::SP_DriveNetIcon);
    const QIcon info = style->standardIcon(QStyle::SP_FileDialogInfoView);
    for (auto [picture, icon] : {std::pair{ui->imgHddOptions, hdd},
                                 {ui->imgFileExtension, info},
                                 {ui->imgHddScanning, hdd},
                                 {ui->imgFtpServers, net},
                                 {ui->imgFtpScanning, net},
                                 {ui->imgExportOptions, info},
                                 {ui->imgEnvironmentOptions, info}})
        picture->setPixmap(icon.pixmap(32, 32));
    ui->tbPrev->setIcon(style->standardIcon(QStyle::SP_ArrowBack));
    ui->tbNext->setIcon(style->standardIcon(QStyle::SP_ArrowForward));
    ui->tbNew->setIcon(style->standardIcon(QStyle::SP_FileDialogNewFolder));
    ui->tbDelete->setIcon(style->standardIcon(QStyle::SP_TrashIcon));

    connect(ui->tbPrev, &QToolButton::clicked, this, &TformOptions::tbPrevClick);
    connect(ui->tbNext, &QToolButton::clicked, this, &TformOptions::tbNextClick);
    connect(ui->tbNew, &QToolButton::clicked, this, &TformOptions::tbNewClick);
    connect(ui->tbDelete, &QToolButton::clicked, this, &TformOptions::tbDeleteClick);
    connect(ui->cbDefaultXbox, &QCheckBox::clicked, this, &TformOptions::cbDefaultXboxClick);
    connect(ui->btnOk, &QPushButton::clicked, this, &TformOptions::btnOkClick);
    connect(ui->btnCancel, &QPushButton::clicked, this, &TformOptions::btnCancelClick);
    connect(ui->btnInstallShell, &QPushButton::clicked, this, &TformOptions::btnInstallShellClick);
    connect(ui->btnUninstallShell, &QPushButton::clicked, this,
            &TformOptions::btnUninstallShellClick);
    connect(ui->XPPageControl, &QTabWidget::currentChanged, this,
            &TformOptions::XPPageControlChange);

    FormCreate();
}

// Out of line: the form of the .ui file is complete here.
TformOptions::~TformOptions() = default;

void TformOptions::FormCreate()
{
    InsertProductName(ui->lblEnvironmentOptions);
    InsertProductName(ui->lblFileExtentionOptions);
    for (const ServerTypeEntry& type : Settings::serverTypes())
        ui->cbFTPType->addItem(type.text, type.value);
    for (const ListStyleEntry& style : Settings::listStyles())
        ui->cbListViewStyle->addItem(style.text, style.value);
    m_updating = false;
    m_currentFtp = 0;
    LoadSettings();
    ui->XPPageControl->setCurrentWidget(ui->tsHarddrive);
}

void TformOptions::InsertProductName(QLabel* label)
{
    QString text = label->text();
    const int at = text.indexOf(QLatin1Char('%'));
    if (at >= 0)
        label->setText(text.replace(at, 1, AppInfo::productName()));
}

void TformOptions::LoadSettings()
{
    m_draft = m_settings;
    // The table may have lost servers since the last opening.
    m_currentFtp = qBound(0, m_currentFtp, qMax(0, m_draft.GetFtpCount() - 1));
    showSimpleSettings();
    ShowServer(quint8(m_currentFtp));
}

void TformOptions::showSimpleSettings()
{
    ui->cbBackupXBEHD->setChecked(m_draft.GetBackupXbeHdd());
    ui->cbScanHiddenFilesHDD->setChecked(m_draft.GetScanHiddenFilesHdd());
    ui->cbHDDOnlyDefaultXBE->setChecked(m_draft.GetScanOnlyDefaultXbeHdd());
    showInRange(ui->seScanDepth, m_draft.GetScanDepthFtp());
    ui->cbOnlyDefaultXBE->setChecked(m_draft.GetScanOnlyDefaultXbeFtp());
    ui->cbExportIncludePath->setChecked(m_draft.GetExportIncludePath());
    ui->cbListViewStyle->setCurrentIndex(ui->cbListViewStyle->findData(m_draft.GetListViewStyle()));
}

void TformOptions::storeSimpleSettings()
{
    m_draft.SetBackupXbeHdd(ui->cbBackupXBEHD->isChecked());
    m_draft.SetScanHiddenFilesHdd(ui->cbScanHiddenFilesHDD->isChecked());
    m_draft.SetScanOnlyDefaultXbeHdd(ui->cbHDDOnlyDefaultXBE->isChecked());
    m_draft.SetScanDepthFtp(ui->seScanDepth->value());
    m_draft.SetScanOnlyDefaultXbeFtp(ui->cbOnlyDefaultXBE->isChecked());
    m_draft.SetExportIncludePath(ui->cbExportIncludePath->isChecked());
    m_draft.SetListViewStyle(ui->cbListViewStyle->currentData().toInt());
}

bool TformOptions::save(Settings& settings, QWidget* owner)
{
    try {
        settings.SaveSettings();
        return true;
    } catch (const AppError& error) {
        Dialogs::instance().show(owner, Dialogs::Kind::Error, error.message());
        return false;
    }
}

void TformOptions::ShowServer(quint8 i)
{
    m_updating = true;
    const FtpServerRecord record = m_draft.server(i);
    ui->edFTPAlias->setText(record.Alias);
    ui->cbFTPType->setCurrentIndex(record.FTPType < ui->cbFTPType->count() ? record.FTPType : -1);
    ui->edXboxIP->setText(record.IPAddress);
    showInRange(ui->edXboxPort, record.Port);
    ui->edXboxLogin->setText(record.UserName);
    ui->edXboxPass->setText(record.PassWord);
    ui->edXboxPath->setText(record.Path);
    ui->cbPassiveMode->setChecked(record.Passive);
    ui->cbBackupXBEFTP->setChecked(record.BackupXBE);
    ui->cbDefaultXbox->setChecked(record.DefaultFTP);
    ui->cbShowLog->setChecked(record.ShowLog);
    UpdateServerControls();
    m_updating = false;
}

void TformOptions::StoreServer(quint8 i)
{
    FtpServerRecord record = m_draft.server(i);
    record.Alias = ui->edFTPAlias->text().left(Settings::MaxTextLength);
    // A type the list does not offer stays as it was.
    if (ui->cbFTPType->currentIndex() >= 0)
        record.FTPType = quint8(ui->cbFTPType->currentIndex());
    record.IPAddress = ui->edXboxIP->text().left(Settings::MaxTextLength);
    record.Port = quint16(ui->edXboxPort->value());
    record.UserName = ui->edXboxLogin->text().left(Settings::MaxTextLength);
    record.PassWord = ui->edXboxPass->text().left(Settings::MaxTextLength);
    record.Path = ui->edXboxPath->text().left(Settings::MaxTextLength);
    record.Passive = ui->cbPassiveMode->isChecked();
    record.BackupXBE = ui->cbBackupXBEFTP->isChecked();
    record.DefaultFTP = ui->cbDefaultXbox->isChecked();
    record.ShowLog = ui->cbShowLog->isChecked();
    m_draft.setServer(i, record);
}

void TformOptions::UpdateServerControls()
{
    const int count = m_draft.GetFtpCount();
    for (QWidget* field : std::initializer_list<QWidget*>{
             ui->edFTPAlias, ui->cbFTPType, ui->edXboxIP, ui->edXboxPort, ui->edXboxLogin,
             ui->edXboxPass, ui->edXboxPath, ui->cbPassiveMode, ui->cbBackupXBEFTP,
             ui->cbDefaultXbox, ui->cbShowLog})
        field->setEnabled(count != 0);
    ui->tbPrev->setEnabled(m_currentFtp > 0);
    ui->tbNext->setEnabled(m_currentFtp < count - 1);
    ui->tbNew->setEnabled(count < Settings::MaxServers);
    ui->tbDelete->setEnabled(count != 0);
}

void TformOptions::tbPrevClick()
{
    if (m_currentFtp > 0) {
        StoreServer(quint8(m_currentFtp));
        --m_currentFtp;
        ShowServer(quint8(m_currentFtp));
    }
    UpdateServerControls();
}

void TformOptions::tbNextClick()
{
    if (m_currentFtp < m_draft.GetFtpCount() - 1) {
        StoreServer(quint8(m_currentFtp));
        ++m_currentFtp;
        ShowServer(quint8(m_currentFtp));
    }
    UpdateServerControls();
}

void TformOptions::tbNewClick()
{
    if (m_draft.GetFtpCount() >= Settings::MaxServers)
        return;
    if (m_draft.GetFtpCount() > 0)
        StoreServer(quint8(m_currentFtp));
    m_currentFtp = m_draft.NewServer();
    ShowServer(quint8(m_currentFtp));
    UpdateServerControls();
    ui->edFTPAlias->setFocus();
}

void TformOptions::tbDeleteClick()
{
    if (m_draft.GetFtpCount() == 0)
        return;
    m_currentFtp = m_draft.DeleteServer(quint8(m_currentFtp));
    ShowServer(quint8(m_currentFtp));
}

void TformOptions::cbDefaultXboxClick()
{
    if (m_updating)
        return;
    for (int i = 0; i < m_draft.GetFtpCount(); ++i)
        if (i != m_currentFtp)
            m_draft.SetServerDefault(quint8(i), false);
}

void TformOptions::btnOkClick()
{
    StoreServer(quint8(m_currentFtp));
    storeSimpleSettings();
    m_settings = m_draft;
    save(m_settings, this);
    accept();
}

void TformOptions::btnCancelClick()
{
    m_currentFtp = 0;
    LoadSettings();
    QDialog::reject();
}

void TformOptions::btnInstallShellClick()
{
    Dialogs::instance().inform(
        this, m_shellExt->Install()
                  ? QStringLiteral("File extension installed successfully!")
                  : QStringLiteral("There was a problem installing file extension!"));
}

void TformOptions::btnUninstallShellClick()
{
    Dialogs::instance().inform(
        this, m_shellExt->Uninstall()
                  ? QStringLiteral("File extension uninstalled successfully!")
                  : QStringLiteral("There was a problem uninstalling file extension!"));
}

void TformOptions::reject()
{
    btnCancelClick();
}

void TformOptions::XPPageControlChange(int index)
{
    if (ui->XPPageControl->widget(index) == ui->tsFTP && ui->edXboxIP->isEnabled())
        ui->edXboxIP->setFocus();
}

void TformOptions::showFtpPage()
{
    ui->XPPageControl->setCurrentWidget(ui->tsFTP);
}

void TformOptions::showEvent(QShowEvent* event)
{
    LoadSettings();
    QDialog::showEvent(event);
}
