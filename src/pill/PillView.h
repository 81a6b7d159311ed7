#pragma once

#include "pill/PillLayout.h"
#include "pill/PillModel.h"

#include <QImage>

#include <array>

class QPainter;

namespace tamblor {

class Icons;

// The values that glide between model states; the window's animator moves them, a snapshot
// takes them settled.
struct PillMotion {
    std::array<float, PillModel::levelCount> levels{};
    double sendBadge = 0; // 0 gone … 1 shown
    PillModel::Size notchShape;
    double notchOpacity = 0;
    double time = 0; // seconds, for the thinking bars' wave

    static PillMotion settled(const PillModel& model, double time = 0);
};

// The pill's content for every phase: chooses the card, the live-words row or the standard row,
// lays it out as data (PillLayout) and paints it into any QPaintDevice, so a snapshot holds the
// pill's own pixels. Outside texts are drawn as plain text.
class PillView final {
public:
    static constexpr double phaseSeconds = 0.15;
    static constexpr double sendBadgeSeconds = 0.15;

    PillView(const PillModel& model, Icons& icons);

    // The width the standard row needs for the model's phase with every text whole, padding
    // included (the row of a message is its symbol and its text).
    static double rowWidth(const PillModel& model);

    PillLayout layout(QSizeF window, const PillMotion& motion) const;

    // Paints a layout; `opaque` where nothing blends translucent windows.
    void paint(QPainter& painter, const PillLayout& layout, bool opaque) const;
    // Paints the change from one layout to the next at `progress` (0…1, eased): the surface
    // glides to its new rectangle while the contents cross-fade.
    void
    paintChange(QPainter& painter, const PillLayout& from, const PillLayout& to, double progress, bool opaque) const;

    // The settled pill in a window of this size, `scale` device pixels per point.
    QImage snapshot(QSizeF window, double scale, bool opaque = false) const;

private:
    void paintGroups(QPainter& painter, const PillLayout& layout, double opacity) const;

    const PillModel& m_model;
    Icons& m_icons;
};

} // namespace tamblor
