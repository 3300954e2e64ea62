// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's processing: every changed title is written into its file, locally
// (LocalTitles) or on its console (ConsoleTitles), with progress in the status bar.
#include "core/base/Closing.h"
#include "core/ftp/ConsoleTitles.h"
#include "core/ftp/FtpConnection.h"
#include "core/settings/Settings.h"
#include "core/titles/TitleHistory.h"
#include "core/titles/TitleListModel.h"
#include "core/titles/TitleWrite.h"
#include "core/xbe/XbeTitle.h"
#include "gui/Command.h"
#include "gui/Dialogs.h"
#include "gui/MainWindow.h"
#include "gui/TitleListView.h"

#include <QCoreApplication>
#include <QProgressBar>
#include <QScopeGuard>

void MainWindow::processChanges()
{
    if (consoleBusy() || putOffForImageRead([this]() { processChanges(); }))
        return;
    // A title still in its editor (Ctrl+S while typing) is taken first.
    focusList();
    setMessage(QString());
    const auto focus = qScopeGuard([this]() { focusList(); });
    writeChanges();
}

void MainWindow::writeChanges()
{
    if (m_processing)
        return;
    // The rows in the order shown now, those a filter hides too. Files dropped meanwhile
    // are added at the end of the model and are not part of this run.
    const QVector<int> rows = titleList()->proxy()->rowsInOrder();

    m_processing = true;
    const ConsoleWork work(*this);
    enableCommands(false);
    m_progressBar->setValue(0);
    m_progressBar->setMaximum(int(rows.size()));
    int written = 0;
    const auto end = qScopeGuard([this, &written]() {
        // Titles written are the files' own now: edits before them are not undone.
        if (written > 0)
            m_history->clear();
        m_processing = false;
        enableCommands(true);
        m_progressBar->hide();
    });
    const WorkProgress::Run run(*m_work);
    int consoleWritten = 0;
    int failed = 0;
    int done = 0;
    const int toWrite = m_titles->modifiedCount();
    bool cancelled = false;
    // Why the run ended before its end: a console that cannot be reached or was lost.
    QString stopped;
    for (int row : rows) {
        if (m_titles->entry(row).modified) {
            m_progressBar->show();
            // Cancel stops between rows: a write once begun is finished, a console's swap
            // included. The events run here may add rows, which moves the entries.
            try {
                m_work->step([&]() {
                    return QStringLiteral("Processing %1 of %2: %3")
                        .arg(done + 1)
                        .arg(toWrite)
                        .arg(m_titles->entry(row).location.text());
                });
            } catch (const WorkCancelled&) {
                cancelled = true;
                break;
            }
            ++done;
            const Location place = m_titles->entry(row).location;
            // A file that cannot be written is told about on its own; the run goes on
            // with the next row, and that row stays modified.
            bool reachable = true;
            if (place.isLocal())
                runCommand(this, [this, row]() { writeLocalRow(row); });
            else if (place.isConsole())
                runCommand(this, [&]() { reachable = writeConsoleRow(row, stopped); });
            // Cancel given while the row waited for its console: the row is one of those
            // not written.
            if (place.isConsole() && m_work->cancelRequested() &&
                connection()->connectingCancelled() && !connection()->isConnected()) {
                cancelled = true;
                break;
            }
            // A row written is modified no more.
            if (m_titles->entry(row).modified)
                ++failed;
            else
                ++written;
            if (place.isConsole() && !m_titles->entry(row).modified)
                ++consoleWritten;
            if (m_work->cancelRequested()) {
                cancelled = true;
                break;
            }
            if (!reachable)
                break;
        }
        m_progressBar->setValue(m_progressBar->value() + 1);
        m_progressBar->repaint();
        Closing::check();
    }
    // The bar goes and the commands come back as the run ends (above).
    const QString titles = written == 1 ? QStringLiteral("1 title written")
                                        : QStringLiteral("%1 titles written").arg(written);
    const int left = toWrite - written - failed;
    QString summary;
    if (cancelled) {
        summary =
            QStringLiteral("Process cancelled: %1%2, %3 not written.")
                .arg(titles, failed == 0 ? QString() : QStringLiteral(", %1 failed").arg(failed))
                .arg(left);
    } else if (!stopped.isEmpty()) {
        // The row that met the console counts among those not written.
        const int notWritten = left + 1;
        summary =
            QStringLiteral("Process stopped: the connection to the console was lost. "
                           "%1%2, %3 not written.")
                .arg(titles, failed > 1 ? QStringLiteral(", %1 failed").arg(failed - 1) : QString())
                .arg(notWritten);
        Dialogs::instance().show(this, Dialogs::Kind::Error,
                                 stopped + QStringLiteral("\n\n") +
                                     (notWritten == 1
                                          ? QStringLiteral("Process stopped: 1 title was not "
                                                           "written.")
                                          : QStringLiteral("Process stopped: %1 titles were not "
                                                           "written.")
                                                .arg(notWritten)));
    } else {
        summary = failed == 0 ? QStringLiteral("Files processed! %1.").arg(titles)
                              : QStringLiteral("%1, %2 failed.").arg(titles).arg(failed);
    }
    // Dashboards that list the titles in a database of their own do not read the files
    // again by themselves.
    if (consoleWritten > 0)
        summary += QStringLiteral(" Dashboards that keep their own list of titles may need it "
                                  "rebuilt to show the new titles.");
    setMessage(summary);
}

void MainWindow::writeLocalRow(int row)
{
    // A copy: the row changes as soon as its file holds the title.
    const TitleEntry entry = m_titles->entry(row);
    if (entry.current.isEmpty())
        return;
    // The row shows what the file holds now: the title field keeps 40 characters.
    const TitleWrite::Outcome outcome =
        TitleWrite(m_settings)
            .write(entry.location, entry.console, entry.current, nullptr,
                   [this, row](const QString& stored) { m_titles->markProcessed(row, stored); });
    if (outcome.result != TitleWrite::Outcome::Result::Written) {
        Dialogs::instance().show(this, Dialogs::Kind::Failure, outcome.message);
        return;
    }
    if (outcome.dashboardTitle)
        m_titles->setDashboardTitle(row, *outcome.dashboardTitle);
    else if (!outcome.dashboardFailure.isEmpty())
        Dialogs::instance().show(this, Dialogs::Kind::Failure, outcome.dashboardFailure);
}

bool MainWindow::writeConsoleRow(int row, QString& stopped)
{
    const TitleEntry entry = m_titles->entry(row);
    if (entry.current.isEmpty())
        return true;
    const Location& place = entry.location;
    const QUuid& id = entry.console;
    // A console no longer in the settings: the row stays as it is.
    if (!m_settings.console(id))
        return true;
    // One box for the whole run, not one for each of the console's rows.
    if (!useConsole(id, false)) {
        if (connection()->connectingCancelled() || !consoleTitles().isComplete(id))
            return true;
        stopped = connection()->lastError();
        return false;
    }
    ConsoleTitles titles = consoleTitles();
    const TitleWrite::Outcome outcome =
        TitleWrite(m_settings)
            .write(place, id, entry.current, &titles,
                   [this, row](const QString& stored) { m_titles->markProcessed(row, stored); });
    switch (outcome.result) {
    case TitleWrite::Outcome::Result::Written:
        if (outcome.dashboardTitle) {
            // The console's events ran meanwhile: the row may have moved.
            const int now = m_titles->rowOfLocation(place);
            if (now >= 0)
                m_titles->setDashboardTitle(now, *outcome.dashboardTitle);
        } else if (!outcome.dashboardFailure.isEmpty()) {
            Dialogs::instance().show(this, Dialogs::Kind::Error, outcome.dashboardFailure);
        }
        break;
    case TitleWrite::Outcome::Result::NotXbe:
        Dialogs::instance().show(this, Dialogs::Kind::Warning,
                                 Xbe::problemLine(place.text(), Xbe::notXbeProblem()) +
                                     QLatin1Char('.'));
        break;
    case TitleWrite::Outcome::Result::Failed:
        if (outcome.connectionLost && !connection()->connectingCancelled()) {
            stopped = outcome.message;
            return false;
        }
        // The file is missing with its backup beside it: the user may have it back.
        if (outcome.backupLeft) {
            if (Dialogs::instance().confirm(
                    this, outcome.message + QStringLiteral("\n\nPut the old file back from "
                                                           "its backup now?")))
                Dialogs::instance().inform(this, consoleTitles().putBackOld(place.path()));
            break;
        }
        Dialogs::instance().show(this, Dialogs::Kind::Error, outcome.message);
        break;
    }
    return true;
}
