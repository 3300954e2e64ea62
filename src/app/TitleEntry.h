#pragma once

#include <QString>

// One row of the title list. The five fields are also the list's five columns.
struct TitleEntry {
    enum Column { Current = 0, Original, Location, ServerId, Modified, ColumnCount };

    static constexpr int MaxCurrentLength = 44;
    static inline const QString LocalPrefix = QStringLiteral("HDD:");
    static inline const QString RemotePrefix = QStringLiteral("FTP:");

    QString current;  // the title as the user sees and edits it
    QString original; // the title last read from or written to the file
    QString location; // "HDD:" or "FTP:" and the path
    QString serverId; // the console's id in braces; empty for a local row
    bool modified = false;

    // The text of one column; the modified flag reads "True" or "False".
    QString text(int column) const;

    static TitleEntry fromFile(const QString& prefix, const QString& path, const QString& title,
                               const QString& serverId = QString());
};
