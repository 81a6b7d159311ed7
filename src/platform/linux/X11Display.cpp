/*
 * Probes the X server that DISPLAY names, once for a reason it can't be reached and once for its
 * XInput2 version. Each check uses its own short-lived connection, so neither depends on the
 * other.
 */
#include "platform/linux/X11Display.h"

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

#include <cstdlib>

namespace tamblor::X11Display {

std::optional<std::string> problem()
{
    const char* name = std::getenv("DISPLAY");
    if (!name || !*name)
        return std::string("DISPLAY is not set");
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return "can't open display " + std::string(name);
    XCloseDisplay(display);
    return std::nullopt;
}

bool hasKeyEvents()
{
    const char* name = std::getenv("DISPLAY");
    if (!name || !*name)
        return false;
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    int opcode = 0;
    int event = 0;
    int error = 0;
    bool available = false;
    if (XQueryExtension(display, "XInputExtension", &opcode, &event, &error)) {
        // XIQueryVersion reads the version wanted from these and writes back the one the server
        // supports, so a server at 2.0 fails the test below.
        int major = 2;
        int minor = 2;
        available = XIQueryVersion(display, &major, &minor) == Success && (major > 2 || (major == 2 && minor >= 2));
    }
    XCloseDisplay(display);
    return available;
}

} // namespace tamblor::X11Display
