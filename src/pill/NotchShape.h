#pragma once

#include <QPainterPath>
#include <QRectF>

namespace tamblor {

// The outline of the black backdrop that hangs from a notch: square top corners, bottom corners
// rounded with quadratic curves of `radius` (at most half the width and half the height).
struct NotchShape {
    double radius = 18;

    double effectiveRadius(const QRectF& rect) const;
    QPainterPath path(const QRectF& rect) const;
};

} // namespace tamblor
