#pragma once

#include "panel/ProgramPanelActions.h"

#include <functional>

namespace tamblor {

// What the panel asks of the program as a whole: writing the whole panel model before it shows,
// the welcome and quitting. The application object owns those steps and hands them in. Main thread
// only.
class ProgramActions final : public ProgramPanelActions {
public:
    struct Steps {
        std::function<void()> refreshPanel;
        // Shows the welcome once the pop-up is gone.
        std::function<void()> showWelcome;
        std::function<void()> quit;
    };

    explicit ProgramActions(Steps steps);

    void refreshPanel() override;
    void showWelcome() override;
    void quit() override;

private:
    Steps m_steps;
};

} // namespace tamblor
