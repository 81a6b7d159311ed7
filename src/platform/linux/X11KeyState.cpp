#include "platform/linux/X11KeyState.h"

#include "platform/linux/X11ErrorTrap.h"
#include "platform/linux/X11KeyCodes.h"

#include <X11/Xlib.h>

namespace tamblor {
namespace {

bool bit(const char (&keys)[32], int keycode)
{
    return ((keys[keycode / 8] >> (keycode % 8)) & 1) != 0;
}

} // namespace

X11KeyState::X11KeyState() = default;

X11KeyState::~X11KeyState()
{
    if (m_display) {
        X11ErrorTrap::unwatch(m_display);
        XCloseDisplay(m_display);
    }
}

bool X11KeyState::queryKeymap(char (&keys)[32])
{
    std::lock_guard lock(m_mutex);
    if (!m_display) {
        m_display = XOpenDisplay(nullptr);
        if (!m_display) {
            return false;
        }
        X11ErrorTrap::watch(m_display);
    }
    XQueryKeymap(m_display, keys);
    return true;
}

bool X11KeyState::isKeyDown(std::int64_t keyCode)
{
    const auto keycode = X11KeyCodes::xKeycode(keyCode);
    char keys[32] = {};
    if (!keycode || !queryKeymap(keys)) {
        return false;
    }
    return bit(keys, *keycode);
}

std::uint64_t X11KeyState::flags()
{
    char keys[32] = {};
    if (!queryKeymap(keys)) {
        return 0;
    }
    std::uint64_t flags = 0;
    for (int keycode = 8; keycode < 256; ++keycode) {
        if (bit(keys, keycode)) {
            flags |= X11KeyCodes::modifierFlags(keycode);
        }
    }
    return flags;
}

} // namespace tamblor
