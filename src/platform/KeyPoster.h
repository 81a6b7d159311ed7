#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tamblor {

// Synthetic keys for the focused application: paste and copy shortcuts, Return, Delete and
// typed text. Posting never blocks: events go out in call order on the poster's own thread,
// from the moment of the call. waitUntilPosted() blocks until everything asked so far is out.
class KeyPoster {
public:
    enum class Shortcut {
        paste, // Ctrl+V
        terminalPaste, // Ctrl+Shift+V
        copy, // Ctrl+C
    };

    virtual ~KeyPoster() = default;

    // The key code that produces `character` ("v", "c") in the current keyboard layout, with
    // Control held when withControl is true; none when the layout has no such key.
    virtual std::optional<int> keyCode(std::string_view character, bool withControl) = 0;
    virtual void postShortcut(Shortcut shortcut) = 0;
    virtual void postReturn() = 0;
    // The key that deletes the selection or the character before the caret (BackSpace).
    virtual void postDelete() = 0;
    // Types UTF-8 text character by character, whatever the keyboard layout; characters the
    // layout lacks are typed through a temporarily remapped spare key.
    virtual void typeText(std::string_view text) = 0;
    // Blocks until every event asked for so far has been posted. Not for the main thread.
    virtual void waitUntilPosted() = 0;
};

} // namespace tamblor
