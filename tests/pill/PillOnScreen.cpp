/*
 * Works out once how a pill window should look over a plain background, then measures screen reads
 * against that picture. The constructor paints the expected image and a mask of the same size,
 * both from the model as it is at that moment, so a later change to the model needs a new object.
 * The comparisons only read these images and can be repeated on any number of screen reads.
 */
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

// Unites the rectangles of all capsules in all groups. Without capsules the result stays null,
// which later masks nothing and finds no coloured pixels.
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

// One channel is enough. A difference of exactly 40 still counts as equal, and alpha is ignored.
bool apart(QRgb a, QRgb b)
{
    return std::abs(qRed(a) - qRed(b)) > visible || std::abs(qGreen(a) - qGreen(b)) > visible
        || std::abs(qBlue(a) - qBlue(b)) > visible;
}

} // namespace

PillOnScreen::PillOnScreen(const PillModel& model, QSize window, QColor background, bool opaque)
    : m_expected(window, QImage::Format_RGB32)
    , m_leftOut(window, QImage::Format_RGB32)
{
    m_expected.fill(background);
    {
        // The inner block ends this painter, so the expected image is complete before anything
        // else happens.
        QPainter painter(&m_expected);
        painter.drawImage(0, 0, PillView(model, Icons::builtIn()).snapshot(QSizeF(window), 1, opaque));
    }
    const PillLayout layout = settledLayout(model, window);
    m_bars = barsPlace(layout);
    m_leftOut.fill(Qt::black);
    QPainter painter(&m_leftOut);
    painter.fillRect(m_bars, Qt::white);
    if (layout.surface) {
        QPainterPathStroker edge;
        // The stroke is centred on the outline, so the mask covers 1.5 pixels on either side of
        // it. Smoothing is off by default in QPainter, which keeps the mask purely black and white
        // for the exact test in differences().
        edge.setWidth(3);
        painter.fillPath(
            edge.createStroke(PillSurface::shapePath(layout.surface->rect, layout.surface->shape)), Qt::white);
    }
}

int PillOnScreen::differences(const QImage& shown) const
{
    // A read of another size counts as wrong in every pixel. Returning here also keeps the loop
    // from reading past the end of a smaller image.
    if (shown.size() != m_expected.size())
        return m_expected.width() * m_expected.height();
    // The rows are read as QRgb below, which needs 32 bits per pixel whatever format the screen
    // read came in.
    const QImage seen = shown.convertToFormat(QImage::Format_RGB32);
    int count = 0;
    for (int y = 0; y < m_expected.height(); ++y) {
        const auto* wanted = reinterpret_cast<const QRgb*>(m_expected.constScanLine(y));
        const auto* got = reinterpret_cast<const QRgb*>(seen.constScanLine(y));
        const auto* skipped = reinterpret_cast<const QRgb*>(m_leftOut.constScanLine(y));
        for (int x = 0; x < m_expected.width(); ++x) {
            if (qRed(skipped[x]) == 0 && apart(got[x], wanted[x]))
                ++count;
        }
    }
    return count;
}

int PillOnScreen::recordingColouredBars(const QImage& shown) const
{
    // Clipped to the image, so pixelColor() is never asked for a position outside it.
    const QRect bars = m_bars.toAlignedRect() & shown.rect();
    const QColor red = PillStyle::red();
    int count = 0;
    for (int y = bars.top(); y <= bars.bottom(); ++y) {
        for (int x = bars.left(); x <= bars.right(); ++x) {
            const QColor colour = shown.pixelColor(x, y);
            const int hue = std::abs(colour.hsvHue() - red.hsvHue());
            // Hue is a circle, so the shorter way round counts: hues 355 and 5 are 350 apart by
            // subtraction but only 10 in truth. The saturation limit leaves out greys, which have
            // no hue, and the value limit leaves out dark pixels.
            if (colour.hsvSaturation() >= 90 && colour.value() >= 90 && std::min(hue, 360 - hue) <= 12)
                ++count;
        }
    }
    return count;
}

} // namespace tamblor::test
