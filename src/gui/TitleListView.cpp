// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/TitleListView.h"

#include "core/titles/NaturalOrder.h"
#include "core/titles/TitleColumns.h"
#include "core/titles/TitleListModel.h"
#include "gui/TitleImages.h"

#include <QApplication>
#include <QBrush>
#include <QBuffer>
#include <QGridLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QStackedWidget>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QTreeView>
#include <QValidator>
#include <algorithm>

TitleSortProxy::TitleSortProxy(QObject* parent) : QSortFilterProxyModel(parent)
{
    m_collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Rows are placed in order as they are added or their title is edited.
    setDynamicSortFilter(true);
}

void TitleSortProxy::setSortState(int sortState)
{
    m_sortState = sortState;
    const int column = qAbs(sortState) - 1;
    sort(column, sortState > 0 ? Qt::AscendingOrder : Qt::DescendingOrder);
}

QVector<int> TitleSortProxy::rowsInOrder() const
{
    QVector<int> rows;
    rows.reserve(rowCount());
    for (int row = 0; row < rowCount(); ++row)
        rows << mapToSource(index(row, 0)).row();
    return rows;
}

void TitleSortProxy::setSourceModel(QAbstractItemModel* model)
{
    QSortFilterProxyModel::setSourceModel(model);
    m_titles = qobject_cast<TitleListModel*>(model);
    // Many rows inserted at once are sorted in at once: while they are inserted the rows
    // are not kept in order, and turning that back on sorts. Placed one by one, each would
    // move every row after it.
    connect(model, &QAbstractItemModel::rowsAboutToBeInserted, this,
            [this](const QModelIndex&, int first, int last) {
                if (last > first && dynamicSortFilter())
                    setDynamicSortFilter(false);
            });
    connect(model, &QAbstractItemModel::rowsInserted, this, [this]() {
        // While rows keep coming (the model holds them), sorting them all in after every
        // group would cost more than finding them: they are sorted in when the last sort
        // took at most a SortShare-th of the time since, and once they stop coming.
        const bool due = !m_titles || !m_titles->isHeld() || !m_sinceSort.isValid() ||
                         m_sinceSort.nsecsElapsed() >= SortShare * m_lastSortNs;
        if (!dynamicSortFilter() && due)
            sortAll();
    });
    if (m_titles)
        connect(m_titles, &TitleListModel::rowsReleased, this, [this]() {
            if (!dynamicSortFilter())
                sortAll();
        });
}

void TitleSortProxy::sortAll()
{
    QElapsedTimer clock;
    clock.start();
    setDynamicSortFilter(true);
    m_lastSortNs = clock.nsecsElapsed();
    m_sinceSort.start();
}

void TitleSortProxy::setImages(TitleImages* images)
{
    m_images = images;
    connect(images, &TitleImages::imageChanged, this, [this](int row) {
        const QModelIndex shown = mapFromSource(sourceModel()->index(row, TitleColumns::Current));
        if (shown.isValid())
            emit imageChanged(shown);
    });
}

namespace
{

// The title editor's limit cuts what is typed or pasted at the 40th unit, also between
// the two halves of a character outside the Basic Multilingual Plane: such a first half,
// left alone, is taken out again, so that the character does not go in at all.
class WholeCharacters : public QValidator
{
public:
    using QValidator::QValidator;

    State validate(QString& input, int& position) const override
    {
        for (qsizetype i = input.size() - 1; i >= 0; --i) {
            const bool alone = input.at(i).isHighSurrogate() &&
                               (i + 1 == input.size() || !input.at(i + 1).isLowSurrogate());
            if (!alone)
                continue;
            input.remove(i, 1);
            if (position > i)
                --position;
        }
        return Acceptable;
    }
};

// Paints as the styled delegate does, and asks for the title image of each row it
// paints: the rows in view; and, ahead, for the row a page further on. The views'
// layouts measure every row, which must not read every file.
class ImageAskingDelegate : public QStyledItemDelegate
{
public:
    ImageAskingDelegate(const TitleSortProxy& sorted, const TitleFilterProxy& shown,
                        TitleListView& list, QObject* parent)
        : QStyledItemDelegate(parent), m_sorted(sorted), m_shown(shown), m_list(list)
    {
    }

    // The title editor takes no more than a title holds, and tells its length as it
    // changes.
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override
    {
        QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
        if (auto* line = qobject_cast<QLineEdit*>(editor)) {
            line->setMaxLength(TitleEntry::MaxCurrentLength);
            line->setValidator(new WholeCharacters(line));
            TitleListView* list = &m_list;
            connect(line, &QLineEdit::textChanged, list,
                    [list](const QString& text) { emit list->titleTyped(int(text.size())); });
        }
        return editor;
    }

    // An edit ends: the edited row stays the current one wherever the order moves it.
    void setModelData(QWidget* editor, QAbstractItemModel* model,
                      const QModelIndex& index) const override
    {
        const int row = m_shown.modelRow(index);
        QStyledItemDelegate::setModelData(editor, model, index);
        TitleListView* list = &m_list;
        QTimer::singleShot(0, list, [list, row]() { list->keepRowCurrent(row); });
    }

    // A location is cut in its middle: its start and its file name tell rows apart.
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        if (index.column() == TitleColumns::Location)
            option->textElideMode = Qt::ElideMiddle;
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override
    {
        if (index.column() == TitleColumns::Current && m_sorted.images()) {
            m_sorted.images()->ask(m_shown.modelRow(index));
            const QModelIndex ahead = m_shown.index(index.row() + rowsPerPage(option), 0);
            if (ahead.isValid())
                m_sorted.images()->askAhead(m_shown.modelRow(ahead));
        }
        QStyledItemDelegate::paint(painter, option, index);
    }

private:
    // How many rows the view shows at once: as many as the items of this one's size that
    // fit in its viewport (a list view places several across, a tree view one per line).
    static int rowsPerPage(const QStyleOptionViewItem& option)
    {
        const auto* view = qobject_cast<const QAbstractItemView*>(option.widget);
        if (!view || option.rect.isEmpty())
            return 1;
        const auto* list = qobject_cast<const QListView*>(view);
        const QSize item =
            list && list->gridSize().isValid() ? list->gridSize() : option.rect.size();
        const QSize viewport = view->viewport()->size();
        const int across = list ? qMax(1, viewport.width() / item.width()) : 1;
        return across * (viewport.height() / item.height() + 1);
    }

    const TitleSortProxy& m_sorted;
    const TitleFilterProxy& m_shown;
    TitleListView& m_list;
};

// The tooltip of a row: its title and location, its dashboard title when it has one, and
// once its facts are known the image
// at up to 128 pixels and the facts.
QString rowTip(const TitleEntry& entry, const QImage& image)
{
    QString tip = QStringLiteral("<b>%1</b><br>%2<br>")
                      .arg(entry.current.toHtmlEscaped(), entry.location.text().toHtmlEscaped());
    if (!entry.dashboardTitle.isEmpty())
        tip += QStringLiteral("Dashboard title: %1<br>").arg(entry.dashboardTitle.toHtmlEscaped());
    if (!entry.facts)
        return tip;
    if (!image.isNull()) {
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        tip += QStringLiteral("<img src=\"data:image/png;base64,%1\"><br>")
                   .arg(QString::fromLatin1(png.toBase64()));
    }
    const Xbe::CertificateFacts& facts = *entry.facts;
    const QString code = Xbe::titleCode(facts.titleId);
    tip += QStringLiteral("Title ID: %1%2<br>Region: %3<br>Version: %4<br>Disc: %5")
               .arg(Xbe::titleIdText(facts.titleId),
                    code.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(code),
                    Xbe::regionText(facts.regions).toHtmlEscaped(), QString::number(facts.version),
                    QString::number(facts.discNumber));
    return tip;
}
} // namespace

QVariant TitleSortProxy::data(const QModelIndex& index, int role) const
{
    if (role == Qt::ForegroundRole) {
        const QModelIndex source = mapToSource(index);
        if (m_titles && source.isValid() && m_titles->entry(source.row()).modified)
            return QBrush(QColor(255, 0, 0));
        return QVariant();
    }
    if (role == Qt::DecorationRole && index.column() == TitleColumns::Current) {
        const QIcon image = m_images ? m_images->icon(mapToSource(index).row()) : QIcon();
        return image.isNull() ? m_rowIcon : image;
    }
    if (role == Qt::ToolTipRole && m_titles) {
        const int row = mapToSource(index).row();
        if (!m_images || !m_images->readNow(row))
            return rowTip(m_titles->entry(row), QImage());
        return rowTip(m_titles->entry(row), m_images->fullImage(row));
    }
    return QSortFilterProxyModel::data(index, role);
}

bool TitleSortProxy::lessThan(const QModelIndex& left, const QModelIndex& right) const
{
    const int column = qAbs(m_sortState) - 1;
    if (!m_titles || column < 0 || column >= TitleColumns::Count)
        return false;
    return naturalCompare(m_titles->entry(left.row()).text(column),
                          m_titles->entry(right.row()).text(column), m_collator) < 0;
}

TitleFilterProxy::TitleFilterProxy(TitleSortProxy& sorted, QObject* parent)
    : QSortFilterProxyModel(parent), m_sorted(sorted), m_recount(new QTimer(this))
{
    // Rows are shown as the sorted list has them; an edit shows or hides its row at once.
    setDynamicSortFilter(true);
    // Before the filter tries rows of a changed order, it learns the order anew.
    const auto orderChanges = [this]() { m_modelRowsKnown = false; };
    for (auto signal :
         {&QAbstractItemModel::rowsAboutToBeInserted, &QAbstractItemModel::rowsAboutToBeRemoved})
        connect(&sorted, signal, this, orderChanges);
    connect(&sorted, &QAbstractItemModel::layoutAboutToBeChanged, this, orderChanges);
    connect(&sorted, &QAbstractItemModel::modelAboutToBeReset, this, orderChanges);
    setSourceModel(&sorted);
    m_recount->setSingleShot(true);
    connect(m_recount, &QTimer::timeout, this, [this]() {
        if (!m_titles || !m_filter.repeatedTitleIds())
            return;
        m_filter.countTitleIds(*m_titles);
        invalidate();
    });
}

void TitleFilterProxy::setTitles(TitleListModel* titles)
{
    m_titles = titles;
    // Which title IDs repeat changes with the rows and their facts; which rows passed the
    // filter is not known by their numbers any more once rows came or went.
    const auto rowsChanged = [this]() {
        m_passed.clear();
        recountSoon();
    };
    for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
        connect(titles, signal, this, rowsChanged);
    connect(titles, &QAbstractItemModel::modelReset, this, rowsChanged);
    // A change of what was read from the file may bring a title ID.
    connect(titles, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex& first, const QModelIndex& last) {
                for (int column = first.column(); column <= last.column(); ++column)
                    if (TitleColumns::column(TitleColumns::Id(column)).source !=
                        TitleColumns::Source::Row) {
                        recountSoon();
                        return;
                    }
            });
}

void TitleFilterProxy::setFilter(const TitleFilter& filter)
{
    if (filter == m_filter)
        return;
    const bool sameToggles = filter.changedOnly() == m_filter.changedOnly() &&
                             filter.repeatedTitleIds() == m_filter.repeatedTitleIds();
    const QString before = m_filter.text().toCaseFolded();
    const QString now = filter.text().toCaseFolded();
    m_change = !sameToggles || m_passed.empty() || !m_filter.isActive() || !filter.isActive()
                   ? FilterChange::Other
               : now.contains(before) ? FilterChange::Narrower
               : before.contains(now) ? FilterChange::Wider
                                      : FilterChange::Other;
    m_filter = filter;
    if (m_titles && m_filter.repeatedTitleIds())
        m_filter.countTitleIds(*m_titles);
    // Laid out anew: many rows shown or hidden one range at a time would cost far more.
    invalidate();
    m_change = FilterChange::Other;
    // With no filter no row is tried, and what passed before tells nothing.
    if (!m_filter.isActive())
        m_passed.clear();
}

void TitleFilterProxy::recountSoon()
{
    if (m_filter.repeatedTitleIds())
        m_recount->start(0);
}

bool TitleFilterProxy::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const
{
    if (!m_titles || sourceParent.isValid() || !m_filter.isActive())
        return true;
    const int row = modelRowOfSorted(sourceRow);
    if (row < 0)
        return false;
    if (size_t(row) >= m_passed.size())
        m_passed.resize(size_t(m_titles->rowCount()), 0);
    char& passed = m_passed[size_t(row)];
    if ((m_change == FilterChange::Narrower && !passed) ||
        (m_change == FilterChange::Wider && passed))
        return passed;
    passed = m_filter.matches(m_titles->entry(row), m_titles->searchText(row));
    return passed;
}

int TitleFilterProxy::modelRowOfSorted(int sortedRow) const
{
    if (!m_modelRowsKnown) {
        m_modelRows.resize(size_t(m_sorted.rowCount()));
        for (int row = 0; row < int(m_modelRows.size()); ++row)
            m_modelRows[size_t(row)] = m_sorted.mapToSource(m_sorted.index(row, 0)).row();
        m_modelRowsKnown = true;
    }
    return sortedRow < int(m_modelRows.size()) ? m_modelRows[size_t(sortedRow)] : -1;
}

int TitleFilterProxy::modelRow(const QModelIndex& shown) const
{
    return m_sorted.mapToSource(mapToSource(shown)).row();
}

QModelIndex TitleFilterProxy::shownIndex(int modelRow, int column) const
{
    const QAbstractItemModel* model = m_sorted.sourceModel();
    return model ? mapFromSource(m_sorted.mapFromSource(model->index(modelRow, column)))
                 : QModelIndex();
}

TitleListView::TitleListView(QWidget* parent)
    : QWidget(parent), m_proxy(new TitleSortProxy(this)),
      m_shown(new TitleFilterProxy(*m_proxy, this)), m_stack(new QStackedWidget(this)),
      m_details(new QTreeView), m_icons(new QListView), m_columnsMenu(new QMenu(this)),
      m_emptyHint(
          new QLabel(QStringLiteral("Open XBE files, drop them here, or scan a folder."), this))
{
    // The hint lies over the views, in the middle, and lets clicks and drops through.
    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_stack, 0, 0);
    layout->addWidget(m_emptyHint, 0, 0, Qt::AlignCenter);
    m_emptyHint->setObjectName(QStringLiteral("emptyHint"));
    m_emptyHint->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_emptyHint->setEnabled(false); // drawn in the palette's quieter colour
    m_stack->addWidget(m_details);
    m_stack->addWidget(m_icons);
    m_proxy->setRowIcon(QApplication::style()->standardIcon(QStyle::SP_FileIcon));

    m_details->setRootIsDecorated(false);
    m_details->setItemsExpandable(false);
    m_details->setUniformRowHeights(true);
    m_details->setAllColumnsShowFocus(true);
    m_details->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_details->setSortingEnabled(false);
    QHeaderView* header = m_details->header();
    header->setSectionsClickable(true);
    header->setSortIndicatorShown(true);
    header->setStretchLastSection(true);
    connect(header, &QHeaderView::sectionClicked, this, &TitleListView::columnClicked);
    // The header's context menu shows and hides the optional columns.
    m_columnsMenu->setObjectName(QStringLiteral("listColumnsMenu"));
    for (const TitleColumns::Column& column : TitleColumns::all()) {
        if (column.shown != TitleColumns::Shown::Optional)
            continue;
        QAction* entry = m_columnsMenu->addAction(column.caption);
        entry->setCheckable(true);
        entry->setData(int(column.id));
        connect(entry, &QAction::toggled, this, [this, id = column.id](bool shown) {
            if (m_details->isColumnHidden(id) != shown)
                return;
            m_details->setColumnHidden(id, !shown);
            updateConsoleReads();
            emit shownColumnsChanged(shownColumns());
        });
    }
    header->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(header, &QWidget::customContextMenuRequested, this, [this, header](const QPoint& pos) {
        m_columnsMenu->popup(header->viewport()->mapToGlobal(pos));
    });

    m_icons->setModelColumn(TitleColumns::Current);
    m_icons->setResizeMode(QListView::Adjust);
    m_icons->setWordWrap(true);

    setUpView(m_details);
    setUpView(m_icons);
    connect(m_proxy, &TitleSortProxy::imageChanged, this, [this](const QModelIndex& index) {
        const QModelIndex shown = m_shown->mapFromSource(index);
        if (shown.isValid())
            currentView()->update(shown);
    });
    setFocusProxy(m_details);
}

void TitleListView::setUpView(QAbstractItemView* view)
{
    view->setItemDelegate(new ImageAskingDelegate(*m_proxy, *m_shown, *this, view));
    // Rules, reverts and removals work on many rows: Shift and Ctrl add to the selection.
    view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // F2 is handled on key release (see eventFilter), a click on the selected title
    // starts an edit as well.
    view->setEditTriggers(QAbstractItemView::SelectedClicked);
    view->setContextMenuPolicy(Qt::CustomContextMenu);
    view->installEventFilter(this);
    connect(view, &QWidget::customContextMenuRequested, this, [this, view](const QPoint& pos) {
        emit contextMenuRequested(view->viewport()->mapToGlobal(pos));
    });
}

void TitleListView::setTitleModel(TitleListModel* model)
{
    m_model = model;
    m_proxy->setSourceModel(model);
    m_shown->setTitles(model);
    m_details->setModel(m_shown);
    m_icons->setModel(m_shown);
    m_icons->setSelectionModel(m_details->selectionModel());
    for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
        connect(m_proxy, signal, this, &TitleListView::updateEmptyHint);
    connect(m_proxy, &QAbstractItemModel::modelReset, this, &TitleListView::updateEmptyHint);
    updateEmptyHint();

    QHeaderView* header = m_details->header();
    header->resizeSection(TitleColumns::Current, 192);
    header->resizeSection(TitleColumns::Original, 192);
    // The hidden columns hold data only; the user can neither see nor widen them.
    for (const TitleColumns::Column& column : TitleColumns::all())
        if (column.shown == TitleColumns::Shown::Never)
            m_details->setColumnHidden(column.id, true);
    setShownColumns({});
    m_proxy->setSortState(m_proxy->sortState());
    header->setSortIndicator(TitleColumns::Current, Qt::AscendingOrder);
}

QAbstractItemView* TitleListView::currentView() const
{
    return m_style == ListStyle::Details ? static_cast<QAbstractItemView*>(m_details) : m_icons;
}

QStringList TitleListView::shownColumns() const
{
    QStringList names;
    for (const TitleColumns::Column& column : TitleColumns::all())
        if (column.shown == TitleColumns::Shown::Optional && !m_details->isColumnHidden(column.id))
            names << column.settingsName;
    return names;
}

void TitleListView::setShownColumns(const QStringList& names)
{
    for (QAction* entry : m_columnsMenu->actions()) {
        const TitleColumns::Column& column =
            TitleColumns::column(TitleColumns::Id(entry->data().toInt()));
        const bool shown = names.contains(column.settingsName);
        const QSignalBlocker quiet(entry);
        entry->setChecked(shown);
        m_details->setColumnHidden(column.id, !shown);
    }
    updateConsoleReads();
}

void TitleListView::updateConsoleReads()
{
    if (!m_proxy->images())
        return;
    // The optional columns show what is read from the files.
    const bool factsShown = !shownColumns().isEmpty();
    m_proxy->images()->setConsoleReads(m_style == ListStyle::Icons ||
                                       (m_style == ListStyle::Details && factsShown));
}

void TitleListView::updateEmptyHint()
{
    m_emptyHint->setVisible(m_proxy->rowCount() == 0);
}

void TitleListView::setViewStyle(ListStyle style)
{
    m_style = style;
    updateConsoleReads();
    if (style == ListStyle::Details) {
        m_stack->setCurrentWidget(m_details);
    } else {
        const bool icons = style == ListStyle::Icons;
        m_icons->setViewMode(icons ? QListView::IconMode : QListView::ListMode);
        m_icons->setFlow(icons ? QListView::LeftToRight : QListView::TopToBottom);
        m_icons->setWrapping(true);
        // Title images are drawn at twice the size of a large icon.
        const int extent = icons ? 2 * QApplication::style()->pixelMetric(QStyle::PM_LargeIconSize)
                                 : QApplication::style()->pixelMetric(QStyle::PM_SmallIconSize);
        m_icons->setIconSize(QSize(extent, extent));
        m_icons->setGridSize(icons ? QSize(qMax(96, extent + 32), extent + 40) : QSize());
        m_stack->setCurrentWidget(m_icons);
    }
    const bool hadFocus = m_stack->hasFocus() || (focusWidget() && focusWidget()->hasFocus());
    setFocusProxy(currentView());
    if (hadFocus)
        currentView()->setFocus();
}

int TitleListView::selectedRow() const
{
    const QItemSelectionModel* selection = m_details->selectionModel();
    if (!selection)
        return -1;
    const QModelIndex current = selection->currentIndex();
    if (current.isValid() && selection->isSelected(current))
        return m_shown->modelRow(current);
    const QVector<int> rows = selectedRows();
    return rows.isEmpty() ? -1 : rows.first();
}

QVector<int> TitleListView::selectedRows() const
{
    // Any selected cell: the Icons and List styles select the title alone, not the row.
    const QItemSelectionModel* selection = m_details->selectionModel();
    if (!selection)
        return {};
    QVector<int> shown;
    for (const QItemSelectionRange& range : selection->selection())
        for (int row = range.top(); row <= range.bottom(); ++row)
            shown << row;
    std::sort(shown.begin(), shown.end());
    shown.erase(std::unique(shown.begin(), shown.end()), shown.end());
    QVector<int> rows;
    rows.reserve(shown.size());
    for (int row : shown)
        rows << m_shown->modelRow(m_shown->index(row, 0));
    return rows;
}

void TitleListView::selectRow(int modelRow)
{
    const QModelIndex index = m_shown->shownIndex(modelRow);
    m_details->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect |
                                                            QItemSelectionModel::Rows);
}

void TitleListView::editSelected()
{
    const int row = selectedRow();
    if (row < 0)
        return;
    if (m_model->isReadOnly()) {
        emit editBlocked();
        return;
    }
    const QModelIndex index = m_shown->shownIndex(row, TitleColumns::Current);
    QAbstractItemView* view = currentView();
    view->setCurrentIndex(index);
    view->edit(index);
}

void TitleListView::keepRowCurrent(int modelRow)
{
    if (!m_model || modelRow < 0 || modelRow >= m_model->rowCount())
        return;
    selectRow(modelRow);
    QAbstractItemView* view = currentView();
    view->scrollTo(m_shown->shownIndex(modelRow, TitleColumns::Current));
    // An edit ended by a click on another control leaves the focus there.
    QWidget* focus = QApplication::focusWidget();
    if (!focus || focus == this || isAncestorOf(focus))
        view->setFocus();
}

bool TitleListView::eventFilter(QObject* watched, QEvent* event)
{
    // F2, in any shift state, edits the selected row's title.
    if (event->type() == QEvent::KeyRelease && watched == currentView()) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_F2 && !key->isAutoRepeat())
            editSelected();
    }
    return QWidget::eventFilter(watched, event);
}
