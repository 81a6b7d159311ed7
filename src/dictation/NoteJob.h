#pragma once

#include "cleanup/LLMCleaner.h"
#include "input/AudioRecorder.h"
#include "recognition/LocalWhisper.h"
#include "recognition/TranscriptionService.h"
#include "support/JobHandle.h"
#include "support/Task.h"
#include "text/PersonalDictionary.h"

#include <QUuid>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tamblor {

class DictationController;
class DictationJobRunner;
class NoteRecordings;

// One note from its queuing to its end: what is fixed when it is queued. The job owns it; it
// holds the controller, the runner and the notes weakly and stops quietly once one is gone.
struct NoteJob {
    NoteJob(TranscriptionService service, LLMCleaner cleaner)
        : service(std::move(service))
        , cleaner(std::move(cleaner))
    {
    }

    std::weak_ptr<DictationController> controller;
    std::weak_ptr<DictationJobRunner> runner;
    std::weak_ptr<NoteRecordings> notes;
    QUuid id;
    std::optional<JobHandle> previous;
    AudioRecorder::Samples samples;
    // The note open when the note key went down: the text is added to it.
    std::optional<QUuid> appendTo;
    std::optional<LanguageCheck> earlyLanguage;
    TranscriptionService service;
    LLMCleaner cleaner;
    std::vector<std::string> notePhrases;
    PersonalDictionary dictionary;
    double seconds = 0;
    std::string appName;
};

namespace NoteSteps {

// Returns once the job has ended (through finishJob, or silently when it was cancelled).
Task<void> run(NoteJob job, CancellationToken token);

} // namespace NoteSteps
} // namespace tamblor
