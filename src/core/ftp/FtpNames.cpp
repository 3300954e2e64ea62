// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/ftp/FtpNames.h"

#include "core/base/Utf8Text.h"

#include <QMutex>
#include <QSet>

#include <optional>

namespace
{

// Windows-1252 from 0x80 to 0x9F; 0: undefined there, read as the Latin-1 control.
constexpr char16_t HighControls[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

char16_t windows1252(unsigned char byte)
{
    // Only 0x80 to 0x9F needs the table; elsewhere the byte is the code point. 0x80 gives U+20AC,
    // while 0x81 has a 0 entry and gives U+0081.
    if (byte < 0x80 || byte > 0x9F)
        return byte;
    const char16_t c = HighControls[byte - 0x80];
    return c != 0 ? c : byte;
}

// The byte that decodes to c; none for a character Windows-1252 does not hold.
std::optional<char> windows1252Byte(char16_t c)
{
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return char(c);
    // Searching through windows1252() keeps the two directions exact inverses: U+0081 returns to
    // 0x81, but U+0092 finds nothing, as byte 0x92 decodes to U+2019.
    for (int i = 0; i < 32; ++i)
        if (windows1252(static_cast<unsigned char>(0x80 + i)) == c)
            return char(0x80 + i);
    return std::nullopt;
}

// The kept names, for every thread.
struct Kept {
    QMutex mutex;
    QSet<QString> names;
};

Kept& kept()
{
    // Built on the first call; C++ makes that initialisation thread-safe, and the mutex guards the
    // set from then on.
    static Kept instance;
    return instance;
}

bool isKept(const QString& name)
{
    Kept& k = kept();
    const QMutexLocker lock(&k.mutex);
    return k.names.contains(name);
}

bool isAscii(const QString& text)
{
    for (const QChar c : text)
        if (c.unicode() >= 0x80)
            return false;
    return true;
}

QByteArray encodeComponent(const QString& name)
{
    // ASCII is tested first because its bytes are the same either way, which spares taking the
    // lock.
    if (isAscii(name) || !isKept(name))
        return name.toUtf8();
    QByteArray bytes;
    bytes.reserve(name.size());
    for (const QChar c : name) {
        const std::optional<char> byte = windows1252Byte(c.unicode());
        // One character without a byte turns the whole name to UTF-8, so a component never mixes
        // the two encodings.
        if (!byte)
            return name.toUtf8();
        bytes += *byte;
    }
    return bytes;
}

} // namespace

QString FtpNames::decode(QByteArrayView bytes, bool* legacy)
{
    bool valid = false;
    QString text = utf8Text(bytes, &valid);
    if (legacy)
        *legacy = !valid;
    if (valid)
        return text;
    // One character per byte, so every position of the resized text is overwritten below.
    text.resize(bytes.size());
    for (qsizetype i = 0; i < bytes.size(); ++i)
        text[i] = QChar(windows1252(static_cast<unsigned char>(bytes[i])));
    return text;
}

void FtpNames::keep(const QString& name)
{
    if (name.isEmpty())
        return;
    Kept& k = kept();
    const QMutexLocker lock(&k.mutex);
    // When the set is full nothing is evicted: names already in it still go back as their bytes.
    if (k.names.size() < MaxKept)
        k.names.insert(name);
}

QString FtpNames::decodePath(QByteArrayView bytes)
{
    QString path;
    qsizetype start = 0;
    for (;;) {
        // Splitting before decoding is sound because the byte 0x2F never occurs inside a
        // multi-byte UTF-8 sequence. Each component is judged alone, so one legacy name leaves its
        // neighbours read as UTF-8.
        const qsizetype slash = bytes.indexOf('/', start);
        const QByteArrayView part = bytes.sliced(start, (slash < 0 ? bytes.size() : slash) - start);
        bool legacy = false;
        const QString name = decode(part, &legacy);
        if (legacy)
            keep(name);
        path += name;
        if (slash < 0)
            return path;
        path += QLatin1Char('/');
        start = slash + 1;
    }
}

QByteArray FtpNames::encodePath(const QString& path)
{
    if (isAscii(path))
        return path.toLatin1();
    QByteArray bytes;
    qsizetype start = 0;
    for (;;) {
        const qsizetype slash = path.indexOf(QLatin1Char('/'), start);
        // Names are kept without slashes, so the lookup must be by component. Empty components add
        // nothing, which preserves leading, doubled and trailing slashes.
        bytes += encodeComponent(path.mid(start, (slash < 0 ? path.size() : slash) - start));
        if (slash < 0)
            return bytes;
        bytes += '/';
        start = slash + 1;
    }
}
