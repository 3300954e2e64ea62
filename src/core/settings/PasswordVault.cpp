/*
 * Turns a clear password into marked, encrypted text and back, with one key file serving both
 * directions. protect() loads the key, makes one if there is none, and encrypts. unprotect()
 * checks the mark, decodes, loads the key and decrypts, but makes no key, as a new one could not
 * open old text. On failure protect() throws, while unprotect() returns an empty text and reports
 * it through *ok.
 */
#include "core/settings/PasswordVault.h"

#include "core/base/AppError.h"
#include "core/base/AppPaths.h"
#include "core/base/Utf8Text.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>

namespace
{

using Key = std::array<unsigned char, crypto_secretbox_KEYBYTES>;

// Wipes the key from memory however the function using it ends.
struct KeyGuard {
    Key key{};
    ~KeyGuard() { sodium_memzero(key.data(), key.size()); }
};

// sodium_init() gives 0 on the first call, 1 if it ran before and -1 on failure. The static keeps
// the answer, so a failure is not retried.
bool sodiumReady()
{
    static const bool ready = sodium_init() >= 0;
    return ready;
}

// Missing and Unusable are kept apart because protect() makes a key only for a missing file.
// Replacing a key file that merely cannot be read would lose the passwords encrypted under it.
enum class KeyState { Loaded, Missing, Unusable };

// Fills *reason for Unusable only; the caller words the Missing case itself.
KeyState loadKey(const QString& path, Key& key, QString* reason)
{
    QFile file(path);
    if (!file.exists())
        return KeyState::Missing;
    if (!file.open(QIODevice::ReadOnly)) {
        *reason = file.errorString();
        return KeyState::Unusable;
    }
    const qint64 read = file.read(reinterpret_cast<char*>(key.data()), qint64(key.size()));
    // One more byte is asked for to detect a file that is too long: 0 means its end was reached.
    char extra = 0;
    if (read != qint64(key.size()) || file.read(&extra, 1) != 0) {
        sodium_memzero(key.data(), key.size());
        *reason = QStringLiteral("It does not hold a key of %1 bytes").arg(key.size());
        return KeyState::Unusable;
    }
    return KeyState::Loaded;
}

// write() may take fewer bytes than asked, so the loop goes on from where it stopped, and repeats
// a call that a signal interrupted.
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
void createKey(const QString& path)
{
    const QString action = QStringLiteral("Cannot create the password key file");
    const QString folder = QFileInfo(path).absolutePath();
    if (!QFileInfo(folder).isDir() && !QDir().mkpath(folder))
        throw AppError(
            QStringLiteral("%1 \"%2\": Cannot create the folder \"%3\"").arg(action, path, folder));

    // Lies in the target's own folder, because neither a hard link nor a rename can cross file
    // systems.
    QByteArray temporary = QFile::encodeName(
        QDir(folder).filePath(QStringLiteral(".%1.XXXXXX").arg(QFileInfo(path).fileName())));
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0)
        throw AppError::fromErrno(action, path, errno);

    KeyGuard fresh;
    randombytes_buf(fresh.key.data(), fresh.key.size());
    // The chain stops at the first failing call, so errno belongs to that call.
    const bool written = ::fchmod(fd, S_IRUSR | S_IWUSR) == 0 &&
                         writeAll(fd, fresh.key.data(), fresh.key.size()) && ::fsync(fd) == 0;
    // Saved before close() and unlink(), which may overwrite it.
    int error = errno;
    ::close(fd);
    if (!written) {
        ::unlink(temporary.constData());
        throw AppError::fromErrno(action, path, error);
    }

    const QByteArray target = QFile::encodeName(path);
    // link() does not replace an existing target. Either outcome leaves a key at path, so only the
    // temporary name has to go.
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

const QString Mark = QStringLiteral("enc1:");

} // namespace

QString PasswordVault::mark()
{
    return Mark;
}

bool PasswordVault::isProtected(const QString& text)
{
    return text.startsWith(Mark);
}

// Does not look for the mark: a text that is already protected would be encrypted a second time.
QString PasswordVault::protect(const QString& password)
{
    const QString path = AppPaths::keyPath();
    if (!sodiumReady())
        throw AppError(QStringLiteral("Cannot protect the password with the key file \"%1\": "
                                      "the encryption library could not be started")
                           .arg(path));

    KeyGuard guard;
    QString reason;
    KeyState state = loadKey(path, guard.key, &reason);
    if (state == KeyState::Missing) {
        createKey(path);
        // Read back from the file, since the key there may be the one another instance made.
        state = loadKey(path, guard.key, &reason);
        if (state == KeyState::Missing)
            reason = QStringLiteral("The file was not created");
    }
    if (state != KeyState::Loaded)
        throw AppError(
            QStringLiteral("Cannot use the password key file \"%1\": %2").arg(path, reason));

    const QByteArray plain = password.toUtf8();
    // Holds the nonce, the authentication code and as many encrypted bytes as the password has: 24
    // + 16 + 5 = 45 bytes for a five-byte password, or 60 base64 characters.
    QByteArray box(qsizetype(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) +
                       plain.size(),
                   Qt::Uninitialized);
    auto* nonce = reinterpret_cast<unsigned char*>(box.data());
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES,
                          reinterpret_cast<const unsigned char*>(plain.constData()),
                          quint64(plain.size()), nonce, guard.key.data());
    return Mark + QString::fromLatin1(box.toBase64());
}

QString PasswordVault::unprotect(const QString& text, bool* ok)
{
    // Set first, so the failing returns below need not set it.
    if (ok)
        *ok = false;
    if (!isProtected(text)) {
        if (ok)
            *ok = true;
        return text;
    }
    if (!sodiumReady())
        return QString();

    const auto decoded = QByteArray::fromBase64Encoding(text.mid(Mark.size()).toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return QString();
    const QByteArray& box = *decoded;
    const qsizetype headerSize = crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES;
    // Exactly 40 bytes is a protected empty password; anything shorter would give plain a negative
    // size below.
    if (box.size() < headerSize)
        return QString();

    KeyGuard guard;
    QString reason;
    if (loadKey(AppPaths::keyPath(), guard.key, &reason) != KeyState::Loaded)
        return QString();

    const auto* nonce = reinterpret_cast<const unsigned char*>(box.constData());
    const qsizetype cipherSize = box.size() - qsizetype(crypto_secretbox_NONCEBYTES);
    QByteArray plain(cipherSize - qsizetype(crypto_secretbox_MACBYTES), Qt::Uninitialized);
    // The authentication code is checked before decryption, so a wrong key or a changed byte fails
    // here instead of giving a garbled password.
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()),
                                   nonce + crypto_secretbox_NONCEBYTES, quint64(cipherSize), nonce,
                                   guard.key.data()) != 0)
        return QString();
    if (ok)
        *ok = true;
    const QString password = utf8Text(plain);
    sodium_memzero(plain.data(), std::size_t(plain.size()));
    return password;
}
