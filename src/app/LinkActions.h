#pragma once

#include "panel/LinkPanelActions.h"
#include "app/Alerts.h"
#include "support/Cancellation.h"

#include <functional>
#include <optional>
#include <string>

namespace tamblor {

class Executor;
class LoginItem;
class Workspace;

// Login and links: launching at login, and what opens outside the program from the panel and the
// menu (the permission links, the settings file, the log, the notes file). Main thread only.
class LinkActions final : public LinkPanelActions {
public:
    struct Services {
        // Opens files and addresses; none opens nothing.
        Workspace* workspace;
        // The program's login item; none counts as off.
        LoginItem* loginItem;
        Executor& pool;
        // Whether desktop accessibility is on, switching it on; blocks, so it runs on the pool.
        std::function<bool()> switchOnAccessibility;
        std::function<void(Alert)> showAlert;
        // Loads the settings, which writes the template of a missing config.json.
        std::function<void()> loadSettings;
        // Fires when the program quits.
        CancellationToken token;
    };

    explicit LinkActions(Services services);

    // Set by the application object.
    std::function<void()> closePopover;
    std::function<void()> refreshPanel;
    std::function<void()> scheduleMenuUpdate;

    // Follows a permission link of the fixed table; any other anchor opens nothing.
    void openPrivacyLink(const std::string& anchor);
    // The same from the panel, the pop-up closed first.
    void openPrivacy(const std::string& anchor) override;
    void openSettingsFile() override;
    void openLog() override;
    void revealNotesFile() override;
    // X11 can't see the fn key: only the pop-up closes.

    // Starts or stops launching at login and refreshes what shows it; the reason when that
    // failed. The panel's switch snaps back by itself, without an alert.
    std::optional<std::string> setLaunchAtLogin(bool on) override;
    // The menu's "Launch at Login": it has no switch to snap back, so a refusal is said in an alert.
    void toggleLogin();
    // At the start: launch at login, when it is on, starts this copy of the program from now on.
    void followThisCopy();

private:
    void close();

    Services m_services;
};

} // namespace tamblor
