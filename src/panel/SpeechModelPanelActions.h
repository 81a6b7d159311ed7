#pragma once

#include <string>

namespace tamblor {

// The speech models' rows.
// What the panel's views ask of it, through PanelActions. Main thread only; every operation returns at
// once (long work runs as a job).
class SpeechModelPanelActions {
public:
    virtual ~SpeechModelPanelActions() = default;

    // Asks first, stops the model's speech server and moves the file to the trash.
    virtual void remove(const std::string& name) = 0;

protected:
    SpeechModelPanelActions() = default;
    SpeechModelPanelActions(const SpeechModelPanelActions&) = default;
    SpeechModelPanelActions& operator=(const SpeechModelPanelActions&) = default;
};

} // namespace tamblor
