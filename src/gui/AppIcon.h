// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QIcon>

// The program's icon: the desktop's icon, at every size the build renders it.
namespace AppIcon
{
QIcon icon();
}
