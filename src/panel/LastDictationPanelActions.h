#pragma once

#include <string>

namespace tamblor {

// The last dictation: copying it or any text, and trying it again.
// What the panel's views ask of it, through PanelActions. Main thread only; every operation returns at
// once (long work runs as a job).
class LastDictationPanelActions {
public:
    virtual ~LastDictationPanelActions() = default;

    // Puts the last transcript on the clipboard when there is one.
    virtual void copyLast() = 0;
    virtual void copy(const std::string& text) = 0;
    virtual void retryLast() = 0;

protected:
    LastDictationPanelActions() = default;
    LastDictationPanelActions(const LastDictationPanelActions&) = default;
    LastDictationPanelActions& operator=(const LastDictationPanelActions&) = default;
};

} // namespace tamblor
