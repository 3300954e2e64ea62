// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>

class QWidget;

// Runs one command of a window. An AppError (or any other exception) ends the command
// and is shown in the error box captioned with the application title; nothing ever
// crosses the event loop. Abandoned (the program is closing) and WorkCancelled (the
// user cancelled) end it without a box. Returns false when the command ended through an
// error, was abandoned or cancelled.
bool runCommand(QWidget* parent, const std::function<void()>& command);
