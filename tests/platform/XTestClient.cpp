/*
 * Sends key, pointer, grab and window requests over an X connection of its own, separate from that
 * of the code under test. The constructor opens the display and picks a keyboard device, which
 * key() uses and tap() and chord() reach through it. Without a display the methods do nothing or
 * return false or 0. Most requests have no reply, so methods whose effect must be in place on
 * return end with a round trip to the server.
 */
#include "platform/XTestClient.h"

#include "platform/linux/X11ErrorTrap.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>

#include <cstring>
#include <iterator>

namespace tamblor::testing {

XTestClient::XTestClient()
    : m_display(XOpenDisplay(nullptr))
{
    if (!m_display) {
        return;
    }
    X11ErrorTrap::watch(m_display);
    // Keys come from the server's own keyboard device, like a real keyboard, not from the
    // shared XTest device that the code under test re-posts through.
    int count = 0;
    // The query lists master and slave devices; the first slave keyboard without XTEST in its name
    // that opens is kept. If none does, m_keyboard stays null and key() falls back to the shared
    // XTest keyboard.
    XIDeviceInfo* devices = XIQueryDevice(m_display, XIAllDevices, &count);
    for (int i = 0; i < count && !m_keyboard; ++i) {
        if (devices[i].use == XISlaveKeyboard && !std::strstr(devices[i].name, "XTEST")) {
            m_keyboard = XOpenDevice(m_display, static_cast<XID>(devices[i].deviceid));
        }
    }
    XIFreeDeviceInfo(devices);
}

XTestClient::~XTestClient()
{
    // The device belongs to the connection, so it is closed first. It is only ever set with an
    // open display, hence no second check.
    if (m_keyboard) {
        XCloseDevice(m_display, static_cast<XDevice*>(m_keyboard));
    }
    if (m_display) {
        X11ErrorTrap::unwatch(m_display);
        XCloseDisplay(m_display);
    }
}

void XTestClient::key(int keycode, bool press)
{
    if (!m_display) {
        return;
    }
    if (m_keyboard) {
        XTestFakeDeviceKeyEvent(m_display, static_cast<XDevice*>(m_keyboard), static_cast<unsigned>(keycode),
            press ? True : False, nullptr, 0, CurrentTime);
    } else {
        XTestFakeKeyEvent(m_display, static_cast<unsigned>(keycode), press ? True : False, CurrentTime);
    }
    // Flushing sends the event without waiting for the server to handle it; a caller that depends
    // on the order against another client calls sync().
    XFlush(m_display);
}

void XTestClient::tap(int keycode)
{
    key(keycode, true);
    key(keycode, false);
}

void XTestClient::chord(std::initializer_list<int> keycodes)
{
    for (const int k : keycodes) {
        key(k, true);
    }
    for (auto it = std::rbegin(keycodes); it != std::rend(keycodes); ++it) {
        key(*it, false);
    }
}

bool XTestClient::grabKey(int keycode, unsigned modifiers, bool grab)
{
    if (!m_display) {
        return false;
    }
    const Window root = DefaultRootWindow(m_display);
    // Clears errors left by earlier requests, so that the result speaks of this one alone.
    // XGrabKey has no reply: a key held by another client shows up only as a BadAccess error.
    X11ErrorTrap::take(m_display);
    if (grab) {
        XGrabKey(m_display, keycode, modifiers, root, False, GrabModeAsync, GrabModeAsync);
    } else {
        XUngrabKey(m_display, keycode, modifiers, root);
    }
    return X11ErrorTrap::take(m_display) == 0;
}

int XTestClient::pressesReceived()
{
    if (!m_display) {
        return 0;
    }
    // The round trip brings in events the server has already sent, and False keeps them queued for
    // the loop. The loop empties the queue into a running total, so a second call adds only new
    // presses. XInput2 events arrive as generic events and are drained uncounted.
    XSync(m_display, False);
    while (XPending(m_display) > 0) {
        XEvent event;
        XNextEvent(m_display, &event);
        m_presses += event.type == KeyPress ? 1 : 0;
    }
    return m_presses;
}

bool XTestClient::xiGrabKey(int keycode, unsigned modifiers, bool grab)
{
    if (!m_display) {
        return false;
    }
    const Window root = DefaultRootWindow(m_display);
    int master = 3;
    int count = 0;
    XIDeviceInfo* devices = XIQueryDevice(m_display, XIAllMasterDevices, &count);
    for (int i = 0; i < count; ++i) {
        if (devices[i].use == XIMasterKeyboard) {
            master = devices[i].deviceid;
            break;
        }
    }
    XIFreeDeviceInfo(devices);
    // The second member is the status, which XIGrabKeycode fills in for a refused modifier set. It
    // starts at 0, so an ungrab isn't reported as failed on its account.
    XIGrabModifiers modifier{static_cast<int>(modifiers), 0};
    int failures = 0;
    if (grab) {
        unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
        XISetMask(bits, XI_KeyPress);
        XIEventMask mask{master, static_cast<int>(sizeof bits), bits};
        failures = XIGrabKeycode(
            m_display, master, keycode, root, XIGrabModeAsync, XIGrabModeAsync, False, &mask, 1, &modifier);
    } else {
        XIUngrabKeycode(m_display, master, keycode, root, 1, &modifier);
    }
    return X11ErrorTrap::take(m_display) == 0 && failures == 0 && modifier.status == 0;
}

bool XTestClient::grabKeyboard(bool grab)
{
    if (!m_display) {
        return false;
    }
    bool held = true;
    if (grab) {
        // Unlike a key grab, this request has a reply, so a refusal is known at once. Giving the
        // keyboard back has none and reports true.
        held = XGrabKeyboard(m_display, DefaultRootWindow(m_display), False, GrabModeAsync, GrabModeAsync, CurrentTime)
            == GrabSuccess;
    } else {
        XUngrabKeyboard(m_display, CurrentTime);
    }
    XSync(m_display, False);
    return held;
}

unsigned long XTestClient::showPopup(int x, int y, int width, int height, const char* type, long pid)
{
    if (!m_display) {
        return 0;
    }
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    const Window window = XCreateWindow(m_display, DefaultRootWindow(m_display), x, y, static_cast<unsigned>(width),
        static_cast<unsigned>(height), 0, CopyFromParent, InputOutput, CopyFromParent, CWOverrideRedirect, &attributes);
    if (type) {
        const Atom typeAtom = XInternAtom(m_display, type, False);
        XChangeProperty(m_display, window, XInternAtom(m_display, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32,
            PropModeReplace, reinterpret_cast<const unsigned char*>(&typeAtom), 1);
    }
    // Type and process id are set before mapping, so a client that sees the window appear can
    // already read both.
    XChangeProperty(m_display, window, XInternAtom(m_display, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
        reinterpret_cast<const unsigned char*>(&pid), 1);
    XMapRaised(m_display, window);
    XSync(m_display, False);
    return window;
}

void XTestClient::closePopup(unsigned long window)
{
    if (m_display && window != 0) {
        XDestroyWindow(m_display, window);
        XSync(m_display, False);
    }
}

void XTestClient::grabServer()
{
    if (m_display) {
        XGrabServer(m_display);
        // Without the round trip the grab could still sit in the output buffer when the caller
        // goes on.
        XSync(m_display, False);
    }
}

void XTestClient::ungrabServer()
{
    if (m_display) {
        // This request is buffered too; until it is sent, the other clients stay blocked.
        XUngrabServer(m_display);
        XSync(m_display, False);
    }
}

void XTestClient::movePointer(int x, int y)
{
    if (!m_display) {
        return;
    }
    // Screen -1 means the screen the pointer is on now.
    XTestFakeMotionEvent(m_display, -1, x, y, CurrentTime);
    XSync(m_display, False);
}

void XTestClient::sync()
{
    if (m_display) {
        XSync(m_display, False);
    }
}

} // namespace tamblor::testing
