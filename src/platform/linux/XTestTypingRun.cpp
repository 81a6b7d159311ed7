#include "platform/linux/XTestTypingRun.h"

#include "platform/linux/X11KeyboardMap.h"
#include "platform/linux/XTestConnection.h"

#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>

namespace tamblor {
namespace {

// Where each keysym of the active group sits on its first two levels, and the key codes free
// to be bound: those with no keysym but the quiet key (the lowest of them, kept free for
// the key event taps), highest first. Codes still lent keep their binding.
std::map<KeySym, X11KeyPlace> layout(XTestConnection& connection, std::vector<KeyCode>& spare)
{
    std::map<KeySym, X11KeyPlace> places;
    const int group = X11KeyboardMap::activeGroup(connection.display());
    X11KeyboardMap keyboard(connection.display());
    for (int code = keyboard.maxCode(); code >= keyboard.minCode(); --code) {
        const auto keycode = static_cast<KeyCode>(code);
        const bool empty = keyboard.isEmpty(code);
        if (connection.spareKeys().stillLent(keycode, empty))
            continue;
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
    // Hand out spares from the top; the lowest free code is the quiet key.
    std::sort(spare.begin(), spare.end(), std::greater<>());
    if (!spare.empty())
        spare.pop_back();
    return places;
}

} // namespace

XTestTypingRun::XTestTypingRun(XTestConnection& connection,
    const XTestKeyPoster::Pace& pace,
    const std::atomic<bool>& stopping)
    : m_connection(connection)
    , m_pace(pace)
    , m_stopping(stopping)
{
}

KeyPoster::Typing XTestTypingRun::type(const std::vector<std::u32string>& chunks,
    std::chrono::milliseconds chunkPause,
    bool throughFocusedGrab)
{
    XTestConnection& connection = m_connection;
    // Keys meant for one window must never land in another.
    const Window target = connection.focusWindow();
    if (target == None)
        return {KeyPoster::Result::focusChanged, 0};
    if (!connection.waitForModifiersReleased(m_pace.modifierWait, m_stopping))
        return {m_stopping ? KeyPoster::Result::stopped : KeyPoster::Result::modifiersHeld, 0};
    std::vector<KeyCode> spare;
    const std::map<KeySym, X11KeyPlace> places = layout(connection, spare);
    const KeyCode shift = connection.codeOf(XK_Shift_L);

    // Characters the layout lacks go through spare key codes: one still bound to the character
    // is used as it is; otherwise a free code, or else the one whose last key is oldest, once
    // that key is old enough for a busy application to have read it with the map it had. Every
    // such character of the text is bound before the first key, in one change of the keyboard
    // map; only a text with more of them than there are spare codes binds more on its way.
    X11SpareKeys& lent = connection.spareKeys();
    lent.startRun(spare);
    std::map<KeySym, KeyCode> missing;
    const auto started = std::chrono::steady_clock::now();
    for (const std::u32string& text : chunks) {
        for (const char32_t c : text) {
            const KeySym sym = X11KeyboardMap::keysymFor(c);
            if (sym == NoSymbol || places.contains(sym) || missing.contains(sym) || lent.boundTo(sym, started))
                continue;
            const auto code = lent.none() ? std::nullopt : lent.lend(sym, started);
            if (!code)
                break;
            missing[sym] = *code;
        }
    }
    const bool bound = connection.bindSpareKeys(missing, m_pace.modifierWait, m_stopping);
    lent.bound(bound);
    if (!bound)
        return {m_stopping ? KeyPoster::Result::stopped : KeyPoster::Result::modifiersHeld, 0};
    if (!missing.empty()) {
        connection.sync();
        connection.pauseFor(m_pace.remapSettle);
    }

    const bool caps = connection.capsLocked();
    const KeyCode capsKey = connection.codeOf(XK_Caps_Lock);
    if (caps && capsKey) {
        connection.key(capsKey, true);
        connection.key(capsKey, false);
    }
    bool throughGrab = throughFocusedGrab;

    KeyPoster::Typing typing;
    for (const std::u32string& text : chunks) {
        std::size_t next = 0;
        while (next < text.size() && typing.result == KeyPoster::Result::posted) {
            // One batch: characters up to the point where a new unmapped keysym finds no spare
            // key that may be bound now. Each character has its key, or none when it cannot be typed.
            const auto now = std::chrono::steady_clock::now();
            std::map<KeySym, KeyCode> remapped;
            std::vector<std::optional<X11KeyPlace>> keys;
            for (; next < text.size(); ++next) {
                const KeySym sym = X11KeyboardMap::keysymFor(text[next]);
                if (sym == NoSymbol) {
                    keys.emplace_back();
                } else if (const auto place = places.find(sym); place != places.end()) {
                    keys.emplace_back(place->second);
                } else if (const auto held = lent.boundTo(sym, now)) {
                    keys.emplace_back(X11KeyPlace{*held, false});
                } else if (lent.none()) {
                    keys.emplace_back(); // no spare key at all: this character cannot be typed
                } else if (const auto code = lent.lend(sym, now)) {
                    remapped[sym] = *code;
                    keys.emplace_back(X11KeyPlace{*code, false});
                } else {
                    break;
                }
            }
            if (keys.empty()) {
                // Every spare code was used too recently: wait until the oldest may be bound anew.
                connection.pauseFor(lent.untilOneIsFree());
                if (m_stopping)
                    typing.result = KeyPoster::Result::stopped;
                continue;
            }
            const bool rebound = connection.bindSpareKeys(remapped, m_pace.heldWhileTyping, m_stopping);
            lent.bound(rebound);
            if (!rebound) {
                typing.result = m_stopping ? KeyPoster::Result::stopped : KeyPoster::Result::modifiersHeld;
                break;
            }
            if (!remapped.empty()) {
                connection.sync();
                connection.pauseFor(m_pace.remapSettle);
            }
            for (const std::optional<X11KeyPlace>& place : keys) {
                if (m_stopping) {
                    typing.result = KeyPoster::Result::stopped;
                    break;
                }
                if (place) {
                    typing.result = connection.pressIn(target, *place, shift, throughGrab, m_pace, m_stopping);
                    if (typing.result != KeyPoster::Result::posted)
                        break;
                    lent.used(place->code, std::chrono::steady_clock::now());
                    connection.pauseFor(m_pace.keyInterval);
                }
                ++typing.characters;
            }
        }
        if (typing.result != KeyPoster::Result::posted)
            break;
        connection.pauseFor(chunkPause);
    }
    if (caps && capsKey) {
        connection.key(capsKey, true);
        connection.key(capsKey, false);
    }
    // Each key went out without waiting for the server: the end of the run is told once it has
    // them all.
    connection.sync();
    return typing;
}

} // namespace tamblor
