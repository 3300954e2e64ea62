// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/titles/TitleWrite.h"

#include "core/base/AppError.h"
#include "core/disk/LocalTitles.h"
#include "core/ftp/ConsoleTitles.h"
#include "core/settings/Settings.h"

// Writes one title into a game file, on the local disk or on a console, and then into the
// dashboard file when the settings ask for it. write chooses the route by the location, and both
// routes report through an Outcome. The game file decides the result: a dashboard failure
// afterwards only fills dashboardFailure, and the result stays Written. The callback xbeWritten
// runs between the two steps.
TitleWrite::TitleWrite(const Settings& settings, std::optional<bool> backup)
    : m_settings(settings), m_backup(backup)
{
}

TitleWrite::Outcome TitleWrite::write(const Location& place, const QUuid& console,
                                      const QString& title, ConsoleTitles* titles,
                                      const std::function<void(const QString&)>& xbeWritten) const
{
    if (place.isLocal())
        return writeLocal(place.path(), title, xbeWritten);
    Q_ASSERT(titles);
    // Only the console route needs titles, so a local write may pass null.
    if (!titles)
        return Outcome();
    return writeConsole(place.path(), console, title, *titles, xbeWritten);
}

TitleWrite::Outcome
TitleWrite::writeLocal(const QString& path, const QString& title,
                       const std::function<void(const QString&)>& xbeWritten) const
{
    // A choice given to the constructor wins over the setting, for the game file and the dashboard
    // file alike.
    const bool backup = m_backup.value_or(m_settings.backupXbeHdd());
    Outcome outcome;
    try {
        outcome.title = LocalTitles::write(path, title, backup);
    } catch (const AppError& error) {
        outcome.message = error.message();
        return outcome;
    }
    outcome.result = Outcome::Result::Written;
    // Called before the dashboard step, so the caller learns of the changed file even if that step
    // fails.
    if (xbeWritten)
        xbeWritten(outcome.title);
    if (!m_settings.updateDashboardXml())
        return outcome;
    try {
        // Passes on the title that the first write returned, not the one asked for, so both files
        // are given the same text.
        outcome.dashboardTitle = LocalTitles::writeDashboardTitle(path, outcome.title, backup);
    } catch (const AppError& error) {
        outcome.dashboardFailure = error.message();
    }
    return outcome;
}

TitleWrite::Outcome
TitleWrite::writeConsole(const QString& path, const QUuid& console, const QString& title,
                         ConsoleTitles& titles,
                         const std::function<void(const QString&)>& xbeWritten) const
{
    // A console no longer in the settings keeps no backups.
    const FtpServerRecord* record = m_settings.console(console);
    // A backup choice given to the constructor holds even without a record; the null test guards
    // the lookup's result.
    const bool backup = m_backup.value_or(record && record->backupXbe);
    const ConsoleTitleWrite::Outcome xbe = titles.write(path, title, backup);
    Outcome outcome;
    // Copied before the switch, so the message, a lost connection and a backup left behind are
    // reported whatever the result.
    outcome.message = xbe.message;
    outcome.connectionLost = xbe.connectionLost;
    outcome.backupLeft = xbe.backupLeft;
    switch (xbe.result) {
    case ConsoleTitleWrite::Result::Written:
        break;
    case ConsoleTitleWrite::Result::NotXbe:
        outcome.result = Outcome::Result::NotXbe;
        return outcome;
    case ConsoleTitleWrite::Result::Failed:
        return outcome;
    }
    outcome.result = Outcome::Result::Written;
    outcome.title = xbe.title;
    if (xbeWritten)
        xbeWritten(outcome.title);
    if (!m_settings.updateDashboardXml())
        return outcome;
    const ConsoleTitles::DashboardWrite dashboard =
        titles.writeDashboardTitle(path, outcome.title, backup);
    switch (dashboard.result) {
    case ConsoleTitles::DashboardWrite::Written:
        outcome.dashboardTitle = dashboard.title;
        break;
    // Neither dashboardTitle nor dashboardFailure is set, so the caller can tell this from a write
    // and from a failure.
    case ConsoleTitles::DashboardWrite::LeftAlone:
        break;
    case ConsoleTitles::DashboardWrite::Failed:
        outcome.dashboardFailure = dashboard.message;
        break;
    }
    return outcome;
}
