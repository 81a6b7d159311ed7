#pragma once

#include "cleanup/LLMCleaner.h"
#include "recognition/LocalWhisper.h"
#include "recognition/TranscriptionService.h"
#include "support/JobHandle.h"

#include <QUuid>

#include <memory>
#include <optional>

namespace tamblor {

class DictationController;
class DictationJobRunner;

// What every job made from a recording (a dictation, an edit, a note) fixes when it is queued: its
// place in the controller's queue, the job it waits for, and the engines that turn the speech into
// text. The job holds the controller and the runner weakly and stops quietly once either is gone.
struct RecordingJob {
    RecordingJob(TranscriptionService service, LLMCleaner cleaner)
        : service(std::move(service))
        , cleaner(std::move(cleaner))
    {
    }

    std::weak_ptr<DictationController> controller;
    std::weak_ptr<DictationJobRunner> runner;
    QUuid id;
    // The job queued before this one, which must end first.
    std::optional<JobHandle> previous;
    std::optional<LanguageCheck> earlyLanguage;
    TranscriptionService service;
    LLMCleaner cleaner;
};

} // namespace tamblor
