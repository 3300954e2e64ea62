// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/ftp/SwapJournal.h"

#include "core/base/AppError.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <algorithm>
#include <optional>

namespace
{

// A note is a few hundred bytes; anything much larger is no note of ours.
constexpr qint64 MaxNoteSize = 64 * 1024;
const QString NoteSuffix = QStringLiteral(".swap");

std::optional<SwapJournal::Note> readNote(const QString& file)
{
    QFile in(file);
    if (QFileInfo(file).size() > MaxNoteSize || !in.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QJsonObject object = QJsonDocument::fromJson(in.read(MaxNoteSize)).object();
    SwapJournal::Note note;
    note.console = object.value(QStringLiteral("console")).toString();
    note.path = object.value(QStringLiteral("path")).toString();
    note.temporary = object.value(QStringLiteral("temporary")).toString();
    note.backup = object.value(QStringLiteral("backup")).toString();
    note.oldSize = qint64(object.value(QStringLiteral("oldSize")).toDouble(-1));
    note.newSize = qint64(object.value(QStringLiteral("newSize")).toDouble(-1));
    if (note.console.isEmpty() || note.path.isEmpty() || note.temporary.isEmpty())
        return std::nullopt;
    return note;
}

} // namespace

SwapJournal::SwapJournal(const QString& folder) : m_folder(folder) {}

QString SwapJournal::consoleKey(const QString& user, const QString& host, int port)
{
    return QStringLiteral("%1@%2:%3").arg(user, host).arg(port);
}

QString SwapJournal::fileOf(const QString& console, const QString& path) const
{
    const QByteArray name = QCryptographicHash::hash((console + QLatin1Char('\n') + path).toUtf8(),
                                                     QCryptographicHash::Sha1)
                                .toHex();
    return QDir(m_folder).filePath(QString::fromLatin1(name) + NoteSuffix);
}

void SwapJournal::open(const Note& note) const
{
    QDir().mkpath(m_folder);
    const QJsonObject object{{QStringLiteral("console"), note.console},
                             {QStringLiteral("path"), note.path},
                             {QStringLiteral("temporary"), note.temporary},
                             {QStringLiteral("backup"), note.backup},
                             {QStringLiteral("oldSize"), double(note.oldSize)},
                             {QStringLiteral("newSize"), double(note.newSize)}};
    const QString file = fileOf(note.console, note.path);
    const QByteArray bytes = QJsonDocument(object).toJson(QJsonDocument::Compact);
    // QSaveFile syncs the new file before it takes the name.
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit())
        throw AppError(QStringLiteral("Cannot note the write of \"%1\" in \"%2\": %3")
                           .arg(note.path, file, out.errorString()));
}

void SwapJournal::close(const QString& console, const QString& path) const
{
    QFile::remove(fileOf(console, path));
}

QVector<SwapJournal::Note> SwapJournal::notes(const QString& console) const
{
    QFileInfoList files =
        QDir(m_folder).entryInfoList({QLatin1Char('*') + NoteSuffix}, QDir::Files | QDir::Hidden);
    std::sort(files.begin(), files.end(), [](const QFileInfo& a, const QFileInfo& b) {
        return a.lastModified() < b.lastModified();
    });
    QVector<Note> found;
    for (const QFileInfo& file : files)
        if (const std::optional<Note> note = readNote(file.filePath()))
            if (note->console == console)
                found << *note;
    return found;
}

std::optional<SwapJournal::Note> SwapJournal::note(const QString& console,
                                                   const QString& path) const
{
    const QString file = fileOf(console, path);
    if (!QFileInfo::exists(file))
        return std::nullopt;
    std::optional<Note> read = readNote(file);
    if (read && (read->console != console || read->path != path))
        return std::nullopt;
    return read;
}
