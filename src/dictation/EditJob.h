#pragma once

#include "cleanup/FrontApp.h"
#include "dictation/RecordingJob.h"
#include "input/AudioRecorder.h"
#include "platform/Workspace.h"
#include "settings/Config.h"
#include "support/Task.h"
#include "text/TextDesktop.h"

#include <memory>
#include <optional>
#include <string>

namespace tamblor {

class EditByVoice;
class KeyState;
struct Transcript;

// One edit, polish or draft from its queuing to its end: what is fixed when it is queued. The job
// owns it; it holds the edits weakly too and stops quietly once they are gone.
struct EditJob : RecordingJob {
    using RecordingJob::RecordingJob;

    std::weak_ptr<EditByVoice> edits;
    TextDesktop desktop;
    KeyState* keys = nullptr;
    // The spoken instruction; none for a polish.
    std::optional<AudioRecorder::Samples> samples;
    std::optional<FrontApp> frontApp;
    // The application in front when the edit was asked for: the result goes only to it.
    std::optional<RunningApplication> front;
    Config::Output output;
    std::string appName;
    // The recording was turned into an edit while polishing on a tap is on: a blank instruction polishes.
    bool armed = false;
    std::optional<LLMCleaner::Provider> provider;
};

// The job's steps. Each returns once the job has ended (through finishJob, or silently when it
// was cancelled or the controller is gone).
namespace EditSteps {

Task<void> run(EditJob job, CancellationToken token);
// Nothing is selected and no draft to change: writes a new text from the spoken request.
Task<void> writeDraft(EditJob& job, std::optional<Transcript> transcript, CancellationToken token);

} // namespace EditSteps
} // namespace tamblor
