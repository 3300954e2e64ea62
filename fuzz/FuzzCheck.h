// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

// What the harnesses share: a check that stops the run when an invariant does not hold
// (libFuzzer then saves the input, the replay test fails), and a folder for the files
// one run writes.

#define FUZZ_CHECK(condition)                                                                      \
    ((condition) ? void() : FuzzCheck::fail(#condition, __FILE__, __LINE__))

namespace FuzzCheck
{

[[noreturn]] inline void fail(const char* condition, const char* file, int line)
{
    std::fprintf(stderr, "%s:%d: invariant broken: %s\n", file, line, condition);
    std::abort();
}

// A temporary folder of this process, removed when it ends. In memory where there is
// such a file system: the settings are saved with fsync, which on a disk costs more
// than everything else a run does.
inline QString folder()
{
    static const QTemporaryDir dir =
        QFileInfo(QStringLiteral("/dev/shm")).isDir()
            ? QTemporaryDir(QStringLiteral("/dev/shm/varnelle-fuzz-XXXXXX"))
            : QTemporaryDir();
    if (!dir.isValid())
        fail("the temporary folder can be made", __FILE__, __LINE__);
    return dir.path();
}

// The path of name in folder(), holding bytes.
inline QString writeFile(const QString& name, const QByteArray& bytes)
{
    const QString path = folder() + QLatin1Char('/') + name;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        fail("the input can be written to a file", __FILE__, __LINE__);
    return path;
}

inline QByteArray readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        fail("a file the harness wrote can be read", __FILE__, __LINE__);
    return file.readAll();
}

inline QByteArray bytes(const uint8_t* data, size_t size)
{
    return QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
}

} // namespace FuzzCheck
