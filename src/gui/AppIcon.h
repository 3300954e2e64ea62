#pragma once

#include <QIcon>

// The program's icon: the desktop's icon, at every size the build renders it.
namespace AppIcon
{
QIcon icon();
}
