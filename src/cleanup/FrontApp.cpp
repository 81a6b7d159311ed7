#include "cleanup/FrontApp.h"

#include "platform/ApplicationIndex.h"
#include "platform/Workspace.h"

namespace tamblor {
namespace {

std::optional<DesktopEntry> entryFor(const RunningApplication& application, ApplicationIndex& applications)
{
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
        if (app.bundleID.ends_with(".desktop"))
            app.bundleID.resize(app.bundleID.size() - 8);
    }
    app.bundleName = entry && !entry->name.empty() ? entry->name : application.windowClass;
    app.name = entry && !entry->localizedName.empty() ? entry->localizedName : app.bundleName;
    return app;
}

} // namespace tamblor
