#pragma once

#include "cleanup/FrontApp.h"
#include "cleanup/LLMCleaner.h"
#include "input/AudioRecorder.h"
#include "platform/Workspace.h"
#include "recognition/LocalWhisper.h"
#include "recognition/TranscriptionService.h"
#include "settings/Config.h"
#include "support/JobHandle.h"
#include "support/Task.h"
#include "text/TextDesktop.h"

#include <QUuid>

#include <memory>
#include <optional>
#include <string>

namespace tamblor {

class DictationController;
class DictationJobRunner;
class EditByVoice;
class KeyState;
struct Transcript;

// One edit, polish or draft from its queuing to its end: what is fixed when it is queued. The job
// owns it; it holds the controller, the runner and the edits weakly and stops quietly once one
// of them is gone.
struct EditJob {
    EditJob(TranscriptionService service, LLMCleaner cleaner)
        : service(std::move(service))
        , cleaner(std::move(cleaner))
    {
    }

    std::weak_ptr<DictationController> controller;
    std::weak_ptr<DictationJobRunner> runner;
    std::weak_ptr<EditByVoice> edits;
    TextDesktop desktop;
    KeyState* keys = nullptr;
    QUuid id;
    std::optional<JobHandle> previous;
    // The spoken instruction; none for a polish.
    std::optional<AudioRecorder::Samples> samples;
    std::optional<LanguageCheck> earlyLanguage;
    TranscriptionService service;
    LLMCleaner cleaner;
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
