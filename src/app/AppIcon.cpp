/*
 * Paints a white cross on a rounded green square with QPainter, once for each of four sizes, so
 * the icon needs no image file.
 */
#include "app/AppIcon.h"

#include <QPainter>
#include <QPixmap>

QIcon AppIcon::icon()
{
    QIcon icon;
    for (int size : {16, 32, 48, 64}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0x2e, 0x8b, 0x3a));
        painter.drawRoundedRect(QRectF(0, 0, size, size), size / 5.0, size / 5.0);
        QPen pen(Qt::white, size / 8.0, Qt::SolidLine, Qt::RoundCap);
        painter.setPen(pen);
        // The round caps reach half the pen's width past the line ends: at size 32 the lines start
        // at 8.96 and the caps add 2.
        const qreal m = size * 0.28;
        painter.drawLine(QPointF(m, m), QPointF(size - m, size - m));
        painter.drawLine(QPointF(size - m, m), QPointF(m, size - m));
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}
