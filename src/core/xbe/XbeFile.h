#pragma once

#include "core/base/AppError.h"

#include <QString>
#include <sys/types.h>

namespace Xbe
{

// An XBE opened for reading (access O_RDONLY) or for reading and writing (O_RDWR);
// closed when it goes out of scope. Only a regular file is opened: a FIFO or device is
// turned away with AppError, as is any failure to open, read or write, each naming
// action and path.
class XbeFile
{
public:
    XbeFile(const QString& path, const QString& action, int access);
    ~XbeFile();
    XbeFile(const XbeFile&) = delete;
    XbeFile& operator=(const XbeFile&) = delete;

    qint64 size() const { return m_size; }

    // Exactly length bytes at offset; AppError when the file ends before them.
    void readAt(qint64 offset, char* buffer, qint64 length) const;
    void writeAt(qint64 offset, const char* buffer, qint64 length) const;
    bool hasMagic() const;
    // Where the title field lies: the low 16 bits of the certificate address plus the
    // field's offset in the certificate.
    qint64 titleFieldOffset() const;

    AppError fail(const QString& reason) const;

private:
    AppError notRegular(mode_t mode) const;

    QString m_path;
    QString m_action;
    int m_fd = -1;
    qint64 m_size = 0;
};

} // namespace Xbe
