/*
 * Centres the shape horizontally and hangs it from the window's top edge: in a window 400 wide, a
 * 300 by 100 shape with a 32 high notch gives content at (50, 32), 300 by 68.
 */
#include "pill/NotchChrome.h"

#include <algorithm>

namespace tamblor {

QRectF NotchChrome::contentRect(QSizeF window) const
{
    if (!notch)
        return QRectF(QPointF(0, 0), window);
    const double left = (window.width() - shape.width) / 2;
    return QRectF(left, notch->height, shape.width, std::max(0.0, shape.height - notch->height));
}

std::optional<PillLayout::Backdrop> NotchChrome::backdrop(QSizeF window, double opacity) const
{
    if (!notch)
        return std::nullopt;
    const double left = (window.width() - shape.width) / 2;
    return PillLayout::Backdrop{QRectF(left, 0, shape.width, shape.height), backdropRadius, opacity};
}

} // namespace tamblor
