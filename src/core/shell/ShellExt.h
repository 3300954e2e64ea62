// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// Registers the .xbe file type with the user's desktop, and takes it back:
//  - a shared-mime-info package that names *.xbe files application/x-xbe,
//  - a desktop entry (varnelle.desktop) that opens such files with this program,
//  - the default-application line for the type in the user's mimeapps.list.
// Everything goes into the user's own XDG folders ($XDG_DATA_HOME, $XDG_CONFIG_HOME);
// the same texts serve the system-wide install of the build (data/ in the sources).
class ShellExt
{
public:
    // Writes the MIME package (and refreshes the user's MIME cache when
    // update-mime-database is installed), the desktop entry, which opens the files with
    // this program (AppPaths::programPath), and the default-application line. Writes the
    // same bytes each time. False, with errorString(), on a failure.
    bool install();
    // Removes what Install wrote: the two files and our line in mimeapps.list (an
    // emptied [Default Applications] section stays). Missing pieces are no failure.
    bool uninstall();
    // Why the last Install or Uninstall failed.
    QString errorString() const { return m_error; }

    static QString mimeTypeName();     // application/x-xbe
    static QString desktopFileName();  // varnelle.desktop
    static QString mimePackagePath();  // <data>/mime/packages/varnelle-xbe.xml
    static QString desktopEntryPath(); // <data>/applications/varnelle.desktop
    static QString mimeAppsListPath(); // <config>/mimeapps.list

    // The text of the MIME package: *.xbe files (any letter case), "XBox Executable".
    static QString mimePackageXml();
    // The text of the desktop entry that runs programPath with the files opened (%F).
    // The path is quoted for the Exec key when it needs to be.
    static QString desktopEntry(const QString& programPath);

private:
    bool fail(const QString& error);

    QString m_error;
};
