// SPDX-License-Identifier: GPL-3.0-or-later
// The protected form of a stored password.
//
// Input: a text, as UTF-8 (a byte order mark at its start is part of the text).

#include "FuzzCheck.h"

#include "core/base/AppPaths.h"
#include "core/base/Utf8Text.h"
#include "core/settings/PasswordVault.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The key file goes into this run's folder.
    static const bool keyInFolder = (AppPaths::setOverrideRoot(FuzzCheck::folder()), true);
    (void)keyInFolder;
    const QByteArray input = FuzzCheck::bytes(data, size);
    const QString text = utf8Text(input);

    // Any stored text: an unmarked one is the password itself; a marked one that does
    // not decrypt gives an empty password and says so.
    bool ok = false;
    const QString stored = PasswordVault::unprotect(text, &ok);
    if (!PasswordVault::isProtected(text))
        FUZZ_CHECK(ok && stored == text);
    else if (!ok)
        FUZZ_CHECK(stored.isEmpty());

    // Bytes that were not made with the key never decrypt, however well-formed.
    const QString forged = PasswordVault::mark() + QString::fromLatin1(input.toBase64());
    FUZZ_CHECK(PasswordVault::unprotect(forged, &ok).isEmpty() && !ok);

    // Protect, then unprotect: the same text, every character of it.
    const QString protectedText = PasswordVault::protect(text);
    FUZZ_CHECK(PasswordVault::isProtected(protectedText));
    FUZZ_CHECK(PasswordVault::unprotect(protectedText, &ok) == text && ok);
    return 0;
}
