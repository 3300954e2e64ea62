// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/ftp/FtpListing.h"

#include <QObject>
#include <QString>

class FtpConnection;

// What the FTP panel shows of a console over the connection: the folder it is in, the
// listing of that folder and which files that listing shows. The listing follows the
// connection: a Connect shows the folder it ends in, and it is emptied when the
// connection is closed or lost.
class FtpBrowser : public QObject
{
    Q_OBJECT

public:
    using Listing = FtpList::Listing;

    static constexpr int MaxFilterLength = 255;

    explicit FtpBrowser(FtpConnection& connection, QObject* parent = nullptr);

    FtpConnection& connection() const { return m_connection; }

    // Which files the listing shows: empty shows all, "." none, any other text the
    // files whose name holds it (in any case). Folders are always shown. Cut to
    // 255 characters. Taken at the next listing.
    QString filter() const { return m_filter; }
    void setFilter(const QString& filter);

    const Listing& listing() const { return m_listing; }
    Listing& listing() { return m_listing; }

    // The server's current folder as reported at the last listing, without a trailing
    // "/" (but "/").
    QString currentDir() const { return m_currentRemoteDir; }

    // Lists the folder the connection last changed to (going back there first when the
    // server may have moved meanwhile) and shows it.
    void refresh();
    // Shows folder (the server's name for it) with the entries of listing that Filter
    // lets through: a listing made elsewhere, such as the first folder of a scan.
    void showListing(const QString& folder, const Listing& listing);

signals:
    void listingChanged();

private:
    void clear();

    FtpConnection& m_connection;
    QString m_filter;
    QString m_currentRemoteDir;
    Listing m_listing;
};
