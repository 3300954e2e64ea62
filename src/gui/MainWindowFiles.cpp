// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's local files: adding them (the open dialog, drops, paste, a file
// handed over by a later copy) and the disk scan.
#include "core/base/AppError.h"
#include "core/base/Closing.h"
#include "core/disk/DiskScan.h"
#include "core/settings/Settings.h"
#include "core/titles/LocalEntry.h"
#include "core/titles/TitleListModel.h"
#include "core/xbe/XbeTitle.h"
#include "gui/Command.h"
#include "gui/Dialogs.h"
#include "gui/DroppedFiles.h"
#include "gui/MainWindow.h"
#include "gui/TitleListView.h"

#include <QApplication>
#include <QClipboard>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTimer>
#include <cerrno>
#include <cstring>
#include <optional>
#include <sys/stat.h>

namespace
{

// Names in a drop or paste list are taken up to this length, as the shell's lists
// hand them over.
constexpr int MaxDroppedName = 1024;

// Makes the user's data folder (XDG_DATA_HOME, else ~/.local/share), where the desktop's
// Trash lies, with the folders above it that are missing, for the user alone as the
// freedesktop rules ask. Without it, QFile::moveToTrash takes the current folder for the
// Trash. The system's reason when it cannot be made.
std::optional<QString> makeDataFolder()
{
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    QStringList missing;
    for (QFileInfo at(data); !at.exists() && !at.isRoot(); at.setFile(at.path()))
        missing.prepend(at.filePath());
    for (const QString& folder : std::as_const(missing))
        if (::mkdir(QFile::encodeName(folder).constData(), 0700) != 0 && errno != EEXIST)
            return QStringLiteral("cannot make the folder \"%1\": %2")
                .arg(folder, AppError::afterColon(QString::fromLocal8Bit(std::strerror(errno))));
    if (!QFileInfo(data).isDir())
        return QStringLiteral("\"%1\" is not a folder").arg(data);
    return std::nullopt;
}

} // namespace

// Adds one file and reports at once. Callers with many files use addLocalFile in a loop instead
// and call tellUnlisted a single time at the end.
void MainWindow::openLocalFile(const QString& path)
{
    addLocalFile(path);
    tellUnlisted();
}

AddLocalResult MainWindow::addLocalFile(const LocalFile& file)
{
    QString problem;
    const AddLocalResult result = addLocalEntry(*m_titles, file, &problem);
    if (result == AddLocalResult::Unlisted)
        noteUnlisted(file.path(), problem);
    return result;
}

void MainWindow::addLocalFiles(const QStringList& paths)
{
    const auto report = qScopeGuard([this]() { tellUnlisted(); });
    const TitleListModel::Hold hold(*m_titles); // the rows of many files in one group
    // Files dropped during other long work join it: its progress and Cancel stay.
    if (paths.size() < 2 || m_work->isRunning()) {
        for (const QString& path : paths)
            addLocalFile(path);
        return;
    }
    readEach(paths, QStringLiteral("Opening files"), [this](const QString& path) {
        addLocalFile(path);
        return true;
    });
}

void MainWindow::readEach(const QStringList& paths, const QString& doing,
                          const std::function<bool(const QString& path)>& read)
{
    enableCommands(false);
    const auto restore = qScopeGuard([this]() { enableCommands(true); });
    const WorkProgress::Run run(*m_work);
    int done = 0;
    try {
        for (const QString& path : paths) {
            m_work->step([&]() {
                return QStringLiteral("%1: %2 of %3").arg(doing).arg(done + 1).arg(paths.size());
            });
            if (!read(path)) {
                setMessage(QStringLiteral("Opening ended: the connection to the console was "
                                          "lost (%1 of %2 files read).")
                               .arg(done)
                               .arg(paths.size()));
                return;
            }
            ++done;
        }
        setMessage(QString());
    } catch (const WorkCancelled&) {
        setMessage(
            QStringLiteral("Opening cancelled: %1 of %2 files read.").arg(done).arg(paths.size()));
    }
}

bool MainWindow::trashLocalFile(const QString& path)
{
    QFile file(path);
    if (!file.exists())
        return true;
    const std::optional<QString> noData = makeDataFolder();
    if (!noData && file.moveToTrash())
        return true;
    const QString reason = noData ? *noData : file.errorString();
    if (!Dialogs::instance().confirmDestructive(
            this,
            QStringLiteral("\"%1\" could not be moved to the Trash: %2\n\nDelete it for good?")
                .arg(path, reason)))
        return false;
    if (file.remove())
        return true;
    Dialogs::instance().show(
        this, Dialogs::Kind::Error,
        QStringLiteral("\"%1\" could not be deleted: %2").arg(path, file.errorString()));
    return false;
}

void MainWindow::openLocalFiles()
{
    setMessage(QString());
    const auto focus = qScopeGuard([this]() { focusList(); });
    addLocalFiles(Dialogs::instance().openXbeFiles(this));
}

void MainWindow::addDroppedFiles(const QStringList& names)
{
    QStringList paths;
    for (const QString& name : names) {
        const QString cut = name.left(MaxDroppedName);
        // The extension may stand anywhere in the name and in any case, so "game.xbe.bak" passes
        // as well; addLocalEntry decides later what is listed.
        if (cut.toUpper().contains(QLatin1String(".XBE")))
            paths << cut;
    }
    addLocalFiles(paths);
}

void MainWindow::keyReleased(const QKeyEvent* event)
{
    // Tested on release, so Ctrl or Shift must still be down when V or Insert comes up.
    const bool paste = (event->key() == Qt::Key_V && (event->modifiers() & Qt::ControlModifier)) ||
                       (event->key() == Qt::Key_Insert && (event->modifiers() & Qt::ShiftModifier));
    if (!paste)
        return;
    const QStringList names = localFilePaths(QApplication::clipboard()->mimeData());
    // The names can be captured by reference because runCommand runs the function before it
    // returns.
    if (!names.isEmpty())
        runCommand(this, [this, &names]() { addDroppedFiles(names); });
}

// Only watches: every event goes on to the base class, so the focused control still handles the
// key itself.
bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyRelease && watched->isWidgetType()) {
        auto* widget = static_cast<QWidget*>(watched);
        QWidget* focus = QApplication::focusWidget();
        // Once per key: for the focused control of this window, before it sees the key.
        if (widget->window() == this && widget == (focus ? focus : this)) {
            auto* key = static_cast<QKeyEvent*>(event);
            // A key held down sends repeated releases; skipping those makes it one paste.
            if (!key->isAutoRepeat())
                keyReleased(key);
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event)
{
    if (!localFilePaths(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent* event)
{
    // Read out now and captured by value below, as the event and its data are gone when the timer
    // fires.
    const QStringList names = localFilePaths(event->mimeData());
    event->acceptProposedAction();
    // The drop ends first, so the file manager is not kept waiting by a message box.
    QTimer::singleShot(0, this, [this, names]() {
        runCommand(this, [this, &names]() { addDroppedFiles(names); });
    });
}

void MainWindow::scanLocalFolder()
{
    setMessage(QString());
    const auto focus = qScopeGuard([this]() { focusList(); });
    const QString folder =
        Dialogs::instance().chooseFolder(this, QStringLiteral("Select start folder for scan"));
    if (folder.isEmpty())
        return;
    DiskScanOptions options;
    options.scanHidden = m_settings.scanHiddenFilesHdd();
    options.onlyDefault = m_settings.scanOnlyDefaultXbeHdd();
    int unreadable = 0;
    options.onUnreadableFolder = [&](const QString& folder, int error) {
        noteUnlisted(folder, Xbe::cannotReadProblem(error));
        ++unreadable;
    };

    enableCommands(false);
    const auto restore = qScopeGuard([this]() { enableCommands(true); });
    const WorkProgress::Run run(*m_work);
    // The box of what could not be read comes once the rows found are shown.
    const auto report = qScopeGuard([this]() { tellUnlisted(); });
    const TitleListModel::Hold hold(*m_titles);
    int found = 0;
    bool cancelled = false;
    try {
        scanDisk(
            folder, options,
            [&](const QString& entry) {
                m_work->step([&]() {
                    return QStringLiteral("Scanning Hard-drive:%1 (%2)")
                        .arg(entry, filesFoundText(found));
                });
            },
            [&](const LocalFile& file) {
                const AddLocalResult result = addLocalFile(file);
                found += result == AddLocalResult::Added || result == AddLocalResult::Listed;
                unreadable += result == AddLocalResult::Unlisted;
            });
    } catch (const WorkCancelled&) {
        cancelled = true;
    }
    setMessage(scanEndText(QStringLiteral("Scan of hard-drive"), cancelled, found, unreadable));
}
