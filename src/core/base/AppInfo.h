// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// The program's name and version as the user sees them.
namespace AppInfo
{

inline QString productName()
{
    return QStringLiteral("Varnelle");
}
// The project's version, set in one place: CMakeLists.txt's project().
QString version();
// Where feedback goes: the developers' mail address, which the package names as its
// maintainer too (VARNELLE_CONTACT, set in CMakeLists.txt).
QString contactAddress();
inline QString makerNotice()
{
    return QStringLiteral("Made by the Varnelle developers.");
}

// The application title: captions plain message boxes and the error box. Empty until
// the main window has been created, as the title is set there.
QString title();
void setTitle(const QString& title);

} // namespace AppInfo
