// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QHashFunctions>
#include <QString>
#include <optional>

// Where a listed XBE file is: a path on this computer, or a path on a console (which
// console is the row's console id). The list, the exported lists, the settings and the
// recovery files write it as "HDD:" or "FTP:" and the path.
class Location
{
public:
    static Location local(const QString& path);
    static Location console(const QString& path);

    // The location a text from outside names: "HDD:" or "FTP:" and a path from the root
    // ("/..."); none for any other text.
    static std::optional<Location> parse(const QString& text);
    // The location of a text this program wrote: "HDD:" or "FTP:" and the path as it was
    // given (a local name pasted into the list may be relative); none for any other text.
    static std::optional<Location> fromText(const QString& text);

    bool isLocal() const { return m_side == Side::Local; }
    bool isConsole() const { return m_side == Side::Console; }
    const QString& path() const { return m_path; }
    // "HDD:" or "FTP:" and the path.
    QString text() const;

    friend bool operator==(const Location& a, const Location& b)
    {
        return a.m_side == b.m_side && a.m_path == b.m_path;
    }
    friend bool operator!=(const Location& a, const Location& b) { return !(a == b); }
    friend size_t qHash(const Location& place, size_t seed = 0)
    {
        return qHashMulti(seed, int(place.m_side), place.m_path);
    }

private:
    enum class Side { Local, Console };

    Location(Side side, const QString& path) : m_side(side), m_path(path) {}

    Side m_side;
    QString m_path;
};
