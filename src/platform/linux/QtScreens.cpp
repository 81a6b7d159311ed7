/*
 * Translates Qt's screen geometry and pointer position, where y grows downwards, into global
 * coordinates where y grows upwards from the bottom edge of the first screen. It also tells
 * whether a compositor is running and sets the blur property on windows. Two X connections are
 * involved: the compositor question uses one opened by this class, while window properties go
 * through Qt's own. Geometry is read afresh on each call, so changed screens need no notification.
 */
#include "platform/linux/QtScreens.h"

#include "support/MainThread.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QtGui/qguiapplication_platform.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <string>

namespace tamblor {

namespace {

// The first screen: Qt's primary screen, the one global coordinates start from.
QScreen* firstScreen()
{
    return QGuiApplication::primaryScreen();
}

// The first screen's bottom edge in Qt coordinates, 1080 for a 1920x1080 screen at the origin; 0
// when there is no screen.
double flipHeightOf(const QScreen* first)
{
    if (!first)
        return 0;
    const QRect geometry = first->geometry();
    return geometry.y() + geometry.height();
}

// The result's y is the rectangle's bottom edge, hence the height is subtracted too. With a flip
// height of 1080, a rectangle at y 100 and 200 high lands at 780; a 1080 high screen above the
// first one, at y -1080, lands at 1080.
GlobalRect flipped(const QRect& rect, double flipHeight)
{
    return {double(rect.x()), flipHeight - rect.y() - rect.height(), double(rect.width()), double(rect.height())};
}

// flipHeight has to come from the first screen, not from `screen`, or the screens would not share
// one coordinate space.
Screens::Screen describe(const QScreen* screen, double flipHeight)
{
    Screens::Screen out;
    out.frame = flipped(screen->geometry(), flipHeight);
    out.visibleFrame = flipped(screen->availableGeometry(), flipHeight);
    return out;
}

// The X connection Qt creates its windows on; none on another platform (offscreen).
Display* qtDisplay()
{
    const auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->display() : nullptr;
}

} // namespace

QtScreens::QtScreens()
    : m_display(XOpenDisplay(nullptr))
{
}

QtScreens::~QtScreens()
{
    if (m_display)
        XCloseDisplay(m_display);
}

// The first screen always leads the list and the others follow in Qt's order; the list is empty
// when Qt has no primary screen and no others.
std::vector<Screens::Screen> QtScreens::screens() const
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    const QScreen* first = firstScreen();
    const double height = flipHeightOf(first);
    std::vector<Screen> out;
    if (first)
        out.push_back(describe(first, height));
    for (const QScreen* screen : QGuiApplication::screens()) {
        if (screen != first)
            out.push_back(describe(screen, height));
    }
    return out;
}

std::optional<Screens::Screen> QtScreens::mainScreen() const
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    const QScreen* first = firstScreen();
    if (!first)
        return std::nullopt;
    return describe(first, flipHeightOf(first));
}

GlobalPoint QtScreens::mouseLocation() const
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    const QPoint point = QCursor::pos();
    // A point has no height to subtract: y 100 becomes 980 on a 1080 high first screen.
    return {double(point.x()), flipHeightOf(firstScreen()) - point.y()};
}

bool QtScreens::blendsTranslucentWindows() const
{
    if (!m_display)
        return false;
    // By X11 convention a compositing manager owns a selection named after its screen, such as
    // "_NET_WM_CM_S0". No owner means nothing blends translucent windows. It is asked on every
    // call, as a compositor can start or stop at any time.
    const std::string name = "_NET_WM_CM_S" + std::to_string(DefaultScreen(m_display));
    const Atom selection = XInternAtom(m_display, name.c_str(), False);
    return XGetSelectionOwner(m_display, selection) != 0;
}

// Asks the server only once; atoms belong to the server and not to a connection, so the value can
// be kept.
unsigned long QtScreens::blurAtom(_XDisplay* display)
{
    if (!m_blurAtom)
        m_blurAtom = XInternAtom(display, "_KDE_NET_WM_BLUR_BEHIND_REGION", False);
    return m_blurAtom;
}

// Replaces any earlier region. An empty region still sets the property, with zero items, which
// differs from removing it as stopBlurBehind() does. Without Qt on X11, or for window 0, nothing
// happens.
void QtScreens::blurBehind(std::uint64_t window, const std::vector<WindowRect>& region)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    Display* display = qtDisplay();
    if (!display || !window)
        return;
    // Xlib takes 32-bit items as longs: x, y, width and height of each rectangle.
    std::vector<long> values;
    values.reserve(region.size() * 4);
    for (const WindowRect& rect : region) {
        for (const int value : {rect.x, rect.y, rect.width, rect.height})
            values.push_back(value);
    }
    // The last argument counts values, not rectangles or bytes: two rectangles give 8.
    XChangeProperty(display, Window(window), blurAtom(display), XA_CARDINAL, 32, PropModeReplace,
        reinterpret_cast<const unsigned char*>(values.data()), int(values.size()));
    // Xlib buffers requests; without the flush the change could sit there until something else
    // sends the buffer.
    XFlush(display);
}

void QtScreens::stopBlurBehind(std::uint64_t window)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    Display* display = qtDisplay();
    if (!display || !window)
        return;
    XDeleteProperty(display, Window(window), blurAtom(display));
    XFlush(display);
}

double QtScreens::flipHeight() const
{
    return flipHeightOf(firstScreen());
}

} // namespace tamblor
