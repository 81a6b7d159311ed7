#pragma once

#include <optional>
#include <string>

namespace tamblor {

// Starting at login and the links out of the panel: desktop settings, files, the log.
// What the panel's views ask of it, through PanelActions. Main thread only; every operation returns at
// once (long work runs as a job).
class LinkPanelActions {
public:
    virtual ~LinkPanelActions() = default;

    // The reason when the change was refused (the switch snaps back), nothing when made.
    virtual std::optional<std::string> setLaunchAtLogin(bool on) = 0;
    // A permission id of PanelModel::Permission: opens the matching desktop settings or explains.
    virtual void openPrivacy(const std::string& anchor) = 0;
    virtual void openSettingsFile() = 0;
    virtual void openLog() = 0;
    virtual void revealNotesFile() = 0;

protected:
    LinkPanelActions() = default;
    LinkPanelActions(const LinkPanelActions&) = default;
    LinkPanelActions& operator=(const LinkPanelActions&) = default;
};

} // namespace tamblor
