/*
 * Works out every path anew at each call, from two static strings that the setters change. An
 * override therefore holds from the next call on, while paths handed out earlier stay as they
 * were. Nothing here creates a folder.
 */
#include "app/AppPaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

QString& overrideRoot()
{
    static QString root;
    return root;
}

QString inFolder(QStandardPaths::StandardLocation location, const QString& name)
{
    // An override replaces the location altogether, so the settings, scratch and key files share
    // one folder and need different names.
    const QString& root = overrideRoot();
    if (!root.isEmpty())
        return QDir(root).filePath(name);
    // Qt derives these locations from the application name, which must therefore be set before the
    // first call.
    return QDir(QStandardPaths::writableLocation(location)).filePath(name);
}

const QString SettingsFileName = QStringLiteral("varnelle.ini");

} // namespace

QString AppPaths::settingsPath()
{
    const QString fromEnvironment = qEnvironmentVariable("VARNELLE_SETTINGS");
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    // Under an override the portable file is skipped, or one beside the executable would win over
    // the chosen folder.
    if (overrideRoot().isEmpty()) {
        const QString portable =
            QDir(QCoreApplication::applicationDirPath()).filePath(SettingsFileName);
        if (QFileInfo::exists(portable))
            return portable;
    }
    return inFolder(QStandardPaths::AppConfigLocation, SettingsFileName);
}

QString AppPaths::scratchPath()
{
    return inFolder(QStandardPaths::CacheLocation, QStringLiteral("tmpfile.xbe"));
}

QString AppPaths::keyPath()
{
    return inFolder(QStandardPaths::AppDataLocation, QStringLiteral("password.key"));
}

namespace {
QString& overrideProgram()
{
    static QString path;
    return path;
}
} // namespace

QString AppPaths::programPath()
{
    return overrideProgram().isEmpty() ? QCoreApplication::applicationFilePath() : overrideProgram();
}

void AppPaths::setOverrideProgramPath(const QString& path)
{
    overrideProgram() = path;
}

void AppPaths::setOverrideRoot(const QString& folder)
{
    overrideRoot() = folder;
}
