// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/settings/PasswordVault.h"

#include "core/base/AppError.h"
#include "core/base/AppPaths.h"
#include "core/base/Utf8Text.h"
#include "core/settings/PasswordKey.h"

#include <QByteArray>

#include <sodium.h>

#include <algorithm>
#include <vector>

namespace
{

// Turns a password into text that can be stored and back again. protect() encrypts under the key
// from PasswordKey::protectingKey() and returns the mark followed by Base64; unprotect() reverses
// this, trying the keys from PasswordKey::openingKeys() in order. Both need sodiumReady() to
// succeed before they ask for a key. On failure protect() throws, while unprotect() returns an
// empty string and leaves *ok false.
bool sodiumReady()
{
    // sodium_init() gives 1 when the library was already started, so only a negative result is a
    // failure.
    static const bool ready = sodium_init() >= 0;
    return ready;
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

QString PasswordVault::protect(const QString& password)
{
    const QString path = AppPaths::keyPath();
    if (!sodiumReady())
        throw AppError(QStringLiteral("Cannot protect the password with the key file \"%1\": "
                                      "the encryption library could not be started")
                           .arg(path));

    const PasswordKey::Bytes key = PasswordKey::protectingKey();
    const QByteArray plain = password.toUtf8();
    // Layout: nonce (24 bytes), tag (16), ciphertext as long as the password. Eight UTF-8 bytes
    // make 48, which is 64 Base64 characters after the mark.
    QByteArray box(qsizetype(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) +
                       plain.size(),
                   Qt::Uninitialized);
    auto* nonce = reinterpret_cast<unsigned char*>(box.data());
    // A nonce must not repeat under one key, so each call draws a new one; equal passwords
    // therefore give different texts.
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES,
                          reinterpret_cast<const unsigned char*>(plain.constData()),
                          quint64(plain.size()), nonce, key.data.data());
    return Mark + QString::fromLatin1(box.toBase64());
}

QString PasswordVault::unprotect(const QString& text, bool* ok)
{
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
    // Exactly 40 bytes is an empty password; anything shorter would make the size of plain
    // negative.
    if (box.size() < headerSize)
        return QString();

    const auto* nonce = reinterpret_cast<const unsigned char*>(box.constData());
    const qsizetype cipherSize = box.size() - qsizetype(crypto_secretbox_NONCEBYTES);
    QByteArray plain(cipherSize - qsizetype(crypto_secretbox_MACBYTES), Qt::Uninitialized);
    const auto opens = [&](const PasswordKey::Bytes& key) {
        return crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()),
                                          nonce + crypto_secretbox_NONCEBYTES, quint64(cipherSize),
                                          nonce, key.data.data()) == 0;
    };
    const std::vector<PasswordKey::Bytes> keys = PasswordKey::openingKeys();
    // Stops at the first key whose tag check passes, so plain holds that key's result. With no
    // keys, none_of is true and opening fails.
    if (std::none_of(keys.cbegin(), keys.cend(), opens))
        return QString();
    if (ok)
        *ok = true;
    const QString password = utf8Text(plain);
    sodium_memzero(plain.data(), std::size_t(plain.size()));
    return password;
}
