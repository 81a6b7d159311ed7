#pragma once

#include "pill/PillModel.h"

#include <QColor>
#include <QImage>
#include <QRectF>
#include <QSize>

namespace tamblor::test {

// What the screen should show of a pill window over a plain background, and how far what it
// shows is from that: the pill's own offscreen rendering of the same model, drawn the way the
// window draws it (opaque and shaped where nothing blends translucent windows).
class PillOnScreen final {
public:
    PillOnScreen(const PillModel& model, QSize window, QColor background, bool opaque);

    // The window's area as it should look.
    QImage expected() const { return m_expected; }
    // The pixels of `shown` (the window's area read from the screen) that visibly differ from
    // expected(), leaving out the level bars (they move) and a band along the surface's edge
    // (a shaped window's edge is not smoothed).
    int differences(const QImage& shown) const;
    // The pixels of the recording colour among the level bars' place: leftovers of a recording
    // where the thinking bars should be.
    int recordingColouredBars(const QImage& shown) const;

private:
    // Drawn once: a test compares many screen reads with them while the window changes, and each
    // comparison must leave the event loop free to draw the next frame.
    QImage m_expected;
    QImage m_leftOut; // white where a difference doesn't count
    QRectF m_bars;
};

} // namespace tamblor::test
