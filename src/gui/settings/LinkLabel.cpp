#include "gui/settings/LinkLabel.h"

#include <QDesktopServices>
#include <QMouseEvent>
#include <QUrl>

TLinkLabel::TLinkLabel(QWidget* parent) : QLabel(parent)
{
    setCursor(Qt::PointingHandCursor);
    setTextFormat(Qt::PlainText);
    setFocusPolicy(Qt::TabFocus);
    setColour(Qt::blue);
}

void TLinkLabel::open() const
{
    if (!m_link.isEmpty())
        QDesktopServices::openUrl(QUrl(m_link));
}

void TLinkLabel::enterEvent(QEnterEvent* event)
{
    setColour(QColor(0, 0, 128));
    QLabel::enterEvent(event);
}

void TLinkLabel::leaveEvent(QEvent* event)
{
    setColour(Qt::blue);
    QLabel::leaveEvent(event);
}

void TLinkLabel::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        open();
    QLabel::mouseReleaseEvent(event);
}

void TLinkLabel::setColour(const QColor& colour)
{
    QPalette p = palette();
    p.setColor(QPalette::WindowText, colour);
    setPalette(p);
}
