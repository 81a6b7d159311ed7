#pragma once

#include "platform/Screens.h"

struct _XDisplay;

namespace tamblor {

// The desktop's screens through Qt (QScreen: geometry and available geometry), the mouse through
// QCursor, and the compositing manager through the X server (an owner of _NET_WM_CM_S<screen>).
// Blur behind a window is asked for with the window property KDE's compositor (KWin) reads,
// _KDE_NET_WM_BLUR_BEHIND_REGION, set on Qt's own X connection so it follows the window's
// creation. Linux screens have no notch: no top inset and no auxiliary areas. Needs a
// QGuiApplication.
class QtScreens final : public Screens {
public:
    QtScreens();
    ~QtScreens() override;
    QtScreens(const QtScreens&) = delete;
    QtScreens& operator=(const QtScreens&) = delete;

    std::vector<Screen> screens() const override;
    std::optional<Screen> mainScreen() const override;
    GlobalPoint mouseLocation() const override;
    bool blendsTranslucentWindows() const override;
    void blurBehind(std::uint64_t window, const std::vector<WindowRect>& region) override;
    void stopBlurBehind(std::uint64_t window) override;
    double flipHeight() const override;

private:
    unsigned long blurAtom(_XDisplay* display);

    _XDisplay* m_display = nullptr; // for the compositor question; none without X
    unsigned long m_blurAtom = 0; // looked up on first use
};

} // namespace tamblor
