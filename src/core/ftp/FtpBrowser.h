#pragma once

#include "core/ftp/FtpListing.h"

#include <QObject>
#include <QString>

class TBTFTPConnection;

// What the FTP panel shows of a console over the connection: the folder it is in, the
// listing of that folder and which files that listing shows. The listing follows the
// connection: a Connect shows the folder it ends in, and it is emptied when the
// connection is closed or lost.
class FtpBrowser : public QObject
{
    Q_OBJECT

public:
    using TListing = FtpList::Listing;

    static constexpr int MaxFilterLength = 255;

    explicit FtpBrowser(TBTFTPConnection& connection, QObject* parent = nullptr);

    TBTFTPConnection& connection() const { return m_connection; }

    // Which files the listing shows: empty shows all, "." none, any other text the
    // files whose name holds it (in any case). Folders are always shown. Cut to
    // 255 characters. Taken at the next listing.
    QString Filter() const { return m_filter; }
    void setFilter(const QString& filter);

    const TListing& Listing() const { return m_listing; }
    TListing& Listing() { return m_listing; }

    // The server's current folder as reported at the last listing, without a trailing
    // "/" (but "/").
    QString CurrentRemoteDir() const { return m_currentRemoteDir; }

    // Lists the folder the connection last changed to (going back there first when the
    // server may have moved meanwhile) and shows it.
    void RefreshList();
    // Shows folder (the server's name for it) with the entries of listing that Filter
    // lets through: a listing made elsewhere, such as the first folder of a scan.
    void showListing(const QString& folder, const TListing& listing);

signals:
    void listingChanged();

private:
    void clear();

    TBTFTPConnection& m_connection;
    QString m_filter;
    QString m_currentRemoteDir;
    TListing m_listing;
};
