// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/ftp/ConsoleTitleWrite.h"
#include "core/ftp/FtpListing.h"
#include "core/xbe/XbeInfo.h"

#include <QString>
#include <QStringList>
#include <QUuid>
#include <functional>
#include <optional>

class Settings;
class FtpConnection;

// What ConsoleTitles::readGameInfo learns of a console file.
struct ConsoleGameInfo {
    qint64 size = 0; // of the whole file
    Xbe::GameInfo info;
    bool unchanged = false; // the file has the size the caller knew: nothing else was read
};

// The titles of the XBE files on the consoles of the settings, over one connection:
// connecting to a console, reading a title from the first block of a file, writing one
// by the safe sequence (ConsoleTitleWrite), deleting a file, scanning a folder tree and
// starting a helper program. Nothing here shows anything: failures come back as values
// with the program's texts, or as AppError for local files.
class ConsoleTitles
{
public:
    ConsoleTitles(FtpConnection& connection, const Settings& settings);

    FtpConnection& connection() const { return m_ftp; }

    // ---- connecting
    enum class Connect {
        Connected,
        Unknown,    // no console of the settings has that id
        Incomplete, // its address, port, user name or password is missing
        Failed,     // connection().lastError() says why
    };
    // What the user is told about a console whose settings are incomplete.
    static QString incompleteText();
    // Closes an open connection and connects to the console with id, changing to
    // folder (empty: the console's start folder). With report, a failure is told through
    // the connection's failed signal too.
    Connect connect(const QUuid& id, const QString& folder = QString(), bool report = true);
    // Whether the settings have the console with id, with its address, port, user name and
    // password.
    bool isComplete(const QUuid& id) const;
    // Whether the connection is open to the console with id, as its settings say now
    // (address, port, user, password, mode): then it can be used for that console's files
    // instead of connecting again.
    bool isConnectedTo(const QUuid& id) const;

    // ---- reading and writing titles
    struct Title {
        enum Result { Read, NotXbe, Unreadable } result;
        QString title;
        // Why a NotXbe or Unreadable file has no title, in words that follow its name
        // (Xbe::problemLine): "is not an XBE", "cannot be read from the console: ...".
        QString problem;
    };
    // The title of a console file from its first block (limit 544: the first 1024
    // bytes); with limit -1 from the whole file. A connection lost on the way is made
    // again once; when that does not work either, the connection is closed after the
    // read.
    Title read(const QString& remote, qint64 limit = TitleReadLimit);
    // The certificate's facts and the title image of a console file, read without
    // fetching the whole file: its size (SIZE), its headers, then only the image
    // section's bytes. No value when the file is no XBE, its headers are broken or
    // cannot be read (connection() tells which); a null image when it has none that can
    // be read and shown. With keptSize (what the caller kept of the file had that size),
    // a file of that size is taken as unchanged and only its size is asked. With
    // stopped, the read asks it before each step and gives up (no value) when it says so.
    std::optional<ConsoleGameInfo> readGameInfo(const QString& remote, qint64 keptSize = -1,
                                                const std::function<bool()>& stopped = {});
    ConsoleTitleWrite::Outcome write(const QString& remote, const QString& title, bool backup);
    // Finishes or undoes the writes to the connected console that were cut short earlier
    // (ConsoleTitleWrite::finishInterrupted): what the user is told, a text per file.
    QStringList finishInterruptedWrites();
    // ConsoleTitleWrite::putBackOld.
    QString putBackOld(const QString& remote);

    // The dashboard title file of the console XBE at remoteXbe (DashboardXml::pathFor).
    // Its title; no value when the folder holds no such file, it has no title, or it
    // cannot be read.
    std::optional<QString> readDashboardTitle(const QString& remoteXbe);
    struct DashboardWrite {
        enum Result {
            Written,   // the file holds the new title
            LeftAlone, // there is no such file, or it has no title: nothing was written
            Failed,    // message says so, that the XBE was written, and where the copies are
        } result = Failed;
        QString message;
        QString title; // Written: the title the file holds now
    };
    // After the title was written into the XBE: writes it into the dashboard file by the
    // safe sequence (ConsoleTitleWrite; backup as for the XBE), when the console says the
    // game folder holds one (SIZE, or the folder's listing).
    DashboardWrite writeDashboardTitle(const QString& remoteXbe, const QString& title, bool backup);
    // Deletes the file; true once the console holds it no more.
    bool remove(const QString& remote);

    // ---- scanning
    struct ScanRules {
        int depth = 3;           // folders deeper than this are not entered
        bool onlyDefault = true; // only files named default.xbe, else every XBE but backups
    };
    struct ScanEvents {
        // The folder the walk starts in, as the server names it, and all its entries.
        std::function<void(const QString& folder, const FtpList::Listing& listing)> listed;
        std::function<void(const QString& folder)> entering; // a subfolder is entered
        std::function<void(const QString& path)> found;      // an XBE to add
        // A folder that could not be entered or listed, and why (words that follow its
        // name: folderRefusedProblem, or its listing is too large).
        std::function<void(const QString& folder, const QString& problem)> failedFolder;
    };
    // Walks the tree below folder depth first and reports every XBE the rules take;
    // the listings show folders and names holding ".xbe" only. Each folder is listed
    // once. False when the connection was lost and the scan ended early.
    bool scan(const QString& folder, const ScanRules& rules, const ScanEvents& events);
    // The walk from folder: start is the folder the depths are counted from (empty:
    // this folder).
    bool scanFolder(const QString& folder, QString start, const ScanRules& rules,
                    const ScanEvents& events);
    // The depth of folder parent (ending in "/") below start: the "/" left in parent
    // once the text start is taken out of it.
    static int folderDepth(const QString& parent, const QString& start);
    // The path without blanks around it, ending in "/".
    static QString ensureTrailingSlash(const QString& path);

    // ---- the power helpers
    // Uploads the local helper program to /C/<name>, changes to /C/ and asks the
    // server to start it, whatever each step gives. Throws AppError when the local
    // file cannot be read (nothing is sent then).
    void startHelper(const QString& local, const QString& name);

    static constexpr qint64 TitleReadLimit = 544;
    // Remote paths in rows and scans are kept to this length.
    static constexpr int MaxRemotePath = 255;
    // Why a folder a scan could not enter is left out (after its name).
    static QString folderRefusedProblem();

private:
    // Changes to path and lists it: dir gets the server's name for it, listing all its
    // entries. failedFolder(scanned) when the change fails.
    bool changeDirAndList(const QString& path, const QString& scanned, const ScanEvents& events,
                          QString& dir, FtpList::Listing& listing);
    // The entries of the folder parent (ending in "/") that listing holds, folders and
    // names holding ".xbe", and the folders below it down to the depth.
    bool walk(const QString& parent, const FtpList::Listing& listing, const QString& start,
              const ScanRules& rules, const ScanEvents& events);

    FtpConnection& m_ftp;
    const Settings& m_settings;
};
