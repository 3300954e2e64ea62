#include "gui/ftp/ConsoleChooserDialog.h"
#include "ui_ConsoleChooserDialog.h"

#include "core/settings/Settings.h"

#include <QMouseEvent>

TformSelectFTP::TformSelectFTP(QWidget* owner, const Settings& settings)
    : QDialog(owner), ui(new Ui::TformSelectFTP)
{
    ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    connect(ui->btnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(ui->Button2, &QPushButton::clicked, this, &QDialog::reject);
    // Clicks anywhere in the list, also on its empty part, decide about OK.
    ui->lvFTPs->viewport()->installEventFilter(this);
    FormCreate(settings);
    ui->lvFTPs->setFocus();
}

// Out of line: the form of the .ui file is complete here.
TformSelectFTP::~TformSelectFTP() = default;

void TformSelectFTP::FormCreate(const Settings& settings)
{
    ui->lvFTPs->setUpdatesEnabled(false);
    for (int i = 0; i < settings.GetFtpCount(); ++i) {
        auto* entry = new QListWidgetItem(settings.GetServerAlias(quint8(i)), ui->lvFTPs);
        entry->setData(Qt::UserRole, Settings::guidText(settings.GetServerGuid(quint8(i))));
        if (settings.GetServerDefault(quint8(i)))
            ui->lvFTPs->setCurrentItem(entry);
    }
    ui->lvFTPs->setUpdatesEnabled(true);
}

std::optional<QUuid> TformSelectFTP::selectedServer() const
{
    const QList<QListWidgetItem*> selected = ui->lvFTPs->selectedItems();
    if (selected.isEmpty())
        return std::nullopt;
    return QUuid::fromString(selected.first()->data(Qt::UserRole).toString());
}

void TformSelectFTP::lvFTPsClick()
{
    ui->btnOK->setEnabled(!ui->lvFTPs->selectedItems().isEmpty());
}

void TformSelectFTP::lvFTPsDblClick()
{
    accept();
}

bool TformSelectFTP::eventFilter(QObject* watched, QEvent* event)
{
    const bool release = event->type() == QEvent::MouseButtonRelease;
    const bool doubleClick = event->type() == QEvent::MouseButtonDblClick;
    if (watched == ui->lvFTPs->viewport() && (release || doubleClick)) {
        // A click on the empty part of the list takes the selection away.
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (!ui->lvFTPs->itemAt(mouse->position().toPoint()))
            ui->lvFTPs->clearSelection();
        lvFTPsClick();
        if (doubleClick) {
            lvFTPsDblClick();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}
