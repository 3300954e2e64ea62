#include "core/ftp/FtpBrowser.h"

#include "core/ftp/FtpConnection.h"

FtpBrowser::FtpBrowser(TBTFTPConnection& connection, QObject* parent)
    : QObject(parent), m_connection(connection)
{
    // A new connection shows its own folder once it is made: until then the old
    // listing is gone, with nothing to tell yet.
    connect(&connection, &TBTFTPConnection::connecting, this, [this]() { m_listing.clear(); });
    connect(&connection, &TBTFTPConnection::connected, this, &FtpBrowser::showListing);
    connect(&connection, &TBTFTPConnection::closed, this, &FtpBrowser::clear);
}

void FtpBrowser::setFilter(const QString& filter)
{
    m_filter = filter.left(MaxFilterLength);
}

void FtpBrowser::RefreshList()
{
    QString folder;
    TListing listing;
    if (m_connection.ListFolder(folder, listing))
        showListing(folder, listing);
}

void FtpBrowser::showListing(const QString& folder, const TListing& listing)
{
    m_currentRemoteDir = folder;
    m_listing = FtpList::filtered(listing, m_filter);
    emit listingChanged();
}

void FtpBrowser::clear()
{
    m_listing.clear();
    emit listingChanged();
}
