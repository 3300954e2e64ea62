#include "gui/ftp/ConsoleChooserDialog.h"
#include "ui_ConsoleChooserDialog.h"

#include "core/settings/Settings.h"

#include <QMouseEvent>

ConsoleChooserDialog::ConsoleChooserDialog(QWidget* owner, const Settings& settings)
    : QDialog(owner), m_ui(new Ui::ConsoleChooserDialog)
{
    m_ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    connect(m_ui->btnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_ui->Button2, &QPushButton::clicked, this, &QDialog::reject);
    // Clicks anywhere in the list, also on its empty part, decide about OK.
    m_ui->lvFTPs->viewport()->installEventFilter(this);
    setUp(settings);
    m_ui->lvFTPs->setFocus();
}

// Out of line: the form of the .ui file is complete here.
ConsoleChooserDialog::~ConsoleChooserDialog() = default;

void ConsoleChooserDialog::setUp(const Settings& settings)
{
    m_ui->lvFTPs->setUpdatesEnabled(false);
    for (int i = 0; i < settings.serverCount(); ++i) {
        auto* entry = new QListWidgetItem(settings.server(quint8(i)).alias, m_ui->lvFTPs);
        entry->setData(Qt::UserRole, Settings::guidText(settings.server(quint8(i)).id));
        if (settings.server(quint8(i)).isDefault)
            m_ui->lvFTPs->setCurrentItem(entry);
    }
    m_ui->lvFTPs->setUpdatesEnabled(true);
}

std::optional<QUuid> ConsoleChooserDialog::selectedServer() const
{
    const QList<QListWidgetItem*> selected = m_ui->lvFTPs->selectedItems();
    if (selected.isEmpty())
        return std::nullopt;
    return QUuid::fromString(selected.first()->data(Qt::UserRole).toString());
}

void ConsoleChooserDialog::consoleClicked()
{
    m_ui->btnOK->setEnabled(!m_ui->lvFTPs->selectedItems().isEmpty());
}

void ConsoleChooserDialog::consoleDoubleClicked()
{
    accept();
}

bool ConsoleChooserDialog::eventFilter(QObject* watched, QEvent* event)
{
    const bool release = event->type() == QEvent::MouseButtonRelease;
    const bool doubleClick = event->type() == QEvent::MouseButtonDblClick;
    if (watched == m_ui->lvFTPs->viewport() && (release || doubleClick)) {
        // A click on the empty part of the list takes the selection away.
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (!m_ui->lvFTPs->itemAt(mouse->position().toPoint()))
            m_ui->lvFTPs->clearSelection();
        consoleClicked();
        if (doubleClick) {
            consoleDoubleClicked();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}
