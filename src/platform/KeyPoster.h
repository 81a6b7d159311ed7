#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace tamblor {

// Synthetic keys for the focused application: paste and copy shortcuts, Return, Delete and
// typed text. Events go out in call order on the poster's own thread. Nothing is pressed while
// the user still holds Shift, Control, Alt, AltGr or Super (whichever key the layout gives
// them): the poster waits a moment for them to be released, and when they are still held it
// posts nothing and says so. The program's own hotkey, held for a recording, is such a modifier
// too (setHotkeyHeld).
class KeyPoster {
public:
    enum class Shortcut {
        paste, // Ctrl+V
        terminalPaste, // Ctrl+Shift+V
        copy, // Ctrl+C
    };

    // How a shortcut or a typing run ended.
    enum class Result {
        posted,
        modifiersHeld, // a modifier was still held when the wait ended: nothing was posted
        focusChanged, // the keyboard focus left the window the typing started in: it stopped there
        keyboardHeld, // another program held the whole keyboard longer than typing waits for it: it stopped there
        unavailable, // no display or no way to post keys: nothing was posted
        stopped, // the poster stopped (the program quits): the run or the shortcut ended there
    };

    struct Typing {
        Result result = Result::posted;
        // Characters (code points) of the text dealt with before the run ended: all of them
        // when it was typed, fewer when it stopped.
        std::size_t characters = 0;
    };

    virtual ~KeyPoster() = default;

    // Posts a shortcut; blocks until it is out or refused. Not for the main thread.
    virtual Result postShortcut(Shortcut shortcut) = 0;
    // Fire and forget.
    virtual void postReturn() = 0;
    // The key that deletes the selection or the character before the caret (BackSpace).
    virtual void postDelete() = 0;
    // Types UTF-8 text as one run, whatever the keyboard layout (characters the layout lacks go
    // through a briefly remapped spare key), pinned to the window that has the keyboard focus
    // when the run starts: when the focus leaves it between two keys, typing stops. The keyboard
    // map and Caps Lock are dealt with once per run; `pause` follows every chunk. A keyboard held
    // by another program makes each key wait for it; with `throughFocusedGrab` a grab held as the
    // run starts is the focused window's own (KeyboardGrab::heldByFocusedWindow) and keys go to
    // it while it lasts. The run goes on the poster's own thread and `done` is called there once
    // it has ended (on the caller's thread when nothing can be posted at all): the caller hands
    // the answer on to its own thread. Never blocks.
    virtual void typeThen(const std::vector<std::string>& chunks,
        std::chrono::milliseconds pause,
        bool throughFocusedGrab,
        std::function<void(Typing)> done)
        = 0;
    // Blocks until every event asked for so far has been posted. Not for the main thread.
    virtual void waitUntilPosted() = 0;
    // The program's own hotkey is held down for a recording now (true), or no longer (false). Where
    // it carries a modifier, keys still wait for its release, as for a user's modifier, but for as
    // long as it is held: its release comes with the end of the recording. The dictations wait
    // for it themselves before they post; this covers a key pressed while keys are already on
    // their way (a typing run). Main thread; takes effect at once.
    virtual void setHotkeyHeld(bool held) { static_cast<void>(held); }
    // The program quits: a typing run under way ends at its next key (its `done` says how far it
    // got, with `stopped`), and nothing more is posted. Any thread; never blocks.
    virtual void stop() {}
};

} // namespace tamblor
