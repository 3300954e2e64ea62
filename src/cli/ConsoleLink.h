// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/ftp/ConsoleTitles.h"

#include <QString>
#include <optional>

class Settings;
class Terminal;
struct FtpServerRecord;

// Which console of the settings a command means, and connecting to it.
namespace ConsoleLink
{

// The console called name: its alias, or else its 0-based index in the table; null when
// there is none.
const FtpServerRecord* find(const Settings& settings, const QString& name);
// The console --console names (name not empty), else the one marked as default, else
// the only one. A usage error of command when there is no such console or no choice to
// make.
const FtpServerRecord& choose(const Settings& settings, const QString& name,
                              const QString& command);
// Connects to console, in folder (empty: the console's start folder). What went wrong, to
// follow the console's name; empty when connected. Writes to the console cut short
// earlier are then finished or undone, and each is told on terminal.
QString connect(ConsoleTitles& titles, const FtpServerRecord& console, Terminal& terminal,
                const QString& folder = QString());
// The line that ends a command whose console was lost for good: why, and how many of its
// entries (rows, titles) were not done.
QString stoppedText(const QString& why, int notDone, const QString& entries);

// What the connection learns of the server of console (its name: a mode it refuses,
// listing lines it cannot read) goes to standard error as it comes.
void tellNotices(FtpConnection& connection, Terminal& terminal, const QString& console);

// Why a title could not be read: the file is no XBE, or it could not be downloaded
// (and the connection's reason).
QString readFailure(const ConsoleTitles::Title& read, const FtpConnection& connection);

} // namespace ConsoleLink
