#pragma once

#include <QIcon>

// The program's icon, drawn at run time.
namespace AppIcon
{
QIcon icon();
}
