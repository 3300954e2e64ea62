// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/base/Location.h"

#include <QString>
#include <QUuid>
#include <functional>
#include <optional>

class ConsoleTitles;
class Settings;

// Writes a new title into a listed file: into the XBE, on this computer
// (LocalTitles::write) or on its console by the safe sequence (ConsoleTitles::write), and
// then into the game folder's dashboard file (_resources/default.xml) when
// Settings::updateDashboardXml says so. Each file is backed up as the settings say, [HDD]
// BackupXBE for local files and the console's own setting for console files, unless the
// caller chose for all of them (the command line's --backup or --no-backup).
//
// Connecting is the caller's: a console file is written over a ConsoleTitles connected
// to its console.
class TitleWrite
{
public:
    struct Outcome {
        enum class Result {
            Written, // the XBE holds the new title
            NotXbe,  // a console file that is no XBE (any more): nothing was written
            Failed,  // message says what happened (and where the copies of a console file are)
        } result = Result::Failed;
        QString title; // Written: the title the XBE holds now
        // Written: the title the dashboard file holds now; none when that file was not
        // written (the setting is off, there is no such file or no title in it, or it failed).
        std::optional<QString> dashboardTitle;
        // Written: the dashboard file could not be written and keeps its title ("The title
        // was written to ..., but its dashboard file was not changed. ..."); empty otherwise.
        QString dashboardFailure;
        QString message; // Failed: the text for the user
        // Failed, a console file: as ConsoleTitleWrite::Outcome tells them.
        bool connectionLost = false;
        bool backupLeft = false;
    };

    // backup: the caller's choice for every file; without it, the settings'.
    explicit TitleWrite(const Settings& settings, std::optional<bool> backup = std::nullopt);

    // Writes title into the file at place. A console file (console: its console's id) is
    // written over titles, which is connected to that console. xbeWritten, when given, is
    // told the title the XBE holds as soon as it holds it, before the dashboard file is
    // written. A local file that cannot be written is Failed with the reason
    // (LocalTitles::write); what ConsoleTitles::write throws goes on to the caller.
    Outcome write(const Location& place, const QUuid& console, const QString& title,
                  ConsoleTitles* titles = nullptr,
                  const std::function<void(const QString& title)>& xbeWritten = {}) const;

private:
    Outcome writeLocal(const QString& path, const QString& title,
                       const std::function<void(const QString&)>& xbeWritten) const;
    Outcome writeConsole(const QString& path, const QUuid& console, const QString& title,
                         ConsoleTitles& titles,
                         const std::function<void(const QString&)>& xbeWritten) const;

    const Settings& m_settings;
    std::optional<bool> m_backup;
};
