// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/ftp/FtpListingModel.h"

#include "core/ftp/FtpConnection.h"
#include "gui/Command.h"

#include <QFileIconProvider>
#include <QIcon>
#include <QLocale>
#include <QMimeDatabase>

// Presents the browser's current listing as a table and sorts it for the views. The model keeps no
// copy: rows are read from FtpBrowser's listing at each call, and a listingChanged signal resets
// the whole model. A rename goes from setData over the connection to the console, then into the
// listing, and a queued refresh follows. FtpListingSort sits on top and compares source rows
// through entry, so its source must be an FtpListingModel.
FtpListingModel::FtpListingModel(FtpBrowser* browser, QObject* parent)
    : QAbstractTableModel(parent), m_browser(browser)
{
    connect(browser, &FtpBrowser::listingChanged, this, [this]() {
        beginResetModel();
        endResetModel();
    });
}

int FtpListingModel::rowCount(const QModelIndex& parent) const
{
    // A table has no rows below a row, so a valid parent gives 0.
    return parent.isValid() ? 0 : int(m_browser->listing().size());
}

int FtpListingModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QString FtpListingModel::sizeText(const FtpListEntry& entry)
{
    if (entry.isFolder)
        return QString();
    // Rounds to the nearest KB but never below 1: 1535 bytes give 1, 1536 give 2, and an empty
    // file shows 1 KB.
    const qint64 kb = qMax<qint64>(1, (entry.size + 512) / 1024);
    return QLocale().toString(kb) + QStringLiteral(" KB");
}

QString FtpListingModel::typeText(const FtpListEntry& entry)
{
    static const QMimeDatabase mimes;
    if (entry.isFolder)
        return mimes.mimeTypeForName(QStringLiteral("inode/directory")).comment();
    // Matched by the name alone, as the file is on the console and has no content here to look at.
    const QMimeType type = mimes.mimeTypeForFile(entry.name, QMimeDatabase::MatchExtension);
    const int dot = entry.name.lastIndexOf(QLatin1Char('.'));
    // An unknown ending names the type itself: "save.q1z" becomes "Q1Z file". With dot > 0 a name
    // whose only dot is the first character is not taken for an ending.
    if (type.isDefault() && dot > 0)
        return entry.name.mid(dot + 1).toUpper() + QStringLiteral(" file");
    return type.comment();
}

QVariant FtpListingModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return QVariant();
    const FtpListEntry& item = entry(index.row());
    switch (role) {
    case Qt::DisplayRole:
    // The edit role gives the same text, so the rename editor opens with the present name.
    case Qt::EditRole:
        switch (index.column()) {
        case Name:
            return item.name;
        case Size:
            return sizeText(item);
        case Date:
            return QLocale().toString(item.lastWrite, QLocale::ShortFormat);
        case Type:
            return typeText(item);
        }
        break;
    case Qt::TextAlignmentRole:
        if (index.column() == Size)
            return QVariant(Qt::AlignRight | Qt::AlignVCenter);
        break;
    case Qt::DecorationRole:
        if (index.column() == Name) {
            static const QFileIconProvider icons;
            static const QMimeDatabase mimes;
            if (item.isFolder)
                return icons.icon(QFileIconProvider::Folder);
            const QMimeType type = mimes.mimeTypeForFile(item.name, QMimeDatabase::MatchExtension);
            // The generic file icon steps in where the icon theme has none for the type.
            return QIcon::fromTheme(type.iconName(), icons.icon(QFileIconProvider::File));
        }
        break;
    }
    return QVariant();
}

QVariant FtpListingModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    static const char* const captions[ColumnCount] = {"Name", "Size", "Date Modified", "Type"};
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 &&
        section < ColumnCount)
        return QString::fromLatin1(captions[section]);
    return QVariant();
}

Qt::ItemFlags FtpListingModel::flags(const QModelIndex& index) const
{
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    // A rename needs the connection: no editor opens while it is busy.
    if (index.isValid() && index.column() == Name &&
        entry(index.row()).name != QLatin1String("..") && !m_browser->connection().isBusy())
        f |= Qt::ItemIsEditable;
    return f;
}

bool FtpListingModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || role != Qt::EditRole || index.column() != Name)
        return false;
    const QString from = entry(index.row()).name;
    const QString to = value.toString().trimmed();
    FtpConnection& connection = m_browser->connection();
    // An empty or unchanged name, compared after trimming, sends nothing to the console. The busy
    // test is repeated here because the connection may have become busy since flags let the editor
    // open.
    if (to.isEmpty() || to == from || connection.isBusy())
        return false;
    bool renamed = false;
    // renamed is set inside the command, so it counts only when runCommand returns true; otherwise
    // the method leaves without emitting renameFailed.
    if (!runCommand(nullptr, [&]() { renamed = connection.renameFile(from, to); }))
        return false;
    if (!renamed) {
        emit renameFailed(connection.failureReason());
        return false;
    }
    // The row takes the new name now and the folder is listed again once the editor
    // has closed: a reset while the edit is being committed takes the editor away
    // under the view, and the keyboard focus goes elsewhere with it.
    FtpBrowser::Listing& listing = m_browser->listing();
    // The row is looked at again after the command, and the new name is written only where the old
    // one still stands.
    if (index.row() < listing.size() && listing[index.row()].name == from) {
        listing[index.row()].name = to;
        emit dataChanged(index.siblingAtColumn(Name), index.siblingAtColumn(ColumnCount - 1));
    }
    QMetaObject::invokeMethod(
        this,
        [this]() {
            // While the connection is busy with another command, its next listing
            // shows the name.
            if (!m_browser->connection().isBusy())
                runCommand(nullptr, [this]() { m_browser->refresh(); });
        },
        Qt::QueuedConnection);
    return true;
}

bool FtpListingSort::lessThan(const QModelIndex& left, const QModelIndex& right) const
{
    // The cast is unchecked: any other source model would break it.
    auto* model = static_cast<const FtpListingModel*>(sourceModel());
    const FtpListEntry& a = model->entry(left.row());
    const FtpListEntry& b = model->entry(right.row());
    const bool ascending = sortOrder() == Qt::AscendingOrder;
    // ".." stays on top, whichever way the list is sorted.
    if (a.name == QLatin1String("..") || b.name == QLatin1String(".."))
        return ascending ? a.name == QLatin1String("..") : b.name == QLatin1String("..");
    const int column = sortColumn();
    // The same turn as for "..": folders come before files in both orders here, while by size and
    // date they mix with the files.
    if ((column == FtpListingModel::Name || column == FtpListingModel::Type) &&
        a.isFolder != b.isFolder)
        return ascending ? a.isFolder : b.isFolder;
    switch (column) {
    case FtpListingModel::Size:
        return a.size < b.size;
    case FtpListingModel::Date:
        return a.lastWrite < b.lastWrite;
    case FtpListingModel::Type: {
        const int byType = QString::compare(FtpListingModel::typeText(a),
                                            FtpListingModel::typeText(b), Qt::CaseInsensitive);
        // Entries of equal type fall through to the comparison by name.
        if (byType != 0)
            return byType < 0;
        break;
    }
    default:
        break;
    }
    return QString::compare(a.name, b.name, Qt::CaseInsensitive) < 0;
}
