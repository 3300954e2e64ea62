// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/settings/LinkLabel.h"

#include <QDesktopServices>
#include <QMouseEvent>
#include <QUrl>

// Turns a QLabel into a link: entering and leaving recolour it through the palette, and a left
// click opens the stored link.
LinkLabel::LinkLabel(QWidget* parent) : QLabel(parent)
{
    setCursor(Qt::PointingHandCursor);
    setTextFormat(Qt::PlainText);
    setFocusPolicy(Qt::TabFocus);
    setColour(Qt::blue);
}

void LinkLabel::open() const
{
    if (!m_link.isEmpty())
        QDesktopServices::openUrl(QUrl(m_link));
}

void LinkLabel::enterEvent(QEnterEvent* event)
{
    setColour(QColor(0, 0, 128));
    QLabel::enterEvent(event);
}

void LinkLabel::leaveEvent(QEvent* event)
{
    setColour(Qt::blue);
    QLabel::leaveEvent(event);
}

void LinkLabel::mouseReleaseEvent(QMouseEvent* event)
{
    // Qt sends the release to the widget that was pressed, even outside it, so dragging off the
    // label before letting go cancels the click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        open();
    QLabel::mouseReleaseEvent(event);
}

void LinkLabel::setColour(const QColor& colour)
{
    QPalette p = palette();
    p.setColor(QPalette::WindowText, colour);
    setPalette(p);
}
