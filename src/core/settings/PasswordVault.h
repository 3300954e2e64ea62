// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// Keeps FTP passwords out of the settings file in clear text. A protected password is
// "enc1:" followed by base64 of a random nonce and the password encrypted with
// libsodium's secretbox under a random per-user key: PasswordKey says where it lives (the
// desktop's keyring, else the file AppPaths::keyPath()).
namespace PasswordVault
{

// The text that starts every protected password.
QString mark();

bool isProtected(const QString& text);

// The protected form of password, with a fresh nonce each time. Makes the key on first
// use. Throws AppError naming the key file when the key cannot be made or read: the
// password is never handed back in clear text instead. Throws Abandoned when the program
// starts closing while the keyring is asked.
QString protect(const QString& password);

// The password in text: an unmarked text is the password itself; a marked text that
// cannot be decrypted (another user's key, no key, damaged text) gives an empty
// password. *ok, when given, tells whether text was plain or decrypted correctly.
// Throws Abandoned when the program starts closing while the keyring is asked.
QString unprotect(const QString& text, bool* ok = nullptr);

} // namespace PasswordVault
