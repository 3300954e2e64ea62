// SPDX-License-Identifier: GPL-3.0-or-later
#include "MainWindowFixture.h"

#include "XbeFixture.h"
#include "app/Application.h"
#include "core/titles/TitleColumns.h"
#include "core/titles/TitleListModel.h"
#include "gui/MainWindow.h"
#include "gui/TitleListView.h"

#include <QAction>
#include <QApplication>
#include <QDropEvent>
#include <QFile>
#include <QIcon>
#include <QLineEdit>
#include <QMimeData>
#include <QPointer>
#include <QScreen>
#include <QTest>
#include <QTreeView>
#include <QUrl>

// Builds the program inside the test process and gives tests ways to read and drive its main
// window. startMainWindow creates the Application, shows its window and waits for it to become
// active, then hands ownership to a StartedProgram, which the test must keep alive for as long as
// it uses the window. The other helpers take that window and reach the list through titleList()
// and titleModel(). Rows come in two numberings, the order the list shows and the order of the
// model, and shownRows() translates between them.
StartedProgram::StartedProgram() = default;
StartedProgram::StartedProgram(std::unique_ptr<Application> application)
    : m_application(std::move(application))
{
}
StartedProgram::StartedProgram(StartedProgram&&) noexcept = default;
StartedProgram& StartedProgram::operator=(StartedProgram&&) noexcept = default;
StartedProgram::~StartedProgram() = default;

// Null for an empty, moved-from or reset holder; operator* dereferences this result unchecked, so
// neither it nor -> may be used then.
MainWindow* StartedProgram::get() const
{
    return m_application ? m_application->mainWindow() : nullptr;
}

void StartedProgram::reset()
{
    m_application.reset();
}

StartedProgram startMainWindow(const QStringList& arguments, const QString& settingsPath)
{
    auto application = std::make_unique<Application>(arguments, settingsPath);
    MainWindow* window = application->mainWindow();
    if (!window)
        qFatal("the program did not build its main window");
    window->show();
    window->activateWindow();
    // An inactive window is only warned about and the program is still returned, but key presses
    // may then miss it.
    if (!QTest::qWaitForWindowActive(window))
        qWarning("the main window did not become active");
    return StartedProgram(std::move(application));
}

StartedProgram startMainWindowOn(const QString& settingsPath, const QByteArray& settings)
{
    // A file left at this path is removed first, so null settings start with none; an empty but
    // non-null array still counts as settings to write.
    QFile::remove(settingsPath);
    if (!settings.isNull())
        XbeFixture::write(settingsPath, settings);
    return startMainWindow({}, settingsPath);
}

bool commandEnabled(const MainWindow& window, const QString& name)
{
    // Actions are looked up before widgets, so an action wins when both carry the name.
    if (auto* action = window.findChild<QAction*>(name))
        return action->isEnabled();
    if (auto* widget = window.findChild<QWidget*>(name))
        return widget->isEnabled();
    qFatal("the main window has no command %s", qPrintable(name));
}

QTreeView* detailsView(const MainWindow& window)
{
    return window.titleList()->detailsView();
}

QStringList shownColumn(const MainWindow& window, int column)
{
    QStringList texts;
    const QAbstractItemModel* model = detailsView(window)->model();
    for (int row = 0; row < model->rowCount(); ++row)
        texts << model->index(row, column).data().toString();
    return texts;
}

void selectShownRow(const MainWindow& window, int shownRow)
{
    // The selection holds that row alone, whatever modifier keys an earlier step left
    // the application thinking are down.
    QTreeView* details = detailsView(window);
    // This moves the current index along with the selection, and the current index is what F2
    // edits in typeTitle.
    details->selectionModel()->setCurrentIndex(details->model()->index(shownRow, 0),
                                               QItemSelectionModel::ClearAndSelect |
                                                   QItemSelectionModel::Rows);
}

int shownRowOf(const MainWindow& window, const Location& location)
{
    const TitleListModel& model = *window.titleModel();
    // Goes from location to model row to shown index; an invalid index has row() -1, which serves
    // as the not-found result.
    return window.titleList()->shownRows()->shownIndex(model.rowOfLocation(location)).row();
}

QList<int> shownRowsInView(const MainWindow& window)
{
    const QAbstractItemView* view = window.titleList()->currentView();
    QList<int> rows;
    // Both rectangles are in viewport coordinates, so they compare directly. Only the cell in
    // column 0 is tested.
    for (int row = 0; row < view->model()->rowCount(); ++row)
        if (view->visualRect(view->model()->index(row, 0)).intersects(view->viewport()->rect()))
            rows << row;
    return rows;
}

bool shownRowKnown(const MainWindow& window, int shownRow)
{
    const TitleFilterProxy& shown = *window.titleList()->shownRows();
    // The shown row is mapped to its model row before the entry is read, since sorting or
    // filtering can make the two differ.
    return window.titleModel()->entry(shown.modelRow(shown.index(shownRow, 0))).facts.has_value();
}

QRgb iconColour(const MainWindow& window, int shownRow)
{
    const TitleFilterProxy& shown = *window.titleList()->shownRows();
    const QIcon icon =
        shown.index(shownRow, TitleColumns::Current).data(Qt::DecorationRole).value<QIcon>();
    const QImage image = icon.pixmap(16).toImage();
    // The middle comes from the image's own size, because a scaled screen can give more than 16
    // pixels a side and a small icon fewer. An image of 16 by 16 is read at (8, 8).
    return image.pixel(image.width() / 2, image.height() / 2);
}

bool rowShowsColour(const MainWindow& window, int shownRow, QRgb colour)
{
    const QAbstractItemView* view = window.titleList()->currentView();
    // visualRect is relative to the viewport, while the grab below takes window coordinates: a row
    // at (0, 40) in a viewport placed at (10, 100) is grabbed from (10, 140).
    const QRect rect = view->visualRect(view->model()->index(shownRow, 0))
                           .translated(view->viewport()->mapTo(&window, QPoint(0, 0)));
    const QImage drawn =
        window.screen()
            ->grabWindow(window.winId(), rect.x(), rect.y(), rect.width(), rect.height())
            .toImage();
    // The match is exact, alpha included. One pixel is enough, and an empty grab gives false.
    for (int y = 0; y < drawn.height(); ++y)
        for (int x = 0; x < drawn.width(); ++x)
            if (drawn.pixel(x, y) == colour)
                return true;
    return false;
}

// The caller owns the result until it passes it on, for instance to the clipboard, which takes
// ownership.
QMimeData* fileList(const QStringList& paths)
{
    auto* data = new QMimeData;
    QList<QUrl> urls;
    for (const QString& path : paths)
        urls << QUrl::fromLocalFile(path);
    data->setUrls(urls);
    return data;
}

void dropFiles(const MainWindow& window, const QStringList& paths)
{
    // The events below carry only a pointer to the data, so it is owned here until both have been
    // delivered.
    std::unique_ptr<QMimeData> data(fileList(paths));
    QWidget* target = detailsView(window)->viewport();
    const QPoint pos = target->rect().center();
    QDragEnterEvent enter(pos, Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    // A failed QVERIFY returns from this helper alone: the drop is not sent, and the calling test
    // runs on with the failure recorded.
    QVERIFY(enter.isAccepted());
    QDropEvent dropped(QPointF(pos), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &dropped);
    QVERIFY(dropped.isAccepted());
    QCoreApplication::processEvents();
}

void typeTitle(const MainWindow& window, const QString& text, Qt::KeyboardModifiers modifiers,
               bool commit)
{
    QTreeView* details = detailsView(window);
    details->setFocus();
    QTest::keyClick(details, Qt::Key_F2, modifiers);
    // The open editor is found by the keyboard focus it takes; anything but a line edit in focus
    // fails the step.
    auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    QVERIFY2(editor, "F2 opened no editor");
    editor->selectAll();
    // Needed for an empty text: with nothing typed over the selection, the old title would stay in
    // the editor.
    QTest::keyClick(editor, Qt::Key_Delete);
    QTest::keyClicks(editor, text);
    // Turns null when the editor is deleted, even if that happens later from the event loop, which
    // the wait below keeps running.
    QPointer<QLineEdit> open(editor);
    QTest::keyClick(editor, commit ? Qt::Key_Return : Qt::Key_Escape);
    // The list takes the text over once the editor has closed.
    QTRY_VERIFY(open.isNull());
}
