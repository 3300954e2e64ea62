// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <stdexcept>

// The program's one error type. A command that fails throws it; the command helper
// (runCommand) catches it and shows its text in the error box.
class AppError : public std::runtime_error
{
public:
    explicit AppError(const QString& message);

    QString message() const { return m_message; }
    // The system's error number behind it (errno), or 0.
    int systemError() const { return m_systemError; }

    // An error carrying the system's description of errno for an operation on a file,
    // for example: Cannot open "/games/default.xbe": Permission denied
    static AppError fromErrno(const QString& action, const QString& path, int error);

    // A reason as Qt or the system words it ("No such file or directory"), to follow a
    // colon in the program's messages: its first letter in lower case.
    static QString afterColon(QString reason);

private:
    QString m_message;
    int m_systemError = 0;
};
