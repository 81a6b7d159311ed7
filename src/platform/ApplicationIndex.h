#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tamblor {

// One installed application as its desktop entry describes it.
struct DesktopEntry {
    // The desktop-file id without ".desktop" ("org.gnome.Terminal"; a file in a subfolder
    // "kde/konsole.desktop" has the id "kde-konsole").
    std::string id;
    // Name as written, without a language.
    std::string name;
    // Name in the user's language; empty when the entry has no translation for it.
    std::string localizedName;
    std::string startupWMClass;
    std::string icon;
    std::filesystem::path file;
    // NoDisplay: installed but not shown among the applications a user starts (helpers, handlers).
    bool noDisplay = false;

    bool operator==(const DesktopEntry&) const = default;
};

// The installed applications (the XDG application folders, Flatpak exports included), for naming
// the application in front and for the icons of the app-styles list. Thread-safe; the first
// question may read the folders (a few ms), later ones use the cache.
class ApplicationIndex {
public:
    virtual ~ApplicationIndex() = default;

    // By desktop-file id, with or without ".desktop"; an exact match first, then ignoring case.
    virtual std::optional<DesktopEntry> byId(std::string_view id) = 0;
    // By StartupWMClass, which names the WM_CLASS of the application's windows (exact match).
    virtual std::optional<DesktopEntry> byWindowClass(std::string_view windowClass) = 0;
    // By Name (unlocalised or localised), ignoring case.
    virtual std::optional<DesktopEntry> byName(std::string_view name) = 0;
    // The applications a user starts (NoDisplay ones left out), in folder and id order.
    virtual std::vector<DesktopEntry> launchable() = 0;
};

} // namespace tamblor
