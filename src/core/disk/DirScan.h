// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QFlags>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <functional>

// Walks a folder tree with the system's own listing and collects the paths of the
// files it meets. Every entry the listing returns (including "." and "..") goes to
// onEntryFound the moment it is read; nothing is sorted or read ahead, and a
// subfolder is walked as soon as its entry comes up.
//
// An entry is "hidden" when its name begins with a dot (other than "." and ".."), a
// "system" entry when it is neither a regular file nor a folder (FIFO, socket, device,
// or a link that leads nowhere), and a "folder" when it is a directory or a link to
// one. Everything else is an ordinary file.
class DirScan : public QObject
{
    Q_OBJECT
public:
    // Kinds of entries the listing may return. An entry that is hidden, system or a
    // folder is returned only when each of those kinds it is of is in the set (a hidden
    // folder needs Hidden and Folders). Ordinary files need nothing, so every set that is
    // not empty returns them; Files stands for them, and alone asks for nothing else.
    enum Kind {
        Files = 0x01,
        Folders = 0x02,
        Hidden = 0x04,
        System = 0x08,
        AllEntries = Files | Folders | Hidden | System,
    };
    Q_DECLARE_FLAGS(Kinds, Kind)
    Q_FLAG(Kinds)

    // Called with the full path of every entry a listing returns. The path is the walk's
    // own, changed in place for the next entry: copy it to keep it.
    using EntryFoundHandler = std::function<void(const QString& path)>;
    // The entry at hand as the listing has it, for a handler that reads it where it is.
    // Valid only during the call.
    struct Entry {
        const QString& path; // as onEntryFound gets it
        QStringView name;    // the last part of path
        // The folder being listed, held open: openat(folder, fileName, ...) opens the entry
        // without the system looking up the whole path again.
        int folder;
        const char* fileName; // the name as the system spells it
        Kinds kinds;          // Hidden, System, Folders as they apply; none for a plain file
    };
    using EntryHandler = std::function<void(const Entry& entry)>;
    // Called with the path of a folder that cannot be listed, and the system's reason
    // (errno).
    using FolderFailedHandler = std::function<void(const QString& path, int error)>;

    explicit DirScan(QObject* parent = nullptr);
    ~DirScan() override;

    // The start folder, without a trailing separator: entries are reported as
    // directory + "/" + name, so "/games/" gives "/games//default.xbe", and the empty
    // text stands for the root folder. A relative path is taken from the working folder.
    QString directory() const { return m_directory; }
    void setDirectory(const QString& directory) { m_directory = directory; }

    // Wildcard pattern every name is matched against, in the start folder and in the
    // subfolders: "*" any run of characters, "?" one character, letters in any case;
    // a trailing ".*" also matches a name without a dot, so "*.*" matches every name.
    // scan() trims it and makes an empty one "*.*".
    QString fileMask() const { return m_fileMask; }
    void setFileMask(const QString& mask) { m_fileMask = mask; }

    // Kinds of entries the listing may return (see Kind); the empty set stands for all
    // of them. Folders are walked only when Folders is in the set.
    Kinds kinds() const { return m_kinds; }
    void setKinds(Kinds kinds) { m_kinds = kinds; }

    // Whether the walk goes into the subfolders the listing returns (depth first).
    bool scanSubfolders() const { return m_scanSubfolders; }
    void setScanSubfolders(bool scanSubfolders) { m_scanSubfolders = scanSubfolders; }

    // Full paths of the files (every returned entry that is no folder) the last scan
    // met, in the order met; empty when the scan does not keep them.
    QStringList fileList() const { return m_fileList; }
    // Whether scan() keeps fileList (on by default). A caller that takes each entry from
    // onEntryFound turns it off: a large tree's list costs memory for nothing.
    bool keepFileList() const { return m_keepFileList; }
    void setKeepFileList(bool keep) { m_keepFileList = keep; }

    EntryFoundHandler onEntryFound() const { return m_onEntryFound; }
    void setOnEntryFound(EntryFoundHandler handler) { m_onEntryFound = std::move(handler); }
    // Hears of the same entries as onEntryFound, right after it, with what the listing
    // knows of each (see Entry).
    EntryHandler onEntry() const { return m_onEntry; }
    void setOnEntry(EntryHandler handler) { m_onEntry = std::move(handler); }

    // A folder the walk cannot list (no access, for example; not one that is missing or
    // no folder) goes to onFolderFailed, the start folder included.
    FolderFailedHandler onFolderFailed() const { return m_onFolderFailed; }
    void setOnFolderFailed(FolderFailedHandler handler) { m_onFolderFailed = std::move(handler); }

    // Walks the tree on the calling thread and returns when done. A folder that cannot
    // be listed (missing, no access, no folder) counts as empty; this is no error, and
    // only onFolderFailed hears of it.
    // Each real folder is walked once per scan, so links that lead back up end.
    // Nothing but folders is opened, and an entry is stat'ed only where the listing does
    // not tell plain files and folders apart (links, file systems that do not say).
    //
    // The walk works from the property values scan() started with, so the handler may
    // change properties or run the event loop. An exception from the handler ends the
    // walk and leaves scan(); fileList then holds the files met before that entry.
    // When the scanner is destroyed while the handler runs, the walk stops there; when
    // the handler starts a new scan() on the same scanner, the older walk stops once the
    // handler returns, and fileList is the newer scan's.
    void scan();

    // Whether name matches the wildcard pattern as the scan matches names (see fileMask).
    static bool matches(const QString& pattern, const QString& name);

private:
    class Walk;

    QString m_directory;
    QString m_fileMask;
    Kinds m_kinds;
    bool m_scanSubfolders = false;
    QStringList m_fileList;
    bool m_keepFileList = true;
    EntryFoundHandler m_onEntryFound;
    EntryHandler m_onEntry;
    FolderFailedHandler m_onFolderFailed;
    quint64 m_scanNumber = 0;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(DirScan::Kinds)
