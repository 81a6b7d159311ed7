/*
 * Answers key-state questions by fetching the server's keymap over a connection opened on first
 * need, then leaving out the keys that `m_ownPosts` lists as held. isKeyDown() and flags() both go
 * through the two-argument queryKeymap(), while shiftsCharacters() reads the XKB state and map
 * instead. m_mutex guards the connection for one request at a time. Without a connection keys read
 * as up, flags as 0.
 */
#include "platform/linux/X11KeyState.h"

#include "platform/linux/X11ErrorTrap.h"
#include "platform/linux/X11KeyCodes.h"
#include "platform/linux/X11OwnKeyPosts.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace tamblor {
namespace {

// The keymap packs one bit per keycode: keycode 37 is bit 5 of byte 4.
bool bit(const char (&keys)[32], int keycode)
{
    return ((keys[keycode / 8] >> (keycode % 8)) & 1) != 0;
}

} // namespace

X11KeyState::X11KeyState(std::shared_ptr<X11OwnKeyPosts> ownPosts)
    : m_ownPosts(std::move(ownPosts))
{
}

X11KeyState::~X11KeyState()
{
    if (m_display) {
        X11ErrorTrap::unwatch(m_display);
        XCloseDisplay(m_display);
    }
}

// A failed open leaves m_display null, so the next question tries again.
bool X11KeyState::open()
{
    if (!m_display) {
        m_display = XOpenDisplay(nullptr);
        if (!m_display) {
            return false;
        }
        X11ErrorTrap::watch(m_display);
    }
    return true;
}

bool X11KeyState::queryKeymap(char (&keys)[32])
{
    std::lock_guard lock(m_mutex);
    if (!open()) {
        return false;
    }
    XQueryKeymap(m_display, keys);
    return true;
}

bool X11KeyState::shiftsCharacters(std::int64_t keyCode)
{
    const auto keycode = X11KeyCodes::xKeycode(keyCode);
    std::lock_guard lock(m_mutex);
    if (!keycode || !open()) {
        return false;
    }
    XkbStateRec state{};
    if (XkbGetState(m_display, XkbUseCoreKbd, &state) != Success) {
        return false;
    }
    // This connection reads no map changes: the map is asked for anew each time.
    XkbDescPtr xkb = XkbGetMap(m_display, XkbKeyTypesMask | XkbKeySymsMask, XkbUseCoreKbd);
    if (!xkb) {
        return false;
    }
    KeySym keysym = NoSymbol;
    const auto code = static_cast<KeyCode>(*keycode);
    if (code >= xkb->min_key_code && code <= xkb->max_key_code) {
        const int groups = XkbKeyNumGroups(xkb, code);
        if (groups > 0) {
            // A key may have fewer groups than the layout in force: with group 1 active, a
            // one-group key is read in group 0.
            const int group = state.group < groups ? state.group : 0;
            keysym = XkbKeySymEntry(xkb, code, 0, group);
        }
    }
    XkbFreeKeyboard(xkb, 0, True);
    X11ErrorTrap::take(m_display);
    return keysym == XK_ISO_Level3_Shift || keysym == XK_ISO_Level5_Shift || keysym == XK_Mode_switch;
}

std::bitset<256> X11KeyState::ownKeys()
{
    return m_ownPosts ? m_ownPosts->held() : std::bitset<256>();
}

// Must be called without m_mutex, which the inner queryKeymap() locks itself. A Control posted
// after the first look but before the keymap is read shows as down there, and only the second look
// masks it.
bool X11KeyState::queryKeymap(char (&keys)[32], std::bitset<256>& own)
{
    own = ownKeys();
    if (!queryKeymap(keys)) {
        return false;
    }
    own |= ownKeys();
    return true;
}

bool X11KeyState::isKeyDown(std::int64_t keyCode)
{
    const auto keycode = X11KeyCodes::xKeycode(keyCode);
    char keys[32] = {};
    std::bitset<256> own;
    if (!keycode || !queryKeymap(keys, own)) {
        return false;
    }
    return bit(keys, *keycode) && !own[static_cast<std::size_t>(*keycode)];
}

std::uint64_t X11KeyState::flags()
{
    char keys[32] = {};
    std::bitset<256> own;
    if (!queryKeymap(keys, own)) {
        return 0;
    }
    std::uint64_t flags = 0;
    // X keycodes start at 8. Left and right keys of one modifier simply merge in the OR.
    for (int keycode = 8; keycode < 256; ++keycode) {
        if (X11KeyCodes::modifierFlags(keycode) != 0 && bit(keys, keycode) && !own[static_cast<std::size_t>(keycode)]) {
            flags |= X11KeyCodes::modifierFlags(keycode);
        }
    }
    return flags;
}

} // namespace tamblor
