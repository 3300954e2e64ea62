// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/ftp/ConsoleChooserDialog.h"
#include "ui_ConsoleChooserDialog.h"

#include "core/settings/Settings.h"

#include <QMouseEvent>

// Lets the user pick one configured console and hands back its id. setUp fills the list from the
// settings, storing each id with its entry, and selectedServer reads it from there. Mouse events
// on the list's viewport pass through eventFilter first, which keeps the OK button in step with
// the selection and accepts the dialog on a double click.
ConsoleChooserDialog::ConsoleChooserDialog(QWidget* owner, const Settings& settings)
    : QDialog(owner), m_ui(new Ui::ConsoleChooserDialog)
{
    m_ui->setupUi(this);
    // CustomizeWindowHint drops the default title bar buttons, so only the title is asked for.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    connect(m_ui->okButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_ui->cancelButton, &QPushButton::clicked, this, &QDialog::reject);
    // Clicks anywhere in the list, also on its empty part, decide about OK.
    m_ui->consoleList->viewport()->installEventFilter(this);
    setUp(settings);
    m_ui->consoleList->setFocus();
}

// Out of line: the form of the .ui file is complete here.
ConsoleChooserDialog::~ConsoleChooserDialog() = default;

void ConsoleChooserDialog::setUp(const Settings& settings)
{
    m_ui->consoleList->setUpdatesEnabled(false);
    for (int i = 0; i < settings.serverCount(); ++i) {
        const FtpServerRecord& console = settings.server(quint8(i));
        auto* entry = new QListWidgetItem(console.alias, m_ui->consoleList);
        // The id travels as text beside the alias, so two consoles of the same alias are still
        // told apart.
        entry->setData(Qt::UserRole, Settings::guidText(console.id));
        // Should several records be marked default, the last one ends up current.
        if (console.isDefault)
            m_ui->consoleList->setCurrentItem(entry);
    }
    m_ui->consoleList->setUpdatesEnabled(true);
}

std::optional<QUuid> ConsoleChooserDialog::selectedServer() const
{
    const QList<QListWidgetItem*> selected = m_ui->consoleList->selectedItems();
    if (selected.isEmpty())
        return std::nullopt;
    return QUuid::fromString(selected.first()->data(Qt::UserRole).toString());
}

void ConsoleChooserDialog::consoleClicked()
{
    m_ui->okButton->setEnabled(!m_ui->consoleList->selectedItems().isEmpty());
}

void ConsoleChooserDialog::consoleDoubleClicked()
{
    accept();
}

bool ConsoleChooserDialog::eventFilter(QObject* watched, QEvent* event)
{
    const bool release = event->type() == QEvent::MouseButtonRelease;
    const bool doubleClick = event->type() == QEvent::MouseButtonDblClick;
    if (watched == m_ui->consoleList->viewport() && (release || doubleClick)) {
        // A click on the empty part of the list takes the selection away.
        const auto* mouse = static_cast<QMouseEvent*>(event);
        // A null item means the click hit no entry. This comes before consoleClicked, which reads
        // the selection to set OK.
        if (!m_ui->consoleList->itemAt(mouse->position().toPoint()))
            m_ui->consoleList->clearSelection();
        consoleClicked();
        if (doubleClick) {
            consoleDoubleClicked();
            // The event ends here: the dialog has been accepted and the list needs no double click
            // of its own.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}
