#pragma once

#include "panel/LastDictationPanelActions.h"
#include "platform/Workspace.h"
#include "support/Cancellation.h"

#include <functional>
#include <optional>
#include <string>

namespace tamblor {

class DictationController;
class Pasteboard;
class Scheduler;

// The last dictation and the failed note: copying the transcript, retrying the kept recording
// (typed where the user was) and retrying a note whose transcription failed. Main thread only.
class LastDictationActions final : public LastDictationPanelActions {
public:
    struct Services {
        Scheduler& scheduler;
        Pasteboard& pasteboard;
        // Brings the application the user was typing in back in front; none brings nothing.
        Workspace* workspace;
        // The dictation controller, once it exists.
        std::function<DictationController*()> controller;
        // The application in front when the panel's pop-up opened.
        std::function<std::optional<RunningApplication>()> previousApp;
        // Fires when the program quits.
        CancellationToken token;
        // Before a retry: the keyring that couldn't give a key may give it now (unlocked a moment
        // ago), so the retry's job asks it again. None: nothing.
        std::function<void()> askKeyringAgain = {};
    };

    explicit LastDictationActions(Services services);

    // Set by the application object.
    std::function<void()> closePopover;

    // Puts the last transcript on the clipboard when there is one.
    void copyLast() override;
    void copy(const std::string& text) override;
    // The panel's retry: the pop-up closes, the application the user opened it from comes back
    // in front, and the kept recording is transcribed again soon.
    void retryLast() override;
    // The menu's retry: when dictation is at rest and a recording is kept, transcribes it again as
    // a dictation at once. It brings no application to the front: the text goes where the focus is.
    void retryLastRecording();
    // The same 0.3 s from now (time for the application in front to take the keyboard again).
    void retryLastRecordingSoon();
    // When dictation is at rest and a note's transcription failed: transcribes that note again,
    // into the notes. Never the last dictation: a note's retry types nothing.
    void retryFailedNote();

private:
    Services m_services;
};

} // namespace tamblor
