// An edit's job: the wait for the job before it, the instruction's transcription beside the wait
// for the modifier keys and the selection read, the model's rewrite and the paste over the
// selection; with nothing selected, a change of the last draft or a new draft.
#include "dictation/EditJob.h"

#include "cleanup/EditKind.h"
#include "cleanup/SpendTracker.h"
#include "dictation/DictationController.h"
#include "dictation/DictationJobRunner.h"
#include "dictation/DraftByVoice.h"
#include "dictation/EditByVoice.h"
#include "dictation/ShortFailure.h"
#include "pill/PillPresenter.h"
#include "platform/KeyEvents.h"
#include "platform/KeyState.h"
#include "recognition/Transcript.h"
#include "settings/DictationHistory.h"
#include "settings/Log.h"
#include "settings/StatsStore.h"
#include "support/Executor.h"
#include "support/SharedOutcome.h"
#include "support/Text.h"
#include "text/SelectedText.h"
#include "text/TextInserter.h"

#include <fmt/format.h>

namespace tamblor {
namespace {

using namespace std::chrono_literals;

// With 20 ms between polls, the job waits at most about 1.5 s for the modifier keys.
constexpr int modifierPolls = 75;
constexpr auto modifierPoll = 20ms;

std::size_t characters(std::string_view text)
{
    return Text::graphemeCount(text);
}

// The transcription of the instruction, running beside the job's other steps. Owns the service
// for as long as it runs.
Task<void> transcribeInto(TranscriptionService service,
    AudioRecorder::Samples samples,
    std::optional<LanguageCheck> earlyLanguage,
    SharedOutcome<Transcript> outcome,
    CancellationToken token)
{
    // The task is detached and nobody awaits it, so its exceptions are stored in the outcome,
    // where the waiting job meets them.
    try {
        Transcript transcript = co_await service.transcribe(std::move(samples), std::move(earlyLanguage), token);
        outcome.succeed(std::move(transcript));
    } catch (...) {
        outcome.fail(std::current_exception());
    }
}

// Cancels the instruction's transcription when the job leaves without waiting for it.
struct CancelOnExit {
    CancellationSource source;
    // Runs however the job's coroutine ends: by return, by exception or by cancellation. After a
    // finished transcription it has nothing left to stop.
    ~CancelOnExit() { source.cancel(); }
};

// Shows a detail line under the working pill while this job is the one shown.
void showDetail(DictationController& controller, const QUuid& id, std::string detail)
{
    // An older job still working must not overwrite the detail of a newer one, nor may a line
    // appear once the controller has left processing.
    if (controller.queue().newestID() == id && controller.state() == DictationController::State::processing()) {
        controller.pill().model().setDetail(std::move(detail));
    }
}

// Whether the application in front is still the one the edit was asked in (by process id).
bool sameFront(const EditJob& job)
{
    const std::optional<RunningApplication> now
        = job.desktop.workspace ? job.desktop.workspace->frontmostApplication() : std::nullopt;
    // When the application was unknown at the request and still is, that counts as unchanged;
    // known on one side only counts as changed.
    if (!now || !job.front) {
        return !now && !job.front;
    }
    return now->pid == job.front->pid;
}

// Counted now, written on the next turn of the main loop: the file's cost stays off the way to the field.
void saveSoon(Scheduler& scheduler, StatsStore& stats)
{
    StatsStore* store = &stats;
    // The task holds a plain pointer, so the store has to outlive the next turn of the main loop.
    scheduler.post([store] { store->save(); });
}

void copyAsOwn(const EditJob& job, const std::string& text)
{
    TextInserter::writeOwn(*job.desktop.pasteboard, {PasteboardItem{{Pasteboard::plainTextType, text}}});
}

void recordCost(const EditJob& job, const LLMCleaner& cleaner, const LLMCleaner::Result& result)
{
    // A result without a cost, or a runner already gone, records nothing.
    const auto runner = job.runner.lock();
    if (result.cost && runner) {
        runner->services().spending.recordEdit(*result.cost, cleaner.model(), cleaner.config.openrouterSort);
    }
}

// Pastes the text over the selection (or at the caret). The message of the job's end when it
// wasn't pasted: the text then waits on the clipboard.
Task<std::optional<std::string>> insert(const EditJob& job, std::string text, std::string_view what)
{
    // Only an InsertionError becomes a message here. Anything else, cancellation included, passes
    // up to EditSteps::run.
    std::optional<std::string> failure;
    try {
        co_await TextInserter::insert(job.desktop, std::move(text), job.output);
    } catch (const TextInserter::InsertionError& error) {
        Log::error(std::string(what) + " not pasted: " + error.description());
        failure = ShortFailure::forInsertion(error);
    }
    co_return failure;
}

// The steps from the selection to the end, once there is something to rewrite.
Task<void> rewrite(EditJob& job,
    std::string selection,
    bool reselectedDraft,
    std::optional<SharedOutcome<Transcript>> heard,
    CancellationToken token)
{
    // Stays empty when there were no samples, which below means a polish.
    std::optional<Transcript> transcript;
    if (heard) {
        // Waited for only now, so the key wait and the selection read took place while the
        // transcription ran.
        transcript = co_await heard->wait(token);
    }
    token.throwIfCancelled();
    auto controller = job.controller.lock();
    if (!controller) {
        co_return;
    }

    std::string instruction;
    bool isPolish = false;
    // Three ways to an instruction: no recording means polish; a recording with words means those
    // words; a silent recording means polish if the job was armed, and otherwise ends with "No
    // speech heard".
    if (!transcript) {
        instruction = EditByVoice::polishInstruction;
        isPolish = true;
    } else {
        instruction = std::string(Text::trimmed(transcript->text));
        if (instruction.empty() && job.armed) {
            Log::info("Nothing said: polishing the selection instead");
            showDetail(*controller, job.id, "Polishing");
            instruction = EditByVoice::polishInstruction;
            isPolish = true;
        }
    }
    if (instruction.empty()) {
        controller->finishJob(job.id, "No speech heard");
        co_return;
    }
    if (!isPolish) {
        Log::info(fmt::format("Edit instruction: {} chars", characters(instruction)));
    }
    // The instruction can shift the style, so it is settled before the cleaner is asked and
    // written into the job's own cleaner.
    const EditKind::Resolution kind = EditKind::resolve(instruction, job.frontApp, job.cleaner.config.style);
    job.cleaner.config.style = kind.style;
    Log::info("Edit as " + kind.style + " (" + kind.reason + ")");
    if (!isPolish) {
        showDetail(*controller, job.id, instruction);
    }
    // Released before the long wait so that the job doesn't keep the controller alive; it is
    // locked again afterwards.
    controller.reset();

    const LLMCleaner::Result result = co_await job.cleaner.edit(selection, instruction, token);
    // Recorded before the cancellation check: the model has answered by then, and a cancelled
    // job's cost still counts.
    recordCost(job, job.cleaner, result);
    token.throwIfCancelled();
    controller = job.controller.lock();
    const auto runner = job.runner.lock();
    // The job may have ended in the queue while the model worked; then nothing may be pasted or
    // shown.
    if (!controller || !runner || !controller->queue().isLive(job.id)) {
        co_return;
    }
    // Comes before the statistics, so an unchanged answer isn't counted as an edit.
    if (LLMCleaner::isUnchanged(result.text, selection)) {
        Log::info("Edit: the AI returned the selection unchanged; nothing pasted");
        controller->finishJob(job.id, isPolish ? "Already reads well · no change" : "No change · be more specific");
        co_return;
    }
    StatsStore& stats = runner->services().stats;
    // Counted before the paste, so an edit that ends up on the clipboard is counted as well.
    stats.current.recordEdit(isPolish, controller->scheduler().wallNow(), runner->services().calendar);
    saveSoon(controller->scheduler(), stats);
    // Pasting now would put the text into whichever application has come to the front.
    if (!sameFront(job)) {
        copyAsOwn(job, result.text);
        Log::info("Edit: the app changed before the result came back; copied instead of pasting");
        controller->finishJob(job.id, "App changed · edit copied");
        co_return;
    }
    controller.reset();

    const std::optional<std::string> notPasted = co_await insert(job, result.text, "Edit");
    controller = job.controller.lock();
    if (!controller) {
        co_return;
    }
    // A later "scratch that" never takes an edit back.
    controller->setLastInsertion(std::nullopt);
    if (notPasted) {
        controller->finishJob(job.id, *notPasted, true);
        co_return;
    }
    Log::info("Edit pasted over the selection");
    const std::string verb = isPolish ? "Polished" : (reselectedDraft ? "Draft changed" : "Edited");
    std::string line = LLMCleaner::editSummary(selection, result.text, verb);
    // The edit's summary line takes the verb's place, so a changed draft shows both what changed
    // and the gaps still to fill.
    if (reselectedDraft) {
        line = DraftByVoice::summary(result.text, line);
        if (const auto edits = job.edits.lock()) {
            // The paste altered the field, so the stored place no longer fits. Searching anew also
            // restarts the follow-up window, which allows one change after another.
            edits->rememberDraft(result.text);
        }
    }
    Log::info("Edit result: " + line);
    // The pair holds the text before and after the edit.
    controller->finishJob(
        job.id, line, false, isPolish ? "sparkles" : "pencil", std::pair{std::move(selection), result.text});
}

// Everything but the failure handling.
Task<void> edit(EditJob& job, CancellationToken token)
{
    // Jobs run one after another, so that an earlier dictation's text is in place before this job
    // reads the selection.
    if (job.previous) {
        co_await job.previous->finished(token);
    }
    token.throwIfCancelled();

    // The instruction is transcribed while the user lets go of the keys and the selection is read.
    CancelOnExit transcription;
    // Empty for a polish. From here on it also tells a spoken request from a polish.
    std::optional<SharedOutcome<Transcript>> heard;
    if (job.samples) {
        heard.emplace(*job.desktop.scheduler);
        // The task gets its own copy of the service and takes over the samples. Either token stops
        // it: the job's own, or the one CancelOnExit fires when this function leaves.
        transcribeInto(job.service, std::move(*job.samples), std::move(job.earlyLanguage), *heard,
            token.combined(transcription.source.token()))
            .detach();
    }
    // Keys still held could mix with the key events of reading the selection or pasting. After the
    // last poll the job goes on even if a key is still down.
    for (int poll = 0; poll < modifierPolls; ++poll) {
        if ((job.keys->flags() & KeyFlags::hotkeyModifiers) == 0) {
            break;
        }
        // A wait cut short counts as a whole one.
        const bool slept = co_await job.desktop.scheduler->sleep(modifierPoll, token);
        static_cast<void>(slept);
    }
    std::optional<std::string> selection = co_await SelectedText::read(job.desktop);
    if (selection) {
        co_await rewrite(job, std::move(*selection), false, std::move(heard), token);
        co_return;
    }

    // Only a spoken request can follow up on a draft; a polish without a selection falls through
    // to the message at the end.
    if (heard) {
        const auto edits = job.edits.lock();
        const std::optional<DraftByVoice::Place> draft = edits ? edits->lastDraft() : std::nullopt;
        // Strictly less than the window: a draft found 119 s ago can still be changed, one found
        // 120 s ago can't.
        if (draft && job.desktop.scheduler->now() - draft->at < EditByVoice::followUpWindow) {
            // Runs in the background because its accessibility questions block; the desktop and
            // the place are copied for it.
            auto selectAgain
                = [desktop = job.desktop, place = *draft] { return DraftByVoice::selectAgain(desktop, place); };
            std::optional<std::string> reselected = co_await job.desktop.background->run(std::move(selectAgain), token);
            if (reselected) {
                Log::info(fmt::format("Draft by voice: changing the last draft ({} chars)", characters(*reselected)));
                // From here the draft is treated like a selection made by the user; the flag only
                // alters the closing line and has the draft remembered again.
                co_await rewrite(job, std::move(*reselected), true, std::move(heard), token);
                co_return;
            }
            Log::info("Draft by voice: the last draft isn't in this field any more, not a follow-up");
        }
    }
    const auto controller = job.controller.lock();
    if (!controller) {
        co_return;
    }
    // Reached when there is neither a selection nor a draft to change. With the setting off, a
    // spoken request ends with the same kind of hint as a polish.
    if (heard && controller->config().output.draftByVoice) {
        const Transcript transcript = co_await heard->wait(token);
        co_await EditSteps::writeDraft(job, transcript, token);
        co_return;
    }
    controller->finishJob(job.id, heard ? "Select text to edit first" : "Select text to polish first");
}

// Hands the answer out through `result` and returns nothing itself, so ShortFailure::caught can
// wrap it and yield just the exception. `result` must outlive the wait.
Task<void> drafting(const LLMCleaner& writer,
    std::string request,
    std::optional<LLMCleaner::Result>& result,
    CancellationToken token)
{
    result = co_await writer.draft(std::move(request), std::move(token));
}

// The draft's place in the saved history and as the last transcript.
void recordDraft(const EditJob& job, const std::string& request, const std::string& text)
{
    const auto controller = job.controller.lock();
    const auto runner = job.runner.lock();
    if (!controller || !runner) {
        return;
    }
    // The request stands where a dictation has its raw transcript, in the last original as in the
    // history.
    controller->setLastOriginal(DictationHistoryItem::meaningfulOriginal(request, text));
    controller->setLastTranscript(text);
    runner->services().history.add(
        text, request, job.appName, job.frontApp ? job.frontApp->bundleID : "", controller->scheduler().wallNow());
}

} // namespace

Task<void> EditSteps::run(EditJob job, CancellationToken token)
{
    // `edit` works on a reference to the job, which lives in this coroutine's frame until the wait
    // is over.
    const std::exception_ptr failure = co_await ShortFailure::caught(edit(job, token));
    if (!failure) {
        co_return;
    }
    // A cancelled job leaves by exception here, so it shows no failure message.
    token.throwIfCancelled();
    Log::error("Edit failed: " + ShortFailure::describe(failure));
    const auto controller = job.controller.lock();
    if (!controller) {
        co_return;
    }
    // A transcription failure has its own wording; otherwise the provider's problem is named, and
    // "Edit failed" remains for a job without a provider.
    std::string text = ShortFailure::forTranscription(failure).value_or(
        job.provider ? LLMCleaner::problem(failure, *job.provider) : std::string("Edit failed"));
    controller->finishJob(job.id, text + std::string(ShortFailure::nothingChanged), true);
}

Task<void> EditSteps::writeDraft(EditJob& job, std::optional<Transcript> transcript, CancellationToken token)
{
    auto controller = job.controller.lock();
    if (!controller) {
        co_return;
    }
    // A missing transcript is treated like silence. Past the empty check below, the transcript is
    // therefore known to hold a value.
    const std::string request = transcript ? std::string(Text::trimmed(transcript->text)) : std::string();
    if (request.empty()) {
        controller->finishJob(job.id, "Select text to edit first");
        co_return;
    }
    // "Make it shorter" with nothing selected would have the model invent a text, so the job asks
    // for a selection instead.
    if (DraftByVoice::looksLikeEdit(request)) {
        Log::info(fmt::format("Draft by voice: the instruction reads like an edit ({} chars) and nothing is selected",
            characters(request)));
        controller->finishJob(job.id, "Select text to edit first");
        co_return;
    }
    LLMCleaner& writer = job.cleaner;
    // The draft follows the language that was spoken. Writer is a reference, so this and the style
    // change the job's own cleaner.
    writer.language = transcript->language;
    const EditKind::Resolution kind = EditKind::resolve(request, job.frontApp, writer.config.style);
    writer.config.style = kind.style;
    Log::info(fmt::format(
        "Draft as {} ({}), request {} chars, {}", kind.style, kind.reason, characters(request), writer.language));
    showDetail(*controller, job.id, "Writing: " + request);
    controller.reset();

    std::optional<LLMCleaner::Result> result;
    // Caught here and not in EditSteps::run, because the message of a failed draft ends
    // differently from that of a failed edit.
    const std::exception_ptr failure = co_await ShortFailure::caught(drafting(writer, request, result, token));
    if (failure) {
        token.throwIfCancelled();
        Log::error("Draft failed: " + ShortFailure::describe(failure));
        controller = job.controller.lock();
        if (!controller) {
            co_return;
        }
        const std::string text = ShortFailure::forTranscription(failure).value_or(
            job.provider ? LLMCleaner::problem(failure, *job.provider) : std::string("Draft failed"));
        controller->finishJob(job.id, text + std::string(ShortFailure::nothingWritten), true);
        co_return;
    }
    // No failure means drafting has set the result, so it can be dereferenced from here on.
    recordCost(job, writer, *result);
    token.throwIfCancelled();
    controller = job.controller.lock();
    const auto runner = job.runner.lock();
    if (!controller || !runner || !controller->queue().isLive(job.id)) {
        co_return;
    }
    // A second guard behind looksLikeEdit: a request its patterns missed may make the model answer
    // with nothing but a placeholder. That isn't counted or pasted.
    if (DraftByVoice::isOnlyAGap(result->text)) {
        Log::info("Draft by voice: the AI asked for text to work on (an edit with nothing selected); nothing written");
        controller->finishJob(job.id, "Select text to edit first");
        co_return;
    }
    StatsStore& stats = runner->services().stats;
    stats.current.recordDraft(controller->scheduler().wallNow(), runner->services().calendar);
    saveSoon(controller->scheduler(), stats);
    if (!sameFront(job)) {
        copyAsOwn(job, result->text);
        Log::info("Draft: the app changed before it was written; copied instead of pasting");
        // The draft was not pasted, yet it goes into the history, so it can still be found after
        // the clipboard changes.
        recordDraft(job, request, result->text);
        controller->finishJob(job.id, "App changed · draft copied");
        co_return;
    }
    controller.reset();

    const std::optional<std::string> notPasted = co_await insert(job, result->text, "Draft");
    controller = job.controller.lock();
    if (!controller) {
        co_return;
    }
    controller->setLastInsertion(std::nullopt);
    // Comes before the check for a failed paste, so a draft that couldn't be pasted is kept in the
    // history too.
    recordDraft(job, request, result->text);
    if (notPasted) {
        controller->finishJob(job.id, *notPasted, true);
        co_return;
    }
    const std::string line = DraftByVoice::summary(result->text, "Written");
    Log::info("Draft pasted: " + line);
    // Done for pasted drafts only; one that was merely copied has no place in a field to look for.
    if (const auto edits = job.edits.lock()) {
        edits->rememberDraft(result->text);
    }
    // A new draft has no earlier text, so the request stands in the pair's first place.
    controller->finishJob(job.id, line, false, "square.and.pencil", std::pair{request, result->text});
}

} // namespace tamblor
