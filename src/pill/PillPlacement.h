#pragma once

#include "pill/PillModel.h"
#include "platform/Accessibility.h"
#include "platform/Screens.h"

#include <optional>
#include <string>

namespace tamblor {

// Where the pill window goes, as pure functions in global coordinates (y up, origin at the
// bottom left of the first screen): beside the caret, at the bottom or top of a screen, hanging
// from a notch. PillWindowController applies them.
namespace PillPlacement {

// The pill's content sizes by phase, largest first for the notch canvas.
inline constexpr PillModel::Size cardSize{380, 112};
inline constexpr PillModel::Size liveSize{420, 44};
inline constexpr PillModel::Size copiedSize{340, 40};
inline constexpr PillModel::Size rowSize{260, 40};
// A message or a notice widens the row's window to show its text whole, up to the live row's
// width; only a text with more than the program's own words in it (a name from outside) can
// need more, and is cut there.
inline constexpr double messageMaxWidth = liveSize.width;

// The window size the model's state needs (without a notch).
PillModel::Size pillSize(const PillModel& model);
// The black backdrop around a pill of this size hanging from the notch: wide enough for the pill
// and 48 points on each side of the notch, as high as the pill plus the notch.
PillModel::Size notchBackdrop(PillModel::Size pill, const NotchGeometry& notch);
// The largest backdrop any phase can need: the fixed window size while in the notch.
PillModel::Size notchCanvas(const NotchGeometry& notch);
// The notch of a screen: both auxiliary areas, a top inset, and a gap between the areas wider
// than 20 points and narrower than half the screen.
std::optional<NotchGeometry> notchOf(const Screens::Screen& screen);

// Beside the caret: centred under it 2 points below, above it when there is no room below, kept
// 4 points inside the frame; each coordinate to the nearest whole point.
GlobalPoint origin(const GlobalRect& anchor, PillModel::Size size, const GlobalRect& frame);
// Centred at the bottom of the visible frame (16 points up), or at its top (8 points down) for
// "top" and "notch".
GlobalPoint edgeOrigin(const std::string& position, PillModel::Size size, const GlobalRect& visibleFrame);
// Centred on the notch, the top edge flush with the top of the screen.
GlobalPoint notchOrigin(const NotchGeometry& notch, PillModel::Size size, const GlobalRect& screenFrame);

// Flips a rectangle between the desktop's top-left coordinates (y down; accessibility extents,
// X and Qt windows) and global coordinates: (minX, flipHeight - maxY, width, height). The same
// formula converts both ways.
GlobalRect cocoaRect(const ScreenRect& rect, double flipHeight);
ScreenRect topLeftRect(const GlobalRect& rect, double flipHeight);

// The first screen whose frame contains the point.
std::optional<Screens::Screen> screenContaining(const Screens& screens, GlobalPoint point);
// The screen under the mouse, else the main screen.
std::optional<Screens::Screen> screenUnderMouse(const Screens& screens);

} // namespace PillPlacement
} // namespace tamblor
