// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/TitleFilterBar.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QStyle>
#include <QTimer>
#include <QToolButton>

// Turns the text box and two check boxes into one TitleFilter and signals it to listeners. Typing
// goes through a zero-interval timer, while the boxes, opening and closing call tell() directly.
// Whether the bar is hidden is part of the state: filter() ignores the controls then, so show() or
// hide() must come before tell().
TitleFilterBar::TitleFilterBar(QWidget* parent)
    : QWidget(parent), m_text(new QLineEdit(this)),
      m_changedOnly(new QCheckBox(QStringLiteral("Changed only"), this)),
      m_repeatedIds(new QCheckBox(QStringLiteral("Same title ID more than once"), this)),
      m_typed(new QTimer(this))
{
    setObjectName(QStringLiteral("filterBar"));
    m_text->setObjectName(QStringLiteral("filterEdit"));
    m_text->setPlaceholderText(QStringLiteral("Filter by title, location or title ID"));
    m_text->setClearButtonEnabled(true);
    m_text->setMinimumWidth(240);
    m_text->installEventFilter(this);
    m_changedOnly->setObjectName(QStringLiteral("changedOnlyBox"));
    m_repeatedIds->setObjectName(QStringLiteral("repeatedTitleIdsBox"));
    m_changedOnly->installEventFilter(this);
    m_repeatedIds->installEventFilter(this);
    auto* note = new QLabel(QStringLiteral("Hidden rows are still processed and exported."), this);
    note->setObjectName(QStringLiteral("filterNote"));
    note->setEnabled(false); // drawn in the palette's quieter colour
    auto* closeButton = new QToolButton(this);
    closeButton->setObjectName(QStringLiteral("closeFilterButton"));
    closeButton->setIcon(style()->standardIcon(QStyle::SP_DialogCloseButton));
    closeButton->setToolTip(QStringLiteral("Show every row (Escape)"));
    closeButton->setAutoRaise(true);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 4);
    layout->addWidget(m_text, 1);
    layout->addWidget(m_changedOnly);
    layout->addWidget(m_repeatedIds);
    layout->addWidget(note);
    layout->addWidget(closeButton);

    // Keys typed in a row are taken together: the list is filtered once they are in.
    m_typed->setSingleShot(true);
    m_typed->setInterval(0);
    connect(m_typed, &QTimer::timeout, this, &TitleFilterBar::tell);
    // Each change restarts the timer, so three changes handled before it fires give one
    // filterChanged, not three.
    connect(m_text, &QLineEdit::textChanged, m_typed, qOverload<>(&QTimer::start));
    for (QCheckBox* box : {m_changedOnly, m_repeatedIds})
        connect(box, &QCheckBox::toggled, this, &TitleFilterBar::tell);
    connect(closeButton, &QToolButton::clicked, this, &TitleFilterBar::close);
    hide();
}

TitleFilter TitleFilterBar::filter() const
{
    // The controls keep their values while the bar is hidden, so a default filter stands in for
    // them.
    if (isHidden())
        return TitleFilter();
    return TitleFilter(m_text->text(), m_changedOnly->isChecked(), m_repeatedIds->isChecked());
}

void TitleFilterBar::open()
{
    const bool wasHidden = isHidden();
    show();
    m_text->setFocus(Qt::ShortcutFocusReason);
    m_text->selectAll();
    // Reopening puts the kept text and boxes back in force. If the bar was already open, the
    // filter is unchanged and nothing is emitted.
    if (wasHidden)
        tell();
}

void TitleFilterBar::close()
{
    if (isHidden())
        return;
    m_typed->stop();
    hide();
    tell();
}

void TitleFilterBar::tell()
{
    // The filter sent below already holds the latest text, so a pending timeout would only send it
    // twice, as when a box is toggled right after a key.
    m_typed->stop();
    emit filterChanged(filter());
}

bool TitleFilterBar::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        close();
        // Consumes the key, so neither the watched control nor its parents act on Escape too.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}
