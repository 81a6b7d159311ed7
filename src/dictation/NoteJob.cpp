// A note's job: the wait for the job before it, transcription, a note phrase and (for a new
// note) a style word at the start, cleanup in the standard style, the dictionary's rules, and
// the inbox.
#include "dictation/NoteJob.h"

#include "cleanup/SpendTracker.h"
#include "dictation/DictationController.h"
#include "dictation/DictationJobRunner.h"
#include "dictation/DictationShaping.h"
#include "dictation/InboxCatch.h"
#include "dictation/ShortFailure.h"
#include "settings/Log.h"
#include "settings/StatsStore.h"
#include "settings/WritingStats.h"
#include "text/ScratchCommand.h"

#include <fmt/format.h>

namespace tamblor {
namespace {

// Everything after the transcription.
void save(NoteJob& job,
    DictationController& controller,
    DictationJobRunner& runner,
    const std::string& text,
    const std::optional<std::string>& action,
    const std::string& language)
{
    const DictationJobRunner::Services& services = runner.services();
    const std::int64_t words = WritingStats::wordCount(text);
    // Counted before the inbox is tried, so a failed write doesn't keep the words out of the
    // statistics.
    if (words > 0) {
        services.stats.current.record(words, job.seconds, controller.scheduler().wallNow(), services.calendar);
        services.stats.save();
    }
    const InboxCatch::Caught caught = InboxCatch::note(job, services.inbox, text, action, language);
    // The note stays in the inbox either way, and its recording until the inbox is written.
    if (!caught.written) {
        Log::error("Note not saved: " + caught.failure
            + "; the Inbox keeps it and writes it again by itself, and its recording stays until then");
        // The pill gets the short reason; the log has the full one.
        controller.finishJob(job.id, "Note not saved · " + InboxCatch::shortReason(caught.failure), true);
        return;
    }
    if (caught.appended) {
        // Cleared only once the addition is written; after a failed write the target stays set.
        controller.setAppendTarget(std::nullopt);
        controller.finishJob(job.id, "Added to note", false, "text.append");
    } else {
        controller.finishJob(job.id, "Note saved", false, "note.text");
    }
}

// Failures and cancellation leave as exceptions for run() to sort out. The early returns are for a
// note without speech, a job that has already ended, or a runner or controller that is gone.
Task<void> note(NoteJob& job, CancellationToken token)
{
    if (job.previous) {
        // The job before must end first, so that texts land in the order they were recorded.
        co_await job.previous->finished(token);
    }
    token.throwIfCancelled();
    const Transcript transcript = co_await job.service.transcribe(job.samples, job.earlyLanguage, token);
    token.throwIfCancelled();

    std::string text = ScratchCommand::detectAtStart(transcript.text, job.notePhrases, false).text;
    std::optional<std::string> action;
    // Text for an open note keeps a style word at its start, since only a new note takes an
    // action.
    if (!job.appendTo) {
        DictationController::NoteStyle style = DictationController::spokenNoteStyle(text);
        text = std::move(style.text);
        action = std::move(style.action);
    }
    if (text.empty()) {
        if (const auto controller = job.controller.lock()) {
            controller->finishJob(job.id, "No speech heard");
        }
        co_return;
    }
    // Known only after transcription, and set before clean() starts.
    job.cleaner.language = transcript.language;
    const LLMCleaner::Result result = co_await job.cleaner.clean(text, token);
    auto runner = job.runner.lock();
    // Recorded before the cancel check below: a cleanup that cost something counts even if the job
    // was cancelled meanwhile.
    if (result.cost && runner) {
        runner->services().spending.record(*result.cost, job.cleaner.model(), job.cleaner.config.openrouterSort);
    }
    token.throwIfCancelled();
    if (!runner) {
        co_return;
    }
    text = DictationShaping::shape(
        result.text, job.dictionary, job.cleaner.config, transcript.language, runner->services().spellChecker);
    const auto controller = job.controller.lock();
    // The job may have been ended from elsewhere during cleanup, and then nothing may be saved for
    // it.
    if (!controller || !controller->queue().isLive(job.id)) {
        co_return;
    }
    // Checked again, because cleanup or shaping can leave nothing of a text that wasn't empty
    // before.
    if (text.empty()) {
        controller->finishJob(job.id, "No speech heard");
        co_return;
    }
    save(job, *controller, *runner, text, action, transcript.language);
}

} // namespace

Task<void> NoteSteps::run(NoteJob job, CancellationToken token)
{
    // `job` lives in this coroutine's own frame, so the reference that note() takes stays valid
    // until it is done.
    const std::exception_ptr failure = co_await ShortFailure::caught(note(job, token));
    if (!failure) {
        co_return;
    }
    // A cancelled job leaves here by exception, with no failure logged or shown.
    token.throwIfCancelled();
    Log::error("Note transcription failed: " + ShortFailure::describe(failure));
    const auto controller = job.controller.lock();
    if (!controller) {
        co_return;
    }
    // Only a live job marks its recording as failed; for one already ended, the hold reports its
    // end unchanged when the job is destroyed.
    if (controller->queue().isLive(job.id)) {
        Log::info(fmt::format("Note recording kept for a retry ({:.0f}s)", job.seconds));
        job.hold.end(RetryRecordings::End::failed);
    }
    controller->finishJob(job.id, ShortFailure::forDictation(failure) + std::string(ShortFailure::retryFromMenu), true);
}

} // namespace tamblor
