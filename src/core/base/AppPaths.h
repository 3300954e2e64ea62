// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <optional>

// Where the program keeps its files. Everything that reads or writes one of these
// files asks here, so tests can move them all into a temporary folder.
namespace AppPaths
{

// The settings file: $VARNELLE_SETTINGS when set and not empty; else varnelle.ini
// beside the executable when that file exists (a portable install); else varnelle.ini
// in the user's configuration folder (made when the settings are first saved).
QString settingsPath();
// Whether settingsPath() is the file $VARNELLE_SETTINGS names: one the user asked for,
// which has to be there.
bool settingsPathIsNamed();

// The settings file $VARNELLE_SETTINGS names, as an absolute path; empty when it names
// none. Copies of the program on settings of their own run side by side (make demo
// beside the usual Varnelle): the single running copy is one per such file.
QString ownSettingsFile();

// The folder of the local copies of XBE files fetched from a console: the user's
// cache folder.
QString scratchFolder();

// Where copies of changed files go that could not be written back to a console, so
// that the change is not lost: "recovered" in the scratch folder.
QString recoveryFolder();

// Where the notes of console writes under way are kept (SwapJournal): "interrupted" in
// the user's data folder, which outlives the cache.
QString swapJournalFolder();

// The per-user key that protects the saved FTP passwords.
QString keyPath();

// The running executable.
QString programPath();

// The helper executable name ("shutdown.xbe", "reboot.xbe") that the power commands
// upload: the first file of that name in the working folder, beside the program, in
// the user's data folder (~/.local/share/varnelle) or the system's data folders
// (/usr/local/share/varnelle, /usr/share/varnelle). No value when there is none.
std::optional<QString> powerHelperPath(const QString& name);

// For tests: put the settings file (unless $VARNELLE_SETTINGS is set), the scratch
// file and the key file into folder. An empty folder turns the override off.
void setOverrideRoot(const QString& folder);

// For tests: the program's path as the single-instance lock and the file-type
// registration see it (empty: the running executable).
void setOverrideProgramPath(const QString& path);

} // namespace AppPaths

// A scratch file of its own in the scratch folder, for one download: each download
// writes only its own file, and no end of another command can take it away. The file
// exists (empty) from the start and is removed with the object.
class ScratchFile
{
public:
    // Throws AppError when the file cannot be made.
    ScratchFile();
    ~ScratchFile();
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;

    QString path() const { return m_path; }

    // The name pattern of scratch files, for a look into the folder.
    static QString namePattern();

private:
    QString m_path;
};
