#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <set>
#include <vector>

struct _XDisplay;

namespace tamblor {

// Spare key codes (codes with no keysym) lent to characters the layout lacks. An application
// reads the keyboard map only when it gets to a key, so a code is bound anew (or cleared) only
// once its last key is old enough for a busy application to have read it: the characters rotate
// over every free key code, and one that is still bound to the character is used again as it
// is. Key codes are X key codes, keysyms X KeySyms. Used on the key poster's thread only.
class X11SpareKeys final {
public:
    using Clock = std::chrono::steady_clock;

    // `kept`: how long a code keeps its character after its last use.
    explicit X11SpareKeys(std::chrono::milliseconds kept);

    // Whether a code is lent now. A lent code found empty again (cleared by someone else) is
    // forgotten and free again: the answer is then false.
    bool stillLent(unsigned char code, bool emptyNow);

    // A typing run starts with the codes free now (highest first): codes still lent keep their
    // characters and are used again for them.
    void startRun(std::vector<unsigned char> spare);
    // The code still bound to `keysym`, marked as used now (not to be bound over in this batch).
    std::optional<unsigned char> boundTo(unsigned long keysym, Clock::time_point now);
    // No spare code at all: characters the layout lacks can't be typed.
    bool none() const;
    // A code for `keysym`: a free one, or else the one whose last key is oldest, once that key is
    // old enough; none when every code was used too recently. The code counts as bound to
    // `keysym` within the batch; the caller binds the batch's codes on the server (bind) before
    // their keys go out and says how that went (bound). A later run meets the lending only once
    // it is bound.
    std::optional<unsigned char> lend(unsigned long keysym, Clock::time_point now);
    // The codes lent since the last call are bound on the server now (true), or the change of the
    // map was refused (false: the user held a modifier): each code then keeps the character the
    // server still gives it.
    void bound(bool succeeded);
    // A key typed with `code` went out now.
    void used(unsigned char code, Clock::time_point now);
    // How long until the oldest lent code may be bound anew.
    std::chrono::milliseconds untilOneIsFree() const;

    // Binds the codes to their keysyms (keysym -> code) on the server in one change of the
    // keyboard map (without waiting for it): each change makes the window manager and every
    // application read the map again, and a window manager that binds its keys anew meanwhile
    // may miss an Alt+Tab pressed at that moment.
    static void bind(_XDisplay* display, const std::map<unsigned long, unsigned char>& codes);
    // Clears the codes whose last use is at least `age` old, in one change of the map. True when
    // codes remain lent (too recent, or kept while `whenFree` is false: never while the user holds
    // a modifier, for the same window manager's sake).
    bool clear(_XDisplay* display, std::chrono::milliseconds age, bool whenFree);

private:
    struct Lent {
        unsigned long keysym = 0;
        Clock::time_point lastUse;
    };

    std::chrono::milliseconds m_kept;
    std::map<unsigned char, Lent> m_lent;
    // The run's free codes, those not used yet in the run, and the keysyms bound now.
    std::vector<unsigned char> m_spare;
    std::set<unsigned char> m_neverUsed;
    std::map<unsigned long, unsigned char> m_bound;
    // The codes lent but not bound on the server yet, with what each was lent to before (none:
    // it was free).
    std::map<unsigned char, std::optional<Lent>> m_unbound;
};

} // namespace tamblor
