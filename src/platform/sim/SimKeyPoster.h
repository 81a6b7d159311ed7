#pragma once

#include "platform/KeyPoster.h"

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tamblor {

// Records exactly what it would post, one entry per event: "ctrl+v", "ctrl+shift+v", "ctrl+c",
// "Return", "BackSpace", or "type:" followed by one chunk of typed text. A test can react to each
// event (an application answering Ctrl+C, say) through onPost, which runs on the posting thread,
// and can play a user who still holds a modifier (refuse, modifierHeld) or switches windows
// mid-typing (stopTypingAfter).
class SimKeyPoster final : public KeyPoster {
public:
    Result postShortcut(Shortcut shortcut) override;
    void postReturn() override;
    void postDelete() override;
    // Types on the caller's thread and calls `done` before it returns.
    void typeThen(const std::vector<std::string>& chunks,
        std::chrono::milliseconds pause,
        bool throughFocusedGrab,
        std::function<void(Typing)> done) override;
    void waitUntilPosted() override {}
    void setHotkeyHeld(bool held) override;

    // While set, every shortcut, key and typing run is refused with this result and nothing is
    // recorded.
    void refuse(std::optional<Result> result);
    // Asked before every shortcut, key and typing run: while it answers true the user holds a
    // modifier past the poster's wait, and they are refused as modifiersHeld (nothing recorded).
    std::function<bool()> modifierHeld;
    // What the program said of its own hotkey (setHotkeyHeld), in order.
    std::vector<bool> hotkeyHeldCalls() const;
    // Typing runs stop after this many characters (code points), with focusChanged (the user
    // moved to another window) or modifiersHeld (the user held a modifier too long).
    void stopTypingAfter(std::optional<std::size_t> characters, Result reason = Result::focusChanged);
    // The pause asked after each chunk, per typing run.
    std::vector<std::chrono::milliseconds> typingPauses() const;
    // Whether each typing run was told that a grab held as it starts is the focused window's own.
    std::vector<bool> typingThroughGrabs() const;

    std::vector<std::string> posted() const;
    // Everything typed, joined.
    std::string typed() const;
    void clear();

    std::function<void(const std::string& event)> onPost;

private:
    void record(std::string event);
    std::optional<Result> refusal() const;

    mutable std::mutex m_mutex;
    std::vector<std::string> m_posted;
    std::optional<Result> m_refusal;
    std::optional<std::size_t> m_typingStop;
    Result m_typingStopReason = Result::focusChanged;
    std::vector<std::chrono::milliseconds> m_typingPauses;
    std::vector<bool> m_typingThroughGrabs;
    std::vector<bool> m_hotkeyHeld;
};

} // namespace tamblor
