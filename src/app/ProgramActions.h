#pragma once

#include "panel/ProgramPanelActions.h"
#include "support/Cancellation.h"

#include <functional>

namespace tamblor {

class Scheduler;

// What the panel and the tray menu ask of the program as a whole: writing the whole panel model
// before it shows, the welcome and quitting. The application object hands in its steps. Main
// thread only.
class ProgramActions final : public ProgramPanelActions {
public:
    struct Steps {
        Scheduler& scheduler;
        // Fires when the program quits: a welcome not yet shown is dropped.
        CancellationToken token;
        std::function<void()> refreshPanel;
        std::function<void()> closePanel;
        std::function<void()> showWelcome;
        std::function<void()> quit;
    };

    explicit ProgramActions(Steps steps);

    void refreshPanel() override;
    // Closes the panel, then shows the welcome on the next turn of the loop, once the pop-up is gone.
    void showWelcome() override;
    void quit() override;

private:
    Steps m_steps;
};

} // namespace tamblor
