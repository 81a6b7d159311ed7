/*
 * Claims the CLIPBOARD on an X connection of its own and runs no event loop on it.
 */
#include "platform/SilentClipboardOwner.h"

#include <X11/Xlib.h>

namespace tamblor::testing {

SilentClipboardOwner::SilentClipboardOwner()
    : m_display(XOpenDisplay(nullptr))
{
    if (!m_display) {
        return;
    }
    m_window = XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(m_display, XInternAtom(m_display, "CLIPBOARD", False), m_window, CurrentTime);
    // Xlib buffers requests; this round trip lets the server handle the claim before the
    // constructor returns.
    XSync(m_display, False);
}

SilentClipboardOwner::~SilentClipboardOwner()
{
    if (m_display) {
        XCloseDisplay(m_display);
    }
}

bool SilentClipboardOwner::ownsClipboard() const
{
    return m_display
        && XGetSelectionOwner(m_display, XInternAtom(m_display, "CLIPBOARD", False)) == static_cast<Window>(m_window);
}

} // namespace tamblor::testing
