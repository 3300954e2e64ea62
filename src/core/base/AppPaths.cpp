// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/base/AppPaths.h"

#include "core/base/AppError.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryFile>

namespace
{

QString& overrideRoot()
{
    static QString root;
    return root;
}

QString inFolder(QStandardPaths::StandardLocation location, const QString& name)
{
    // With an override root the location no longer matters: settings and key then lie side by side
    // in that one folder.
    const QString& root = overrideRoot();
    if (!root.isEmpty())
        return QDir(root).filePath(name);
    return QDir(QStandardPaths::writableLocation(location)).filePath(name);
}

const QString SettingsFileName = QStringLiteral("varnelle.ini");

QString settingsFromEnvironment()
{
    return qEnvironmentVariable("VARNELLE_SETTINGS");
}

} // namespace

bool AppPaths::settingsPathIsNamed()
{
    return !settingsFromEnvironment().isEmpty();
}

QString AppPaths::settingsPath()
{
    // The environment comes before the override root, so a set variable wins even when
    // setOverrideRoot() was called.
    const QString fromEnvironment = settingsFromEnvironment();
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    // Under an override root a varnelle.ini beside the executable is passed over, or it would win
    // over the file in that root.
    if (overrideRoot().isEmpty()) {
        const QString portable =
            QDir(QCoreApplication::applicationDirPath()).filePath(SettingsFileName);
        if (QFileInfo::exists(portable))
            return portable;
    }
    return inFolder(QStandardPaths::AppConfigLocation, SettingsFileName);
}

QString AppPaths::ownSettingsFile()
{
    const QString fromEnvironment = settingsFromEnvironment();
    // One file gets one spelling: from the working folder /home/u, "cfg/../a.ini" becomes
    // "/home/u/a.ini". Links are not resolved.
    return fromEnvironment.isEmpty()
               ? QString()
               : QDir::cleanPath(QFileInfo(fromEnvironment).absoluteFilePath());
}

QString AppPaths::scratchFolder()
{
    const QString& root = overrideRoot();
    return !root.isEmpty() ? root : QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
}

QString AppPaths::recoveryFolder()
{
    return QDir(scratchFolder()).filePath(QStringLiteral("recovered"));
}

QString AppPaths::swapJournalFolder()
{
    return inFolder(QStandardPaths::AppDataLocation, QStringLiteral("interrupted"));
}

QString AppPaths::keyPath()
{
    return inFolder(QStandardPaths::AppDataLocation, QStringLiteral("password.key"));
}

namespace
{
QString& overrideProgram()
{
    static QString path;
    return path;
}
} // namespace

QString AppPaths::programPath()
{
    return overrideProgram().isEmpty() ? QCoreApplication::applicationFilePath()
                                       : overrideProgram();
}

std::optional<QString> AppPaths::powerHelperPath(const QString& name)
{
    // The order decides, as the first regular file wins; a folder of that name is skipped.
    QStringList candidates{QDir::current().filePath(name),
                           QDir(QFileInfo(programPath()).path()).filePath(name)};
    for (const QString& folder : QStandardPaths::standardLocations(QStandardPaths::AppDataLocation))
        candidates << QDir(folder).filePath(name);
    for (const QString& candidate : candidates)
        if (QFileInfo(candidate).isFile())
            return candidate;
    return std::nullopt;
}

void AppPaths::setOverrideProgramPath(const QString& path)
{
    overrideProgram() = path;
}

void AppPaths::setOverrideRoot(const QString& folder)
{
    overrideRoot() = folder;
}

ScratchFile::ScratchFile()
{
    const QString folder = AppPaths::scratchFolder();
    QDir().mkpath(folder);
    QTemporaryFile file(QDir(folder).filePath(QStringLiteral("tmpfile-XXXXXX.xbe")));
    // The QTemporaryFile is gone when the constructor returns; without this it would take the file
    // with it. From then on the destructor does the removing.
    file.setAutoRemove(false);
    // A folder that mkpath() could not make shows up here as well. After the throw no destructor
    // runs, and there is no file to remove.
    if (!file.open())
        throw AppError(QStringLiteral("Cannot make a scratch file in \"%1\": %2")
                           .arg(folder, file.errorString()));
    m_path = file.fileName();
}

ScratchFile::~ScratchFile()
{
    QFile::remove(m_path);
}

QString ScratchFile::namePattern()
{
    // Has to fit the template in the constructor, whose XXXXXX is replaced by unique characters.
    return QStringLiteral("tmpfile-*.xbe");
}
