#pragma once

#include "platform/Screens.h"

struct _XDisplay;

namespace tamblor {

// The desktop's screens through Qt (QScreen: geometry and available geometry), the mouse through
// QCursor, and the compositing manager through the X server (an owner of _NET_WM_CM_S<screen>).
// Linux screens have no notch: no top inset and no auxiliary areas. Needs a QGuiApplication.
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
    double flipHeight() const override;

private:
    _XDisplay* m_display = nullptr; // for the compositor question; none without X
};

} // namespace tamblor
