#pragma once

#include "platform/Accessibility.h"
#include "support/Task.h"

#include <optional>
#include <string>
#include <string_view>

namespace tamblor {

struct TextDesktop;

// The text the user has selected in the focused application, for editing by voice: read
// through accessibility, else copied with Ctrl+C (never in a terminal, where the primary
// selection is read instead) with the user's clipboard put back afterwards.
namespace SelectedText {

// What accessibility says about the selection.
struct AXAnswer {
    enum Kind {
        selected, // carries the text
        nothing, // certainly nothing to edit, or a password field
        unknown, // accessibility cannot tell
    };
    Kind kind = unknown;
    std::string text;

    bool operator==(const AXAnswer& other) const
    {
        return kind == other.kind && (kind != selected || text == other.text);
    }
};

// Main thread; the accessibility questions run on the desktop's background executor.
Task<std::optional<std::string>> read(TextDesktop desktop);
// Blocking.
AXAnswer readThroughAccessibility(const TextDesktop& desktop);
// Main thread: Ctrl+C, wait for the clipboard to change, read it, put the user's clipboard back.
Task<std::optional<std::string>> copySelection(TextDesktop desktop);
// The code editor's marker for a whole line copied because nothing was selected.
bool isEmptySelectionMarker(std::string_view data);

} // namespace SelectedText
} // namespace tamblor
