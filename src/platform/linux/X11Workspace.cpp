#include "platform/linux/X11Workspace.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QStringList>
#include <QUrl>

#include "platform/linux/X11ErrorTrap.h"
#include "support/KeyFreeEnvironment.h"
#include "support/MainThread.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace tamblor {
namespace {

// One window property as the server returned it; freed with the value.
struct Property {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned char* data = nullptr;

    Property(Display* display, Window window, Atom property, Atom requested, long length)
    {
        unsigned long remaining = 0;
        if (XGetWindowProperty(
                display, window, property, 0, length, False, requested, &type, &format, &count, &remaining, &data)
            != Success)
            data = nullptr;
    }
    ~Property()
    {
        if (data)
            XFree(data);
    }
    Property(const Property&) = delete;
    Property& operator=(const Property&) = delete;
};

// A property of one 32-bit item (a window or a number).
std::optional<unsigned long> cardinal(Display* display, Window window, Atom property, Atom type)
{
    const Property value(display, window, property, type, 1);
    if (!value.data || value.format != 32 || value.count != 1)
        return std::nullopt;
    return *reinterpret_cast<unsigned long*>(value.data);
}

bool hasProperty(Display* display, Window window, Atom property)
{
    return Property(display, window, property, AnyPropertyType, 0).type != 0;
}

std::string textProperty(Display* display, Window window, Atom property, Atom type)
{
    const Property value(display, window, property, type, 1024);
    if (!value.data || value.format != 8)
        return {};
    return std::string(reinterpret_cast<const char*>(value.data), value.count);
}

} // namespace

struct X11Workspace::Connection {
    Display* display = nullptr;
    Atom activeWindow = 0;
    Atom supportingWmCheck = 0;
    Atom wmPid = 0;
    Atom utf8 = 0;
    Atom gtkApplicationId = 0;
    Atom kdeDesktopFile = 0;
    Atom wmState = 0;
    Atom clientListStacking = 0;
    Atom clientList = 0;

    ~Connection()
    {
        if (display) {
            X11ErrorTrap::unwatch(display);
            XCloseDisplay(display);
        }
    }

    // The top-level client window that holds `window`: the first with WM_STATE or a pid.
    Window clientOf(Window window)
    {
        for (int depth = 0; window != 0 && depth < 32; ++depth) {
            if (hasProperty(display, window, wmPid) || hasProperty(display, window, wmState))
                return window;
            Window root = 0;
            Window parent = 0;
            Window* children = nullptr;
            unsigned int count = 0;
            if (!XQueryTree(display, window, &root, &parent, &children, &count))
                return 0;
            if (children)
                XFree(children);
            if (parent == root)
                return window;
            window = parent;
        }
        return 0;
    }

    Window requestor = 0;
    Atom utf8Property = 0;

    bool exists(Window window)
    {
        X11ErrorTrap::take(display);
        XWindowAttributes attributes{};
        const Status status = XGetWindowAttributes(display, window, &attributes);
        return X11ErrorTrap::take(display) == 0 && status != 0;
    }

    // Whether a window manager that keeps the EWMH properties runs: the root names its check
    // window, which names itself (a window manager that ended leaves a name that doesn't).
    bool windowManagerRuns()
    {
        const auto check = cardinal(display, DefaultRootWindow(display), supportingWmCheck, XA_WINDOW);
        if (!check || *check == 0 || !exists(static_cast<Window>(*check)))
            return false;
        const auto self = cardinal(display, static_cast<Window>(*check), supportingWmCheck, XA_WINDOW);
        return self && *self == *check;
    }

    Window frontWindow()
    {
        const Window root = DefaultRootWindow(display);
        Window window = 0;
        // A window manager that ended (crashed, replaced, killed) leaves its last answer on the
        // root window: a window that may be gone, or another application's. Without a running
        // window manager, and when that window is gone, the keyboard focus tells.
        if (windowManagerRuns()) {
            if (const auto active = cardinal(display, root, activeWindow, XA_WINDOW))
                window = static_cast<Window>(*active);
        }
        if (window != 0 && !exists(window))
            window = 0;
        if (window == 0) {
            int revert = 0;
            XGetInputFocus(display, &window, &revert);
            if (window == PointerRoot || window == root)
                window = 0;
            window = clientOf(window);
        }
        return window;
    }

    // Whether two windows were made by the same X client: resource ids carry the client's base.
    bool sameClient(Window a, Window b)
    {
        // The connection's resource-id mask (Xlib keeps it in the display's fourth private field).
        const XID mask = reinterpret_cast<_XPrivDisplay>(display)->private4;
        return mask != 0 && (a & ~mask) == (b & ~mask);
    }

    std::optional<std::string> primaryOfFrontmost()
    {
        const Window front = frontWindow();
        const Window owner = XGetSelectionOwner(display, XA_PRIMARY);
        if (front == 0 || owner == 0)
            return std::nullopt;
        const auto frontPid = cardinal(display, front, wmPid, XA_CARDINAL);
        const auto ownerPid = cardinal(display, owner, wmPid, XA_CARDINAL);
        if (!sameClient(front, owner) && !(frontPid && ownerPid && *frontPid == *ownerPid))
            return std::nullopt;
        if (requestor == 0) {
            requestor = XCreateSimpleWindow(display, DefaultRootWindow(display), -10, -10, 1, 1, 0, 0, 0);
            utf8Property = XInternAtom(display, "TAMBLOR_PRIMARY", False);
        }
        XEvent event;
        // An answer to an earlier question that came after we gave up must not pass for this one.
        XSync(display, False);
        while (XCheckTypedWindowEvent(display, requestor, SelectionNotify, &event)) {}
        XDeleteProperty(display, requestor, utf8Property);
        XConvertSelection(display, XA_PRIMARY, utf8, utf8Property, requestor, CurrentTime);
        XFlush(display);
        bool answered = false;
        for (int i = 0; i < 50 && !answered; ++i) {
            answered = XCheckTypedWindowEvent(display, requestor, SelectionNotify, &event);
            if (!answered)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        if (!answered || event.xselection.property == 0)
            return std::nullopt;
        const Property value(display, requestor, utf8Property, AnyPropertyType, 1 << 18);
        XDeleteProperty(display, requestor, utf8Property);
        if (!value.data || value.format != 8 || value.type != utf8)
            return std::nullopt;
        return std::string(reinterpret_cast<const char*>(value.data), value.count);
    }

    // The window lists of a property of the root window (empty when it is missing).
    std::vector<Window> windowList(Atom property)
    {
        const Property list(display, DefaultRootWindow(display), property, XA_WINDOW, 1 << 16);
        if (!list.data || list.format != 32)
            return {};
        const auto* items = reinterpret_cast<const unsigned long*>(list.data);
        return std::vector<Window>(items, items + list.count);
    }

    // The process's window on top of the others: from the window manager's clients, bottom to top,
    // or without one from the root's children in stacking order, the viewable ones of its own.
    Window topWindowOf(std::int32_t pid, bool managed)
    {
        std::vector<Window> windows;
        if (managed) {
            windows = windowList(clientListStacking);
            if (windows.empty())
                windows = windowList(clientList);
        } else {
            Window root = 0;
            Window parent = 0;
            Window* children = nullptr;
            unsigned int count = 0;
            if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) && children)
                windows.assign(children, children + count);
            if (children)
                XFree(children);
        }
        for (auto window = windows.rbegin(); window != windows.rend(); ++window) {
            const auto owner = cardinal(display, *window, wmPid, XA_CARDINAL);
            if (!owner || static_cast<std::int32_t>(*owner) != pid)
                continue;
            if (managed)
                return *window;
            XWindowAttributes attributes{};
            if (XGetWindowAttributes(display, *window, &attributes) && attributes.map_state == IsViewable
                && !attributes.override_redirect)
                return *window;
        }
        return 0;
    }

    bool activate(std::int32_t pid)
    {
        const bool managed = windowManagerRuns();
        const Window window = topWindowOf(pid, managed);
        if (window == 0)
            return false;
        if (managed) {
            // As a pager asks (source 2): the user's own request, which focus-stealing prevention lets through.
            XEvent event{};
            event.xclient.type = ClientMessage;
            event.xclient.window = window;
            event.xclient.message_type = activeWindow;
            event.xclient.format = 32;
            event.xclient.data.l[0] = 2;
            event.xclient.data.l[1] = CurrentTime;
            XSendEvent(
                display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
        } else {
            XRaiseWindow(display, window);
            XSetInputFocus(display, window, RevertToParent, CurrentTime);
        }
        XFlush(display);
        return true;
    }

    std::optional<RunningApplication> frontmost()
    {
        const Window window = frontWindow();
        if (window == 0)
            return std::nullopt;

        RunningApplication application;
        if (const auto pid = cardinal(display, window, wmPid, XA_CARDINAL))
            application.pid = static_cast<std::int32_t>(*pid);
        XClassHint hint{nullptr, nullptr};
        if (XGetClassHint(display, window, &hint)) {
            if (hint.res_name)
                application.windowInstance = hint.res_name;
            if (hint.res_class)
                application.windowClass = hint.res_class;
            XFree(hint.res_name);
            XFree(hint.res_class);
        }
        application.identifier = textProperty(display, window, gtkApplicationId, utf8);
        if (application.identifier.empty())
            application.identifier = textProperty(display, window, kdeDesktopFile, utf8);
        if (application.identifier.empty())
            application.identifier = application.windowClass;
        application.localizedName = application.windowClass;
        if (application.pid > 0) {
            std::error_code error;
            const auto exe = std::filesystem::read_symlink("/proc/" + std::to_string(application.pid) + "/exe", error);
            if (!error)
                application.executablePath = exe.string();
        }
        if (application.pid == 0 && application.identifier.empty())
            return std::nullopt;
        return application;
    }
};

X11Workspace::X11Workspace(std::chrono::milliseconds revealLimit)
    : m_revealLimit(revealLimit)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return;
    m_connection = std::make_unique<Connection>();
    m_connection->display = display;
    X11ErrorTrap::watch(display);
    m_connection->activeWindow = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
    m_connection->supportingWmCheck = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
    m_connection->wmPid = XInternAtom(display, "_NET_WM_PID", False);
    m_connection->utf8 = XInternAtom(display, "UTF8_STRING", False);
    m_connection->gtkApplicationId = XInternAtom(display, "_GTK_APPLICATION_ID", False);
    m_connection->kdeDesktopFile = XInternAtom(display, "_KDE_NET_WM_DESKTOP_FILE", False);
    m_connection->wmState = XInternAtom(display, "WM_STATE", False);
    m_connection->clientListStacking = XInternAtom(display, "_NET_CLIENT_LIST_STACKING", False);
    m_connection->clientList = XInternAtom(display, "_NET_CLIENT_LIST", False);
}

X11Workspace::~X11Workspace() = default;

std::optional<RunningApplication> X11Workspace::frontmostApplication()
{
    std::lock_guard lock(m_mutex);
    if (!m_connection)
        return std::nullopt;
    // Windows may vanish between questions: their errors are expected and dropped.
    auto application = m_connection->frontmost();
    X11ErrorTrap::take(m_connection->display);
    return application;
}

bool X11Workspace::hasActiveWindow()
{
    std::lock_guard lock(m_mutex);
    if (!m_connection)
        return true; // nothing known: not a reason to treat the desktop as in front
    Connection& connection = *m_connection;
    bool active = connection.frontWindow() != 0;
    if (active && connection.windowManagerRuns() && !connection.frontmost()) {
        const auto named
            = cardinal(connection.display, DefaultRootWindow(connection.display), connection.activeWindow, XA_WINDOW);
        active = !named || *named != 0;
    }
    X11ErrorTrap::take(connection.display);
    return active;
}

std::optional<std::string> X11Workspace::frontmostPrimarySelection()
{
    std::lock_guard lock(m_mutex);
    if (!m_connection)
        return std::nullopt;
    auto text = m_connection->primaryOfFrontmost();
    X11ErrorTrap::take(m_connection->display);
    return text;
}

bool X11Workspace::activate(const RunningApplication& application)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    std::lock_guard lock(m_mutex);
    if (!m_connection || application.pid <= 0)
        return false;
    // A window that goes away meanwhile is an expected error, dropped.
    const bool asked = m_connection->activate(application.pid);
    X11ErrorTrap::take(m_connection->display);
    return asked;
}

bool X11Workspace::isOwnApplication(const RunningApplication& application) const
{
    return application.pid == static_cast<std::int32_t>(getpid());
}

bool X11Workspace::open(const std::string& address)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    return openWithDesktop(address);
}

// The desktop's own opener, as Qt's desktop services start it, but without the provider keys in
// its environment: it and whatever it opens the address with are other programs.
bool X11Workspace::openWithDesktop(const std::string& address)
{
    const QString text = QString::fromStdString(address);
    const QUrl url = text.startsWith(QLatin1Char('/')) ? QUrl::fromLocalFile(text) : QUrl(text);
    if (!url.isValid())
        return false;
    return KeyFreeEnvironment::startDetached("xdg-open", {url.toString(QUrl::FullyEncoded).toStdString()});
}

bool X11Workspace::reveal(const std::filesystem::path& file)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    const std::string folder = file.parent_path().string();
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return openWithDesktop(folder);
    const QString uri = QUrl::fromLocalFile(QString::fromStdString(file.string())).toString(QUrl::FullyEncoded);
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.FileManager1"),
        QStringLiteral("/org/freedesktop/FileManager1"), QStringLiteral("org.freedesktop.FileManager1"),
        QStringLiteral("ShowItems"));
    call << QStringList{uri} << QString();
    // The file manager answers on the main loop; one that is missing, fails or stays silent past
    // the limit leaves the folder to the desktop's application for it.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, static_cast<int>(m_revealLimit.count())));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [folder](QDBusPendingCallWatcher* done) {
        if (done->isError())
            openWithDesktop(folder);
        done->deleteLater();
    });
    return true;
}

} // namespace tamblor
