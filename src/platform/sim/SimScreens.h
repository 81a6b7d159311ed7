#pragma once

#include "platform/Screens.h"

#include <map>

namespace tamblor {

// Screens with made-up geometry, for tests and previews: any layout of screens (notched ones
// too), a mouse position and a compositing switch the test sets; it records the blur asked for.
class SimScreens final : public Screens {
public:
    SimScreens() = default;
    explicit SimScreens(std::vector<Screen> screens);

    // A screen without notch: the visible frame leaves out `bottomBar` at the bottom and `topBar`
    // at the top.
    static Screen plain(GlobalRect frame, double bottomBar = 0, double topBar = 0);
    // A screen whose notch of this width hangs `inset` points from the top edge, centred.
    static Screen notched(GlobalRect frame, double notchWidth, double inset);

    std::vector<Screen> screens() const override { return m_screens; }
    std::optional<Screen> mainScreen() const override;
    GlobalPoint mouseLocation() const override { return m_mouse; }
    bool blendsTranslucentWindows() const override { return m_blends; }
    void blurBehind(std::uint64_t window, const std::vector<WindowRect>& region) override;
    void stopBlurBehind(std::uint64_t window) override;
    double flipHeight() const override;

    void setScreens(std::vector<Screen> screens) { m_screens = std::move(screens); }
    // Which screen mainScreen() answers (an index into screens()); the first by default.
    void setMainScreen(std::size_t index) { m_main = index; }
    void setMouseLocation(GlobalPoint point) { m_mouse = point; }
    void setBlendsTranslucentWindows(bool blends) { m_blends = blends; }
    // The region asked to be blurred behind a window (empty: all of it); none when not asked.
    std::optional<std::vector<WindowRect>> blurBehindRegion(std::uint64_t window) const;
    // How many times blur was asked for or stopped, for any window.
    int blurRequests() const { return m_blurRequests; }

private:
    std::vector<Screen> m_screens;
    std::size_t m_main = 0;
    GlobalPoint m_mouse;
    bool m_blends = true;
    std::map<std::uint64_t, std::vector<WindowRect>> m_blurs;
    int m_blurRequests = 0;
};

} // namespace tamblor
