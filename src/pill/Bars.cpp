/*
 * Turns audio levels into capsules for the pill to draw, and makes up a moving wave of levels for
 * when there is no sound to show.
 */
#include "pill/Bars.h"

#include <algorithm>
#include <cmath>

namespace tamblor {

// Clamping keeps an out-of-range level within the row; 0.5 gives 10.5.
double Bars::barHeight(float level)
{
    return double(std::clamp(level, 0.0f, 1.0f)) * 15 + 3;
}

double Bars::width() const
{
    if (levels.empty())
        return 0;
    // Gaps lie only between bars: four take 4 × 2.5 + 3 × 2 = 16.
    return double(levels.size()) * barWidth + double(levels.size() - 1) * spacing;
}

void Bars::place(double x, double midY, std::vector<PillLayout::Item>& out) const
{
    QColor fill = color;
    fill.setAlphaF(float(color.alphaF() * 0.9));
    for (const float level : levels) {
        const double height = barHeight(level);
        out.emplace_back(PillLayout::Capsule{QRectF(x, midY - height / 2, barWidth, height), fill});
        x += barWidth + spacing;
    }
}

std::vector<float> ThinkingBars::levels(double t) const
{
    std::vector<float> out;
    out.reserve(std::size_t(std::max(count, 0)));
    // Levels stay between 0.12 and 0.42, so bars are 4.8 to 9.3 high.
    for (int i = 0; i < count; ++i)
        out.push_back(float((std::sin(3.2 * t - 0.55 * i) * 0.5 + 0.5) * 0.3 + 0.12));
    return out;
}

} // namespace tamblor
