/*
 * Presses a chosen key on the server's own keyboard while another client holds a control key down
 * through XTest, and records whether the two overlapped. The constructor finds both keyboards,
 * selects raw key presses and starts the thread that runs watch(). That thread calls press() once,
 * stores the result under m_mutex and ends; landing() waits for it on the condition variable.
 * While the thread runs, it alone uses the display connection, so the destructor joins it before
 * it touches the display again.
 */
#include "app/OwnControlPress.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>

#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <cstring>

namespace tamblor::testing {

OwnControlPress::OwnControlPress(int control, int key)
    : m_display(XOpenDisplay(nullptr))
    , m_control(control)
    , m_key(key)
{
    int event = 0;
    int error = 0;
    if (!m_display || !XQueryExtension(m_display, "XInputExtension", &m_xiOpcode, &event, &error)
        || pipe(m_wake) != 0) {
        // Leaves m_watching false and starts no thread; the destructor still closes whatever was
        // opened up to here.
        return;
    }
    int count = 0;
    XIDeviceInfo* devices = XIQueryDevice(m_display, XIAllDevices, &count);
    for (int i = 0; i < count; ++i) {
        if (devices[i].use != XISlaveKeyboard)
            continue;
        // The XTEST slave is the source to watch for; the first other slave keyboard is opened to
        // press the key on, so that press never looks like the watched one.
        if (std::strstr(devices[i].name, "XTEST"))
            m_xtestKeyboard = devices[i].deviceid;
        else if (!m_keyboard)
            m_keyboard = XOpenDevice(m_display, static_cast<XID>(devices[i].deviceid));
    }
    XIFreeDeviceInfo(devices);
    if (m_xtestKeyboard < 0 || !m_keyboard)
        return;
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_RawKeyPress);
    XIEventMask mask{XIAllMasterDevices, static_cast<int>(sizeof bits), bits};
    XISelectEvents(m_display, DefaultRootWindow(m_display), &mask, 1);
    repeats(false);
    // The round trip makes sure the server has the event selection before the constructor returns,
    // so a press made after that is not missed.
    XSync(m_display, False);
    m_watching = true;
    m_thread = std::thread([this] { watch(); });
}

OwnControlPress::~OwnControlPress()
{
    if (m_thread.joinable()) {
        const char stop = 1;
        static_cast<void>(write(m_wake[1], &stop, 1));
        m_thread.join();
    }
    for (const int end : m_wake) {
        if (end >= 0)
            close(end);
    }
    if (m_watching) {
        repeats(true);
        XSync(m_display, False);
    }
    if (m_keyboard)
        XCloseDevice(m_display, static_cast<XDevice*>(m_keyboard));
    if (m_display)
        XCloseDisplay(m_display);
}

std::optional<OwnControlPress::Landing> OwnControlPress::landing(std::chrono::milliseconds limit)
{
    // On a timeout the optional is still empty, and that is what the caller gets.
    std::unique_lock lock(m_mutex);
    m_landed.wait_for(lock, limit, [this] { return m_landing.has_value(); });
    return m_landing;
}

void OwnControlPress::watch()
{
    // The program lets go of its Control a few milliseconds after it pressed it: the watch runs
    // ahead of the busy machine's other work, so that it takes the server before then.
    sched_param realtime{};
    realtime.sched_priority = sched_get_priority_min(SCHED_FIFO);
    m_realtime = pthread_setschedparam(pthread_self(), SCHED_FIFO, &realtime) == 0;
    while (true) {
        // Xlib may already have read events into its own queue, where the socket no longer shows
        // them: the queue is drained before poll() sleeps.
        while (XPending(m_display) > 0) {
            XEvent event;
            XNextEvent(m_display, &event);
            if (event.xcookie.type != GenericEvent || event.xcookie.extension != m_xiOpcode
                || !XGetEventData(m_display, &event.xcookie))
                continue;
            const auto* raw = static_cast<const XIRawEvent*>(event.xcookie.data);
            const bool ours = event.xcookie.evtype == XI_RawKeyPress && raw->sourceid == m_xtestKeyboard
                && raw->detail == m_control;
            XFreeEventData(m_display, &event.xcookie);
            if (ours) {
                const Landing landed = press();
                std::lock_guard lock(m_mutex);
                m_landing = landed;
                m_landed.notify_all();
                return;
            }
        }
        pollfd ends[2] = {{ConnectionNumber(m_display), POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        if (poll(ends, 2, -1) < 0 || (ends[1].revents & POLLIN) != 0)
            return;
    }
}

void OwnControlPress::repeats(bool on)
{
    XKeyboardControl control{};
    control.key = m_key;
    control.auto_repeat_mode = on ? AutoRepeatModeDefault : AutoRepeatModeOff;
    XChangeKeyboardControl(m_display, KBKey | KBAutoRepeatMode, &control);
}

OwnControlPress::Landing OwnControlPress::press()
{
    // The server is taken first: from then on no other client's request (the program's release
    // of Control among them) is handled until the reading is done.
    XGrabServer(m_display);
    XTestFakeDeviceKeyEvent(
        m_display, static_cast<XDevice*>(m_keyboard), static_cast<unsigned>(m_key), True, nullptr, 0, CurrentTime);
    XSync(m_display, False);
    char keys[32] = {};
    XQueryKeymap(m_display, keys);
    // The keymap holds one bit per keycode: code 37 is bit 5 of byte 4.
    const auto down = [&keys](int code) { return (keys[code / 8] & (1 << (code % 8))) != 0; };
    XkbStateRec state{};
    XkbGetState(m_display, XkbUseCoreKbd, &state);
    // Control counts as down only if both its key bit and the server's base modifiers say so.
    const Landing landed{down(m_control) && (state.base_mods & ControlMask) != 0, down(m_key)};
    XUngrabServer(m_display);
    XSync(m_display, False);
    return landed;
}

} // namespace tamblor::testing
