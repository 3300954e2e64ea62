// SPDX-License-Identifier: GPL-3.0-or-later
#include "WindowSteps.h"

#include <QAbstractButton>
#include <QAbstractItemModel>
#include <QTest>
#include <QTreeView>

// Reads and drives a window's listingView, finding rows by their text in column 0 and acting on
// them with simulated mouse clicks. rowNamed finds the index, rowPoint turns it into a click
// position, and select and doubleClick click there.
QStringList shown(const QWidget* window, int column)
{
    const QAbstractItemModel* model = part<QTreeView>(window, "listingView")->model();
    QStringList texts;
    for (int row = 0; row < model->rowCount(); ++row)
        texts << model->index(row, column).data().toString();
    return texts;
}

// The whole text must match, case included, and the first of several equal names wins. No match
// gives an invalid index, which rowPoint treats as fatal.
QModelIndex rowNamed(const QWidget* window, const QString& name)
{
    const QAbstractItemModel* model = part<QTreeView>(window, "listingView")->model();
    for (int row = 0; row < model->rowCount(); ++row)
        if (model->index(row, 0).data().toString() == name)
            return model->index(row, 0);
    return QModelIndex();
}

QPoint rowPoint(const QWidget* window, const QString& name)
{
    auto* view = part<QTreeView>(window, "listingView");
    const QModelIndex index = rowNamed(window, name);
    if (!index.isValid())
        qFatal("no row %s", qPrintable(name));
    // Must come before visualRect, whose result depends on the scroll position; a row out of view
    // would give a point outside the viewport.
    view->scrollTo(index);
    return view->visualRect(index).center();
}

void select(const QWidget* window, const QStringList& names)
{
    auto* view = part<QTreeView>(window, "listingView");
    view->clearSelection();
    // The first click selects its row alone and Ctrl adds the others, so a name given twice would
    // be toggled off again. Each position is worked out just before its click, as scrolling to one
    // row can move the rest.
    for (int i = 0; i < names.size(); ++i)
        QTest::mouseClick(view->viewport(), Qt::LeftButton,
                          i == 0 ? Qt::NoModifier : Qt::ControlModifier,
                          rowPoint(window, names.at(i)));
}

void doubleClick(const QWidget* window, const QString& name)
{
    auto* view = part<QTreeView>(window, "listingView");
    // The mouse sends a click before the double-click.
    const QPoint at = rowPoint(window, name);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, at);
}

void click(const QWidget* window, const char* name)
{
    QTest::mouseClick(part<QAbstractButton>(window, name), Qt::LeftButton);
}

QStringList texts(const QList<RecordingDialogs::Shown>& shownBoxes)
{
    QStringList list;
    for (const RecordingDialogs::Shown& box : shownBoxes)
        list << box.text;
    return list;
}
