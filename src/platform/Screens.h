#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace tamblor {

// A point in global screen coordinates: points (Qt's device-independent pixels), origin at the
// bottom left of the first screen, y up. Window placement is computed in these coordinates.
struct GlobalPoint {
    double x = 0;
    double y = 0;

    bool operator==(const GlobalPoint&) const = default;
};

// A rectangle in global screen coordinates (y up: `y` is its bottom edge).
struct GlobalRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    double minX() const { return x; }
    double maxX() const { return x + width; }
    double midX() const { return x + width / 2; }
    double minY() const { return y; }
    double maxY() const { return y + height; }
    double midY() const { return y + height / 2; }
    // Edges included on the bottom left, excluded on the top right.
    bool contains(GlobalPoint point) const
    {
        return point.x >= minX() && point.x < maxX() && point.y >= minY() && point.y < maxY();
    }
    bool operator==(const GlobalRect&) const = default;
};

// A rectangle in one window's own pixels: origin at the window's top left, y down.
struct WindowRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;

    bool operator==(const WindowRect&) const = default;
};

// The desktop's screens, the mouse, and whether (and how) translucent windows are blended. Main
// thread only; every answer is quick (no other program is asked).
class Screens {
public:
    struct Screen {
        GlobalRect frame;
        // The frame less the desktop's panels and docks.
        GlobalRect visibleFrame;
        // The height at the top that the screen's hardware covers (a camera notch); 0 when none.
        double topInset = 0;
        // The usable strips left and right of a notch in the top inset; absent without a notch.
        std::optional<GlobalRect> auxiliaryTopLeftArea;
        std::optional<GlobalRect> auxiliaryTopRightArea;

        bool operator==(const Screen&) const = default;
    };

    virtual ~Screens() = default;

    // Every screen, the first screen first (the one the coordinates start from).
    virtual std::vector<Screen> screens() const = 0;
    // The screen new windows go to when nothing else decides; empty with no screen at all.
    virtual std::optional<Screen> mainScreen() const = 0;
    virtual GlobalPoint mouseLocation() const = 0;
    // Whether a compositing manager blends translucent windows with what lies beneath; without
    // one, transparent pixels of a window show as black.
    virtual bool blendsTranslucentWindows() const = 0;
    // Asks the compositing manager to blur what lies behind these parts of a window (`window` is
    // its native id), the whole window when `region` is empty; the request stays with the window
    // until it is stopped. Compositors without such an effect ignore it. Quick: the request is
    // sent without waiting for it to be carried out.
    virtual void blurBehind(std::uint64_t window, const std::vector<WindowRect>& region) = 0;
    virtual void stopBlurBehind(std::uint64_t window) = 0;
    // The desktop's own coordinates (X root window, Qt, accessibility extents) have their origin
    // at the top left with y down; a rectangle's top edge there is flipHeight - its top edge here.
    // flipHeight is the bottom edge of the first screen in those coordinates (0 with no screen).
    virtual double flipHeight() const = 0;
};

} // namespace tamblor
