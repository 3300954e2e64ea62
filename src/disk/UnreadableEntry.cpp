#include "disk/UnreadableEntry.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

QString UnreadableEntry::notXbe()
{
    return QStringLiteral("is not an XBE");
}

QString UnreadableEntry::emptyFile()
{
    return QStringLiteral("is 0 bytes long: not an XBE");
}

QString UnreadableEntry::cannotRead(int error)
{
    QString description = QString::fromLocal8Bit(std::strerror(error));
    if (!description.isEmpty())
        description[0] = description.at(0).toLower();
    return QStringLiteral("cannot be read: ") + description;
}

QString UnreadableEntry::reason(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat st {
    };
    if (::stat(name.constData(), &st) != 0)
        return cannotRead(errno);
    if (!S_ISREG(st.st_mode))
        return notXbe();
    if (st.st_size == 0)
        return emptyFile();
    // O_NONBLOCK: a FIFO put in the file's place meanwhile does not make the open wait.
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return cannotRead(errno);
    ::close(fd);
    // Whatever else stops the read (no XBE magic, the file ending before the title) means
    // it is no XBE.
    return notXbe();
}
