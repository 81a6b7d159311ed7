#include "platform/linux/X11Display.h"

#include <X11/Xlib.h>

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

} // namespace tamblor::X11Display
