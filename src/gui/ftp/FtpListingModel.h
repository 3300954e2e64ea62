// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/ftp/FtpBrowser.h"
#include "core/ftp/FtpConnection.h"

#include <QAbstractTableModel>
#include <QSortFilterProxyModel>

// The listing the browser shows as the panel shows it: name (with the file type's icon),
// size in KB, date of last change and type.
class FtpListingModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Column { Name = 0, Size, Date, Type, ColumnCount };

    explicit FtpListingModel(FtpBrowser* browser, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // Renaming an entry in place renames it on the console.
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

    const FtpListEntry& entry(int row) const { return m_browser->listing().at(row); }

    // The texts the columns show.
    static QString sizeText(const FtpListEntry& entry);
    static QString typeText(const FtpListEntry& entry);

signals:
    void renameFailed(const QString& reply);

private:
    FtpBrowser* m_browser;
};

// Sorting by any column; folders come before files when sorted ascending by name or
// type, and ".." always first.
class FtpListingSort : public QSortFilterProxyModel
{
    Q_OBJECT
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;

protected:
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;
};
