#pragma once

namespace tamblor {

// The update row: installing the offered release, skipping it, checking now.
// What the panel's views ask of it, through PanelActions. Main thread only; every operation returns at
// once (long work runs as a job).
class UpdatePanelActions {
public:
    virtual ~UpdatePanelActions() = default;

    virtual void install() = 0;
    // Remembers the offered version as skipped.
    virtual void skip() = 0;
    virtual void checkNow() = 0;

protected:
    UpdatePanelActions() = default;
    UpdatePanelActions(const UpdatePanelActions&) = default;
    UpdatePanelActions& operator=(const UpdatePanelActions&) = default;
};

} // namespace tamblor
