#pragma once

#include "panel/UpdatePanelActions.h"
#include <functional>

namespace tamblor {

class AppUpdater;
class UpdateChecker;
class UserDefaults;

// The panel's update row: installing the offered release, skipping it, checking now. Main thread
// only.
class UpdateActions final : public UpdatePanelActions {
public:
    struct Services {
        AppUpdater& updater;
        UpdateChecker& checker;
        UserDefaults& defaults;
    };

    explicit UpdateActions(Services services);

    // Set by the application object.
    std::function<void()> closePopover;

    void install() override;
    // Remembers the offered version as skipped.
    void skip() override;
    void checkNow() override;

private:
    Services m_services;
};

} // namespace tamblor
