#include "platform/linux/XTestKeyPoster.h"

#include "platform/linux/X11ErrorTrap.h"
#include "platform/linux/X11KeyEvents.h"
#include "platform/linux/X11KeyboardGrab.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <functional>
#include <future>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace tamblor {
namespace {

using namespace std::chrono_literals;

constexpr auto modifierPoll = 10ms;

// US-layout key codes, used when the layout has no key for the letter.
constexpr int fallbackV = 55;
constexpr int fallbackC = 54;

std::u32string codePoints(std::string_view text)
{
    std::u32string out;
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        char32_t cp = 0xFFFD;
        std::size_t n = 1;
        if (c < 0x80) {
            cp = c;
        } else if ((c >> 5) == 0x6 && i + 1 < text.size()) {
            cp = ((c & 0x1Fu) << 6) | (static_cast<unsigned char>(text[i + 1]) & 0x3Fu);
            n = 2;
        } else if ((c >> 4) == 0xE && i + 2 < text.size()) {
            cp = ((c & 0x0Fu) << 12) | ((static_cast<unsigned char>(text[i + 1]) & 0x3Fu) << 6)
                | (static_cast<unsigned char>(text[i + 2]) & 0x3Fu);
            n = 3;
        } else if ((c >> 3) == 0x1E && i + 3 < text.size()) {
            cp = ((c & 0x07u) << 18) | ((static_cast<unsigned char>(text[i + 1]) & 0x3Fu) << 12)
                | ((static_cast<unsigned char>(text[i + 2]) & 0x3Fu) << 6)
                | (static_cast<unsigned char>(text[i + 3]) & 0x3Fu);
            n = 4;
        }
        out += cp;
        i += n;
    }
    return out;
}

// The keysym that types a code point: Latin-1 keysyms equal their code point, the rest use
// the Unicode keysym range. Line breaks and tabs become their keys; other controls none.
KeySym keysymFor(char32_t c)
{
    if (c == U'\n')
        return XK_Return;
    if (c == U'\t')
        return XK_Tab;
    if (c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0))
        return NoSymbol;
    if (c < 0x100)
        return static_cast<KeySym>(c);
    return static_cast<KeySym>(0x01000000 + c);
}

struct KeyPlace {
    KeyCode code = 0;
    bool shift = false;
};

// The server's keyboard map as it is now. Xlib's own copy is loaded once per connection and
// does not follow a layout switched later (setxkbmap), so every question fetches it afresh.
class KeyboardMap {
public:
    explicit KeyboardMap(Display* display)
        : m_xkb(XkbGetMap(display, XkbKeyTypesMask | XkbKeySymsMask, XkbUseCoreKbd))
    {
    }
    ~KeyboardMap()
    {
        if (m_xkb)
            XkbFreeKeyboard(m_xkb, 0, True);
    }
    KeyboardMap(const KeyboardMap&) = delete;
    KeyboardMap& operator=(const KeyboardMap&) = delete;

    // The keysym at a group and shift level of a key, as XkbKeycodeToKeysym answers it: the
    // second level of a one-level key in the first two groups repeats its first.
    KeySym symbol(int code, int group, int level) const
    {
        if (!m_xkb || code < m_xkb->min_key_code || code > m_xkb->max_key_code || group < 0 || level < 0)
            return NoSymbol;
        const auto key = static_cast<KeyCode>(code);
        if (group >= XkbKeyNumGroups(m_xkb, key))
            return NoSymbol;
        const int width = XkbKeyGroupWidth(m_xkb, key, group);
        if (level >= width) {
            if (group > XkbGroup2Index || width != 1 || level != 1)
                return NoSymbol;
            level = 0;
        }
        return XkbKeySymEntry(m_xkb, key, level, group);
    }

private:
    XkbDescPtr m_xkb;
};

} // namespace

struct XTestKeyPoster::Connection {
    Display* display = nullptr;
    bool xtest = false;
    std::shared_ptr<X11OwnKeyPosts> ownPosts;
    std::mutex xlib; // every Xlib call on `display`
    unsigned long probeWindow = 0; // never mapped: asks whether another client holds the keyboard
    const X11KeyEvents* keyThread = nullptr; // the program's own, whose grab doesn't count
    // A spare key code bound to a character, and when a key typed with it last went out.
    struct Lent {
        KeySym keysym = NoSymbol;
        std::chrono::steady_clock::time_point lastUse;
    };
    // Spare key codes bound to characters. An application reads the keyboard map only when it
    // gets to a key, so a code is bound anew (or cleared) only once its last key is old enough
    // for a busy application to have read it: the characters rotate over every free key code,
    // and one that is still bound to the character is used again as it is.
    std::map<KeyCode, Lent> lent;

    // Clears the codes whose last use is at least `age` old.
    void clearLent(std::chrono::milliseconds age)
    {
        const auto now = std::chrono::steady_clock::now();
        bool changed = false;
        for (auto it = lent.begin(); it != lent.end();) {
            if (now - it->second.lastUse < age) {
                ++it;
                continue;
            }
            KeySym none[2] = {NoSymbol, NoSymbol};
            XChangeKeyboardMapping(display, it->first, 2, none, 1);
            it = lent.erase(it);
            changed = true;
        }
        if (changed)
            sync();
    }

    ~Connection()
    {
        if (display) {
            X11ErrorTrap::unwatch(display);
            XCloseDisplay(display);
        }
    }

    void sync() { XSync(display, False); }

    void key(KeyCode code, bool down)
    {
        send(code, down);
        sync();
    }

    // Queues a key event without waiting for the server.
    void send(KeyCode code, bool down)
    {
        ownPosts->note(code, down);
        XTestFakeKeyEvent(display, code, down ? True : False, CurrentTime);
    }

    KeyCode codeOf(KeySym keysym) { return XKeysymToKeycode(display, keysym); }

    int activeGroup()
    {
        XkbStateRec state{};
        if (XkbGetState(display, XkbUseCoreKbd, &state) != Success)
            return 0;
        return state.group;
    }

    bool capsLocked()
    {
        XkbStateRec state{};
        if (XkbGetState(display, XkbUseCoreKbd, &state) != Success)
            return false;
        return (state.locked_mods & LockMask) != 0;
    }

    // The lowest key code whose keysym at the first level of the active group, lower-cased, is `keysym`.
    std::optional<int> letterKey(KeySym keysym)
    {
        int minCode = 0;
        int maxCode = 0;
        XDisplayKeycodes(display, &minCode, &maxCode);
        const int group = activeGroup();
        const KeyboardMap keyboard(display);
        for (int code = minCode; code <= maxCode; ++code) {
            const KeySym sym = keyboard.symbol(code, group, 0);
            KeySym lower = 0;
            KeySym upper = 0;
            XConvertCase(sym, &lower, &upper);
            if (sym != NoSymbol && lower == keysym)
                return code;
        }
        return std::nullopt;
    }

    // Where each keysym of the active group sits on its first two levels, and the key codes free
    // to be bound: those with no keysym but the quiet key (the lowest of them, kept free for
    // the key event taps), highest first. Codes still lent keep their binding.
    std::map<KeySym, KeyPlace> layout(std::vector<KeyCode>& spare)
    {
        std::map<KeySym, KeyPlace> places;
        int minCode = 0;
        int maxCode = 0;
        XDisplayKeycodes(display, &minCode, &maxCode);
        const int group = activeGroup();
        const KeyboardMap keyboard(display);
        int perCode = 0;
        KeySym* map = XGetKeyboardMapping(display, static_cast<KeyCode>(minCode), maxCode - minCode + 1, &perCode);
        for (int code = maxCode; code >= minCode; --code) {
            const auto keycode = static_cast<KeyCode>(code);
            bool empty = true;
            for (int i = 0; map && i < perCode; ++i) {
                if (map[(code - minCode) * perCode + i] != NoSymbol)
                    empty = false;
            }
            if (lent.contains(keycode)) {
                if (empty)
                    lent.erase(keycode); // cleared by someone else: free again
                else
                    continue;
            }
            if (empty) {
                spare.push_back(keycode);
                continue;
            }
            for (int level = 1; level >= 0; --level) {
                const KeySym sym = keyboard.symbol(code, group, level);
                if (sym != NoSymbol && (level == 0 || !places.contains(sym) || places[sym].shift))
                    places[sym] = {keycode, level == 1};
            }
        }
        if (map)
            XFree(map);
        // Hand out spares from the top; the lowest free code is the quiet key.
        std::sort(spare.begin(), spare.end(), std::greater<>());
        if (!spare.empty())
            spare.pop_back();
        return places;
    }

    // The key codes of Shift, Control, Alt, Super and AltGr in the current layout.
    std::vector<KeyCode> modifierCodes()
    {
        const KeySym modifiers[] = {XK_Shift_L, XK_Shift_R, XK_Control_L, XK_Control_R, XK_Alt_L, XK_Alt_R, XK_Super_L,
            XK_Super_R, XK_Meta_L, XK_ISO_Level3_Shift};
        std::vector<KeyCode> codes;
        for (KeySym sym : modifiers) {
            if (const KeyCode code = codeOf(sym))
                codes.push_back(code);
        }
        return codes;
    }

    // Whether one of the keys is down on the keyboard now.
    bool anyDown(const std::vector<KeyCode>& codes)
    {
        char keys[32] = {};
        XQueryKeymap(display, keys);
        return std::any_of(
            codes.begin(), codes.end(), [&](KeyCode code) { return (keys[code / 8] >> (code % 8)) & 1; });
    }

    // Waits (up to `limit`, or until the poster stops) until the user has let go of Shift,
    // Control, Alt and Super; false when one is still held.
    bool waitForModifiersReleased(std::chrono::milliseconds limit, const std::atomic<bool>& stopping)
    {
        return waitForRelease(modifierCodes(), limit, stopping);
    }

    bool waitForRelease(const std::vector<KeyCode>& codes,
        std::chrono::milliseconds limit,
        const std::atomic<bool>& stopping)
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (anyDown(codes)) {
            if (stopping || std::chrono::steady_clock::now() >= end)
                return false;
            pauseFor(modifierPoll);
        }
        return true;
    }

    // Whether another client holds the whole keyboard (a window switcher while it cycles, a
    // menu): keys sent now would go to it, not to the focused window. Asked without ever taking
    // the keyboard: a grab of our own, however short, could make a window switcher's grab fail
    // at that moment, and its switch would never happen.
    bool keyboardGrabbedElsewhere()
    {
        if (probeWindow == 0)
            probeWindow = X11KeyboardGrab::makeProbeWindow(display);
        return probeWindow != 0 && X11KeyboardGrab::heldByAnotherClient(display, probeWindow)
            && !(keyThread && keyThread->holdsKeyboard());
    }

    // Waits (up to `limit`, or until the poster stops) until no other client holds the keyboard.
    bool waitForKeyboard(std::chrono::milliseconds limit, const std::atomic<bool>& stopping)
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (keyboardGrabbedElsewhere()) {
            if (stopping || std::chrono::steady_clock::now() >= end)
                return false;
            pauseFor(modifierPoll);
        }
        return true;
    }

    void pauseFor(std::chrono::milliseconds duration)
    {
        xlib.unlock();
        std::this_thread::sleep_for(duration);
        xlib.lock();
    }

    // `down` runs once the letter's key is pressed, before the releases: the shortcut has done
    // its work by then.
    void chord(std::vector<KeySym> modifiers, KeyCode code, const std::function<void()>& down = {})
    {
        std::vector<KeyCode> pressed;
        for (KeySym sym : modifiers) {
            if (const KeyCode modifier = codeOf(sym)) {
                key(modifier, true);
                pressed.push_back(modifier);
            }
        }
        key(code, true);
        if (down)
            down();
        // Some applications (Chromium's address bar) miss a release that follows at once.
        pauseFor(5ms);
        key(code, false);
        for (auto it = pressed.rbegin(); it != pressed.rend(); ++it)
            key(*it, false);
    }

    void tap(KeySym keysym)
    {
        if (const KeyCode code = codeOf(keysym)) {
            key(code, true);
            key(code, false);
        }
    }

    Window focusWindow()
    {
        Window window = 0;
        int revert = 0;
        XGetInputFocus(display, &window, &revert);
        return window;
    }

    enum class Press {
        done,
        focusMoved, // the keyboard focus is on another window: nothing pressed
        modifierDown, // the user holds a modifier, which would make the key a shortcut: nothing pressed
        keyboardHeld, // another client holds the keyboard and would swallow the key: nothing pressed
    };

    // Presses one key (with Shift when asked) only while the keyboard focus is on `target`, none
    // of `modifiers` is down and no other client holds the keyboard (a window switcher still
    // cycling after Alt went up, a menu opened with the mouse). The server is held from the
    // check to the release, so neither the focus nor another client can move in between; the
    // press and the release go out together, right behind the check.
    Press keyIn(Window target, const KeyPlace& place, KeyCode shift, const std::vector<KeyCode>& modifiers)
    {
        XGrabServer(display);
        Press outcome = Press::done;
        if (focusWindow() != target) {
            outcome = Press::focusMoved;
        } else if (anyDown(modifiers)) {
            outcome = Press::modifierDown;
        } else if (keyboardGrabbedElsewhere()) {
            outcome = Press::keyboardHeld;
        } else {
            const bool withShift = place.shift && shift;
            if (withShift)
                send(shift, true);
            send(place.code, true);
            send(place.code, false);
            if (withShift)
                send(shift, false);
        }
        XUngrabServer(display);
        sync();
        return outcome;
    }

    // Presses one typed key in `target`. A modifier the user presses meanwhile would make it a
    // shortcut (Ctrl+S, Alt+F): the key waits until every modifier is up again (up to
    // Pace::heldWhileTyping), until no other client holds the keyboard, and a little longer,
    // since letting go of Alt may end a window switch that moves the focus; typing stops once
    // the focus has moved.
    KeyPoster::Result pressIn(Window target,
        const KeyPlace& place,
        KeyCode shift,
        const std::vector<KeyCode>& modifiers,
        const Pace& pace,
        const std::atomic<bool>& stopping)
    {
        while (true) {
            switch (keyIn(target, place, shift, modifiers)) {
            case Press::done:
                return KeyPoster::Result::posted;
            case Press::focusMoved:
                return KeyPoster::Result::focusChanged;
            case Press::modifierDown:
                if (!waitForRelease(modifiers, pace.heldWhileTyping, stopping))
                    return stopping ? KeyPoster::Result::unavailable : KeyPoster::Result::modifiersHeld;
                break;
            case Press::keyboardHeld:
                break;
            }
            // A window switcher holds the keyboard until it has handled the release of Alt, and
            // swallows every key meanwhile; only then does it move the focus.
            if (!waitForKeyboard(pace.heldWhileTyping, stopping))
                return stopping ? KeyPoster::Result::unavailable : KeyPoster::Result::focusChanged;
            pauseFor(pace.afterRelease);
        }
    }

    KeyPoster::Typing type(const std::vector<std::u32string>& chunks,
        std::chrono::milliseconds chunkPause,
        const Pace& pace,
        const std::atomic<bool>& stopping);
};

KeyPoster::Typing XTestKeyPoster::Connection::type(const std::vector<std::u32string>& chunks,
    std::chrono::milliseconds chunkPause,
    const Pace& pace,
    const std::atomic<bool>& stopping)
{
    // Keys meant for one window must never land in another.
    const Window target = focusWindow();
    if (target == None)
        return {KeyPoster::Result::focusChanged, 0};
    if (!waitForModifiersReleased(pace.modifierWait, stopping))
        return {KeyPoster::Result::modifiersHeld, 0};
    std::vector<KeyCode> spare;
    const std::map<KeySym, KeyPlace> places = layout(spare);
    const KeyCode shift = codeOf(XK_Shift_L);
    const std::vector<KeyCode> modifiers = modifierCodes();
    const bool caps = capsLocked();
    const KeyCode capsKey = codeOf(XK_Caps_Lock);
    if (caps && capsKey) {
        key(capsKey, true);
        key(capsKey, false);
    }

    // Characters the layout lacks go through spare key codes: one still bound to the character
    // is used as it is; otherwise a free code, or else the one whose last key is oldest, once
    // that key is old enough for a busy application to have read it with the map it had.
    std::map<KeySym, KeyCode> bound;
    for (const auto& [code, use] : lent)
        bound[use.keysym] = code;
    std::set<KeyCode> neverUsed(spare.begin(), spare.end());
    const auto freshCode = [&](std::chrono::steady_clock::time_point now) -> std::optional<KeyCode> {
        for (const KeyCode code : spare) {
            if (neverUsed.contains(code) && !lent.contains(code))
                return code;
        }
        std::optional<KeyCode> oldest;
        for (const auto& [code, use] : lent) {
            if (now - use.lastUse >= pace.lentKeysKept && (!oldest || use.lastUse < lent[*oldest].lastUse))
                oldest = code;
        }
        return oldest;
    };
    // How long until the oldest lent code may be bound anew.
    const auto untilOneIsFree = [&] {
        auto oldest = std::chrono::steady_clock::time_point::max();
        for (const auto& [code, use] : lent)
            oldest = std::min(oldest, use.lastUse);
        const auto wait = oldest + pace.lentKeysKept - std::chrono::steady_clock::now();
        return std::chrono::ceil<std::chrono::milliseconds>(
            std::max(wait, std::chrono::steady_clock::duration::zero()));
    };

    KeyPoster::Typing typing;
    for (const std::u32string& text : chunks) {
        std::size_t next = 0;
        while (next < text.size() && typing.result == KeyPoster::Result::posted) {
            // One batch: characters up to the point where a new unmapped keysym finds no spare
            // key that may be bound now. Each character has its key, or none when it cannot be typed.
            const auto now = std::chrono::steady_clock::now();
            std::map<KeySym, KeyCode> remapped;
            std::vector<std::optional<KeyPlace>> keys;
            for (; next < text.size(); ++next) {
                const KeySym sym = keysymFor(text[next]);
                if (sym == NoSymbol) {
                    keys.emplace_back();
                } else if (const auto place = places.find(sym); place != places.end()) {
                    keys.emplace_back(place->second);
                } else if (const auto held = bound.find(sym); held != bound.end()) {
                    lent[held->second].lastUse = now; // not to be bound over in this batch
                    keys.emplace_back(KeyPlace{held->second, false});
                } else if (spare.empty() && lent.empty()) {
                    keys.emplace_back(); // no spare key at all: this character cannot be typed
                } else if (const auto code = freshCode(now)) {
                    if (const auto old = lent.find(*code); old != lent.end())
                        bound.erase(old->second.keysym);
                    neverUsed.erase(*code);
                    lent[*code] = {sym, now};
                    bound[sym] = *code;
                    remapped[sym] = *code;
                    keys.emplace_back(KeyPlace{*code, false});
                } else {
                    break;
                }
            }
            if (keys.empty()) {
                // Every spare code was used too recently: wait until the oldest may be bound anew.
                pauseFor(untilOneIsFree());
                if (stopping)
                    typing.result = KeyPoster::Result::unavailable;
                continue;
            }
            for (const auto& [sym, code] : remapped) {
                KeySym both[2] = {sym, sym};
                XChangeKeyboardMapping(display, code, 2, both, 1);
            }
            if (!remapped.empty()) {
                sync();
                pauseFor(pace.remapSettle);
            }
            for (const std::optional<KeyPlace>& place : keys) {
                if (stopping) {
                    typing.result = KeyPoster::Result::unavailable;
                    break;
                }
                if (place) {
                    typing.result = pressIn(target, *place, shift, modifiers, pace, stopping);
                    if (typing.result != KeyPoster::Result::posted)
                        break;
                    if (const auto use = lent.find(place->code); use != lent.end())
                        use->second.lastUse = std::chrono::steady_clock::now();
                    pauseFor(pace.keyInterval);
                }
                ++typing.characters;
            }
        }
        if (typing.result != KeyPoster::Result::posted)
            break;
        pauseFor(chunkPause);
    }
    if (caps && capsKey) {
        key(capsKey, true);
        key(capsKey, false);
    }
    return typing;
}

XTestKeyPoster::XTestKeyPoster()
    : XTestKeyPoster(Pace{})
{
}

XTestKeyPoster::XTestKeyPoster(Pace pace, std::shared_ptr<X11OwnKeyPosts> ownPosts, const X11KeyEvents* keyThread)
    : m_pace(pace)
{
    Display* display = XOpenDisplay(nullptr);
    if (display) {
        m_connection = std::make_unique<Connection>();
        m_connection->display = display;
        m_connection->ownPosts = ownPosts ? std::move(ownPosts) : std::make_shared<X11OwnKeyPosts>();
        m_connection->keyThread = keyThread;
        X11ErrorTrap::watch(display);
        int event = 0;
        int error = 0;
        int major = 0;
        int minor = 0;
        m_connection->xtest = XTestQueryExtension(display, &event, &error, &major, &minor);
        m_thread = std::thread([this] { run(); });
    }
}

XTestKeyPoster::~XTestKeyPoster()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    // Jobs still queued run to their end quickly: waits and typing runs stop at once.
    if (m_thread.joinable())
        m_thread.join();
}

bool XTestKeyPoster::isAvailable() const
{
    return m_connection && m_connection->xtest;
}

void XTestKeyPoster::run()
{
    std::unique_lock lock(m_mutex);
    const auto clearLentKeys = [this, &lock](std::chrono::milliseconds age) {
        lock.unlock();
        {
            std::lock_guard xlib(m_connection->xlib);
            m_connection->clearLent(age);
            X11ErrorTrap::take(m_connection->display);
        }
        lock.lock();
    };
    // When the lent keys are cleared next; never while no job has lent any.
    constexpr auto never = std::chrono::steady_clock::time_point::max();
    auto clearAt = never;
    while (true) {
        const auto woken = [this] { return m_stopping || !m_jobs.empty(); };
        if (clearAt != never) {
            if (!m_wake.wait_until(lock, clearAt, woken)) {
                clearLentKeys(m_pace.lentKeysKept);
                clearAt = never;
                continue;
            }
        } else {
            m_wake.wait(lock, woken);
        }
        if (m_jobs.empty()) {
            clearLentKeys(std::chrono::milliseconds(0));
            break; // stopping with nothing left
        }
        auto job = std::move(m_jobs.front());
        m_jobs.pop_front();
        m_busy = true;
        lock.unlock();
        {
            std::lock_guard xlib(m_connection->xlib);
            job(*m_connection);
            X11ErrorTrap::take(m_connection->display);
        }
        lock.lock();
        m_busy = false;
        // Every job pushes the clearing of the lent keys back.
        clearAt = std::chrono::steady_clock::now() + m_pace.lentKeysKept;
        if (m_jobs.empty())
            m_idle.notify_all();
    }
}

bool XTestKeyPoster::enqueue(std::function<void(Connection&)> job)
{
    if (!isAvailable())
        return false;
    {
        std::lock_guard lock(m_mutex);
        if (m_stopping)
            return false;
        m_jobs.push_back(std::move(job));
    }
    m_wake.notify_one();
    return true;
}

template <typename R>
R XTestKeyPoster::ask(std::function<R(Connection&)> job, R unavailable)
{
    auto answer = std::make_shared<std::promise<R>>();
    std::future<R> future = answer->get_future();
    if (!enqueue([answer, job = std::move(job)](Connection& connection) { answer->set_value(job(connection)); }))
        return unavailable;
    return future.get();
}

void XTestKeyPoster::waitUntilPosted()
{
    std::unique_lock lock(m_mutex);
    m_idle.wait(lock, [this] { return m_jobs.empty() && !m_busy; });
}

std::optional<int> XTestKeyPoster::keyCode(std::string_view character, bool)
{
    if (!m_connection)
        return std::nullopt;
    const std::u32string points = codePoints(character);
    if (points.size() != 1)
        return std::nullopt;
    std::lock_guard xlib(m_connection->xlib);
    return m_connection->letterKey(keysymFor(points[0]));
}

KeyPoster::Result XTestKeyPoster::postShortcut(Shortcut shortcut)
{
    const bool copy = shortcut == Shortcut::copy;
    std::vector<KeySym> modifiers{XK_Control_L};
    if (shortcut == Shortcut::terminalPaste)
        modifiers.push_back(XK_Shift_L);
    // The letter's key is looked up when the keys go out, on the poster's thread: the layout of
    // that moment counts, and the caller's thread makes no round trip to the X server. The
    // application pastes or copies on the letter's press, so the caller goes on from there; the
    // releases follow on the poster's thread after their pause, and keys posted later wait
    // behind them.
    auto answer = std::make_shared<std::promise<Result>>();
    std::future<Result> future = answer->get_future();
    const bool queued = enqueue([this, modifiers, copy, answer](Connection& connection) {
        if (!connection.waitForModifiersReleased(m_pace.modifierWait, m_stopping)) {
            answer->set_value(Result::modifiersHeld);
            return;
        }
        const int code = connection.letterKey(copy ? XK_c : XK_v).value_or(copy ? fallbackC : fallbackV);
        connection.chord(modifiers, static_cast<KeyCode>(code), [&answer] { answer->set_value(Result::posted); });
    });
    if (!queued)
        return Result::unavailable;
    return future.get();
}

void XTestKeyPoster::postReturn()
{
    enqueue([this](Connection& connection) {
        if (connection.waitForModifiersReleased(m_pace.modifierWait, m_stopping))
            connection.tap(XK_Return);
    });
}

void XTestKeyPoster::postDelete()
{
    enqueue([this](Connection& connection) {
        if (connection.waitForModifiersReleased(m_pace.modifierWait, m_stopping))
            connection.tap(XK_BackSpace);
    });
}

KeyPoster::Typing XTestKeyPoster::type(const std::vector<std::string>& chunks, std::chrono::milliseconds pause)
{
    std::vector<std::u32string> text;
    for (const std::string& chunk : chunks)
        text.push_back(codePoints(chunk));
    return ask<Typing>([this, text = std::move(text), pause](
                           Connection& connection) { return connection.type(text, pause, m_pace, m_stopping); },
        Typing{Result::unavailable, 0});
}

} // namespace tamblor
