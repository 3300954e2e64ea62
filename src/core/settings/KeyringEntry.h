// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

// One secret in the desktop's keyring (the Secret Service of GNOME Keyring and others, or
// KWallet on KDE), reached through QtKeychain under the program's name and a key of its
// own. Each call waits for the keyring's answer in a local event loop that lets the window
// repaint but takes no input, at most TimeoutMs, so that a keyring that hangs never holds
// the program up. Works on the application's thread only; anywhere else, or before the
// application object exists, there is no keyring.
class KeyringEntry
{
public:
    static constexpr int TimeoutMs = 5000;

    enum class Status {
        Done,     // read: data holds the secret; write and remove: done
        NotFound, // the keyring answered that it holds no such entry
        NoKeyring // no keyring answered, it refused, or it took longer than TimeoutMs
    };
    struct Result {
        Status status = Status::NoKeyring;
        QByteArray data;
        QString reason; // the keyring's words when it failed
    };

    explicit KeyringEntry(const QString& key);

    // Each throws Abandoned when the program starts closing before or while it waits.
    Result read() const;
    Result write(const QByteArray& data) const;
    Result remove() const;

private:
    QString m_key;
};
