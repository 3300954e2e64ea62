// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QLabel>

// A label that opens its link with the desktop when clicked: blue text, navy while
// the mouse is over it, a hand-shaped pointer, and its hint as tool tip.
class LinkLabel : public QLabel
{
    Q_OBJECT
public:
    explicit LinkLabel(QWidget* parent = nullptr);

    QString link() const { return m_link; }
    void setLink(const QString& link) { m_link = link; }

    // Hands the link to the desktop, as a click does.
    void open() const;

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void setColour(const QColor& colour);

    QString m_link;
};
