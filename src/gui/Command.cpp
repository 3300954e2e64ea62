// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/Command.h"

#include "core/base/AppError.h"
#include "core/base/Closing.h"
#include "gui/Dialogs.h"
#include "gui/WorkProgress.h"

#include <QString>

bool runCommand(QWidget* parent, const std::function<void()>& command)
{
    QString failure;
    try {
        command();
        return true;
    } catch (const Abandoned&) {
        // The program is closing: the command just ends.
        return false;
    } catch (const WorkCancelled&) {
        // The user cancelled the command's work, which has said so where it could.
        return false;
    } catch (const AppError& error) {
        failure = error.message();
    } catch (const std::exception& error) {
        failure = QString::fromLocal8Bit(error.what());
    }
    Dialogs::instance().show(parent, Dialogs::Kind::Failure, failure);
    return false;
}
