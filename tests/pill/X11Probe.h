#pragma once

#include <QImage>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct _XDisplay;

namespace tamblor::test {

// A second X client for the pill's desktop tests: looks at what the X server shows and does
// what a person would (types, clicks), on a connection of its own.
class X11Probe final {
public:
    X11Probe();
    ~X11Probe();
    X11Probe(const X11Probe&) = delete;
    X11Probe& operator=(const X11Probe&) = delete;

    bool isOpen() const { return m_display != nullptr; }
    // The window holding the X input focus.
    unsigned long inputFocus();
    // The screen's pixel (0xRRGGBB) at a root position, as the screen shows it.
    std::uint32_t pixel(int x, int y);
    // A region of the screen as it shows it (opaque RGB), null when it isn't all on the screen.
    QImage image(int x, int y, int width, int height);
    QSize screenSize();
    // Whether the window is mapped and viewable; whether it bypasses the window manager.
    bool isViewable(unsigned long window);
    bool isOverrideRedirect(unsigned long window);
    // Whether the window manager lists the window among its clients (_NET_CLIENT_LIST).
    bool isManagedClient(unsigned long window);
    // A window's property of type CARDINAL (format 32), value by value; none when it has none.
    std::optional<std::vector<long>> cardinals(unsigned long window, const std::string& property);
    // Whether some client owns the selection (_NET_WM_CM_S0, ...).
    bool hasSelectionOwner(const std::string& selection);
    // A plain window of one colour, outside the window manager's control, below everything.
    unsigned long colouredWindow(int x, int y, int width, int height, std::uint32_t rgb);
    void destroyWindow(unsigned long window);
    // The names of the root window's properties; deletes one.
    std::vector<std::string> rootProperties();
    void deleteRootProperty(const std::string& name);
    // Types one key (by key symbol name, "a") on the server's keyboard.
    void type(const std::string& keysym);
    // Moves the pointer and clicks the first button.
    void click(int x, int y);
    void sync();

private:
    _XDisplay* m_display;
};

} // namespace tamblor::test
