// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QString>

#include <array>
#include <vector>

// The key that protects the saved console passwords, and where it lives. When the
// desktop's keyring answers, the key is one entry there, under the program's name; when
// none answers (a bare session, a server, no Secret Service, a locked keyring, a time-out)
// it lives in the 0600 file AppPaths::keyPath(), and the program says so once a run (told).
// The first run that finds a key file while a keyring answers moves the key into the
// keyring (written, read back and compared) and removes the file; the passwords stay
// encrypted under the same key. The keyring is asked once a run, when a key is first
// needed; its key is then kept in memory for the run.
class PasswordKey : public QObject
{
    Q_OBJECT
public:
    static constexpr std::size_t Size = 32;

    // A key; wiped from memory when it goes.
    struct Bytes {
        std::array<unsigned char, Size> data{};
        Bytes() = default;
        Bytes(const Bytes& other) = default;
        Bytes& operator=(const Bytes& other) = default;
        ~Bytes();
        bool operator==(const Bytes& other) const;
    };

    enum class Place { NotAsked, Keyring, File };

    static PasswordKey& instance();

    // The keys that may open a stored password, the one in use first: the keyring's, and a
    // key file left beside it (passwords saved while the keyring did not answer), or the
    // key file alone. Empty when there is no key yet. Never makes a key.
    static std::vector<Bytes> openingKeys();

    // The key new passwords are protected with, made when there is none yet (in the
    // keyring, else in the key file). Throws AppError naming the key file when the key
    // cannot be made or read.
    static Bytes protectingKey();

    // Where the key lives this run; NotAsked until a key was first needed.
    static Place place();
    // What the program said about the key file this run, empty when it said nothing.
    static QString notice();

    // For tests that start the program again in one process: the keyring is asked again
    // and the notice can be given again.
    static void reset();

signals:
    // The key lives in the key file because the keyring did not answer or did not take
    // it: text says where, for the user. Given once a run.
    void told(const QString& text);

private:
    PasswordKey() = default;
};
