// Menus and pop-ups over the focused window, as real windows on the test session's X server: a
// focused window of a "program" and pop-ups of each kind the measured applications map over it,
// with and without a window manager; and the keyboard grab question that counts them.
#include "platform/linux/X11KeyboardGrab.h"
#include "platform/linux/X11OpenMenus.h"
#include "platform/sim/SimOpenMenus.h"

#include "platform/XTestClient.h"
#include "Polling.h"
#include "fixtures/text-fixture/WindowManager.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

// After gtest, whose names X11's macros (None) would spoil.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace tamblor {
namespace {

using namespace std::chrono_literals;

// Stands in for the program that asks: its own windows never count.
constexpr pid_t asker = 4242;
constexpr pid_t application = 777;

// Windows of one client, as an application's toolkit makes them.
class Windows final {
public:
    Windows()
        : m_display(XOpenDisplay(nullptr))
    {
    }
    ~Windows()
    {
        if (m_display)
            XCloseDisplay(m_display);
    }
    Windows(const Windows&) = delete;
    Windows& operator=(const Windows&) = delete;

    bool isOpen() const { return m_display != nullptr; }

    // An ordinary top-level window with the keyboard focus (through the window manager, when one
    // runs).
    Window focused(int x, int y, int width, int height)
    {
        const Window window = make(x, y, width, height, false, std::nullopt, {}, application);
        XMapWindow(m_display, window);
        XSync(m_display, False);
        test::pollUntil(
            [&] {
                XWindowAttributes attributes{};
                return XGetWindowAttributes(m_display, window, &attributes) && attributes.map_state == IsViewable;
            },
            5s);
        XSetInputFocus(m_display, window, RevertToParent, CurrentTime);
        XSync(m_display, False);
        return window;
    }

    // A pop-up: override-redirect unless asked otherwise, with these window types and process id.
    Window popup(int x,
        int y,
        int width,
        int height,
        const std::vector<std::string>& types,
        std::optional<pid_t> pid = application,
        bool overrideRedirect = true,
        bool mapped = true)
    {
        const Window window = make(x, y, width, height, overrideRedirect, pid, types, 0);
        if (mapped)
            XMapRaised(m_display, window);
        XSync(m_display, False);
        return window;
    }

    void raise(Window window)
    {
        XRaiseWindow(m_display, window);
        XSync(m_display, False);
    }
    void destroy(Window window)
    {
        XDestroyWindow(m_display, window);
        XSync(m_display, False);
    }
    Window focus()
    {
        Window window = None;
        int revert = 0;
        XGetInputFocus(m_display, &window, &revert);
        return window == PointerRoot ? None : window;
    }
    // The window the window manager names on the root as its own.
    Window managersWindow()
    {
        Atom type = None;
        int format = 0;
        unsigned long count = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        Window window = None;
        if (XGetWindowProperty(m_display, DefaultRootWindow(m_display),
                XInternAtom(m_display, "_NET_SUPPORTING_WM_CHECK", False), 0, 1, False, XA_WINDOW, &type, &format,
                &count, &after, &data)
                == Success
            && data && format == 32 && count == 1)
            window = *reinterpret_cast<Window*>(data);
        if (data)
            XFree(data);
        return window;
    }
    void focusNothing()
    {
        XSetInputFocus(m_display, None, RevertToNone, CurrentTime);
        XSync(m_display, False);
    }

private:
    Window make(int x,
        int y,
        int width,
        int height,
        bool overrideRedirect,
        std::optional<pid_t> pid,
        const std::vector<std::string>& types,
        pid_t ownerPid)
    {
        XSetWindowAttributes attributes{};
        attributes.override_redirect = overrideRedirect ? True : False;
        const Window window = XCreateWindow(m_display, DefaultRootWindow(m_display), x, y, static_cast<unsigned>(width),
            static_cast<unsigned>(height), 0, CopyFromParent, InputOutput, CopyFromParent, CWOverrideRedirect,
            &attributes);
        if (!types.empty()) {
            std::vector<Atom> atoms;
            for (const std::string& type : types)
                atoms.push_back(XInternAtom(m_display, type.c_str(), False));
            XChangeProperty(m_display, window, XInternAtom(m_display, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32,
                PropModeReplace, reinterpret_cast<const unsigned char*>(atoms.data()), static_cast<int>(atoms.size()));
        }
        const std::optional<pid_t> owner = ownerPid != 0 ? std::optional<pid_t>(ownerPid) : pid;
        if (owner) {
            const long value = *owner;
            XChangeProperty(m_display, window, XInternAtom(m_display, "_NET_WM_PID", False), XA_CARDINAL, 32,
                PropModeReplace, reinterpret_cast<const unsigned char*>(&value), 1);
        }
        return window;
    }

    Display* m_display;
};

class X11OpenMenusDesktopTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!std::getenv("TAMBLOR_TEST_DESKTOP"))
            GTEST_SKIP() << "needs the desktop session (tests/desktop/session)";
        ASSERT_TRUE(windows.isOpen());
    }

    Windows windows;
    X11OpenMenus menus{asker};
};

const std::string popupMenu = "_NET_WM_WINDOW_TYPE_POPUP_MENU";

struct PopupCase {
    const char* name;
    std::vector<std::string> types;
    bool counts;
};

// The window types the measured applications give the windows they map over the focused one, and
// a few more.
TEST_F(X11OpenMenusDesktopTest, APopupOverTheFocusedWindowCountsByItsType)
{
    const std::vector<PopupCase> cases{
        {"a context menu (gedit, Mousepad, Firefox)", {popupMenu}, true},
        {"a menu bar's menu", {"_NET_WM_WINDOW_TYPE_DROPDOWN_MENU"}, true},
        {"Chromium's context menu and a select's list", {"_NET_WM_WINDOW_TYPE_MENU"}, true},
        {"KWrite's context menu (Qt 5)", {popupMenu, "_NET_WM_WINDOW_TYPE_NORMAL"}, true},
        {"a window switcher or an old toolkit's menu: no type", {}, true},
        {"a type nobody knows first, then a menu", {"_KDE_NET_WM_WINDOW_TYPE_OVERRIDE", popupMenu}, true},
        {"a tooltip", {"_NET_WM_WINDOW_TYPE_TOOLTIP"}, false},
        {"Chromium's suggestion list under a field", {"_NET_WM_WINDOW_TYPE_NOTIFICATION"}, false},
        {"Firefox's suggestion list under a field", {"_NET_WM_WINDOW_TYPE_UTILITY"}, false},
        {"GTK's entry completion", {"_NET_WM_WINDOW_TYPE_COMBO"}, false},
        {"a drag icon", {"_NET_WM_WINDOW_TYPE_DND"}, false},
        {"a type nobody knows first, then an ordinary window",
            {"_KDE_NET_WM_WINDOW_TYPE_OVERRIDE", "_NET_WM_WINDOW_TYPE_NORMAL"}, false},
    };
    const Window focused = windows.focused(100, 100, 400, 300);
    for (const PopupCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Window popup = windows.popup(200, 150, 120, 160, c.types);
        EXPECT_EQ(menus.overFocusedWindow(), c.counts);
        windows.destroy(popup);
        EXPECT_FALSE(menus.overFocusedWindow());
    }
    windows.destroy(focused);
}

// Where a menu is and whose it is: only one of another program's, shown over the focused window,
// takes its keys.
TEST_F(X11OpenMenusDesktopTest, OnlyAMenuShownOverTheFocusedWindowCounts)
{
    struct Case {
        const char* name;
        int x;
        bool overrideRedirect;
        bool mapped;
        std::optional<pid_t> pid;
        bool counts;
    };
    const std::vector<Case> cases{
        {"over it", 450, true, true, application, true},
        {"over its edge", 90, true, true, application, true},
        {"beside it", 600, true, true, application, false},
        {"a toolkit's helper window far off the screen", -100, true, true, application, false},
        {"not shown", 450, true, false, application, false},
        {"a managed window, not a pop-up", 450, false, true, application, false},
        {"the asking program's own (its pill)", 450, true, true, asker, false},
        {"one that says nothing of its process", 450, true, true, std::nullopt, true},
    };
    const Window focused = windows.focused(100, 100, 400, 300);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Window popup = windows.popup(c.x, 150, 120, 160, {popupMenu}, c.pid, c.overrideRedirect, c.mapped);
        EXPECT_EQ(menus.overFocusedWindow(), c.counts);
        windows.destroy(popup);
    }

    // A menu stacked below the focused window is hidden by it.
    const Window below = windows.popup(450, 150, 120, 160, {popupMenu});
    windows.raise(focused);
    EXPECT_FALSE(menus.overFocusedWindow());
    windows.raise(below);
    EXPECT_TRUE(menus.overFocusedWindow());

    // With no window focused, no menu is over it.
    windows.focusNothing();
    EXPECT_FALSE(menus.overFocusedWindow());
    windows.destroy(below);
    windows.destroy(focused);
}

// Under a window manager the focused window sits in its frame; a menu over the frame counts.
TEST_F(X11OpenMenusDesktopTest, AMenuOverAFramedWindowCounts)
{
    test::WindowManager manager;
    ASSERT_TRUE(test::WindowManager::manages());
    // The window manager places the frame where it likes: the menu covers the screen.
    const Window focused = windows.focused(100, 100, 400, 300);
    const Window menu = windows.popup(0, 0, 1280, 800, {popupMenu});
    EXPECT_TRUE(test::pollUntil([&] { return menus.overFocusedWindow(); }, 5s));
    windows.destroy(menu);
    EXPECT_FALSE(menus.overFocusedWindow());
    windows.destroy(focused);
}

// With no window to focus, Openbox gives the focus to its own small override-redirect window
// (the one it names on the root as the window manager's): that is no menu, and nothing else over
// it counts either.
TEST_F(X11OpenMenusDesktopTest, TheWindowManagersOwnFocusIsNoMenu)
{
    test::WindowManager manager;
    ASSERT_TRUE(test::WindowManager::manages());
    const Window closed = windows.focused(100, 100, 400, 300);
    windows.destroy(closed);
    ASSERT_TRUE(
        test::pollUntil([&] { return windows.focus() != 0 && windows.focus() == windows.managersWindow(); }, 5s))
        << "the window manager kept no focus of its own";
    EXPECT_FALSE(menus.overFocusedWindow());
    // A menu some program left open elsewhere on the screen doesn't count either.
    const Window menu = windows.popup(600, 400, 200, 200, {popupMenu});
    EXPECT_FALSE(menus.overFocusedWindow());
    windows.destroy(menu);
}

// Whose a pop-up of no type is decides: the focused window's own client's (an old toolkit's menu)
// takes the keys; another program's over a maximized window (an input method's window, a desktop
// overlay) shows something and takes none. A typed menu counts whoever made it.
TEST_F(X11OpenMenusDesktopTest, APopupOfNoTypeCountsOnlyWhenTheFocusedApplicationMadeIt)
{
    Windows otherProgram;
    ASSERT_TRUE(otherProgram.isOpen());
    struct Case {
        const char* name;
        Windows* maker;
        std::vector<std::string> types;
        bool counts;
    };
    const std::vector<Case> cases{
        {"the focused application's window of no type", &windows, {}, true},
        {"an input method's window of another program (200 x 30), no type", &otherProgram, {}, false},
        {"another program's menu", &otherProgram, {popupMenu}, true},
        {"another program's tooltip", &otherProgram, {"_NET_WM_WINDOW_TYPE_TOOLTIP"}, false},
    };
    const Window focused = windows.focused(0, 0, 1280, 800); // maximized
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Window popup = c.maker->popup(600, 700, 200, 30, c.types, 9999);
        EXPECT_EQ(menus.overFocusedWindow(), c.counts);
        c.maker->destroy(popup);
        EXPECT_FALSE(menus.overFocusedWindow());
    }
    windows.destroy(focused);
}

// A combo box's list and an entry's suggestions are both COMBO: a list, which takes the keys only
// while it holds the keyboard (GTK's combo box list grabs it; the entry keeps the keys from its
// suggestions).
TEST_F(X11OpenMenusDesktopTest, AComboListTakesTheKeysOnlyWhileTheKeyboardIsHeld)
{
    const Window focused = windows.focused(100, 100, 400, 300);
    X11KeyboardGrab keyboard(nullptr, nullptr, &menus);
    const Window list = windows.popup(150, 150, 200, 120, {"_NET_WM_WINDOW_TYPE_COMBO"});
    EXPECT_EQ(menus.shownOverFocusedWindow(), (OpenMenus::Shown{false, true}));
    EXPECT_FALSE(menus.overFocusedWindow());
    EXPECT_FALSE(keyboard.look().menuOpen) << "the suggestions under an entry";

    testing::XTestClient application;
    ASSERT_TRUE(application.grabKeyboard(true));
    const KeyboardGrab::Sight grabbed = keyboard.look();
    EXPECT_TRUE(grabbed.menuOpen) << "a combo box's open list";
    EXPECT_TRUE(grabbed.heldElsewhere);
    EXPECT_FALSE(KeyboardGrab::heldByFocusedWindow(grabbed, keyboard.look()))
        << "a grab with a list over the focused window is the list's, not the application's own";
    application.grabKeyboard(false);
    windows.destroy(list);
    windows.destroy(focused);
}

// The keyboard question counts a menu over the focused window as holding the keyboard, and a grab
// with one open is never the focused window's own.
TEST_F(X11OpenMenusDesktopTest, TheKeyboardIsHeldWhileAMenuIsOpenGrabOrNot)
{
    const Window focused = windows.focused(100, 100, 400, 300);
    SimOpenMenus open;
    X11KeyboardGrab keyboard(nullptr, nullptr, &open);
    EXPECT_FALSE(keyboard.isHeldElsewhere());
    const KeyboardGrab::Sight free = keyboard.look();
    EXPECT_FALSE(free.heldElsewhere);
    EXPECT_FALSE(free.menuOpen);

    open.setOpen(true);
    EXPECT_TRUE(keyboard.isHeldElsewhere());
    const KeyboardGrab::Sight menu = keyboard.look();
    EXPECT_TRUE(menu.heldElsewhere);
    EXPECT_TRUE(menu.menuOpen);

    testing::XTestClient application;
    ASSERT_TRUE(application.grabKeyboard(true));
    const KeyboardGrab::Sight grabbedWithMenu = keyboard.look();
    EXPECT_FALSE(KeyboardGrab::heldByFocusedWindow(grabbedWithMenu, keyboard.look()))
        << "a grab with a menu over the focused window is the menu's";
    open.setOpen(false);
    const KeyboardGrab::Sight grabbed = keyboard.look();
    EXPECT_TRUE(grabbed.heldElsewhere);
    EXPECT_FALSE(grabbed.menuOpen);
    EXPECT_TRUE(KeyboardGrab::heldByFocusedWindow(grabbed, keyboard.look())) << "a console's own grab";
    application.grabKeyboard(false);
    windows.destroy(focused);
}

} // namespace
} // namespace tamblor
