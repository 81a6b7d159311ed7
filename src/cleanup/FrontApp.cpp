/*
 * Describes the application in front for prompts, logs and style rules. The window's identifiers
 * are looked up in the application index; an entry found there supplies the id and names, and the
 * window's own values fill in otherwise. All three texts pass through singleLine before they are
 * returned.
 */
#include "cleanup/FrontApp.h"

#include "platform/ApplicationIndex.h"
#include "platform/Workspace.h"
#include "support/Text.h"

namespace tamblor {
namespace {

// Names go into prompts and log lines as one line: control characters and line separators
// (a desktop entry may spell a line break "\n") become spaces.
std::string singleLine(std::string_view text)
{
    std::string line;
    for (const char32_t c : Text::toCodePoints(text)) {
        // Each such character becomes its own space and runs aren't merged: a carriage return plus
        // line feed inside a name gives two spaces.
        const bool control = c < 0x20 || (c >= 0x7f && c < 0xa0) || c == 0x2028 || c == 0x2029;
        Text::appendUtf8(line, control ? U' ' : c);
    }
    return std::string(Text::trimmed(line));
}

std::optional<DesktopEntry> entryFor(const RunningApplication& application, ApplicationIndex& applications)
{
    // An id match through either value beats any window-class match, so both ids are tried before
    // the second loop.
    for (const std::string* id : {&application.identifier, &application.windowClass}) {
        if (id->empty())
            continue;
        if (auto entry = applications.byId(*id))
            return entry;
    }
    for (const std::string* windowClass : {&application.windowClass, &application.windowInstance}) {
        if (auto entry = applications.byWindowClass(*windowClass))
            return entry;
    }
    return std::nullopt;
}

} // namespace

std::optional<FrontApp> FrontApp::current(Workspace& workspace, ApplicationIndex& applications)
{
    const auto application = workspace.frontmostApplication();
    if (!application || workspace.isOwnApplication(*application))
        return std::nullopt;
    return describe(*application, applications);
}

FrontApp FrontApp::describe(const RunningApplication& application, ApplicationIndex& applications)
{
    const auto entry = entryFor(application, applications);
    FrontApp app;
    if (entry) {
        app.bundleID = entry->id;
    } else {
        app.bundleID = application.identifier.empty() ? application.windowClass : application.identifier;
        // Drops the 8 characters of the suffix: "org.example.App.desktop" becomes
        // "org.example.App".
        if (app.bundleID.ends_with(".desktop"))
            app.bundleID.resize(app.bundleID.size() - 8);
    }
    // Set before name, which falls back to it when the entry has no localized name.
    app.bundleName = singleLine(entry && !entry->name.empty() ? entry->name : application.windowClass);
    app.name = entry && !entry->localizedName.empty() ? singleLine(entry->localizedName) : app.bundleName;
    app.bundleID = singleLine(app.bundleID);
    return app;
}

} // namespace tamblor
