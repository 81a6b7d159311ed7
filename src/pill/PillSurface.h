#pragma once

#include "pill/PillLayout.h"

#include <QPainterPath>

#include <string>

class QPainter;

namespace tamblor {

// The surface behind the pill's content, by look. "none" draws nothing (the notch backdrop is the
// surface there). With glass effects (where translucent windows blend) "glass" is black at 0.6
// under a black tint of 0.5 and "clear" a white tint of 0.25. Everything else ("classic", and
// "glass" or "clear" without glass effects) is black at 0.84 with a white hairline of 0.14, 0.5
// points wide, inside the edge. Drawn opaque where nothing blends translucent windows.
struct PillSurface {
    std::string look;

    // The look actually drawn: "none", "glass", "clear" or "classic".
    static std::string drawnLook(const std::string& look, bool hasGlassEffects);
    // The shape's outline, optionally shrunk by `inset` on every side.
    static QPainterPath shapePath(const QRectF& rect, PillLayout::Shape shape, double inset = 0);

    void paint(QPainter& painter, const QRectF& rect, PillLayout::Shape shape, bool hasGlassEffects, bool opaque) const;
};

} // namespace tamblor
