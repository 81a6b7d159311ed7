#pragma once

#include "platform/Workspace.h"

#include <chrono>
#include <memory>
#include <mutex>

namespace tamblor {

// The frontmost application on an X11 desktop: the window named by the window manager's
// _NET_ACTIVE_WINDOW (or, without a window manager, the window holding the input focus), its
// _NET_WM_PID, WM_CLASS and desktop-file id, and the program file from /proc.
class X11Workspace final : public Workspace {
public:
    // How long revealing waits for the file manager before it opens the folder instead.
    static constexpr std::chrono::milliseconds defaultRevealLimit{3000};

    // Opens its own connection to $DISPLAY; without one every answer is none.
    explicit X11Workspace(std::chrono::milliseconds revealLimit = defaultRevealLimit);
    ~X11Workspace() override;

    std::optional<RunningApplication> frontmostApplication() override;
    // False when no window holds the focus, or when the window manager says that none is active (it
    // keeps the focus on a window of its own then).
    bool hasActiveWindow() override;
    bool isOwnApplication(const RunningApplication& application) const override;
    std::optional<std::string> frontmostPrimarySelection() override;
    // Its window on top of the window manager's stacking order (without one, a viewable top-level
    // window of the process) through _NET_ACTIVE_WINDOW as a pager asks for it, or raised and
    // given the input focus when no window manager runs.
    bool activate(const RunningApplication& application) override;
    // Through the desktop's opener (xdg-open), started without the provider keys in its environment.
    bool open(const std::string& address) override;
    // Asks the file manager over D-Bus (FileManager1) without waiting for it: true once asked. When
    // it is missing, fails or has not answered within the reveal limit, the folder is opened as
    // open() opens it instead.
    bool reveal(const std::filesystem::path& file) override;

private:
    static bool openWithDesktop(const std::string& address);

    const std::chrono::milliseconds m_revealLimit;
    struct Connection;
    std::mutex m_mutex;
    std::unique_ptr<Connection> m_connection;
};

} // namespace tamblor
