// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/base/AppError.h"

#include <cstring>

AppError::AppError(const QString& message)
    : std::runtime_error(message.toStdString()), m_message(message)
{
}

QString AppError::afterColon(QString reason)
{
    if (!reason.isEmpty())
        reason[0] = reason.at(0).toLower();
    return reason;
}

AppError AppError::fromErrno(const QString& action, const QString& path, int error)
{
    AppError result(QStringLiteral("%1 \"%2\": %3")
                        .arg(action, path, QString::fromLocal8Bit(std::strerror(error))));
    // The constructor leaves 0 here, so only errors made by this function carry a number.
    result.m_systemError = error;
    return result;
}
