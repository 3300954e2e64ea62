// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/titles/TitleEntry.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QVector>

// A new title for the listed row at location, as the user would type it.
struct TitleEdit {
    Location location;
    QString title;
};

// A row's title set: the row's location, its title before and after.
struct TitleChange {
    Location location;
    QString before;
    QString after;
};

// The program's working set: one TitleEntry per listed XBE file. Keeps the locations
// in a hash with their rows, so the duplicate test of every addition and finding a
// row by its location are O(1), and keeps the number of modified rows up to date, so
// counting them is O(1) too.
//
// Rows added while rows are held (a scan, many files at once) wait: the duplicate test
// sees them at once, the views only when showWaitingRows announces them all in one
// insertion, so that the views place and lay out many rows once instead of once a row.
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
    // An edit of the current title ends here: the title keeps what the file's field holds
    // (Xbe::fittedTitle: 40 UTF-16 units, no character cut in two) and is modified when it differs
    // from the original. An empty title, or any while read-only, is refused (editRefused says why):
    // the title stays as it was.
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

    // Sets the titles of many rows at once, each as an edit sets it (cut as the
    // field holds it, modified when it differs from the original). Locations not listed and
    // empty titles are passed over, and nothing is set while read-only. Gives the rows
    // whose title changed. Restoring (an undo) sets empty titles too, as a file may hold
    // one.
    enum class TitleSource { Edited, Restored };
    QVector<TitleChange> setTitles(const QVector<TitleEdit>& edits,
                                   TitleSource source = TitleSource::Edited);

    const TitleEntry& entry(int row) const { return m_rows.at(row); }
    // What a filter looks in: the row's title, location and title ID (as "4D530004" and
    // "MS-004"), case-folded (QString::toCaseFolded), kept until the row changes.
    QStringView searchText(int row) const;
    bool containsLocation(const Location& location) const { return m_locations.contains(location); }
    // The shown row holding location, or -1.
    int rowOfLocation(const Location& location) const;
    int modifiedCount() const { return m_modifiedCount; }

    // Adds the row unless its location is listed already; true when added. The row is
    // shown at once unless rows are held.
    bool addEntry(const TitleEntry& entry);
    // Rows added from holdRows to the matching releaseRows wait; holds nest. The rows
    // still wait after the last release, until showWaitingRows.
    void holdRows() { ++m_holds; }
    void releaseRows();
    bool isHeld() const { return m_holds > 0; }
    // Announces the rows waiting, in the order added, in one insertion.
    void showWaitingRows();
    int waitingRows() const { return int(m_rows.size()) - m_shown; }
    // Holds the rows added for its length, and shows them at its end.
    class Hold
    {
    public:
        explicit Hold(TitleListModel& model) : m_model(model) { m_model.holdRows(); }
        ~Hold()
        {
            m_model.showWaitingRows();
            m_model.releaseRows();
        }
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;

    private:
        TitleListModel& m_model;
    };
    void removeEntry(int row);
    // Removes every row, the waiting ones too.
    void clear();
    // After the file was written: the row's current and original title become the
    // title the file now holds, and the row is no longer modified.
    void markProcessed(int row, const QString& stored);
    // The certificate's facts of the row's file, once read.
    void setFacts(int row, const Xbe::CertificateFacts& facts);
    // The title of the row's dashboard file (TitleEntry::dashboardTitle), once read or
    // written.
    void setDashboardTitle(int row, const QString& title);

    // While read-only (a scan runs) no title can be edited: an edit is refused with
    // ReadOnlyText.
    void setReadOnly(bool readOnly);
    static const QString ReadOnlyText;
    bool isReadOnly() const { return m_readOnly; }

signals:
    // A row waits to be shown, and none did before.
    void rowsWaiting();
    // The last hold was released.
    void rowsReleased();
    // An edit was refused; why, in words for the user.
    void editRefused(const QString& reason);
    // The user typed a new title into a row (setData).
    void titleEdited(const TitleChange& change);

private:
    // The row's current title, modified when it differs from the original; no signal.
    void setTitle(int row, const QString& title);
    void setModified(TitleEntry& entry, bool modified);

    // The rows shown, then the rows waiting.
    QVector<TitleEntry> m_rows;
    // searchText of each row; empty until asked, and again once the row changed.
    mutable QVector<QString> m_searchTexts;
    int m_shown = 0;
    int m_holds = 0;
    // Every row's location, waiting rows too, and its row.
    QHash<Location, int> m_locations;
    int m_modifiedCount = 0;
    bool m_readOnly = false;
};
