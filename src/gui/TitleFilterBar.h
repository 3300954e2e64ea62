// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/titles/TitleFilter.h"

#include <QWidget>

class QCheckBox;
class QLineEdit;
class QTimer;

// The bar above the title list that filters it: a text the title, location or title ID
// holds, "Changed only" and "Same title ID more than once". Typing never waits for the
// list: the filter is told once the keys typed so far are in. Escape in the bar, or its
// close button, hides it and shows every row again.
class TitleFilterBar : public QWidget
{
    Q_OBJECT
public:
    explicit TitleFilterBar(QWidget* parent = nullptr);

    TitleFilter filter() const;
    QLineEdit* textEdit() const { return m_text; }
    // Shows the bar with its text selected for typing.
    void open();
    // Hides it, and clears the filter.
    void close();

signals:
    void filterChanged(const TitleFilter& filter);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void tell();

    QLineEdit* m_text;
    QCheckBox* m_changedOnly;
    QCheckBox* m_repeatedIds;
    QTimer* m_typed;
};
