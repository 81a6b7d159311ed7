#include "PillOnScreen.h"

#include "pill/Icons.h"
#include "pill/PillStyle.h"
#include "pill/PillSurface.h"
#include "pill/PillView.h"

#include <QPainter>
#include <QPainterPathStroker>

#include <algorithm>
#include <cstdlib>

namespace tamblor::test {
namespace {

// A channel apart by more than this is a visible difference, not rounding.
constexpr int visible = 40;

PillLayout settledLayout(const PillModel& model, QSize window)
{
    return PillView(model, Icons::builtIn()).layout(QSizeF(window), PillMotion::settled(model));
}

QRectF barsPlace(const PillLayout& layout)
{
    QRectF bars;
    for (const PillLayout::Group& group : layout.groups) {
        for (const PillLayout::Item& item : group.items) {
            if (const auto* capsule = std::get_if<PillLayout::Capsule>(&item))
                bars |= capsule->rect;
        }
    }
    // The bars grow and shrink about their middle line up to their full height.
    return bars.isNull() ? bars : QRectF(bars.left(), bars.center().y() - 9, bars.width(), 18).adjusted(-1, -1, 1, 1);
}

bool apart(QRgb a, QRgb b)
{
    return std::abs(qRed(a) - qRed(b)) > visible || std::abs(qGreen(a) - qGreen(b)) > visible
        || std::abs(qBlue(a) - qBlue(b)) > visible;
}

} // namespace

PillOnScreen::PillOnScreen(const PillModel& model, QSize window, QColor background, bool opaque)
    : m_model(model)
    , m_window(window)
    , m_background(background)
    , m_opaque(opaque)
{
    const PillLayout layout = settledLayout(model, window);
    m_bars = barsPlace(layout);
    if (layout.surface) {
        QPainterPathStroker edge;
        edge.setWidth(3);
        m_edge = edge.createStroke(PillSurface::shapePath(layout.surface->rect, layout.surface->shape));
    }
}

QImage PillOnScreen::expected() const
{
    QImage image(m_window, QImage::Format_RGB32);
    image.fill(m_background);
    QPainter painter(&image);
    painter.drawImage(0, 0, PillView(m_model, Icons::builtIn()).snapshot(QSizeF(m_window), 1, m_opaque));
    return image;
}

bool PillOnScreen::leftOut(int x, int y) const
{
    const QPointF centre(x + 0.5, y + 0.5);
    return m_bars.contains(centre) || m_edge.contains(centre);
}

int PillOnScreen::differences(const QImage& shown) const
{
    const QImage wanted = expected();
    if (shown.size() != wanted.size())
        return wanted.width() * wanted.height();
    int count = 0;
    for (int y = 0; y < wanted.height(); ++y) {
        for (int x = 0; x < wanted.width(); ++x) {
            if (apart(shown.pixel(x, y), wanted.pixel(x, y)) && !leftOut(x, y))
                ++count;
        }
    }
    return count;
}

int PillOnScreen::recordingColouredBars(const QImage& shown) const
{
    const QRect bars = m_bars.toAlignedRect() & shown.rect();
    const QColor red = PillStyle::red();
    int count = 0;
    for (int y = bars.top(); y <= bars.bottom(); ++y) {
        for (int x = bars.left(); x <= bars.right(); ++x) {
            const QColor colour = shown.pixelColor(x, y);
            const int hue = std::abs(colour.hsvHue() - red.hsvHue());
            if (colour.hsvSaturation() >= 90 && colour.value() >= 90 && std::min(hue, 360 - hue) <= 12)
                ++count;
        }
    }
    return count;
}

} // namespace tamblor::test
