#pragma once

#include "cleanup/LLMCleaner.h"
#include "dictation/DeliveryGate.h"
#include "dictation/DictationJobs.h"
#include "dictation/RecordingHold.h"
#include "dictation/RecordingJob.h"
#include "platform/Workspace.h"
#include "recognition/Transcript.h"
#include "recognition/TranscriptionService.h"
#include "settings/Config.h"
#include "support/JobHandle.h"
#include "support/SharedOutcome.h"
#include "support/Task.h"
#include "text/InsertionContext.h"
#include "text/PersonalDictionary.h"
#include "text/TextDesktop.h"
#include "text/TextInserter.h"
#include "text/TextTarget.h"

#include <QUuid>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tamblor {

class DictationController;
class DictationJobRunner;

// One ordinary dictation on its way from the recording to the field or the inbox: what the job
// fixes at its start and what its steps learn. The job owns it.
struct DictationJob : RecordingJob {
    DictationJob(TranscriptionService service, LLMCleaner cleaner, CopiedItems copied)
        : RecordingJob(std::move(service), std::move(cleaner))
        , copied(std::move(copied))
    {
    }

    // ---- Fixed at the start ----
    TextDesktop desktop;
    AudioRecorder::Samples samples;
    CopiedItems copied;
    double seconds = 0;
    QUuid recording;
    Config::Output output;
    bool inboxEnabled = true;
    std::vector<std::string> notePhrases;
    PersonalDictionary dictionary;
    std::string label;
    std::string appID;
    // Decides whether and where the keys go out: the field, the program's own key, another
    // window's keyboard and menus, the caret.
    std::optional<DeliveryGate> gate;
    // The keys read again, when the keyring couldn't give one the engine or the clean-up may
    // send: the transcription waits for them.
    std::optional<SharedOutcome<Env>> keysRead;
    // The recording stays kept (on disk) until the job goes; the steps say how it ended for it.
    RecordingHold hold;
    // A retry of a dictation whose typing stopped part way (the program quit): its text and how
    // much of it went in. The rest is typed as it stands: nothing is transcribed, cleaned or fitted.
    std::optional<RecordingFacts::Typed> typedBefore;

    // ---- Learned on the way ----
    struct PreviousInsertion {
        std::string text;
        std::int32_t pid = 0;
    };
    std::optional<PreviousInsertion> previousInsertion;
    std::optional<SharedOutcome<std::optional<InsertionContext>>> contextRead;
    Transcript transcript;
    std::string heard;
    bool note = false;
    bool send = false;
    bool scratchPrevious = false;
    bool noteOrScratch = false;
    bool previousNotRemoved = true;
    // The application whose previous dictation is selected: Delete goes only to it.
    std::optional<RunningApplication> selectedIn;
    // The text around the caret at the start (the clean-up hears whether it is mid-sentence).
    std::optional<InsertionContext> context;
    std::optional<PersonalDictionary::Snippet> snippet;
};

// The job's steps: the start, transcription and spoken commands, then cleanup, delivery and the
// final message. Each returns once the job has ended (through finishJob, or silently when it was
// cancelled or the controller is gone).
namespace DictationSteps {

Task<void> run(DictationJob job, CancellationToken token);
// After the spoken commands and the snippet lookup.
Task<void> deliver(DictationJob& job, CancellationToken token);
// Typing stopped as the program quit: how far the text went in stays with the recording, whose
// retry types the rest.
void keepTypedPart(DictationJob& job, const TextInserter::InsertionError& error);
// The final message of a retry that typed the rest of a text (a notice); none for any other job.
std::optional<std::string> restMessage(const DictationJob& job);

} // namespace DictationSteps
} // namespace tamblor
