// A dictation job's first half: the wait for the job before it, transcription, the spoken
// commands (note phrase, send phrase, "scratch that" at the start, the end or midway), taking
// back the previous dictation, the text around the caret and the snippet lookup.
#include "dictation/DictationController.h"
#include "dictation/DictationJob.h"
#include "dictation/DictationJobRunner.h"
#include "dictation/ShortFailure.h"

#include "platform/Accessibility.h"
#include "platform/Workspace.h"
#include "settings/Log.h"
#include "support/Executor.h"
#include "support/Text.h"
#include "text/ScratchCommand.h"
#include "text/ScratchCommandSelection.h"
#include "text/SendCommand.h"
#include "text/TextInserter.h"

#include <fmt/format.h>

namespace tamblor {
namespace {

// Selects the previous dictation when the application it went into is still in front.
struct Removal {
    bool attempted = false;
    ScratchCommand::PreviousSelection selection;
};

Task<Removal>
selectPrevious(const TextDesktop& desktop, DictationJob::PreviousInsertion previous, CancellationToken token)
{
    auto read = [desktop, previous = std::move(previous)] {
        Removal removal;
        const std::optional<RunningApplication> front = desktop.workspace->frontmostApplication();
        if (!front || front->pid != previous.pid) {
            return removal;
        }
        removal.attempted = true;
        removal.selection = ScratchCommand::selectPreviousIn(desktop, previous.text);
        return removal;
    };
    co_return co_await desktop.background->run(std::move(read), std::move(token));
}

// The spoken commands of the transcript. True when the job goes on.
bool readCommands(DictationJob& job, DictationController& controller)
{
    const std::string& text = job.transcript.text;
    const ScratchCommand::Detection notePhrase = ScratchCommand::detectAtStart(text, job.notePhrases, false);
    if (notePhrase.scratch) {
        Log::info("Note phrase heard: saving to the Inbox");
        job.cleaner.config.style = "standard";
        job.cleaner.config.outputLanguage.clear();
        job.cleaner.appName.reset();
        job.heard = notePhrase.text;
        job.note = true;
        job.noteOrScratch = true;
        job.send = false;
        job.scratchPrevious = false;
    } else {
        const SendCommand::Detection sent = SendCommand::detect(text, job.output.sendCommands);
        const ScratchCommand::Detection scratched
            = ScratchCommand::detectAtStart(sent.text, job.output.scratchCommands, true);
        job.heard = scratched.text;
        job.send = sent.send;
        job.scratchPrevious = scratched.scratch;
        if (job.send) {
            Log::info("Send command heard: will press Return after pasting");
        }
        job.noteOrScratch = job.scratchPrevious;
    }
    if (ScratchCommand::endsWith(job.heard, job.output.scratchCommands)) {
        Log::info("Scratch at the end: this dictation was discarded");
        controller.finishJob(job.id, "Scratched");
        return false;
    }
    if (job.heard.empty() && !job.send && !job.scratchPrevious) {
        controller.finishJob(job.id, "No speech heard");
        return false;
    }
    return true;
}

} // namespace

Task<void> DictationSteps::run(DictationJob job, CancellationToken token)
{
    if (job.previous) {
        std::optional<DictationController::Insertion> before;
        if (const auto controller = job.controller.lock()) {
            before = controller->lastInsertion();
        }
        co_await job.previous->finished(token);
        // The dictation before this one has sent its keys, but the application may not have taken
        // them in yet (a paste first fetches the clipboard; a busy editor lags behind its keys):
        // the text around the caret, read halfway through, would tell the clean-up of the wrong
        // place. When that dictation went into the application in front, this one waits until
        // the field shows it.
        std::optional<DeliveryGate::EarlierText> earlier;
        if (const auto controller = job.controller.lock()) {
            const std::optional<DictationController::Insertion>& inserted = controller->lastInsertion();
            if (inserted && !(before && before->text == inserted->text && before->pid == inserted->pid))
                earlier = DeliveryGate::EarlierText{inserted->text, inserted->pid};
        }
        co_await job.gate->untilEarlierTextShows(std::move(earlier), token);
    }
    token.throwIfCancelled();
    {
        const auto controller = job.controller.lock();
        if (!controller) {
            co_return;
        }
        if (const auto& last = controller->lastInsertion()) {
            job.previousInsertion = DictationJob::PreviousInsertion{last->text, last->pid};
        }
    }
    if (job.typedBefore) {
        // The text is known and was fitted to its place when its typing began: the rest goes in as
        // it stands, with the space the whole text ended with.
        job.gate->readField();
        job.output.appendSpace = false;
        co_await deliver(job, token);
        co_return;
    }
    // These reads ask another application and may block: they run while the speech is
    // transcribed. The insertion only confirms that the same application is still in front.
    job.contextRead = DeliveryGate::readContext(job.desktop, job.output.smartInsert);
    job.gate->readField();
    if (job.keysRead) {
        (void)co_await job.keysRead->wait(token);
        const auto controller = job.controller.lock();
        if (!controller) {
            co_return;
        }
        job.service = controller->transcriptionService();
        job.cleaner.env = controller->env();
    }

    std::exception_ptr failure;
    try {
        job.transcript = co_await job.service.transcribe(job.samples, job.earlyLanguage, token);
    } catch (const Cancelled&) {
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        token.throwIfCancelled();
        const auto controller = job.controller.lock();
        if (!controller) {
            co_return;
        }
        Log::error("Transcription failed: " + ShortFailure::describe(failure));
        // This recording is the one to retry, even when a later one replaced it meanwhile.
        controller->setLastRecording(std::move(job.samples), job.recording);
        job.hold.endAs(RetryRecordings::End::failed);
        controller->finishJob(
            job.id, ShortFailure::forDictation(failure) + std::string(ShortFailure::retryFromMenu), true);
        co_return;
    }
    if (job.transcript.language == "de") {
        Log::info("Language: German");
    }
    token.throwIfCancelled();
    {
        const auto controller = job.controller.lock();
        if (!controller || !readCommands(job, *controller)) {
            co_return;
        }
    }

    bool selected = false;
    if (job.scratchPrevious && job.previousInsertion) {
        const Removal removal = co_await selectPrevious(job.desktop, *job.previousInsertion, token);
        selected = removal.attempted && removal.selection.selected;
        if (selected) {
            Log::info("Scratch: previous dictation selected");
            job.selectedIn = removal.selection.application;
            // Read again once selected; the read started before transcription is left unawaited.
            const SharedOutcome<std::optional<InsertionContext>> contextAgain
                = DeliveryGate::readContext(job.desktop, true);
            job.context = co_await contextAgain.wait(token);
            job.previousNotRemoved = false;
        }
    }
    if (job.scratchPrevious && !selected) {
        Log::info("Scratch: couldn't confirm the previous dictation; nothing removed");
    }
    if (!selected) {
        job.context = co_await job.contextRead->wait(token);
        job.previousNotRemoved = true;
    }

    job.cleaner.midSentence = job.context && job.context->isMidSentence();
    job.cleaner.language = job.transcript.language;
    job.cleaner.scratchPhrases = job.output.scratchCommands;
    job.cleaner.forceModel = ScratchCommand::occursMidway(job.heard, job.output.scratchCommands);

    if (!job.noteOrScratch) {
        job.snippet = job.dictionary.snippet(job.heard);
    }
    if (job.snippet) {
        // The snippet's name is the user's own words: the log says only that one was heard.
        Log::info(
            fmt::format("Snippet: name heard, typing its text ({} chars)", Text::graphemeCount(job.snippet->text)));
    }
    co_await deliver(job, token);
}

} // namespace tamblor
