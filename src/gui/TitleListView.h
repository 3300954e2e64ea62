// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/settings/Settings.h"
#include "core/titles/TitleFilter.h"

#include <QCollator>
#include <QElapsedTimer>
#include <QIcon>
#include <QSortFilterProxyModel>
#include <QVector>
#include <QWidget>
#include <vector>

class QAbstractItemView;
class QLabel;
class QListView;
class QStackedWidget;
class QTimer;
class QTreeView;
class QMenu;
class TitleImages;
class TitleListModel;

// Order and looks of the title list: sorts by sortState (+n ascending, -n descending
// by column n, counted from 1) with a locale-aware comparison that ignores letter
// case and takes numbers by their value ("Game 2" before "Game 10"), draws modified
// rows in red and gives every row the row icon.
class TitleSortProxy : public QSortFilterProxyModel
{
    Q_OBJECT
public:
    explicit TitleSortProxy(QObject* parent = nullptr);

    int sortState() const { return m_sortState; }
    void setSortState(int sortState);
    // Every row of the model, those a filter hides too, as model rows in the order shown.
    QVector<int> rowsInOrder() const;
    void setRowIcon(const QIcon& icon) { m_rowIcon = icon; }
    // Each row's title image as its icon, and its facts in its tooltip.
    void setImages(TitleImages* images);
    TitleImages* images() const { return m_images; }

    void setSourceModel(QAbstractItemModel* model) override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

signals:
    // The title image of the row at index is known now. It does not change the row's
    // size: views repaint the row, and are not told dataChanged, which would have them
    // measure it again.
    void imageChanged(const QModelIndex& index);

protected:
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;

private:
    // Turns keeping the rows in order back on, which sorts them, and times that.
    void sortAll();
    static constexpr int SortShare = 20;

    TitleListModel* m_titles = nullptr; // the source model
    TitleImages* m_images = nullptr;
    int m_sortState = 1;
    QElapsedTimer m_sinceSort;
    qint64 m_lastSortNs = 0;
    QCollator m_collator;
    QIcon m_rowIcon;
};

// The rows of the sorted list that the filter passes, in the same order: the views show
// this. A new filter tries each row once and lays the list out again in one go, which
// costs a pass over the rows and no comparisons.
class TitleFilterProxy : public QSortFilterProxyModel
{
    Q_OBJECT
public:
    explicit TitleFilterProxy(TitleSortProxy& sorted, QObject* parent = nullptr);
    // The model the sorted list shows.
    void setTitles(TitleListModel* titles);

    const TitleFilter& filter() const { return m_filter; }
    void setFilter(const TitleFilter& filter);
    // The model row of a row shown (any column), and the other way round.
    int modelRow(const QModelIndex& shown) const;
    QModelIndex shownIndex(int modelRow, int column = 0) const;

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

private:
    // Rows or their facts changed: which title IDs repeat is counted again, soon.
    void recountSoon();

    TitleSortProxy& m_sorted;
    TitleListModel* m_titles = nullptr;
    TitleFilter m_filter;
    QTimer* m_recount;
    // Whether each model row passed the filter when it was last tried; emptied once rows
    // came or went, or no filter holds. A longer text (more typed) passes no row that
    // failed, a shorter one (keys deleted) fails no row that passed: only the others are
    // tried.
    mutable std::vector<char> m_passed;
    enum class FilterChange { Other, Narrower, Wider };
    FilterChange m_change = FilterChange::Other;
    // The model row of each row of the sorted list, found again once that changed.
    int modelRowOfSorted(int sortedRow) const;
    mutable std::vector<int> m_modelRows;
    mutable bool m_modelRowsKnown = false;
};

// The title list: one model shown by a details view and by an icon view
// (icons or list), which share the sorting proxy and the selection.
class TitleListView : public QWidget
{
    Q_OBJECT
public:
    explicit TitleListView(QWidget* parent = nullptr);

    void setTitleModel(TitleListModel* model);
    TitleListModel* titleModel() const { return m_model; }
    // The list in its order, every row; and the rows of it the filter passes, which the
    // views show.
    TitleSortProxy* proxy() const { return m_proxy; }
    TitleFilterProxy* shownRows() const { return m_shown; }
    QTreeView* detailsView() const { return m_details; }
    QListView* iconView() const { return m_icons; }
    QAbstractItemView* currentView() const;

    ListStyle viewStyle() const { return m_style; }
    void setViewStyle(ListStyle style);

    // The optional columns of the Details style shown, by their settings names
    // (TitleColumns::Column::settingsName); the header's context menu shows and hides them.
    QStringList shownColumns() const;
    void setShownColumns(const QStringList& names);
    QMenu* columnsMenu() const { return m_columnsMenu; }

    // The selected row as a model row, or -1: the current row when it is selected, else
    // the first selected one.
    int selectedRow() const;
    // Every selected row, as model rows, in the order shown.
    QVector<int> selectedRows() const;
    void selectRow(int modelRow);
    // Starts the in-place edit of the selected row's title, if the list allows it
    // (editBlocked when it does not).
    void editSelected();
    // The row stays current and selected, shown in view, and the list has the focus:
    // after an edit, wherever the order puts the row.
    void keepRowCurrent(int modelRow);
    QLabel* emptyHint() const { return m_emptyHint; }

signals:
    // A header click on column k (0-based).
    void columnClicked(int column);
    void contextMenuRequested(const QPoint& globalPos);
    // The user showed or hid an optional column.
    void shownColumnsChanged(const QStringList& names);
    // A title being edited now has this many characters (of at most 40).
    void titleTyped(int length);
    // The user asked to edit a title while the list takes no edits.
    void editBlocked();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setUpView(QAbstractItemView* view);
    // Console rows are read for their facts while the Icons style shows their images, or
    // the Details style shows their facts or dashboard titles.
    void updateConsoleReads();
    // The hint the empty list shows.
    void updateEmptyHint();

    TitleListModel* m_model = nullptr;
    TitleSortProxy* m_proxy;
    TitleFilterProxy* m_shown;
    QStackedWidget* m_stack;
    QTreeView* m_details;
    QListView* m_icons;
    QMenu* m_columnsMenu;
    QLabel* m_emptyHint;
    ListStyle m_style = ListStyle::Details;
};
