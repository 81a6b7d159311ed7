/*
 * Draws a status symbol into one transparent pixmap per tray size and gathers them in a single
 * QIcon.
 */
#include "app/TrayIcons.h"

#include "pill/Icons.h"

#include <QColor>
#include <QIcon>
#include <QPainter>
#include <QPixmap>

#include <string>

namespace tamblor::TrayIcons {

QIcon icon(StatusSymbol symbol, const QColor& ink, const QColor& halo)
{
    const std::string name(symbolName(symbol));
    QIcon result;
    for (const int size : {16, 22, 24, 32, 48, 64}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        const QRectF area(0, 0, size, size);
        // The halo goes first so that the ink lands on top of it.
        Icons::builtIn().draw(painter, name, area, halo, 1.75);
        Icons::builtIn().draw(painter, name, area, ink);
        // Painting must end before the pixmap is copied.
        painter.end();
        result.addPixmap(pixmap);
    }
    return result;
}

} // namespace tamblor::TrayIcons
