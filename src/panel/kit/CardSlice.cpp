#include "panel/kit/CardSlice.h"

#include "panel/Design.h"

#include <QPainter>
#include <QPainterPath>
#include <QWidget>

namespace tamblor {

void paintCardSlice(QWidget& row, bool first, bool last, double dividerInset)
{
    QPainter painter(&row);
    painter.setRenderHint(QPainter::Antialiasing);
    // The card reaches past the row where it goes on, so that only its ends are rounded.
    const QRectF card = QRectF(row.rect()).adjusted(0, first ? 0 : -24, 0, last ? 0 : 24);
    QPainterPath path;
    path.addRoundedRect(card, 12, 12);
    painter.setClipRect(row.rect());
    painter.fillPath(path, Design::colors(row).card);
    if (!last)
        painter.fillRect(
            QRectF(dividerInset, row.height() - 1, row.width() - dividerInset, 1), Design::colors(row).hairline);
}

} // namespace tamblor
