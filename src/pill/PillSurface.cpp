/*
 * Draws the pill's background by reducing the wished look to one that can be shown, then filling a
 * rounded outline with that look's colours. An unknown look falls back to classic.
 */
#include "pill/PillSurface.h"

#include <QPainter>

#include <algorithm>

namespace tamblor {

std::string PillSurface::drawnLook(const std::string& look, bool hasGlassEffects)
{
    if (look == "none")
        return look;
    if (hasGlassEffects && (look == "glass" || look == "clear"))
        return look;
    return "classic";
}

QPainterPath PillSurface::shapePath(const QRectF& rect, PillLayout::Shape shape, double inset)
{
    const double full = shape == PillLayout::Shape::card ? 14 : std::min(rect.width(), rect.height()) / 2;
    // The radius shrinks with the inset to keep both outlines concentric: a capsule 34 high has
    // 17, and 16.75 at an inset of 0.25.
    const double radius = std::max(0.0, full - inset);
    QPainterPath path;
    path.addRoundedRect(rect.adjusted(inset, inset, -inset, -inset), radius, radius);
    return path;
}

void PillSurface::paint(QPainter& painter,
    const QRectF& rect,
    PillLayout::Shape kind,
    bool hasGlassEffects,
    bool opaque) const
{
    const std::string drawn = drawnLook(look, hasGlassEffects);
    if (drawn == "none")
        return;
    const QPainterPath shape = shapePath(rect, kind);
    // Building the colour from rgb() drops its alpha, so opaque fills come out solid.
    const auto fill = [&](const QColor& color) { painter.fillPath(shape, opaque ? QColor(color.rgb()) : color); };
    if (drawn == "glass") {
        // Unless opaque, the two layers let 0.4 * 0.5 = 0.2 of the background through.
        fill(QColor::fromRgbF(0, 0, 0, 0.6f));
        fill(QColor::fromRgbF(0, 0, 0, 0.5f));
        return;
    }
    if (drawn == "clear") {
        fill(QColor::fromRgbF(1, 1, 1, 0.25f));
        return;
    }
    fill(QColor::fromRgbF(0, 0, 0, 0.84f));
    // A hairline just inside the edge.
    painter.strokePath(shapePath(rect, kind, 0.25), QPen(QColor::fromRgbF(1, 1, 1, 0.14f), 0.5));
}

} // namespace tamblor
