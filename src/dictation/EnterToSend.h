#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tamblor {

// The enter-to-send window of a dictation job: while it is open, a Return the user presses is
// held back and pressed for them after the text has been pasted.
struct EnterToSend {
    // A Return pressed now will be taken as "send after pasting".
    bool isOpen = false;
    // The user pressed Return while the window was open.
    bool isArmed = false;

    // Why an owed Return is not pressed: "nothing to paste" for an empty text, "text was copied,
    // not pasted" when the text stayed on the clipboard; none when it is to be pressed.
    static std::optional<std::string> skipReason(std::string_view text, bool pasted);

    bool operator==(const EnterToSend&) const = default;
};

} // namespace tamblor
