// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/settings/IniFile.h"

#include "core/base/AppError.h"
#include "core/base/Utf8Text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QScopeGuard>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>

namespace
{

// Index inserts and lookups both go through this, so "[ftp]" and "[FTP]" are one section.
QString folded(const QString& name)
{
    return name.toCaseFolded();
}

// A line break inside a name or value would split its line in the file.
QString oneLine(QString text)
{
    // CR and LF are replaced one by one, so a CR LF pair leaves two spaces.
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return text;
}

// Gives 0 to 15 for a hex digit in either case, or -1, on which parseInteger() rejects the whole
// text.
int hexDigitValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

} // namespace

IniFile::ReadError::ReadError(const QString& path, const QString& reason)
    : AppError(QStringLiteral("Cannot read the settings file \"%1\": %2").arg(path, reason)),
      m_reason(AppError::afterColon(reason))
{
}

IniFile::IniFile(const QString& path) : m_path(path)
{
    if (QFileInfo::exists(path))
        parse(readFile(path));
}

QByteArray IniFile::readFile(const QString& path)
{
    const auto systemError = [&path]() {
        return ReadError(path, QString::fromLocal8Bit(std::strerror(errno)));
    };
    const ReadError tooLarge(
        path, QStringLiteral("it is larger than %1 MiB").arg(MaxFileSize / (1024 * 1024)));
    // Opened without waiting for a writer, as a FIFO would have it wait; refused below.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        throw systemError();
    const auto closing = qScopeGuard([fd]() { ::close(fd); });
    struct stat info {
    };
    if (::fstat(fd, &info) != 0)
        throw systemError();
    if (!S_ISREG(info.st_mode))
        throw ReadError(path, QStringLiteral("it is not a regular file"));
    if (info.st_size > MaxFileSize)
        throw tooLarge;
    // To its end, which may lie further off by now: a file that grew meanwhile is no less
    // too large.
    QByteArray bytes;
    bytes.reserve(qsizetype(info.st_size));
    char chunk[64 * 1024];
    for (;;) {
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got == 0)
            break;
        if (got < 0) {
            if (errno == EINTR)
                continue;
            throw systemError();
        }
        bytes.append(chunk, qsizetype(got));
        if (bytes.size() > MaxFileSize)
            throw tooLarge;
    }
    return bytes;
}

void IniFile::parse(const QByteArray& data)
{
    // One byte order mark at the start marks the file as UTF-8 and is no part of it.
    QString text = utf8Text(data);
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);

    Section* current = nullptr;
    for (QStringView line : QStringView(text).tokenize(QLatin1Char('\n'))) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')))
            continue;
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            // A section named twice collects the lines of both places in the first.
            current = &sectionForWriting(line.mid(1, line.size() - 2).toString());
            continue;
        }
        if (!current)
            continue;
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals < 0)
            continue;
        const QStringView key = line.left(equals);
        // A key given twice: the first one counts, as for a lookup in the file itself.
        QString foldedKey = key.toString().toCaseFolded();
        if (current->index.contains(foldedKey))
            continue;
        current->index.insert(std::move(foldedKey), current->entries.size());
        current->entries.push_back({key.toString(), line.mid(equals + 1).toString()});
    }
}

// Needed after an erase, because the sections behind the gap have moved down by one and their
// positions in the index are out of date.
void IniFile::rebuildIndex()
{
    m_index.clear();
    for (std::size_t i = 0; i < m_sections.size(); ++i)
        m_index.insert(folded(m_sections[i].name), i);
}

void IniFile::Section::rebuildIndex()
{
    index.clear();
    for (std::size_t i = 0; i < entries.size(); ++i)
        index.insert(folded(entries[i].key), i);
}

const IniFile::Section* IniFile::findSection(const QString& name) const
{
    const auto it = m_index.constFind(folded(name));
    return it == m_index.cend() ? nullptr : &m_sections[it.value()];
}

// Entries may be changed through this pointer, but not the name, since the index is keyed by it.
IniFile::Section* IniFile::findSection(const QString& name)
{
    const auto it = m_index.constFind(folded(name));
    return it == m_index.cend() ? nullptr : &m_sections[it.value()];
}

IniFile::Section& IniFile::sectionForWriting(const QString& name)
{
    if (Section* section = findSection(name))
        return *section;
    m_sections.push_back({name, {}, {}});
    m_index.insert(folded(name), m_sections.size() - 1);
    return m_sections.back();
}

const IniFile::Entry* IniFile::findEntry(const Section& section, const QString& key)
{
    const auto it = section.index.constFind(folded(key));
    return it == section.index.cend() ? nullptr : &section.entries[it.value()];
}

IniFile::Entry* IniFile::findEntry(Section& section, const QString& key)
{
    const auto it = section.index.constFind(folded(key));
    return it == section.index.cend() ? nullptr : &section.entries[it.value()];
}

QStringList IniFile::sections() const
{
    QStringList names;
    names.reserve(qsizetype(m_sections.size()));
    for (const Section& section : m_sections)
        names.append(section.name);
    return names;
}

bool IniFile::sectionExists(const QString& section) const
{
    return findSection(section) != nullptr;
}

QStringList IniFile::keys(const QString& section) const
{
    QStringList names;
    if (const Section* found = findSection(section)) {
        for (const Entry& entry : found->entries)
            names.append(entry.key);
    }
    return names;
}

bool IniFile::valueExists(const QString& section, const QString& key) const
{
    const Section* found = findSection(section);
    return found && findEntry(*found, key);
}

// The default stands in for a missing section or key only; a key with nothing after '=' gives an
// empty text.
QString IniFile::readString(const QString& section, const QString& key,
                            const QString& defaultValue) const
{
    const Section* found = findSection(section);
    if (!found)
        return defaultValue;
    const Entry* entry = findEntry(*found, key);
    return entry ? entry->value : defaultValue;
}

// Sets *value only on success. A lone "0x" is too short for the hex branch and fails below at the
// 'x', as does a signed "-0x10".
bool IniFile::parseInteger(QStringView text, int* value)
{
    if (text.size() > 2 && text[0] == QLatin1Char('0') &&
        (text[1] == QLatin1Char('x') || text[1] == QLatin1Char('X'))) {
        const QStringView digits = text.mid(2);
        quint64 result = 0;
        for (QChar c : digits) {
            const int digit = hexDigitValue(c);
            if (digit < 0)
                return false;
            result = result * 16 + quint64(digit);
            // Checked after each digit, so result stays below 2^36 and cannot overflow its 64
            // bits. "0x1F" goes 1, then 1 * 16 + 15 = 31.
            if (result > 0xFFFFFFFFu)
                return false;
        }
        // Eight hex digits cover the whole 32 bits: 0xFFFFFFFF is -1.
        *value = int(quint32(result));
        return true;
    }

    qsizetype pos = 0;
    bool negative = false;
    if (pos < text.size() && (text[pos] == QLatin1Char('-') || text[pos] == QLatin1Char('+'))) {
        negative = text[pos] == QLatin1Char('-');
        ++pos;
    }
    // An empty text or a sign alone has no digits.
    if (pos == text.size())
        return false;
    qint64 result = 0;
    for (; pos < text.size(); ++pos) {
        const QChar c = text[pos];
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
        result = result * 10 + (c.unicode() - u'0');
        // One more than the largest int passes here, because "-2147483648" reaches 2147483648
        // before its sign is applied. The same digits without the minus are refused after the
        // loop.
        if (result > qint64(std::numeric_limits<int>::max()) + 1)
            return false;
    }
    if (negative)
        result = -result;
    if (result > std::numeric_limits<int>::max())
        return false;
    *value = int(result);
    return true;
}

int IniFile::readInteger(const QString& section, const QString& key, int defaultValue) const
{
    const Section* found = findSection(section);
    if (!found)
        return defaultValue;
    const Entry* entry = findEntry(*found, key);
    int value = 0;
    if (!entry || !parseInteger(entry->value, &value))
        return defaultValue;
    return value;
}

bool IniFile::readBool(const QString& section, const QString& key, bool defaultValue) const
{
    // The default travels through readInteger() as 1 or 0. "2" and "-1" count as true, while the
    // word "true" is no number and gives defaultValue.
    return readInteger(section, key, defaultValue ? 1 : 0) != 0;
}

void IniFile::writeString(const QString& section, const QString& key, const QString& value)
{
    Section& target = sectionForWriting(oneLine(section));
    const QString cleanKey = oneLine(key);
    if (Entry* entry = findEntry(target, cleanKey)) {
        entry->value = oneLine(value);
        return;
    }
    target.index.insert(folded(cleanKey), target.entries.size());
    target.entries.push_back({cleanKey, oneLine(value)});
}

void IniFile::writeInteger(const QString& section, const QString& key, int value)
{
    writeString(section, key, QString::number(value));
}

void IniFile::writeBool(const QString& section, const QString& key, bool value)
{
    writeString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

void IniFile::deleteKey(const QString& section, const QString& key)
{
    Section* found = findSection(section);
    if (!found)
        return;
    const auto it = found->index.constFind(folded(key));
    if (it == found->index.cend())
        return;
    found->entries.erase(found->entries.begin() + std::ptrdiff_t(it.value()));
    found->rebuildIndex();
}

void IniFile::eraseSection(const QString& section)
{
    const auto it = m_index.constFind(folded(section));
    if (it == m_index.cend())
        return;
    m_sections.erase(m_sections.begin() + std::ptrdiff_t(it.value()));
    rebuildIndex();
}

void IniFile::clearSection(const QString& section)
{
    if (Section* found = findSection(section)) {
        found->entries.clear();
        found->index.clear();
    }
}

QByteArray IniFile::toBytes() const
{
    // A byte order mark that parse() removed is not put back.
    QString text;
    for (const Section& section : m_sections) {
        text += QLatin1Char('[') + section.name + QLatin1String("]\r\n");
        for (const Entry& entry : section.entries)
            text += entry.key + QLatin1Char('=') + entry.value + QLatin1String("\r\n");
        text += QLatin1String("\r\n");
    }
    return text.toUtf8();
}

void IniFile::save() const
{
    const auto fail = [this](const QString& reason) {
        return AppError(
            QStringLiteral("Cannot write the settings file \"%1\": %2").arg(m_path, reason));
    };

    const QString folder = QFileInfo(m_path).absolutePath();
    if (!QFileInfo(folder).isDir() && !QDir().mkpath(folder))
        throw fail(QStringLiteral("Cannot create the folder \"%1\"").arg(folder));

    // QSaveFile writes to a temporary file that commit() renames over the target, so a failure
    // before that leaves the old settings file in place.
    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly))
        throw fail(file.errorString());
    // Before any content goes in: the file holds server addresses and user names.
    if (::fchmod(file.handle(), S_IRUSR | S_IWUSR) != 0) {
        // Copied first, since cancelWriting() may change errno.
        const int error = errno;
        file.cancelWriting();
        throw fail(QString::fromLocal8Bit(std::strerror(error)));
    }
    const QByteArray data = toBytes();
    if (file.write(data) != data.size()) {
        const QString reason = file.errorString();
        file.cancelWriting();
        throw fail(reason);
    }
    // Buffered bytes may be flushed only here, so a full disk can first show up at this call.
    if (!file.commit())
        throw fail(file.errorString());
}
