// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/Application.h"

#include <QApplication>

// Returns the exit code when one comes back without a window, else runs the program under
// QApplication.
int main(int argc, char* argv[])
{
    if (const std::optional<int> code = Application::answerWithoutWindow(argc, argv))
        return *code;
    QApplication app(argc, argv);
    return runProgram(app);
}
