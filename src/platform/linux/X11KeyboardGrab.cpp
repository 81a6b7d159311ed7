#include "platform/linux/X11KeyboardGrab.h"

#include "platform/linux/X11ErrorTrap.h"
#include "platform/linux/X11KeyEvents.h"

#include <X11/Xlib.h>

namespace tamblor {

X11KeyboardGrab::X11KeyboardGrab(const X11KeyEvents* keyThread)
    : m_keyThread(keyThread)
{
}

X11KeyboardGrab::~X11KeyboardGrab()
{
    if (m_display) {
        if (m_window != 0)
            XDestroyWindow(m_display, m_window);
        X11ErrorTrap::unwatch(m_display);
        XCloseDisplay(m_display);
    }
}

bool X11KeyboardGrab::connect()
{
    if (m_display)
        return m_window != 0;
    m_display = XOpenDisplay(nullptr);
    if (!m_display)
        return false;
    X11ErrorTrap::watch(m_display);
    // Never mapped: a grab for it can only be refused.
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    m_window = XCreateWindow(m_display, DefaultRootWindow(m_display), -1, -1, 1, 1, 0, 0, InputOnly, CopyFromParent,
        CWOverrideRedirect, &attributes);
    if (X11ErrorTrap::take(m_display) != 0)
        m_window = 0;
    return m_window != 0;
}

bool X11KeyboardGrab::isHeldElsewhere()
{
    std::lock_guard lock(m_mutex);
    if (!connect())
        return false;
    const int answer = XGrabKeyboard(m_display, m_window, False, GrabModeAsync, GrabModeAsync, CurrentTime);
    if (answer == GrabSuccess) {
        XUngrabKeyboard(m_display, CurrentTime);
        XSync(m_display, False);
    }
    X11ErrorTrap::take(m_display);
    if (answer != AlreadyGrabbed && answer != GrabFrozen)
        return false;
    return !m_keyThread || !m_keyThread->holdsKeyboard();
}

} // namespace tamblor
