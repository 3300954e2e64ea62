// The main window's ways of adding local files: the open dialog, drops and paste.
#include "app/Command.h"
#include "app/Dialogs.h"
#include "app/DroppedFiles.h"
#include "app/MainWindow.h"
#include "app/TitleListView.h"

#include <QScopeGuard>
#include <QApplication>
#include <QClipboard>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QTimer>

namespace {

// Names in a drop or paste list are taken up to this length, as the shell's lists
// hand them over.
constexpr int MaxDroppedName = 1024;

} // namespace

void TformVarnelle::btnOpenHDClick()
{
    setMessage(QString());
    const auto focus = qScopeGuard([this]() { focusList(); });
    for (const QString& path : Dialogs::instance().openXbeFiles(this))
        AddLocalEntry(path);
}

void TformVarnelle::AddDroppedFiles(const QStringList& names)
{
    for (const QString& name : names) {
        const QString cut = name.left(MaxDroppedName);
        if (cut.toUpper().contains(QLatin1String(".XBE")))
            AddLocalEntry(cut);
    }
}

void TformVarnelle::FormKeyUp(const QKeyEvent* event)
{
    const bool paste = (event->key() == Qt::Key_V && (event->modifiers() & Qt::ControlModifier)) ||
                       (event->key() == Qt::Key_Insert && (event->modifiers() & Qt::ShiftModifier));
    if (!paste)
        return;
    const QStringList names = localFilePaths(QApplication::clipboard()->mimeData());
    if (!names.isEmpty())
        runCommand(this, [this, &names]() { AddDroppedFiles(names); });
}

bool TformVarnelle::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyRelease && watched->isWidgetType()) {
        auto* widget = static_cast<QWidget*>(watched);
        QWidget* focus = QApplication::focusWidget();
        // Once per key: for the focused control of this window, before it sees the key.
        if (widget->window() == this && widget == (focus ? focus : this)) {
            auto* key = static_cast<QKeyEvent*>(event);
            if (!key->isAutoRepeat())
                FormKeyUp(key);
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void TformVarnelle::dragEnterEvent(QDragEnterEvent* event)
{
    if (!localFilePaths(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void TformVarnelle::dropEvent(QDropEvent* event)
{
    const QStringList names = localFilePaths(event->mimeData());
    event->acceptProposedAction();
    // The drop ends first, so the file manager is not kept waiting by a message box.
    QTimer::singleShot(0, this, [this, names]() {
        runCommand(this, [this, &names]() { AddDroppedFiles(names); });
    });
}
