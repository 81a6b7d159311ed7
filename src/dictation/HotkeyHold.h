#pragma once

#include "dictation/RecordingKind.h"
#include "support/Cancellation.h"
#include "support/ResumeOnce.h"
#include "support/Scheduler.h"
#include "support/Task.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tamblor {

// The program's own key held down for a recording (the dictation key or the note key), as the
// dictations delivered meanwhile meet it. A modifier (Right Alt, AltGr, Right Ctrl, those of a
// combination) would turn a paste or a typed letter into another shortcut, and the key poster
// refuses keys under a held modifier after a short wait; a plain key (F8) is held by the
// program's own key grab, and keys posted meanwhile may not reach the focused window. A text that
// is ready while such a key is held waits for its release instead, for as long as the recording
// may last (the pill names the key after a moment). Escape dropping the recording leaves the key
// down the program's until it is released. Switching dictation off ends the hold: the key still
// down is then the user's, like any other. Made with create(); main thread.
class HotkeyHold final {
public:
    // `onChange` hears whether such a key is held now; `isDown` asks the keyboard whether the key
    // that starts this kind of recording is down; `onShownWaitChange` hears when shownWait()
    // changes.
    static std::shared_ptr<HotkeyHold> create(std::function<void(bool)> onChange,
        std::function<bool(RecordingKind)> isDown,
        std::function<void()> onShownWaitChange = {});

    // How often a waiting text asks the keyboard whether the key is still down, in case its
    // release is late or never reaches the program (the keyboard monitor stopped meanwhile).
    static constexpr std::chrono::seconds recheck{1};
    // How long a text waits before the pill says what it waits for.
    static constexpr std::chrono::seconds showAfter{2};

    // A key that starts a recording: its name as the desktop shows it ("Right Alt"), and how long
    // its recording may last, past which a text stops waiting for it.
    struct Key {
        std::string name;
        std::chrono::seconds limit{300};
    };
    void setKeys(Key dictation, Key note);

    // The key that starts this kind of recording went down, or up.
    void pressed(RecordingKind kind);
    void released(RecordingKind kind);
    // The recording the key holds was dropped (Escape), or dictation was switched off: the keys
    // held now no longer count.
    void letGo();

    // A key is held for a recording now: which one (the dictation key first).
    std::optional<RecordingKind> holding() const;
    // The name of the key held now (the dictation key's when none is).
    std::string heldName() const;
    // The key a text has waited for longer than showAfter, while it waits: the pill names it.
    const std::optional<std::string>& shownWait() const { return m_shownWait; }

    // Resumes once no key is held for a recording: at once when none is; true then. False when
    // the keyboard still says the key is down after its recording's limit. The log says that the
    // text waited, and for how long. Throws Cancelled when the token fires.
    static Task<bool> untilReleased(std::weak_ptr<HotkeyHold> hold, Scheduler& scheduler, CancellationToken token);

private:
    HotkeyHold(std::function<void(bool)> onChange,
        std::function<bool(RecordingKind)> isDown,
        std::function<void()> onShownWaitChange);
    bool& down(RecordingKind kind) { return kind == RecordingKind::note ? m_noteDown : m_dictationDown; }
    const Key& key(RecordingKind kind) const { return kind == RecordingKind::note ? m_noteKey : m_dictationKey; }
    // After every change: tells onChange when it changed, and the waiting texts.
    void changed();
    void showWait(std::optional<std::string> name);

    std::function<void(bool)> m_onChange;
    std::function<bool(RecordingKind)> m_isDown;
    std::function<void()> m_onShownWaitChange;
    Key m_dictationKey{"Right Alt"};
    Key m_noteKey{"Right Ctrl"};
    std::optional<std::string> m_shownWait;
    bool m_dictationDown = false;
    bool m_noteDown = false;
    bool m_told = false;
    // Why the last hold ended: let go (Escape) rather than released.
    bool m_letGo = false;
    std::vector<Resumer<void>> m_waiting;
};

} // namespace tamblor
