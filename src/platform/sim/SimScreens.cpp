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
    const double side = (frame.width - notchWidth) / 2;
    screen.auxiliaryTopLeftArea = GlobalRect{frame.x, frame.maxY() - inset, side, inset};
    screen.auxiliaryTopRightArea = GlobalRect{frame.maxX() - side, frame.maxY() - inset, side, inset};
    return screen;
}

std::optional<Screens::Screen> SimScreens::mainScreen() const
{
    if (m_main >= m_screens.size())
        return std::nullopt;
    return m_screens[m_main];
}

double SimScreens::flipHeight() const
{
    return m_screens.empty() ? 0 : m_screens.front().frame.maxY();
}

} // namespace tamblor
