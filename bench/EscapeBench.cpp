// Run inside tests/desktop/session: build/bench/bin/escape_bench [presses]
// How long an Escape keeps the keyboard frozen while a dictation watches it: the time from an
// Escape press sent through XTest to its arrival at the focused window, with nobody watching
// Escape, with the program's Escape grab without and with the menu question, and with a menu open
// over the window (a menu that holds no keyboard, as Chromium's: the key thread asks about it
// before it lets the key go on). Also the menu question on its own. Prints the median, the 95th percentile and the
// longest, in milliseconds, with the machine's load average.
#include "BenchTiming.h"
#include "platform/XTestClient.h"

#include "platform/linux/X11KeyEvents.h"
#include "platform/linux/X11OpenMenus.h"

#include <fmt/format.h>

#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

// Last: its macros would clash with the headers above.
#include <X11/Xlib.h>

using namespace tamblor;
using namespace tamblor::bench;
using tamblor::testing::XTestClient;

namespace {

constexpr int xEscape = 9;

// A focused top-level window that reports the keys it gets.
class FocusedWindow final {
public:
    FocusedWindow()
        : m_display(XOpenDisplay(nullptr))
    {
        if (!m_display)
            return;
        m_window = XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), 100, 100, 400, 300, 0, 0, 0);
        XSelectInput(m_display, m_window, KeyPressMask | StructureNotifyMask);
        XMapWindow(m_display, m_window);
        for (XEvent event; XNextEvent(m_display, &event), event.type != MapNotify;) {}
        XSetInputFocus(m_display, m_window, RevertToParent, CurrentTime);
        XSync(m_display, False);
    }
    ~FocusedWindow()
    {
        if (m_display)
            XCloseDisplay(m_display);
    }
    FocusedWindow(const FocusedWindow&) = delete;
    FocusedWindow& operator=(const FocusedWindow&) = delete;

    bool isOpen() const { return m_display != nullptr; }

    // Waits (at most 2 s) for the next key press to arrive.
    bool nextPress()
    {
        const auto end = Clock::now() + std::chrono::seconds(2);
        while (Clock::now() < end) {
            while (XPending(m_display) > 0) {
                XEvent event;
                XNextEvent(m_display, &event);
                if (event.type == KeyPress)
                    return true;
            }
            pollfd descriptor{ConnectionNumber(m_display), POLLIN, 0};
            ::poll(&descriptor, 1, 5);
        }
        return false;
    }

private:
    Display* m_display;
    Window m_window = 0;
};

std::string loadAverage()
{
    std::ifstream file("/proc/loadavg");
    std::string one;
    file >> one;
    return one;
}

void print(const char* what, const std::vector<double>& times)
{
    fmt::print("{:<44} median {:6.2f}  p95 {:6.2f}  max {:6.2f} ms  ({} presses)\n", what, median(times),
        percentile(times, 0.95), times.empty() ? 0.0 : *std::max_element(times.begin(), times.end()), times.size());
}

// Each press from XTest to the focused window.
std::vector<double> pressTimes(XTestClient& user, FocusedWindow& window, int presses)
{
    std::vector<double> times;
    for (int i = 0; i < presses; ++i) {
        const auto start = Clock::now();
        user.key(xEscape, true);
        user.sync();
        const bool arrived = window.nextPress();
        const auto took = Clock::now() - start;
        user.key(xEscape, false);
        user.sync();
        if (arrived)
            times.push_back(ms(took));
    }
    return times;
}

// The key thread with the program's Escape grab, asking `menus` (when given) about each press.
struct EscapeWatch {
    std::unique_ptr<X11KeyEvents> keys;
    std::unique_ptr<KeyEventTap> tap;
    bool held = false;
};

EscapeWatch watchEscape(OpenMenus* menus)
{
    EscapeWatch watch;
    watch.keys = std::make_unique<X11KeyEvents>(std::make_shared<X11OwnKeyPosts>(), menus);
    auto held = std::make_shared<std::atomic<int>>(0);
    watch.tap = watch.keys->filter(
        {{KeyCodes::escape, 0, true}}, [](const KeyEvent&, KeyEvents::Context&) { return KeyEvents::Verdict::pass; },
        [held](bool ok) { *held = ok ? 1 : -1; });
    for (int wait = 0; wait < 500 && *held == 0; ++wait)
        ::usleep(10'000);
    watch.held = *held == 1;
    if (!watch.held)
        std::fputs("couldn't watch Escape\n", stderr);
    return watch;
}

} // namespace

int main(int argc, char** argv)
{
    if (!std::getenv("DISPLAY")) {
        std::fputs("needs an X display: run it inside tests/desktop/session\n", stderr);
        return 1;
    }
    const int presses = argc > 1 ? std::atoi(argv[1]) : 200;
    FocusedWindow window;
    XTestClient user;
    XTestClient browser;
    if (!window.isOpen())
        return 1;
    fmt::print("load average {}\n", loadAverage());

    print("Escape, nobody watching", pressTimes(user, window, presses));

    X11OpenMenus menus(::getpid());
    {
        const EscapeWatch watching = watchEscape(nullptr);
        if (!watching.held)
            return 1;
        print("Escape watched, menus not asked", pressTimes(user, window, presses));
    }
    const EscapeWatch watching = watchEscape(&menus);
    if (!watching.held)
        return 1;
    print("Escape watched, no menu open", pressTimes(user, window, presses));

    const unsigned long menu = browser.showPopup(150, 150, 150, 200, "_NET_WM_WINDOW_TYPE_MENU", 777);
    print("Escape watched, a menu open over the window", pressTimes(user, window, presses));
    std::vector<double> questions;
    for (int i = 0; i < presses; ++i) {
        const auto start = Clock::now();
        const bool open = menus.overFocusedWindow();
        questions.push_back(ms(Clock::now() - start));
        if (!open) {
            std::fputs("the menu doesn't count as open over the window\n", stderr);
            return 1;
        }
    }
    print("the menu question alone", questions);
    browser.closePopup(menu);
    fmt::print("load average {}\n", loadAverage());
    return 0;
}
