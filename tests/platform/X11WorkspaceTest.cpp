/*
 * Runs X11Workspace in a live X session and checks which application it names as frontmost and
 * what it reads from that application's primary selection. The first two tests focus a fixture
 * process; the second also rewrites window manager properties on the root window and puts them
 * back at the end. The last makes this process the front application through PrimaryOwner, which
 * can answer a selection request after its time limit.
 */
#include "fixtures/text-fixture/LiveDesktop.h"

#include "platform/KnownApplications.h"
#include "platform/linux/X11ErrorTrap.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <thread>

using namespace tamblor;
using tamblor::test::FixtureProcess;
using tamblor::test::LiveDesktop;

TEST(X11Workspace, NamesTheFrontmostApplicationAndReadsItsPrimarySelection)
{
    if (!test::inDesktopSession())
        GTEST_SKIP() << "needs tests/desktop/session";
    LiveDesktop desktop;
    // The instance name xterm is what makes isTerminal() true below, although the executable is
    // text-fixture.
    FixtureProcess fixture({"RESOURCE_NAME=xterm"});
    ASSERT_EQ(fixture.command("set line " + FixtureProcess::quoted("pick these words")), "ok");
    ASSERT_TRUE(desktop.focus(fixture, "line", "AXTextField"));
    const auto front = desktop.workspace.frontmostApplication();
    ASSERT_TRUE(front);
    EXPECT_EQ(front->pid, fixture.pid());
    EXPECT_TRUE(front->executablePath.ends_with("/text-fixture")) << front->executablePath;
    EXPECT_EQ(front->windowInstance, "xterm");
    EXPECT_TRUE(KnownApplications::isTerminal(*front));
    EXPECT_FALSE(desktop.workspace.isOwnApplication(*front));

    // Offset 5, length 5: in "pick these words" positions 0 to 4 hold "pick" and the space, so 5
    // to 9 are "these".
    ASSERT_EQ(fixture.command("select line 5 5"), "ok");
    EXPECT_TRUE(FixtureProcess::waitFor([&] { return desktop.workspace.frontmostPrimarySelection() == "these"; }));
}

// A window manager that ended leaves _NET_ACTIVE_WINDOW on the root window, naming a window that
// may be gone or another application's: the keyboard focus names the front application then. A
// running window manager (its check window names itself) is believed.
TEST(X11Workspace, TheActiveWindowCountsOnlyWhileAWindowManagerRuns)
{
    if (!test::inDesktopSession())
        GTEST_SKIP() << "needs tests/desktop/session";
    LiveDesktop desktop;
    FixtureProcess fixture;
    ASSERT_TRUE(desktop.focus(fixture, "line", "AXTextField"));

    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    const Window root = DefaultRootWindow(display);
    const Atom active = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
    const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
    const Atom pid = XInternAtom(display, "_NET_WM_PID", False);
    // Reads one window id from a root property, or nullopt when the property is absent. A property
    // of another type gives a count of 0 but may still return a buffer, so freeing depends on the
    // pointer alone and reading also on the count.
    const auto saved = [&](Atom property) {
        unsigned char* data = nullptr;
        Atom type = 0;
        int format = 0;
        unsigned long count = 0;
        unsigned long left = 0;
        XGetWindowProperty(display, root, property, 0, 1, False, XA_WINDOW, &type, &format, &count, &left, &data);
        std::optional<Window> value;
        if (data && count == 1)
            value = *reinterpret_cast<Window*>(data);
        if (data)
            XFree(data);
        return value;
    };
    // Without a value the property is deleted, so a state read as absent is restored as absent.
    // The sync makes the server apply the change before the workspace asks over its own
    // connection.
    const auto set = [&](Window window, Atom property, std::optional<Window> value) {
        if (value)
            XChangeProperty(display, window, property, XA_WINDOW, 32, PropModeReplace,
                reinterpret_cast<const unsigned char*>(&*value), 1);
        else
            XDeleteProperty(display, window, property);
        XSync(display, False);
    };
    const std::optional<Window> savedActive = saved(active);
    const std::optional<Window> savedCheck = saved(check);

    // Creating and destroying a window yields a well-formed id that no longer names anything, as a
    // stale property would.
    const Window gone = XCreateSimpleWindow(display, root, 0, 0, 1, 1, 0, 0, 0);
    XDestroyWindow(display, gone);
    // Another application's window that is still there, with a process id that isn't the fixture's.
    const Window other = XCreateSimpleWindow(display, root, 0, 0, 1, 1, 0, 0, 0);
    // Xlib takes format 32 data as an array of longs, even where a long has 64 bits, so the value
    // must not be a 32-bit integer.
    const unsigned long otherPid = 1;
    XChangeProperty(
        display, other, pid, XA_CARDINAL, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(&otherPid), 1);
    const Window liveCheck = XCreateSimpleWindow(display, root, 0, 0, 1, 1, 0, 0, 0);
    set(liveCheck, check, liveCheck);

    struct Case {
        const char* name;
        Window activeWindow;
        std::optional<Window> checkWindow;
        std::int32_t frontPid;
    };
    // The check window decides whether the active window is believed. With other active, a check
    // window that is absent or gone leaves the fixture, which has the focus, in front; liveCheck
    // names itself, so process 1 is reported. In the last row the manager is believed but its
    // active window is gone, so the focus decides again.
    const std::vector<Case> cases = {
        {"a gone window, no window manager", gone, std::nullopt, fixture.pid()},
        {"another window, an ended window manager's check window", other, gone, fixture.pid()},
        {"another window, no window manager", other, std::nullopt, fixture.pid()},
        {"another window, a running window manager", other, liveCheck, 1},
        {"a gone window, a running window manager", gone, liveCheck, fixture.pid()},
    };
    for (const Case& row : cases) {
        set(root, active, row.activeWindow);
        set(root, check, row.checkWindow);
        const auto front = desktop.workspace.frontmostApplication();
        ASSERT_TRUE(front) << row.name;
        EXPECT_EQ(front->pid, row.frontPid) << row.name;
    }

    set(root, active, savedActive);
    set(root, check, savedCheck);
    XDestroyWindow(display, other);
    XDestroyWindow(display, liveCheck);
    XCloseDisplay(display);
}

namespace {

// A window of this process that has the input focus and owns the primary selection, answering
// each request for it only when told to.
struct PrimaryOwner {
    Display* display = XOpenDisplay(nullptr);
    Window window = 0;

    PrimaryOwner()
    {
        // XSetInputFocus raises BadMatch if the window isn't viewable yet, which can happen when a
        // window manager delays the mapping. Watching from the start covers that error, and the
        // take() at the end collects it.
        X11ErrorTrap::watch(display);
        window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 200, 100, 0, 0, 0);
        // This process's own id is what the test waits to see as the frontmost application.
        const long pid = ::getpid();
        XChangeProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
            reinterpret_cast<const unsigned char*>(&pid), 1);
        XMapWindow(display, window);
        XSync(display, False);
        XSetInputFocus(display, window, RevertToParent, CurrentTime);
        XSetSelectionOwner(display, XA_PRIMARY, window, CurrentTime);
        X11ErrorTrap::take(display);
    }
    ~PrimaryOwner()
    {
        X11ErrorTrap::unwatch(display);
        XCloseDisplay(display);
    }

    // Waits for the next request for the selection and answers it with `text`.
    void answerNext(const std::string& text)
    {
        // Blocks until a request comes and drops the other events on the way. A request that
        // arrived earlier is still queued, so it is answered first.
        XEvent event;
        do
            XNextEvent(display, &event);
        while (event.type != SelectionRequest);
        const XSelectionRequestEvent& request = event.xselectionrequest;
        // The text must be in the requestor's property before the notification goes out, because
        // the requestor reads it on receiving that event.
        XChangeProperty(display, request.requestor, request.property, request.target, 8, PropModeReplace,
            reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
        XEvent notify{};
        notify.xselection.type = SelectionNotify;
        notify.xselection.requestor = request.requestor;
        notify.xselection.selection = request.selection;
        notify.xselection.target = request.target;
        notify.xselection.property = request.property;
        notify.xselection.time = request.time;
        // With an empty event mask the server delivers the event to the client that created the
        // requestor window.
        XSendEvent(display, request.requestor, False, 0, &notify);
        XSync(display, False);
    }
};

} // namespace

TEST(X11Workspace, APrimarySelectionAnsweredTooLateIsNotTakenForTheNextAnswer)
{
    if (!test::inDesktopSession())
        GTEST_SKIP() << "needs tests/desktop/session";
    X11Workspace workspace;
    PrimaryOwner owner;
    ASSERT_TRUE(FixtureProcess::waitFor([&] {
        const auto front = workspace.frontmostApplication();
        return front && front->pid == ::getpid();
    }));

    // The owner misses the time limit of the first question and answers it afterwards.
    EXPECT_EQ(workspace.frontmostPrimarySelection(), std::nullopt);
    // This answers the first request, which stayed in the owner's queue, so its text reaches the
    // workspace after that question was given up.
    owner.answerNext("words selected earlier");

    // The next question is answered as soon as it is asked (the owner waits for the request),
    // within its time limit.
    std::thread answering([&] { owner.answerNext("words selected now"); });
    // The late answer is already delivered when this question is asked, so the workspace has to
    // tell the two apart. Meanwhile only the answering thread uses the owner's connection; the
    // join ends that before the owner is destroyed.
    const auto text = workspace.frontmostPrimarySelection();
    answering.join();
    EXPECT_EQ(text, "words selected now");
}
