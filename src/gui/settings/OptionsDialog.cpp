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

OptionsDialog::OptionsDialog(Settings& settings, QWidget* owner)
    : QDialog(owner), m_ui(new Ui::OptionsDialog), m_settings(settings), m_draft(settings),
      m_shellExt(new ShellExt(this))
{
    m_shellExt->setObjectName(QStringLiteral("ShellExt"));
    m_shellExt->setOpenWithMe(true);
    m_ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setFixedSize(400, 427);
    // Everything has to fit the fixed pages: keep the groups tight.
    for (QLayout* layout : m_ui->XPPageControl->findChildren<QLayout*>()) {
        layout->setSpacing(3);
        layout->setContentsMargins(4, 2, 4, 2);
    }

    QStyle* style = this->style();
    const QIcon hdd = style->standardIcon(QStyle::SP_DriveHDIcon);
    const QIcon net = style->standardIcon(QStyle::SP_DriveNetIcon);
    const QIcon info = style->standardIcon(QStyle::SP_FileDialogInfoView);
    for (auto [picture, icon] : {std::pair{m_ui->imgHddOptions, hdd},
                                 {m_ui->imgFileExtension, info},
                                 {m_ui->imgHddScanning, hdd},
                                 {m_ui->imgFtpServers, net},
                                 {m_ui->imgFtpScanning, net},
                                 {m_ui->imgExportOptions, info},
                                 {m_ui->imgEnvironmentOptions, info}})
        picture->setPixmap(icon.pixmap(32, 32));
    m_ui->tbPrev->setIcon(style->standardIcon(QStyle::SP_ArrowBack));
    m_ui->tbNext->setIcon(style->standardIcon(QStyle::SP_ArrowForward));
    m_ui->tbNew->setIcon(style->standardIcon(QStyle::SP_FileDialogNewFolder));
    m_ui->tbDelete->setIcon(style->standardIcon(QStyle::SP_TrashIcon));

    connect(m_ui->tbPrev, &QToolButton::clicked, this, &OptionsDialog::showPreviousServer);
    connect(m_ui->tbNext, &QToolButton::clicked, this, &OptionsDialog::showNextServer);
    connect(m_ui->tbNew, &QToolButton::clicked, this, &OptionsDialog::addServer);
    connect(m_ui->tbDelete, &QToolButton::clicked, this, &OptionsDialog::deleteShownServer);
    connect(m_ui->cbDefaultXbox, &QCheckBox::clicked, this, &OptionsDialog::makeDefaultExclusive);
    connect(m_ui->btnOk, &QPushButton::clicked, this, &OptionsDialog::acceptEdits);
    connect(m_ui->btnCancel, &QPushButton::clicked, this, &OptionsDialog::dropEdits);
    connect(m_ui->btnInstallShell, &QPushButton::clicked, this, &OptionsDialog::installFileType);
    connect(m_ui->btnUninstallShell, &QPushButton::clicked, this,
            &OptionsDialog::uninstallFileType);
    connect(m_ui->XPPageControl, &QTabWidget::currentChanged, this, &OptionsDialog::pageChanged);

    setUp();
}

// Out of line: the form of the .ui file is complete here.
OptionsDialog::~OptionsDialog() = default;

void OptionsDialog::setUp()
{
    insertProductName(m_ui->lblEnvironmentOptions);
    insertProductName(m_ui->lblFileExtentionOptions);
    for (const ServerTypeEntry& type : Settings::serverTypes())
        m_ui->cbFTPType->addItem(type.text, type.value);
    for (const ListStyleEntry& style : Settings::listStyles())
        m_ui->cbListViewStyle->addItem(style.text, style.value);
    m_updating = false;
    m_currentFtp = 0;
    reload();
    m_ui->XPPageControl->setCurrentWidget(m_ui->tsHarddrive);
}

void OptionsDialog::insertProductName(QLabel* label)
{
    QString text = label->text();
    const int at = text.indexOf(QLatin1Char('%'));
    if (at >= 0)
        label->setText(text.replace(at, 1, AppInfo::productName()));
}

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
    m_ui->cbBackupXBEHD->setChecked(m_draft.backupXbeHdd());
    m_ui->cbScanHiddenFilesHDD->setChecked(m_draft.scanHiddenFilesHdd());
    m_ui->cbHDDOnlyDefaultXBE->setChecked(m_draft.scanOnlyDefaultXbeHdd());
    showInRange(m_ui->seScanDepth, m_draft.scanDepthFtp());
    m_ui->cbOnlyDefaultXBE->setChecked(m_draft.scanOnlyDefaultXbeFtp());
    m_ui->cbExportIncludePath->setChecked(m_draft.exportIncludePath());
    m_ui->cbListViewStyle->setCurrentIndex(
        m_ui->cbListViewStyle->findData(m_draft.listViewStyle()));
}

void OptionsDialog::storeSimpleSettings()
{
    m_draft.setBackupXbeHdd(m_ui->cbBackupXBEHD->isChecked());
    m_draft.setScanHiddenFilesHdd(m_ui->cbScanHiddenFilesHDD->isChecked());
    m_draft.setScanOnlyDefaultXbeHdd(m_ui->cbHDDOnlyDefaultXBE->isChecked());
    m_draft.setScanDepthFtp(m_ui->seScanDepth->value());
    m_draft.setScanOnlyDefaultXbeFtp(m_ui->cbOnlyDefaultXBE->isChecked());
    m_draft.setExportIncludePath(m_ui->cbExportIncludePath->isChecked());
    m_draft.setListViewStyle(m_ui->cbListViewStyle->currentData().toInt());
}

bool OptionsDialog::save(Settings& settings, QWidget* owner)
{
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
    m_updating = true;
    const FtpServerRecord record = m_draft.server(i);
    m_ui->edFTPAlias->setText(record.alias);
    m_ui->cbFTPType->setCurrentIndex(record.type < m_ui->cbFTPType->count() ? record.type : -1);
    m_ui->edXboxIP->setText(record.host);
    showInRange(m_ui->edXboxPort, record.port);
    m_ui->edXboxLogin->setText(record.userName);
    m_ui->edXboxPass->setText(record.password);
    m_ui->edXboxPath->setText(record.path);
    m_ui->cbPassiveMode->setChecked(record.passive);
    m_ui->cbBackupXBEFTP->setChecked(record.backupXbe);
    m_ui->cbDefaultXbox->setChecked(record.isDefault);
    m_ui->cbShowLog->setChecked(record.showLog);
    updateServerControls();
    m_updating = false;
}

void OptionsDialog::storeServer(quint8 i)
{
    FtpServerRecord record = m_draft.server(i);
    record.alias = m_ui->edFTPAlias->text().left(Settings::MaxTextLength);
    // A type the list does not offer stays as it was.
    if (m_ui->cbFTPType->currentIndex() >= 0)
        record.type = quint8(m_ui->cbFTPType->currentIndex());
    record.host = m_ui->edXboxIP->text().left(Settings::MaxTextLength);
    record.port = quint16(m_ui->edXboxPort->value());
    record.userName = m_ui->edXboxLogin->text().left(Settings::MaxTextLength);
    record.password = m_ui->edXboxPass->text().left(Settings::MaxTextLength);
    record.path = m_ui->edXboxPath->text().left(Settings::MaxTextLength);
    record.passive = m_ui->cbPassiveMode->isChecked();
    record.backupXbe = m_ui->cbBackupXBEFTP->isChecked();
    record.isDefault = m_ui->cbDefaultXbox->isChecked();
    record.showLog = m_ui->cbShowLog->isChecked();
    m_draft.setServer(i, record);
}

void OptionsDialog::updateServerControls()
{
    const int count = m_draft.serverCount();
    for (QWidget* field : std::initializer_list<QWidget*>{
             m_ui->edFTPAlias, m_ui->cbFTPType, m_ui->edXboxIP, m_ui->edXboxPort, m_ui->edXboxLogin,
             m_ui->edXboxPass, m_ui->edXboxPath, m_ui->cbPassiveMode, m_ui->cbBackupXBEFTP,
             m_ui->cbDefaultXbox, m_ui->cbShowLog})
        field->setEnabled(count != 0);
    m_ui->tbPrev->setEnabled(m_currentFtp > 0);
    m_ui->tbNext->setEnabled(m_currentFtp < count - 1);
    m_ui->tbNew->setEnabled(count < Settings::MaxServers);
    m_ui->tbDelete->setEnabled(count != 0);
}

void OptionsDialog::showPreviousServer()
{
    if (m_currentFtp > 0) {
        storeServer(quint8(m_currentFtp));
        --m_currentFtp;
        showServer(quint8(m_currentFtp));
    }
    updateServerControls();
}

void OptionsDialog::showNextServer()
{
    if (m_currentFtp < m_draft.serverCount() - 1) {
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
    if (m_draft.serverCount() > 0)
        storeServer(quint8(m_currentFtp));
    m_currentFtp = m_draft.newServer();
    showServer(quint8(m_currentFtp));
    updateServerControls();
    m_ui->edFTPAlias->setFocus();
}

void OptionsDialog::deleteShownServer()
{
    if (m_draft.serverCount() == 0)
        return;
    m_currentFtp = m_draft.deleteServer(quint8(m_currentFtp));
    showServer(quint8(m_currentFtp));
}

void OptionsDialog::makeDefaultExclusive()
{
    if (m_updating)
        return;
    for (int i = 0; i < m_draft.serverCount(); ++i)
        if (i != m_currentFtp) {
            FtpServerRecord edited = m_draft.server(quint8(i));
            edited.isDefault = false;
            m_draft.setServer(quint8(i), edited);
        }
}

void OptionsDialog::acceptEdits()
{
    storeServer(quint8(m_currentFtp));
    storeSimpleSettings();
    m_settings = m_draft;
    save(m_settings, this);
    accept();
}

void OptionsDialog::dropEdits()
{
    m_currentFtp = 0;
    reload();
    QDialog::reject();
}

void OptionsDialog::installFileType()
{
    Dialogs::instance().inform(
        this, m_shellExt->install()
                  ? QStringLiteral("File extension installed successfully!")
                  : QStringLiteral("There was a problem installing file extension!"));
}

void OptionsDialog::uninstallFileType()
{
    Dialogs::instance().inform(
        this, m_shellExt->uninstall()
                  ? QStringLiteral("File extension uninstalled successfully!")
                  : QStringLiteral("There was a problem uninstalling file extension!"));
}

void OptionsDialog::reject()
{
    dropEdits();
}

void OptionsDialog::pageChanged(int index)
{
    if (m_ui->XPPageControl->widget(index) == m_ui->tsFTP && m_ui->edXboxIP->isEnabled())
        m_ui->edXboxIP->setFocus();
}

void OptionsDialog::showFtpPage()
{
    m_ui->XPPageControl->setCurrentWidget(m_ui->tsFTP);
}

void OptionsDialog::showEvent(QShowEvent* event)
{
    reload();
    QDialog::showEvent(event);
}
