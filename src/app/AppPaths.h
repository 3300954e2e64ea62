#pragma once

#include <QString>

// Where the program keeps its files. Everything that reads or writes one of these
// files asks here, so tests can move them all into a temporary folder.
namespace AppPaths {

// The settings file: $VARNELLE_SETTINGS when set and not empty; else varnelle.ini
// beside the executable when that file exists (a portable install); else varnelle.ini
// in the user's configuration folder (made when the settings are first saved).
QString settingsPath();

// The local copy of an XBE fetched from a console, in the user's cache folder.
QString scratchPath();

// The per-user key that protects the saved FTP passwords.
QString keyPath();

// The running executable.
QString programPath();

// For tests: put the settings file (unless $VARNELLE_SETTINGS is set), the scratch
// file and the key file into folder. An empty folder turns the override off.
void setOverrideRoot(const QString& folder);

// For tests: the program's path as the single-instance lock and the file-type
// registration see it (empty: the running executable).
void setOverrideProgramPath(const QString& path);

} // namespace AppPaths
