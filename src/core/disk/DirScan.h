#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <initializer_list>

// Kinds of entries a folder listing may return. Each kind stands for one bit of the
// listing's attribute mask (see TEnumAttrBits); etAnyFile stands for all six.
enum TEnumAttr { etReadOnly, etHidden, etSysFile, etVolumeID, etDirectory, etArchive, etAnyFile };

// The attribute bit(s) of a kind: 0x01, 0x02, 0x04, 0x08, 0x10, 0x20; etAnyFile 0x3F.
constexpr int TEnumAttrBits(TEnumAttr attr)
{
    return attr == etAnyFile ? 0x3F : 1 << int(attr);
}

// A set of TEnumAttr members.
class TEnumAttrSet
{
public:
    constexpr TEnumAttrSet() = default;
    constexpr TEnumAttrSet(std::initializer_list<TEnumAttr> members)
    {
        for (TEnumAttr member : members)
            m_members |= memberBit(member);
    }

    constexpr bool contains(TEnumAttr member) const { return m_members & memberBit(member); }
    constexpr bool isEmpty() const { return m_members == 0; }
    constexpr TEnumAttrSet& insert(TEnumAttr member)
    {
        m_members |= memberBit(member);
        return *this;
    }
    constexpr TEnumAttrSet& remove(TEnumAttr member)
    {
        m_members &= ~memberBit(member);
        return *this;
    }

    // The union of the attribute bits of the members (0 for the empty set).
    constexpr int bits() const
    {
        int result = 0;
        for (int member = etReadOnly; member <= etAnyFile; ++member)
            if (contains(TEnumAttr(member)))
                result |= TEnumAttrBits(TEnumAttr(member));
        return result;
    }

    friend constexpr bool operator==(TEnumAttrSet a, TEnumAttrSet b)
    {
        return a.m_members == b.m_members;
    }
    friend constexpr bool operator!=(TEnumAttrSet a, TEnumAttrSet b) { return !(a == b); }

private:
    static constexpr unsigned memberBit(TEnumAttr member) { return 1u << unsigned(member); }

    unsigned m_members = 0;
};

// Called with the full path of every entry a listing returns.
using TScanItemFoundEvent = std::function<void(const QString& AItem)>;

// Called with the path of a folder that cannot be listed, and the system's reason (errno).
using TFolderFailedEvent = std::function<void(const QString& path, int error)>;

// Walks a folder tree with the system's own listing and collects the paths of the
// files it meets. Every entry the listing returns (including "." and "..") goes to
// OnScanItemFound the moment it is read; nothing is sorted or read ahead, and a
// subfolder is walked as soon as its entry comes up.
//
// On this system an entry is "hidden" when its name begins with a dot (other than
// "." and ".."), a "system" entry when it is neither a regular file nor a folder
// (FIFO, socket, device, or a link that leads nowhere), and a "folder" when it is a
// directory or a link to one. Read-only and archive never keep an entry out; no entry
// is ever a volume label.
class TDirScan : public QObject
{
    Q_OBJECT
public:
    explicit TDirScan(QObject* parent = nullptr);
    ~TDirScan() override;

    // The start folder, without a trailing separator: entries are reported as
    // Directory + "/" + name, so "/games/" gives "/games//default.xbe", and the empty
    // text stands for the root folder. A relative path is taken from the working folder.
    QString Directory() const { return m_directory; }
    void SetDirectory(const QString& directory) { m_directory = directory; }

    // Wildcard pattern every name is matched against, in the start folder and in the
    // subfolders: "*" any run of characters, "?" one character, letters in any case;
    // a trailing ".*" also matches a name without a dot, so "*.*" matches every name.
    // Scan trims it and makes an empty one "*.*".
    QString FileMask() const { return m_fileMask; }
    void SetFileMask(const QString& mask) { m_fileMask = mask; }

    // Kinds of entries the listing may return; the empty set stands for all of them.
    // An entry that is hidden, system or a folder is returned only when that kind is in
    // the set. Folders are walked only when etDirectory (or etAnyFile) is.
    TEnumAttrSet Attributes() const { return m_attributes; }
    void SetAttributes(TEnumAttrSet attributes) { m_attributes = attributes; }

    // Whether the walk goes into the subfolders the listing returns (depth first).
    bool ScanSubDir() const { return m_scanSubDir; }
    void SetScanSubDir(bool scanSubDir) { m_scanSubDir = scanSubDir; }

    // Full paths of the files (every returned entry that is no folder) the last scan
    // met, in the order met; empty when the scan does not keep them.
    QStringList FileList() const { return m_fileList; }
    // Whether Scan keeps FileList (on by default). A caller that takes each entry from
    // OnScanItemFound turns it off: a large tree's list costs memory for nothing.
    bool KeepFileList() const { return m_keepFileList; }
    void SetKeepFileList(bool keep) { m_keepFileList = keep; }

    TScanItemFoundEvent OnScanItemFound() const { return m_onScanItemFound; }
    void SetOnScanItemFound(TScanItemFoundEvent handler) { m_onScanItemFound = std::move(handler); }

    // A folder the walk cannot list (no access, for example; not one that is missing or
    // no folder) goes to OnFolderFailed, the start folder included.
    TFolderFailedEvent OnFolderFailed() const { return m_onFolderFailed; }
    void SetOnFolderFailed(TFolderFailedEvent handler) { m_onFolderFailed = std::move(handler); }

    // Walks the tree on the calling thread and returns when done. A folder that cannot
    // be listed (missing, no access, no folder) counts as empty; this is no error, and
    // only OnFolderFailed hears of it.
    // Each real folder is walked once per scan, so links that lead back up end.
    // Entries are only ever stat'ed: nothing but folders is opened.
    //
    // The walk works from the property values Scan started with, so the handler may
    // change properties or run the event loop. An exception from the handler ends the
    // walk and leaves Scan; FileList then holds the files met before that entry.
    // When the scanner is destroyed while the handler runs, the walk stops there; when
    // the handler starts a new Scan on the same scanner, the older walk stops once the
    // handler returns, and FileList is the newer scan's.
    void Scan();

private:
    class Walk;

    QString m_directory;
    QString m_fileMask;
    TEnumAttrSet m_attributes;
    bool m_scanSubDir = false;
    QStringList m_fileList;
    bool m_keepFileList = true;
    TScanItemFoundEvent m_onScanItemFound;
    TFolderFailedEvent m_onFolderFailed;
    quint64 m_scanNumber = 0;
};

// Whether name matches the wildcard pattern as TDirScan matches names (see FileMask).
bool DirScanMatches(const QString& pattern, const QString& name);
