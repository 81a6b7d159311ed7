#pragma once

#include "support/Scheduler.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tamblor {

// Key-event flags. The program keeps the Quartz values throughout: device-independent modifier
// flags plus one device-dependent bit per physical modifier key (left/right), so that a lone
// modifier hotkey can tell Right Option from Left Option.
namespace KeyFlags {
inline constexpr std::uint64_t capsLock = 0x10000;
inline constexpr std::uint64_t shift = 0x20000;
inline constexpr std::uint64_t control = 0x40000;
inline constexpr std::uint64_t option = 0x80000;
inline constexpr std::uint64_t command = 0x100000;
inline constexpr std::uint64_t numericPad = 0x200000;
inline constexpr std::uint64_t secondaryFn = 0x800000;
// Shift, Control, Option and Command.
inline constexpr std::uint64_t hotkeyModifiers = 0x1E0000;
// Control, Option and Command: a key pressed with any of them is part of a shortcut.
inline constexpr std::uint64_t shortcutModifiers = 0x1C0000;

inline constexpr std::uint64_t leftControlDevice = 0x1;
inline constexpr std::uint64_t leftShiftDevice = 0x2;
inline constexpr std::uint64_t rightShiftDevice = 0x4;
inline constexpr std::uint64_t leftCommandDevice = 0x8;
inline constexpr std::uint64_t rightCommandDevice = 0x10;
inline constexpr std::uint64_t leftOptionDevice = 0x20;
inline constexpr std::uint64_t rightOptionDevice = 0x40;
inline constexpr std::uint64_t rightControlDevice = 0x2000;
} // namespace KeyFlags

// Virtual key codes with a fixed meaning for the keyboard code.
namespace KeyCodes {
inline constexpr std::int64_t returnKey = 36;
inline constexpr std::int64_t space = 49;
inline constexpr std::int64_t escape = 53;
inline constexpr std::int64_t rightCommand = 54;
inline constexpr std::int64_t leftCommand = 55;
inline constexpr std::int64_t leftShift = 56;
inline constexpr std::int64_t capsLock = 57;
inline constexpr std::int64_t leftOption = 58;
inline constexpr std::int64_t leftControl = 59;
inline constexpr std::int64_t rightShift = 60;
inline constexpr std::int64_t rightOption = 61;
inline constexpr std::int64_t rightControl = 62;
inline constexpr std::int64_t fn = 63;
inline constexpr std::int64_t keypadEnter = 76;
inline constexpr std::int64_t globe = 179;
} // namespace KeyCodes

// One keyboard event as the taps see it.
struct KeyEvent {
    enum class Type { keyDown, keyUp, flagsChanged };

    Type type = Type::keyDown;
    std::int64_t keyCode = 0;
    // KeyFlags bits in force with this event (for flagsChanged: after the change).
    std::uint64_t flags = 0;
    bool isAutoRepeat = false;
    // When the key moved, on the monotonic clock (Scheduler::now()); none when unknown.
    std::optional<Scheduler::TimePoint> time;
    // A press that another window took: it held the whole keyboard when the key went down (an
    // open menu, a window switcher; a window of the program's own toolkit too), or holds the key
    // itself, or the press came with Control, Alt or Super held (a shortcut of the desktop's).
    // Told only for keys a filter watches (Capture::anyModifiers); false otherwise.
    bool takenElsewhere = false;

    bool operator==(const KeyEvent&) const = default;
};

// A registered tap; destroying it removes the tap. After removal no new callback starts; one
// already running may still finish, so callbacks must hold their state by weak or shared pointer.
class KeyEventTap {
public:
    virtual ~KeyEventTap() = default;
};

// The system-wide keyboard event stream.
//
// Callbacks run on the source's own event thread, one at a time and in event order, never on
// the main thread: they must return at once and must never wait for the main thread. Filters
// see every key-down and key-up before the listeners, the most recently added filter first;
// an event a filter drops goes no further. Listeners see key-downs, key-ups and modifier
// changes (flagsChanged) that every filter let through.
class KeyEvents {
public:
    enum class Verdict { pass, drop };

    // What a filter can do besides its verdict: post a key event that continues past every
    // filter to the listeners and the focused application. When the filter lets the current
    // event through, the posted events arrive before it.
    class Context {
    public:
        virtual void repost(const KeyEvent& event) = 0;

    protected:
        ~Context() = default;
    };

    // A key (virtual key code) with exactly these modifier flags (KeyFlags::hotkeyModifiers
    // bits) that a filter must be able to hold back. Other presses still reach the filter, but
    // a drop verdict for them may come too late on some systems.
    struct Capture {
        std::int64_t keyCode = 0;
        std::uint64_t modifiers = 0;
        // Also with Shift, AltGr or a lock key held, as far as no other program holds the key
        // with them; never with Control, Alt or Super held, which the desktop's shortcuts take. A
        // press that reaches the listeners without passing the filter then went to another window
        // or to a shortcut of the desktop's (KeyEvent::takenElsewhere).
        bool anyModifiers = false;
        bool operator==(const Capture&) const = default;
    };

    using Listener = std::function<void(const KeyEvent&)>;
    using Filter = std::function<Verdict(const KeyEvent&, Context&)>;
    // Whether a filtering tap holds its keys: true once they are held, false when they cannot be
    // (another program holds one of them; the filter is then removed and sees nothing more).
    using GrabAnswer = std::function<void(bool held)>;

    virtual ~KeyEvents() = default;

    // Whether the process may watch the keyboard at all.
    virtual bool canListen() = 0;
    // Whether the fn (secondary function) key is ever reported.
    virtual bool canSeeFnKey() const = 0;
    // A listen-only tap; none when it cannot be created.
    virtual std::unique_ptr<KeyEventTap> listen(Listener listener) = 0;
    // A filtering tap that holds back the given keys; none when no tap can be made at all.
    // Returns at once: taking the keys is up to the event thread, which tells `answer` (on that
    // thread) whether they are held. Destroying the tap, before or after the answer, gives back
    // whatever was taken for it.
    virtual std::unique_ptr<KeyEventTap> filter(std::vector<Capture> captures, Filter filter, GrabAnswer answer) = 0;
    // For a modifier key that is held now and that the program takes as its own key: keeps the
    // focused application from reading its release as that modifier tapped alone (Firefox and
    // KDE applications open their menu bar on a lone Alt, and the keys that follow go into the
    // menus). Sends one key event that types nothing while the key is held; the event is the
    // program's own and reaches no listener. Safe to call from a tap callback.
    virtual void coverModifierTap() = 0;
};

} // namespace tamblor
