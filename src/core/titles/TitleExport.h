// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>
#include <QVector>

struct TitleEntry;

// The exported list: one line per row, each ended by CR LF, in UTF-8: the title, then
// the texts of the extra columns (TitleColumns ids), then the location when
// includePath. Every field but the last is padded with blanks to its longest text plus
// 3, so the fields line up three blanks apart.
QByteArray exportText(const QVector<const TitleEntry*>& rows, bool includePath,
                      const QVector<int>& extraColumns = {});

// Creates or replaces the file at path with bytes. Throws AppError with the short
// description of what failed ("File access denied", "Disk full", ...).
void writeExportFile(const QString& path, const QByteArray& bytes);

// The short description the export reports for a failing system call.
QString shortIoDescription(int error);
