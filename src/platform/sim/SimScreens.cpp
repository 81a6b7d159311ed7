/*
 * Builds screen geometry and answers queries about it from stored values. Coordinates grow
 * upwards, so a bottom bar raises the visible frame's origin while a top bar only lowers its
 * height.
 */
#include "platform/sim/SimScreens.h"

namespace tamblor {

SimScreens::SimScreens(std::vector<Screen> screens)
    : m_screens(std::move(screens))
{
}

Screens::Screen SimScreens::plain(GlobalRect frame, double bottomBar, double topBar)
{
    Screen screen;
    screen.frame = frame;
    screen.visibleFrame = {frame.x, frame.y + bottomBar, frame.width, frame.height - bottomBar - topBar};
    return screen;
}

Screens::Screen SimScreens::notched(GlobalRect frame, double notchWidth, double inset)
{
    Screen screen = plain(frame, 0, inset);
    screen.topInset = inset;
    // The notch is centred, so both sides get the same width: a frame 1500 wide with a notch of
    // 200 leaves 650 on each side.
    const double side = (frame.width - notchWidth) / 2;
    screen.auxiliaryTopLeftArea = GlobalRect{frame.x, frame.maxY() - inset, side, inset};
    screen.auxiliaryTopRightArea = GlobalRect{frame.maxX() - side, frame.maxY() - inset, side, inset};
    return screen;
}

std::optional<Screens::Screen> SimScreens::mainScreen() const
{
    // Covers an empty list as well as an index left too large after the screens were replaced by
    // fewer.
    if (m_main >= m_screens.size())
        return std::nullopt;
    return m_screens[m_main];
}

void SimScreens::blurBehind(std::uint64_t window, const std::vector<WindowRect>& region)
{
    ++m_blurRequests;
    m_blurs[window] = region;
}

void SimScreens::stopBlurBehind(std::uint64_t window)
{
    // Counts even when the window had no blur.
    ++m_blurRequests;
    m_blurs.erase(window);
}

std::optional<std::vector<WindowRect>> SimScreens::blurBehindRegion(std::uint64_t window) const
{
    const auto found = m_blurs.find(window);
    // None means no blur is in force, which differs from a stored empty region.
    if (found == m_blurs.end())
        return std::nullopt;
    return found->second;
}

double SimScreens::flipHeight() const
{
    // The top edge of the first screen, whichever one is set as main.
    return m_screens.empty() ? 0 : m_screens.front().frame.maxY();
}

} // namespace tamblor
