/*
 * Traces the outline clockwise from the top left, using each bottom corner as the control point of
 * its curve.
 */
#include "pill/NotchShape.h"

#include <algorithm>

namespace tamblor {

double NotchShape::effectiveRadius(const QRectF& rect) const
{
    // A 100 by 20 rectangle limits radius 18 to 10; a negative result becomes 0, giving square
    // corners.
    return std::max(0.0, std::min({radius, rect.width() / 2, rect.height() / 2}));
}

QPainterPath NotchShape::path(const QRectF& rect) const
{
    const double r = effectiveRadius(rect);
    QPainterPath path;
    path.moveTo(rect.topLeft());
    path.lineTo(rect.topRight());
    path.lineTo(rect.right(), rect.bottom() - r);
    path.quadTo(rect.bottomRight(), QPointF(rect.right() - r, rect.bottom()));
    path.lineTo(rect.left() + r, rect.bottom());
    path.quadTo(rect.bottomLeft(), QPointF(rect.left(), rect.bottom() - r));
    path.closeSubpath();
    return path;
}

} // namespace tamblor
