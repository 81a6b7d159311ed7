/*
 * Fills the widget's whole rectangle with one rounded shape, asking the stored callback for the
 * colour on every paint, so a changed appearance shows at the next repaint; the callback must not
 * be empty.
 */
#include "panel/kit/RoundedFill.h"

#include "panel/Design.h"

#include <QPainter>
#include <QPainterPath>

namespace tamblor {

RoundedFill::RoundedFill(QWidget* parent)
    : RoundedFill([](const QWidget& widget) { return Design::colors(widget).card; }, parent)
{
}

RoundedFill::RoundedFill(Fill fill, QWidget* parent)
    : QWidget(parent)
    , m_fill(std::move(fill))
{
}

void RoundedFill::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 8, 8);
    painter.fillPath(path, m_fill(*this));
}

} // namespace tamblor
