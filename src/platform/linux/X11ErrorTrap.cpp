/*
 * Records protocol errors per connection through one process-wide Xlib handler and a map guarded
 * by a mutex. A watched connection keeps its first error until take() collects it, and open() and
 * Close tie the watching to the connection's life.
 */
#include "platform/linux/X11ErrorTrap.h"

#include <X11/Xlib.h>

#include <map>
#include <mutex>

namespace tamblor::X11ErrorTrap {
namespace {

std::mutex g_mutex;
std::map<Display*, int> g_errors; // watched connection -> first unread error code
XErrorHandler g_previous = nullptr;
std::once_flag g_installed;

int handleError(Display* display, XErrorEvent* event)
{
    {
        std::lock_guard lock(g_mutex);
        if (const auto it = g_errors.find(display); it != g_errors.end()) {
            // Zero means nothing unread, so a later error can't replace the first.
            if (it->second == 0) {
                it->second = event->error_code;
            }
            return 0;
        }
    }
    return g_previous ? g_previous(display, event) : 0;
}

} // namespace

void watch(Display* display)
{
    // Installing again would save handleError as its own predecessor, and it would then call
    // itself without end.
    std::call_once(g_installed, [] { g_previous = XSetErrorHandler(handleError); });
    std::lock_guard lock(g_mutex);
    g_errors[display] = 0;
}

void unwatch(Display* display)
{
    std::lock_guard lock(g_mutex);
    g_errors.erase(display);
}

int take(Display* display)
{
    // Must come before the lock: XSync can run handleError on this thread, which takes the same
    // mutex.
    XSync(display, False);
    std::lock_guard lock(g_mutex);
    const auto it = g_errors.find(display);
    if (it == g_errors.end()) {
        return 0;
    }
    const int code = it->second;
    it->second = 0;
    return code;
}

void Close::operator()(Display* display) const
{
    unwatch(display);
    XCloseDisplay(display);
}

Connection open()
{
    Connection connection(XOpenDisplay(nullptr));
    if (connection) {
        watch(connection.get());
    }
    return connection;
}

} // namespace tamblor::X11ErrorTrap
