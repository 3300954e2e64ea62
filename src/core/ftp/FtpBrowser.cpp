// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/ftp/FtpBrowser.h"

#include "core/ftp/FtpConnection.h"

FtpBrowser::FtpBrowser(FtpConnection& connection, QObject* parent)
    : QObject(parent), m_connection(connection)
{
    // A new connection shows its own folder once it is made: until then the old
    // listing is gone, with nothing to tell yet.
    connect(&connection, &FtpConnection::connecting, this, [this]() { m_listing.clear(); });
    connect(&connection, &FtpConnection::connected, this, &FtpBrowser::showListing);
    connect(&connection, &FtpConnection::closed, this, &FtpBrowser::clear);
}

void FtpBrowser::setFilter(const QString& filter)
{
    m_filter = filter.left(MaxFilterLength);
}

void FtpBrowser::refresh()
{
    QString folder;
    Listing listing;
    if (m_connection.listFolder(folder, listing))
        showListing(folder, listing);
}

void FtpBrowser::showListing(const QString& folder, const Listing& listing)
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
