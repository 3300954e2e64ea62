// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QString>

// Registers the .xbe file type with the user's desktop, and takes it back:
//  - a shared-mime-info package that names *.xbe files application/x-xbe,
//  - a desktop entry (varnelle.desktop) that opens such files with this program,
//  - the default-application line for the type in the user's mimeapps.list.
// Everything goes into the user's own XDG folders ($XDG_DATA_HOME, $XDG_CONFIG_HOME);
// the same texts serve the system-wide install of the build (data/ in the sources).
class ShellExt : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString extension READ extension WRITE setExtension)
    Q_PROPERTY(QString extDescription READ extDescription WRITE setExtDescription)
    Q_PROPERTY(QString fileDescription READ fileDescription WRITE setFileDescription)
    Q_PROPERTY(int iconIndex READ iconIndex WRITE setIconIndex)
    Q_PROPERTY(QString openWith READ openWith WRITE setOpenWith)
    Q_PROPERTY(bool openWithMe READ openWithMe WRITE setOpenWithMe)
    Q_PROPERTY(QString paramString READ paramString WRITE setParamString)

public:
    explicit ShellExt(QObject* owner = nullptr);

    // ".xbe": the file names the type covers (any letter case).
    QString extension() const { return m_extension; }
    void setExtension(const QString& value) { m_extension = value; }
    // "XBox Executable": the long form of the type's acronym.
    QString extDescription() const { return m_extDescription; }
    void setExtDescription(const QString& value) { m_extDescription = value; }
    // "XBox Executable": the type's description that file managers show.
    QString fileDescription() const { return m_fileDescription; }
    void setFileDescription(const QString& value) { m_fileDescription = value; }
    // 0. Kept with the other settings; the desktop entry names the icon "varnelle".
    int iconIndex() const { return m_iconIndex; }
    void setIconIndex(int value) { m_iconIndex = value; }

    // The program that opens the files. "[Self]" (the value of a new component) stands
    // for this program. Ignored while OpenWithMe is true.
    QString openWith() const { return m_openWith; }
    void setOpenWith(const QString& value);
    // True: files open with this program; setting it true makes OpenWith this
    // program's full path.
    bool openWithMe() const { return m_openWithMe; }
    void setOpenWithMe(bool value);
    // "%1": the arguments after the program; %1 stands for the file.
    QString paramString() const { return m_paramString; }
    void setParamString(const QString& value) { m_paramString = value; }

    // Writes the MIME package (and refreshes the user's MIME cache when
    // update-mime-database is installed), the desktop entry and the default-application
    // line. Writes the same bytes each time. False, with errorString(), on a failure.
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

    // The text of the MIME package.
    static QString
    mimePackageXml(const QString& extension = QStringLiteral(".xbe"),
                   const QString& fileDescription = QStringLiteral("XBox Executable"),
                   const QString& extDescription = QStringLiteral("XBox Executable"));
    // The text of the desktop entry that runs programPath with paramString (its %1 is
    // the file). The path is quoted for the Exec key when it needs to be.
    static QString desktopEntry(const QString& programPath,
                                const QString& paramString = QStringLiteral("%1"));

private:
    QString programToRun() const;
    bool fail(const QString& error);

    QString m_extension;
    QString m_extDescription;
    QString m_fileDescription;
    int m_iconIndex = 0;
    QString m_openWith;
    bool m_openWithMe = true;
    QString m_paramString;
    QString m_error;
};
