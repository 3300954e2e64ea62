// The main window's disk scan and the processing of changed titles.
#include "base/AppError.h"
#include "base/Closing.h"
#include "app/Command.h"
#include "app/Dialogs.h"
#include "app/MainWindow.h"
#include "app/TitleListModel.h"
#include "app/TitleListView.h"
#include "disk/DiskScan.h"
#include "settings/OptionsForm.h"
#include "xbe/XbeTitle.h"

#include <QScopeGuard>
#include <QCoreApplication>
#include <QFile>
#include <QProgressBar>
#include <QSaveFile>

namespace {

// Copies source over target; an older target stays whole until the copy is complete.
void copyReplacing(const QString& source, const QString& target)
{
    QFile in(source);
    QSaveFile out(target);
    if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly))
        throw AppError(QStringLiteral("Cannot make the backup copy \"%1\": %2")
                           .arg(target, in.isOpen() ? out.errorString() : in.errorString()));
    char buffer[1 << 16];
    for (qint64 n; (n = in.read(buffer, sizeof buffer)) > 0;)
        if (out.write(buffer, n) != n)
            break;
    if (in.error() != QFile::NoError || !out.commit())
        throw AppError(QStringLiteral("Cannot make the backup copy \"%1\": %2")
                           .arg(target, in.error() != QFile::NoError ? in.errorString()
                                                                      : out.errorString()));
}

} // namespace

void TformVarnelle::ScanHDDClick()
{
    setMessage(QString());
    const auto focus = qScopeGuard([this]() { focusList(); });
    const QString folder =
        Dialogs::instance().chooseFolder(this, QStringLiteral("Select start folder for scan"));
    if (folder.isEmpty())
        return;
    DiskScanOptions options;
    options.scanHidden = m_options->GetScanHiddenFilesHdd();
    options.onlyDefault = m_options->GetScanOnlyDefaultXbeHdd();

    EnableCommands(false);
    // An error ends the scan; the commands come back all the same.
    const auto restore = qScopeGuard([this]() { EnableCommands(true); });
    scanDisk(
        folder, options,
        [this](const QString& entry) {
            ScanHDDItemFound(entry);
        },
        [this](const QString& path) { AddLocalEntry(path); });
    setMessage(QStringLiteral("Scan of hard-drive complete."));
}

void TformVarnelle::ScanHDDItemFound(const QString& AItem)
{
    setMessage(QStringLiteral("Scanning Hard-drive:") + AItem);
    QCoreApplication::processEvents();
    // The window was closed meanwhile: the walk ends here.
    Closing::check();
}

void TformVarnelle::btnOkClick()
{
    if (consoleBusy())
        return;
    setMessage(QString());
    const auto focus = qScopeGuard([this]() { focusList(); });
    ProcessChanges();
}

void TformVarnelle::ProcessChanges()
{
    if (m_processing)
        return;
    // The rows as shown now. Files dropped meanwhile are added at the end of the model
    // and are not part of this run.
    QVector<int> rows;
    const TitleSortProxy* shown = titleList()->proxy();
    for (int i = 0; i < shown->rowCount(); ++i)
        rows << shown->mapToSource(shown->index(i, 0)).row();

    m_processing = true;
    const ConsoleWork work(*this);
    EnableCommands(false);
    m_progressBar->setValue(0);
    m_progressBar->setMaximum(int(rows.size()));
    const auto end = qScopeGuard([this]() {
        m_processing = false;
        EnableCommands(true);
        m_progressBar->hide();
    });
    for (int row : rows) {
        const TitleEntry& entry = m_titles->entry(row);
        if (entry.modified) {
            m_progressBar->show();
            // A file that cannot be written is told about on its own; the run goes on
            // with the next row, and that row stays modified.
            if (entry.location.startsWith(TitleEntry::LocalPrefix))
                runCommand(this, [this, row]() { ProcessLocalRow(row); });
            else if (entry.location.startsWith(TitleEntry::RemotePrefix))
                runCommand(this, [this, row]() { ProcessRemoteRow(row); });
        }
        m_progressBar->setValue(m_progressBar->value() + 1);
        m_progressBar->repaint();
        QCoreApplication::processEvents();
        Closing::check();
    }
    // The bar goes and the commands come back as the run ends (above).
    setMessage(QStringLiteral("Files processed!"));
}

void TformVarnelle::ProcessLocalRow(int row)
{
    const TitleEntry& entry = m_titles->entry(row);
    if (entry.current.isEmpty())
        return;
    const QString path = entry.location.mid(TitleEntry::LocalPrefix.size());
    if (m_options->GetBackupXbeHdd())
        copyReplacing(path, path + QStringLiteral(".BAK"));
    Xbe::WriteXbeTitle(path, entry.current);
    // The row shows what the file holds now: the title field keeps 40 characters.
    m_titles->markProcessed(row, Xbe::ReadXbeTitle(path).value_or(entry.current));
}
