#pragma once

#include <QString>

// Why a file or folder met on a disk gives no title, in the words the user is told. Each
// reason follows the entry's path: "/games/Halo/default.xbe: is not an XBE".
namespace UnreadableEntry
{

// "is not an XBE": a file that does not start like an XBE or ends before its title, or
// something that is no file at all.
QString notXbe();
// "is 0 bytes long: not an XBE".
QString emptyFile();
// "cannot be read: permission denied", with the system's description of error in lower
// case.
QString cannotRead(int error);

// Why the file at path gives no title, found by looking at it again after reading it
// failed: one of the texts above. A file that reads well now is not an XBE as far as
// the caller goes: notXbe().
QString reason(const QString& path);

} // namespace UnreadableEntry
