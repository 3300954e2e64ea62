// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/settings/PasswordKey.h"

#include "core/base/AppError.h"
#include "core/base/AppPaths.h"
#include "core/settings/KeyringEntry.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

static_assert(PasswordKey::Size == crypto_secretbox_KEYBYTES);

namespace
{

using Bytes = PasswordKey::Bytes;

// The keyring entry that holds the key, under the program's name.
const QString EntryKey = QStringLiteral("password key");

// What the user is told when the key lives in the key file.
QString noKeyringText(const QString& path)
{
    return QStringLiteral("No keyring answered; the password key is kept in the file \"%1\".")
        .arg(path);
}
QString notTakenText(const QString& path)
{
    return QStringLiteral(
               "The keyring did not take the password key; it is kept in the file \"%1\".")
        .arg(path);
}

struct State {
    PasswordKey::Place place = PasswordKey::Place::NotAsked;
    // The keyring's key, once read or stored this run.
    bool haveKey = false;
    Bytes key;
    QString notice;
};

State& state()
{
    static State s;
    return s;
}

// ---- the key file ------------------------------------------------------------------

enum class FileState { Loaded, Missing, Unusable };

FileState loadFile(const QString& path, Bytes& key, QString* reason)
{
    QFile file(path);
    if (!file.exists())
        return FileState::Missing;
    if (!file.open(QIODevice::ReadOnly)) {
        *reason = file.errorString();
        return FileState::Unusable;
    }
    const qint64 read =
        file.read(reinterpret_cast<char*>(key.data.data()), qint64(key.data.size()));
    char extra = 0;
    if (read != qint64(key.data.size()) || file.read(&extra, 1) != 0) {
        sodium_memzero(key.data.data(), key.data.size());
        *reason = QStringLiteral("It does not hold a key of %1 bytes").arg(key.data.size());
        return FileState::Unusable;
    }
    return FileState::Loaded;
}

bool writeAll(int fd, const unsigned char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        size -= std::size_t(written);
    }
    return true;
}

// Makes a new key file. The key goes into a temporary file that mkstemp creates with
// mode 0600, which is then linked into place, so the key is never visible to others and
// never half-written. When another instance made the key meanwhile, that key is kept.
void createFile(const QString& path)
{
    const QString action = QStringLiteral("Cannot create the password key file");
    const QString folder = QFileInfo(path).absolutePath();
    if (!QFileInfo(folder).isDir() && !QDir().mkpath(folder))
        throw AppError(
            QStringLiteral("%1 \"%2\": Cannot create the folder \"%3\"").arg(action, path, folder));

    QByteArray temporary = QFile::encodeName(
        QDir(folder).filePath(QStringLiteral(".%1.XXXXXX").arg(QFileInfo(path).fileName())));
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0)
        throw AppError::fromErrno(action, path, errno);

    Bytes fresh;
    randombytes_buf(fresh.data.data(), fresh.data.size());
    const bool written = ::fchmod(fd, S_IRUSR | S_IWUSR) == 0 &&
                         writeAll(fd, fresh.data.data(), fresh.data.size()) && ::fsync(fd) == 0;
    int error = errno;
    ::close(fd);
    if (!written) {
        ::unlink(temporary.constData());
        throw AppError::fromErrno(action, path, error);
    }

    const QByteArray target = QFile::encodeName(path);
    if (::link(temporary.constData(), target.constData()) == 0 || errno == EEXIST) {
        ::unlink(temporary.constData());
        return;
    }
    // A file system without hard links: a plain rename still puts a complete file there.
    if (::rename(temporary.constData(), target.constData()) != 0) {
        error = errno;
        ::unlink(temporary.constData());
        throw AppError::fromErrno(action, path, error);
    }
}

// The key file's key, made when there is none. Throws AppError naming the file.
Bytes fileKeyMadeIfMissing(const QString& path)
{
    Bytes key;
    QString reason;
    FileState loaded = loadFile(path, key, &reason);
    if (loaded == FileState::Missing) {
        createFile(path);
        loaded = loadFile(path, key, &reason);
        if (loaded == FileState::Missing)
            reason = QStringLiteral("The file was not created");
    }
    if (loaded != FileState::Loaded)
        throw AppError(
            QStringLiteral("Cannot use the password key file \"%1\": %2").arg(path, reason));
    return key;
}

// ---- the keyring -------------------------------------------------------------------

QByteArray toByteArray(const Bytes& key)
{
    return QByteArray(reinterpret_cast<const char*>(key.data.data()), qsizetype(key.data.size()));
}

// Takes a key of the right size out of a keyring's answer, wiping the answer.
bool fromByteArray(QByteArray& bytes, Bytes& key)
{
    const bool fits = bytes.size() == qsizetype(key.data.size());
    if (fits)
        std::copy(bytes.cbegin(), bytes.cend(), key.data.begin());
    sodium_memzero(bytes.data(), std::size_t(bytes.size()));
    return fits;
}

// Stores the key in the keyring and reads it back: true when the keyring holds it now.
bool storeInKeyring(const Bytes& key)
{
    const KeyringEntry entry(EntryKey);
    QByteArray sent = toByteArray(key);
    const KeyringEntry::Result written = entry.write(sent);
    sodium_memzero(sent.data(), std::size_t(sent.size()));
    if (written.status != KeyringEntry::Status::Done)
        return false;
    KeyringEntry::Result back = entry.read();
    Bytes held;
    return back.status == KeyringEntry::Status::Done && fromByteArray(back.data, held) &&
           held == key;
}

void tell(const QString& text)
{
    State& s = state();
    s.place = PasswordKey::Place::File;
    if (!s.notice.isEmpty())
        return;
    s.notice = text;
    emit PasswordKey::instance().told(text);
}

// Asks the keyring once a run: takes its key, or moves a key file into it.
void askKeyring()
{
    State& s = state();
    if (s.place != PasswordKey::Place::NotAsked)
        return;
    const QString path = AppPaths::keyPath();
    KeyringEntry::Result found = KeyringEntry(EntryKey).read();
    if (found.status == KeyringEntry::Status::NoKeyring) {
        tell(noKeyringText(path));
        return;
    }
    s.place = PasswordKey::Place::Keyring;

    Bytes fileKey;
    QString reason;
    const bool fileLoaded = loadFile(path, fileKey, &reason) == FileState::Loaded;
    if (found.status == KeyringEntry::Status::Done && fromByteArray(found.data, s.key)) {
        s.haveKey = true;
        // The same key in the file: a move that stopped before the file went.
        if (fileLoaded && fileKey == s.key)
            QFile::remove(path);
        return;
    }
    if (!fileLoaded)
        return;
    if (!storeInKeyring(fileKey)) {
        tell(notTakenText(path));
        return;
    }
    s.key = fileKey;
    s.haveKey = true;
    QFile::remove(path);
}

} // namespace

PasswordKey::Bytes::~Bytes()
{
    sodium_memzero(data.data(), data.size());
}

bool PasswordKey::Bytes::operator==(const Bytes& other) const
{
    return sodium_memcmp(data.data(), other.data.data(), data.size()) == 0;
}

PasswordKey& PasswordKey::instance()
{
    static PasswordKey key;
    return key;
}

std::vector<PasswordKey::Bytes> PasswordKey::openingKeys()
{
    askKeyring();
    const State& s = state();
    std::vector<Bytes> keys;
    if (s.haveKey)
        keys.push_back(s.key);
    Bytes fileKey;
    QString reason;
    if (loadFile(AppPaths::keyPath(), fileKey, &reason) == FileState::Loaded &&
        !(s.haveKey && fileKey == s.key))
        keys.push_back(fileKey);
    return keys;
}

PasswordKey::Bytes PasswordKey::protectingKey()
{
    askKeyring();
    State& s = state();
    if (s.haveKey)
        return s.key;
    const QString path = AppPaths::keyPath();
    if (s.place == Place::Keyring) {
        Bytes fresh;
        randombytes_buf(fresh.data.data(), fresh.data.size());
        if (storeInKeyring(fresh)) {
            s.key = fresh;
            s.haveKey = true;
            return fresh;
        }
        tell(notTakenText(path));
    }
    return fileKeyMadeIfMissing(path);
}

PasswordKey::Place PasswordKey::place()
{
    return state().place;
}

QString PasswordKey::notice()
{
    return state().notice;
}

void PasswordKey::reset()
{
    state() = State();
}
