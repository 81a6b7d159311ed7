#pragma once

#include "platform/ApplicationIndex.h"
#include "support/Cancellation.h"
#include "support/Task.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tamblor {

// A panel that asks where to save a file.
struct SavePanel {
    std::string title;
    std::string message;
    std::string proposedName;
    // File name extensions the user may choose ("json"); empty allows any.
    std::vector<std::string> extensions;

    bool operator==(const SavePanel&) const = default;
};

// A panel that asks for one existing file.
struct OpenPanel {
    std::string title;
    std::string prompt; // the accepting button
    std::vector<std::string> extensions;

    bool operator==(const OpenPanel&) const = default;
};

// A panel that asks for one of the installed applications.
struct AppPanel {
    std::string title;
    std::string prompt; // the accepting button
    std::vector<DesktopEntry> applications;

    bool operator==(const AppPanel&) const = default;
};

// The desktop's file panels, waited for without holding up the program: each brings the program
// to the front, opens the panel and resumes the caller with the chosen file, or none when the user
// cancels. Main thread only.
class FilePanels {
public:
    virtual ~FilePanels() = default;

    // Throw Cancelled when the token fires first (the panel then closes).
    virtual Task<std::optional<std::filesystem::path>> save(SavePanel panel, CancellationToken token) = 0;
    virtual Task<std::optional<std::filesystem::path>> open(OpenPanel panel, CancellationToken token) = 0;
    // Resumes with the chosen application, or none when the user cancels. Starts nothing.
    virtual Task<std::optional<DesktopEntry>> chooseApp(AppPanel panel, CancellationToken token) = 0;
};

} // namespace tamblor
