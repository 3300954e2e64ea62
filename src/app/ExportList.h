#pragma once

#include <QByteArray>
#include <QString>
#include <QVector>

struct TitleEntry;

// The exported list: one line per row, each ended by CR LF, in UTF-8. With locations,
// each title is padded with 64 blanks and cut to the longest title's length plus 3,
// so the locations line up three blanks after the longest title.
QByteArray exportText(const QVector<const TitleEntry*>& rows, bool includePath);

// Creates or replaces the file at path with bytes. Throws AppError with the short
// description of what failed ("File access denied", "Disk full", ...).
void writeExportFile(const QString& path, const QByteArray& bytes);

// The short description the export reports for a failing system call.
QString shortIoDescription(int error);
