#pragma once

#include <optional>
#include <string>

namespace tamblor {

class ApplicationIndex;
class Workspace;
struct RunningApplication;

// The application in front when a dictation, edit or draft starts, described by its desktop
// entry. Its window title is never read: it is the user's document, not the application's name.
struct FrontApp {
    std::string name; // the entry's Name in the user's language, else bundleName
    std::string bundleName; // the entry's Name as written, else the window class
    std::string bundleID; // the desktop-file id, else the window class

    bool operator==(const FrontApp&) const = default;

    // The label for logs, reasons and prompts: bundleName, or name when that is empty.
    std::string displayLabel() const { return bundleName.empty() ? name : bundleName; }

    // None when no application is in front, or when it is this program.
    static std::optional<FrontApp> current(Workspace& workspace, ApplicationIndex& applications);
    // The entry is found by desktop-file id (the window's own, else its class), then by
    // StartupWMClass (class, then instance).
    static FrontApp describe(const RunningApplication& application, ApplicationIndex& applications);
};

} // namespace tamblor
