#pragma once

#include "dictation/RecordingHold.h"
#include "dictation/RecordingJob.h"
#include "input/AudioRecorder.h"
#include "support/Task.h"
#include "text/PersonalDictionary.h"

#include <QUuid>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tamblor {

// One note from its queuing to its end: what is fixed when it is queued. The job owns it.
struct NoteJob : RecordingJob {
    using RecordingJob::RecordingJob;

    AudioRecorder::Samples samples;
    // The note open when the note key went down: the text is added to it.
    std::optional<QUuid> appendTo;
    std::vector<std::string> notePhrases;
    PersonalDictionary dictionary;
    double seconds = 0;
    std::string appName;
    // The recording stays kept (on disk) until the note is in inbox.json, or its job goes otherwise.
    QUuid recording;
    RecordingHold hold;
};

namespace NoteSteps {

// Returns once the job has ended (through finishJob, or silently when it was cancelled).
Task<void> run(NoteJob job, CancellationToken token);

} // namespace NoteSteps
} // namespace tamblor
