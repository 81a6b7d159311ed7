#pragma once

namespace tamblor {

// The program as a whole: filling the panel, the welcome, quitting.
// What the panel's views ask of it, through PanelActions. Main thread only; every operation returns at
// once (long work runs as a job).
class ProgramPanelActions {
public:
    virtual ~ProgramPanelActions() = default;

    // Writes the whole model from the owners of its data, with one notice: before the panel shows.
    // Changes reach the model without it, from the owners' own notices.
    virtual void refreshPanel() = 0;
    // Shows the welcome once the pop-up is gone.
    virtual void showWelcome() = 0;
    virtual void quit() = 0;

protected:
    ProgramPanelActions() = default;
    ProgramPanelActions(const ProgramPanelActions&) = default;
    ProgramPanelActions& operator=(const ProgramPanelActions&) = default;
};

} // namespace tamblor
