/*
 * Computes the pill's size from the model and its window origin from an anchor, a screen edge or a
 * notch. Global rectangles have y growing upwards, so an origin is the lower left corner and minY
 * the bottom edge; cocoaRect() and topLeftRect() convert from and to coordinates growing
 * downwards. The origins are rounded to whole points.
 */
#include "pill/PillPlacement.h"

#include "pill/PillView.h"

#include <algorithm>
#include <cmath>

namespace tamblor::PillPlacement {

PillModel::Size pillSize(const PillModel& model)
{
    if (std::holds_alternative<PillModel::Compare>(model.phase()))
        return cardSize;
    // Tested before the copied count, so a live recording with copied items keeps the live size.
    if (model.showsLive())
        return liveSize;
    // "Waiting for keyboard" with the send badge is wider than the row: it grows like a message.
    if (std::holds_alternative<PillModel::Message>(model.phase())
        || std::holds_alternative<PillModel::Notice>(model.phase())
        || std::holds_alternative<PillModel::Transcribing>(model.phase())) {
        // The row centred with at least 4 points to spare on each side, as the live row has.
        const double needed = std::ceil(PillView::rowWidth(model)) + 8;
        // A row 200.3 wide needs 201 + 8 = 209, then held between the normal row and the maximum.
        // std::clamp requires rowSize.width not to exceed messageMaxWidth.
        return {std::clamp(needed, rowSize.width, messageMaxWidth), rowSize.height};
    }
    if (model.copiedCount() >= 1 && PillModel::isListening(model.phase()))
        return copiedSize;
    return rowSize;
}

PillModel::Size notchBackdrop(PillModel::Size pill, const NotchGeometry& notch)
{
    // A 200 by 36 pill at a 180 by 32 notch gives 276 by 68: the notch's width plus 96 wins over
    // 224.
    return {std::max(pill.width + 24, notch.width + 96), pill.height + notch.height};
}

PillModel::Size notchCanvas(const NotchGeometry& notch)
{
    PillModel::Size canvas;
    for (const PillModel::Size size : {rowSize, copiedSize, liveSize, cardSize}) {
        const PillModel::Size backdrop = notchBackdrop(size, notch);
        // Width and height are maximised separately, so the canvas may match no single backdrop.
        canvas.width = std::max(canvas.width, backdrop.width);
        canvas.height = std::max(canvas.height, backdrop.height);
    }
    return canvas;
}

std::optional<NotchGeometry> notchOf(const Screens::Screen& screen)
{
    const double top = screen.topInset;
    if (!screen.auxiliaryTopLeftArea || !screen.auxiliaryTopRightArea || top <= 0)
        return std::nullopt;
    const double left = screen.auxiliaryTopLeftArea->width;
    // The notch is the gap between the two top areas: a 1500 wide screen with 660 on each side
    // leaves 180, centred 750 from its left edge.
    const double width = screen.frame.width - left - screen.auxiliaryTopRightArea->width;
    if (width <= 20 || width >= screen.frame.width / 2)
        return std::nullopt;
    return NotchGeometry{screen.frame.minX() + left + width / 2, width, top};
}

GlobalPoint origin(const GlobalRect& anchor, PillModel::Size size, const GlobalRect& frame)
{
    double x = anchor.midX() - size.width / 2;
    if (x <= frame.minX() + 4)
        x = frame.minX() + 4;
    // Applied after the left margin, so the right margin wins when the pill is too wide for both.
    x = std::min(x, frame.maxX() - size.width - 4);
    // Prefers 2 points below the anchor. With anchor y from 100 to 120, height 36 and a frame
    // starting at 80, that gives 62, under the minimum of 84, so the pill goes above at 122.
    double y = anchor.minY() - size.height - 2;
    if (y < frame.minY() + 4)
        y = anchor.maxY() + 2;
    y = std::min(y, frame.maxY() - size.height);
    return {std::round(x), std::round(y)};
}

GlobalPoint edgeOrigin(const std::string& position, PillModel::Size size, const GlobalRect& visibleFrame)
{
    const double x = visibleFrame.midX() - size.width / 2;
    // Any other position string, an unknown one included, means the bottom edge.
    const bool atTop = position == "top" || position == "notch";
    const double y = atTop ? visibleFrame.maxY() - size.height - 8 : visibleFrame.minY() + 16;
    return {std::round(x), std::round(y)};
}

GlobalPoint notchOrigin(const NotchGeometry& notch, PillModel::Size size, const GlobalRect& screenFrame)
{
    return {std::round(notch.centerX - size.width / 2), std::round(screenFrame.maxY() - size.height)};
}

GlobalRect cocoaRect(const ScreenRect& rect, double flipHeight)
{
    // The rectangle's bottom edge becomes its y: with flip height 1000, y 100 and height 50 give
    // 850. The same formula turns 850 back into 100, so topLeftRect() is its exact inverse.
    return {rect.x, flipHeight - rect.y - rect.height, rect.width, rect.height};
}

ScreenRect topLeftRect(const GlobalRect& rect, double flipHeight)
{
    return {rect.x, flipHeight - rect.y - rect.height, rect.width, rect.height};
}

std::optional<Screens::Screen> screenContaining(const Screens& screens, GlobalPoint point)
{
    // The first match in list order wins if frames overlap, as mirrored screens can.
    for (const Screens::Screen& screen : screens.screens()) {
        if (screen.frame.contains(point))
            return screen;
    }
    return std::nullopt;
}

std::optional<Screens::Screen> screenUnderMouse(const Screens& screens)
{
    if (auto screen = screenContaining(screens, screens.mouseLocation()))
        return screen;
    return screens.mainScreen();
}

} // namespace tamblor::PillPlacement
