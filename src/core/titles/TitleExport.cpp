// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/titles/TitleExport.h"

#include "core/base/AppError.h"
#include "core/titles/TitleColumns.h"
#include "core/titles/TitleEntry.h"

#include <QFile>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

// Lays title rows out as an aligned text table and writes finished bytes to a file through POSIX
// calls. exportText works in memory only and writeExportFile knows nothing of rows, so a caller
// builds the text first and then hands it over. When opening, writing or closing fails, the errno
// goes through shortIoDescription, and its text becomes the message of the AppError thrown.
QByteArray exportText(const QVector<const TitleEntry*>& rows, bool includePath,
                      const QVector<int>& extraColumns)
{
    // The title column is there even without extras, so columns.last() below has an element to
    // give.
    QVector<int> columns = QVector<int>{TitleColumns::Current} + extraColumns;
    if (includePath)
        columns << TitleColumns::Location;
    // The widths need a pass of their own: the first line can be padded only once the longest text
    // of every row is known.
    QVector<qsizetype> widest(columns.size(), 0);
    for (const TitleEntry* row : rows)
        for (int k = 0; k < columns.size(); ++k)
            widest[k] = qMax(widest[k], row->text(columns[k]).size());
    QByteArray text;
    for (const TitleEntry* row : rows) {
        QString line;
        // The last column is left out, so lines carry no padding at their end. With a longest
        // title of 10, "Halo" is filled up to 13 characters.
        for (int k = 0; k + 1 < columns.size(); ++k)
            line += row->text(columns[k]).leftJustified(widest[k] + 3);
        text += (line + row->text(columns.last())).toUtf8() + "\r\n";
    }
    return text;
}

QString shortIoDescription(int error)
{
    switch (error) {
    case EACCES:
    case EPERM:
    case EROFS:
    case ETXTBSY:
        return QStringLiteral("File access denied");
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return QStringLiteral("Disk full");
    case ENOENT:
    case ENOTDIR:
        return QStringLiteral("File not found");
    case ENAMETOOLONG:
    case EISDIR:
    case EINVAL:
        return QStringLiteral("Invalid filename");
    case EMFILE:
    case ENFILE:
        return QStringLiteral("Too many open files");
    default:
        return QStringLiteral("I/O error %1").arg(error);
    }
}

void writeExportFile(const QString& path, const QByteArray& bytes)
{
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        throw AppError(shortIoDescription(errno));
    qsizetype done = 0;
    while (done < bytes.size()) {
        // write may take fewer bytes than asked, so the loop goes on from done until all are out.
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            // Kept before close, which may set errno itself.
            const int error = errno;
            ::close(fd);
            throw AppError(shortIoDescription(error));
        }
        done += n;
    }
    // Some file systems report a failed write only on closing, so this result counts too.
    if (::close(fd) != 0)
        throw AppError(shortIoDescription(errno));
}
