/*
 * Asks an X server what is on screen, which windows it holds and who has focus, and sends it fake
 * input, all through Xlib and XTest. Every call goes over the single connection that the
 * constructor opens and the destructor closes. Only the destructor checks that connection for
 * null, so callers must see isOpen() return true before using anything else. Methods that change
 * something end in XSync, because Xlib buffers requests: once they return, the server has
 * processed the change and another client can observe it.
 */
#include "X11Probe.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

namespace tamblor::test {

// A null name makes Xlib take the display from the DISPLAY variable; failure leaves m_display
// null.
X11Probe::X11Probe()
    : m_display(XOpenDisplay(nullptr))
{
}

X11Probe::~X11Probe()
{
    if (m_display)
        XCloseDisplay(m_display);
}

unsigned long X11Probe::inputFocus()
{
    Window focus = 0;
    int revert = 0;
    // The result can also be None (0) or PointerRoot (1), which are not real windows.
    XGetInputFocus(m_display, &focus, &revert);
    return focus;
}

std::uint32_t X11Probe::pixel(int x, int y)
{
    XImage* image = XGetImage(m_display, DefaultRootWindow(m_display), x, y, 1, 1, AllPlanes, ZPixmap);
    // The failure value can't be mistaken for a colour, as real results are masked to 24 bits.
    if (!image)
        return 0xffffffffu;
    const unsigned long value = XGetPixel(image, 0, 0);
    XDestroyImage(image);
    return std::uint32_t(value & 0xffffffu);
}

QSize X11Probe::screenSize()
{
    return {DisplayWidth(m_display, DefaultScreen(m_display)), DisplayHeight(m_display, DefaultScreen(m_display))};
}

QImage X11Probe::image(int x, int y, int width, int height)
{
    // XGetImage raises an X error for a region reaching outside the root, and Xlib's default
    // handler ends the process. On a screen 1920 wide, x 1900 with width 30 is turned away here.
    if (!QRect(QPoint(0, 0), screenSize()).contains(QRect(x, y, width, height)))
        return {};
    XImage* image = XGetImage(
        m_display, DefaultRootWindow(m_display), x, y, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
    if (!image)
        return {};
    QImage copy(width, height, QImage::Format_RGB32);
    for (int row = 0; row < height; ++row) {
        for (int column = 0; column < width; ++column)
            copy.setPixel(column, row, QRgb(XGetPixel(image, column, row) & 0xffffffu) | 0xff000000u);
    }
    XDestroyImage(image);
    return copy;
}

bool X11Probe::isViewable(unsigned long window)
{
    XWindowAttributes attributes{};
    // IsViewable also requires every ancestor to be mapped.
    return XGetWindowAttributes(m_display, window, &attributes) && attributes.map_state == IsViewable;
}

bool X11Probe::isOverrideRedirect(unsigned long window)
{
    XWindowAttributes attributes{};
    return XGetWindowAttributes(m_display, window, &attributes) && attributes.override_redirect;
}

bool X11Probe::isManagedClient(unsigned long window)
{
    const Atom list = XInternAtom(m_display, "_NET_CLIENT_LIST", False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(m_display, DefaultRootWindow(m_display), list, 0, 4096, False, XA_WINDOW, &type, &format,
            &count, &after, &data)
            != Success
        || !data)
        return false;
    bool found = false;
    // Xlib hands out format 32 items as C longs, even where a long has 64 bits, so a 32-bit
    // element type would misread the list.
    const auto* windows = reinterpret_cast<const unsigned long*>(data);
    for (unsigned long i = 0; i < count; ++i)
        found = found || windows[i] == window;
    XFree(data);
    return found;
}

bool X11Probe::hasSelectionOwner(const std::string& selection)
{
    return XGetSelectionOwner(m_display, XInternAtom(m_display, selection.c_str(), False)) != 0;
}

unsigned long X11Probe::colouredWindow(int x, int y, int width, int height, std::uint32_t rgb)
{
    XSetWindowAttributes attributes{};
    // Must be set before mapping, or a window manager could intercept the map request and place
    // the window itself.
    attributes.override_redirect = True;
    attributes.background_pixel = rgb;
    const Window window
        = XCreateWindow(m_display, DefaultRootWindow(m_display), x, y, unsigned(width), unsigned(height), 0,
            CopyFromParent, InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &attributes);
    XMapWindow(m_display, window);
    XLowerWindow(m_display, window);
    XSync(m_display, False);
    return window;
}

void X11Probe::destroyWindow(unsigned long window)
{
    XDestroyWindow(m_display, window);
    XSync(m_display, False);
}

std::optional<std::vector<long>> X11Probe::cardinals(unsigned long window, const std::string& property)
{
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    const Atom name = XInternAtom(m_display, property.c_str(), False);
    if (XGetWindowProperty(
            m_display, window, name, 0, 4096, False, AnyPropertyType, &type, &format, &count, &after, &data)
        != Success)
        return std::nullopt;
    // Stays empty for a missing property or another type or format; a CARDINAL property with no
    // items gives an empty vector instead.
    std::optional<std::vector<long>> values;
    if (type == XA_CARDINAL && format == 32) {
        const auto* items = reinterpret_cast<const long*>(data);
        values.emplace(items, items + count);
    }
    if (data)
        XFree(data);
    return values;
}

std::vector<std::string> X11Probe::rootProperties()
{
    std::vector<std::string> names;
    int count = 0;
    Atom* atoms = XListProperties(m_display, DefaultRootWindow(m_display), &count);
    for (int i = 0; i < count; ++i) {
        char* name = XGetAtomName(m_display, atoms[i]);
        names.emplace_back(name);
        XFree(name);
    }
    if (atoms)
        XFree(atoms);
    return names;
}

void X11Probe::deleteRootProperty(const std::string& name)
{
    XDeleteProperty(m_display, DefaultRootWindow(m_display), XInternAtom(m_display, name.c_str(), False));
    XSync(m_display, False);
}

void X11Probe::type(const std::string& keysym)
{
    // A keycode names a physical key and no Shift is pressed, so "A" types the same as "a".
    const KeyCode code = XKeysymToKeycode(m_display, XStringToKeysym(keysym.c_str()));
    XTestFakeKeyEvent(m_display, code, True, CurrentTime);
    XTestFakeKeyEvent(m_display, code, False, CurrentTime);
    XSync(m_display, False);
}

void X11Probe::click(int x, int y)
{
    // Screen -1 means the one the pointer is on. The motion comes first so the click lands at the
    // new position.
    XTestFakeMotionEvent(m_display, -1, x, y, CurrentTime);
    XTestFakeButtonEvent(m_display, 1, True, CurrentTime);
    XTestFakeButtonEvent(m_display, 1, False, CurrentTime);
    XSync(m_display, False);
}

void X11Probe::sync()
{
    XSync(m_display, False);
}

} // namespace tamblor::test
