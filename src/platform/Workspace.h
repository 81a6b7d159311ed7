#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace tamblor {

// A running application with a window on the desktop.
struct RunningApplication {
    std::int32_t pid = 0;
    // The desktop-file id when one is known ("org.gnome.Nautilus"), else the window's class.
    std::string identifier;
    // WM_CLASS class and instance of its window.
    std::string windowClass;
    std::string windowInstance;
    // The name shown to the user; may be empty.
    std::string localizedName;
    // The program file, from /proc; may be empty.
    std::string executablePath;

    bool operator==(const RunningApplication&) const = default;
};

// The desktop's running applications: which one is in front.
class Workspace {
public:
    virtual ~Workspace() = default;

    // The application of the active window; none when no window is active or its owner is unknown.
    virtual std::optional<RunningApplication> frontmostApplication() = 0;
    // False when no window is active at all: the desktop was clicked, or every window is minimised
    // (frontmostApplication() is none then too). A window whose owner is unknown is active. Blocks
    // like frontmostApplication().
    virtual bool hasActiveWindow() = 0;
    // True when the application is this program itself.
    virtual bool isOwnApplication(const RunningApplication& application) const = 0;
    // The text of the primary selection (what is highlighted) when it belongs to the frontmost
    // application; none otherwise. Blocks for at most Accessibility::messagingTimeout: not on
    // the main thread.
    virtual std::optional<std::string> frontmostPrimarySelection() = 0;

    // Brings the application's topmost window to the front with the keyboard, as the user would by
    // clicking it. False when it has no window any more (it ended). Main thread only.
    virtual bool activate(const RunningApplication& application) = 0;

    // Opens a file or a web address with the desktop's application for it (never through a
    // shell). False when nothing could take it. Main thread only.
    virtual bool open(const std::string& address) = 0;
    // Shows the file selected in the file manager, or else opens the folder that holds it. Never
    // waits for the file manager: the fallback follows later when it doesn't answer in time.
    // Main thread only.
    virtual bool reveal(const std::filesystem::path& file) = 0;
};

} // namespace tamblor
