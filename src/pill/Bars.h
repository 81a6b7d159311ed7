#pragma once

#include "pill/PillLayout.h"

#include <vector>

namespace tamblor {

// Audio level bars: one capsule per level, 2.5 points wide and 2 apart, level × 15 + 3 points
// high (a silent level is a 3-point dot, a full one 18), centred in an 18-point row. `animated`
// bars glide to new levels over 0.08 s (the window's animator feeds the in-between levels).
struct Bars {
    static constexpr double barWidth = 2.5;
    static constexpr double spacing = 2;
    static constexpr double rowHeight = 18;
    static constexpr double glideSeconds = 0.08;

    std::vector<float> levels;
    QColor color;
    bool animated = false;

    static double barHeight(float level);
    double width() const;
    // The capsules, from `x` to the right, centred on `midY`.
    void place(double x, double midY, std::vector<PillLayout::Item>& out) const;
};

// Bars that wave while the pill works: level i at time t (seconds) is
// (sin(3.2 t - 0.55 i) × 0.5 + 0.5) × 0.3 + 0.12, redrawn at most every 1/30 s.
struct ThinkingBars {
    static constexpr double frameSeconds = 1.0 / 30;

    int count = 14;
    QColor color;

    std::vector<float> levels(double t) const;
    Bars at(double t) const { return Bars{levels(t), color, false}; }
};

} // namespace tamblor
