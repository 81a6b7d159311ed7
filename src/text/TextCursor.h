#pragma once

#include "platform/Accessibility.h"

#include <optional>

namespace tamblor {

struct TextDesktop;

// The caret's rectangle on screen, for placing the pill beside it.
namespace TextCursor {

// The caret's own rectangle; else, for a toolkit that gives positions without heights (KDE's
// editor), the caret's position with the height of its line, measured to the next or the
// previous line (with one line, taken from the width of the characters); else a line at the
// right edge of the character before it. Blocks on accessibility questions: never on the main
// thread.
std::optional<ScreenRect> screenRect(const TextDesktop& desktop);
std::optional<ScreenRect> bounds(Accessibility& accessibility, const ElementRef& element, TextRange range);
// Between 4 and 120 high, not at exactly (0, 0), finite.
bool plausible(const ScreenRect& rect);

} // namespace TextCursor
} // namespace tamblor
