#pragma once

#include "app/TitleEntry.h"

#include <QAbstractTableModel>
#include <QSet>
#include <QVector>

// The program's working set: one TitleEntry per listed XBE file. Keeps the locations
// in a hash, so the duplicate test of every addition is O(1), and keeps the number of
// modified rows up to date, so counting them is O(1) too.
class TitleListModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    explicit TitleListModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // An edit of the current title ends here: the modified flag compares the text as
    // typed with the original title; the stored title keeps its first 44 characters.
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

    const TitleEntry& entry(int row) const { return m_rows.at(row); }
    bool containsLocation(const QString& location) const { return m_locations.contains(location); }
    // The row holding location, or -1.
    int rowOfLocation(const QString& location) const;
    int modifiedCount() const { return m_modifiedCount; }

    // Adds the row unless its location is listed already; true when added.
    bool addEntry(const TitleEntry& entry);
    void removeEntry(int row);
    void clear();
    // After the file was written: the row's current and original title become the
    // title the file now holds, and the row is no longer modified.
    void markProcessed(int row, const QString& stored);

    // While read-only (a scan runs) no title can be edited.
    void setReadOnly(bool readOnly);
    bool isReadOnly() const { return m_readOnly; }

private:
    void setModified(TitleEntry& entry, bool modified);

    QVector<TitleEntry> m_rows;
    QSet<QString> m_locations;
    int m_modifiedCount = 0;
    bool m_readOnly = false;
};
