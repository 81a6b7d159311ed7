#pragma once

#include "platform/Workspace.h"

#include <optional>
#include <string_view>

namespace tamblor {

struct TextDesktop;

namespace ScratchCommand {

// Selects the previously inserted text when it stands directly before the caret of the focused
// field, and says which application was in front, so that Delete is pressed only while it still
// is (TextInserter::pressDeleteIn). Never touches a password field. Blocking: not on the main thread.
struct PreviousSelection {
    bool selected = false;
    std::optional<RunningApplication> application;
};
PreviousSelection selectPreviousIn(const TextDesktop& desktop, std::string_view previous);

} // namespace ScratchCommand
} // namespace tamblor
