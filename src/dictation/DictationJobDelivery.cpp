// A dictation job's second half: cleanup, the dictionary, sound-alike fixes and British spelling;
// then the inbox, the removal of the previous dictation or the insertion into the focused field,
// Return, and the final message.
#include "dictation/DictationController.h"
#include "dictation/DictationJob.h"
#include "dictation/DictationJobRunner.h"
#include "dictation/DictationShaping.h"
#include "dictation/InboxCatch.h"
#include "dictation/ShortFailure.h"

#include "cleanup/SpendTracker.h"
#include "input/CopyWatcher.h"
#include "platform/SpellChecker.h"
#include "platform/Workspace.h"
#include "settings/Log.h"
#include "support/Text.h"
#include "text/OutputLanguage.h"
#include "text/SoundAlike.h"
#include "text/Spelling.h"
#include "text/TextInserter.h"

#include <fmt/format.h>

#include <sstream>
#include <unordered_set>

namespace tamblor {
namespace {

struct Message {
    std::optional<std::string> text;
    bool isError = false;
    std::optional<std::string> icon;
    std::optional<std::pair<std::string, std::string>> compare;
};

bool endsWithWhitespace(std::string_view text)
{
    const std::u32string points = Text::toCodePoints(text);
    return !points.empty() && Text::isWhitespace(points.back());
}

// The language's dictionary of the spell checker, else its default.
std::string checkerLanguage(const SpellChecker& checker, std::string_view code)
{
    for (const std::string& language : checker.availableLanguages()) {
        if (!code.empty() && language.starts_with(code)) {
            return language;
        }
    }
    return {};
}

// What the insertion left behind when keys could not go out: the text waits on the clipboard.
// Puts the text on the clipboard as the program's own write (copy watching skips it).
void copyToClipboard(const TextDesktop& desktop, const std::string& text)
{
    TextInserter::writeOwn(*desktop.pasteboard, {PasteboardItem{{Pasteboard::plainTextType, text}}});
}

// The job still counts: its controller and runner are there, and the queue holds it.
bool isLive(const DictationJob& job)
{
    const auto controller = job.controller.lock();
    return controller && job.runner.lock() && controller->queue().isLive(job.id);
}

// The previous dictation's selection is only ever deleted or pasted over in the application it
// was made in.
void confirmScratchedApplication(DictationJob& job)
{
    if (job.scratchPrevious && !job.previousNotRemoved
        && (!job.selectedIn || !TextInserter::isStillFrontmost(job.desktop, *job.selectedIn))) {
        Log::info("Scratch: the application changed; the previous dictation stays");
        job.previousNotRemoved = true;
    }
}

// A note phrase, or nothing in front that takes text: the dictation is caught in the inbox.
void keepInInbox(DictationJob& job, const DeliveryGate::Decision& decision, const std::string& text)
{
    const auto controller = job.controller.lock();
    const auto runner = job.runner.lock();
    if (!controller || !runner)
        return;
    if (!InboxCatch::dictation(job, *runner, text)) {
        Log::error("The Inbox couldn't be saved: the dictation was copied to the clipboard");
        controller->finishJob(job.id, "Inbox not saved · text copied", true);
    } else if (job.note) {
        controller->finishJob(job.id, "Note saved", false, "pin.fill");
    } else {
        Log::info("No text field in " + (decision.panelWithoutField ? std::string("the panel") : job.label)
            + ": saved to the Inbox instead of pasting");
        controller->finishJob(job.id, "Saved to Inbox", false, "tray.and.arrow.down.fill");
    }
}

// No key could go out: another window kept the keyboard (nor could Return be pressed), or the
// program's own key stayed down past the recording limit. The text is kept where no text field
// would be (the inbox, when it is on and the keyboard was another window's) or on the clipboard.
// Either way it counts as delivered, as a text left on the clipboard by typing that couldn't go
// on does.
void keepFromKeys(DictationJob& job, const DeliveryGate::Decision& decision, const std::string& text)
{
    const auto controller = job.controller.lock();
    const auto runner = job.runner.lock();
    if (!controller || !runner)
        return;
    const std::string kept(Text::trimmed(text));
    const bool keyStillDown = decision.reason == DeliveryGate::Reason::keyStillDown;
    if (kept.empty()) {
        if (keyStillDown) {
            Log::error(decision.key + " was still down: Return was not pressed");
            controller->finishJob(job.id, decision.key + " held · not sent", true);
        } else {
            Log::error("The keyboard was still held by another window: Return was not pressed");
            controller->finishJob(job.id, "Keyboard busy · not sent", true);
        }
        return;
    }
    if (decision.place == DeliveryGate::Place::inbox) {
        if (!InboxCatch::dictation(job, *runner, kept)) {
            Log::error("The keyboard was still held by another window and the Inbox couldn't be saved: the dictation "
                       "was copied to the clipboard");
            controller->finishJob(job.id, "Inbox not saved · text copied", true);
            return;
        }
        Log::error("The keyboard was still held by another window: saved to the Inbox instead of typing");
        controller->finishJob(job.id, "Keyboard busy · saved to Inbox", false, "tray.and.arrow.down.fill");
        return;
    }
    copyToClipboard(job.desktop, kept);
    runner->recordDelivery(kept, job.heard, job.label, job.appID, job.seconds, job.recording);
    if (keyStillDown) {
        Log::error(decision.key + " was still down: the dictation was left on the clipboard, not typed");
        controller->finishJob(job.id, decision.key + " held · text copied", true);
        return;
    }
    Log::error("The keyboard was still held by another window: the dictation was left on the clipboard, not typed");
    controller->finishJob(job.id, "Keyboard busy · text copied", true);
}

// The text fitted to the text around the caret where it lands (none: it couldn't be read, or
// smart insertion is off), with a space after it where the settings want one.
std::string fittedToCaret(const DictationJob& job,
    const std::optional<InsertionContext>& context,
    std::string text,
    const std::string& textLanguage,
    const SpellChecker& checker)
{
    if (context && !text.empty()) {
        if (job.context && *job.context != *context)
            Log::info("The caret moved since the dictation began: the text is fitted where it lands");
        const std::string language = checkerLanguage(checker, textLanguage);
        text = context->fit(
            text, [&checker, language](std::string_view word) { return checker.isSpelledCorrectly(word, language); },
            textLanguage, job.snippet.has_value());
        if (!context->hasTextAfter() && job.output.appendSpace && !endsWithWhitespace(text))
            text += ' ';
        Log::info(std::string("Fitted to cursor (") + (context->isMidSentence() ? "mid-sentence" : "sentence start")
            + (context->hasTextAfter() ? ", text after" : "") + ")");
    } else if (!job.send && job.output.appendSpace && !text.empty() && !endsWithWhitespace(text)) {
        text += ' ';
    }
    return text;
}

// What the pill says as the job ends: why the text wasn't inserted, that the previous dictation
// stayed, the clean-up's problem (`base`), or what it was translated into (`translation`).
Message finalMessage(const DictationJob& job,
    const std::optional<std::string>& insertionFailure,
    const std::optional<std::string>& base,
    const std::optional<OutputLanguage::Target>& translation,
    const std::string& text)
{
    Message message;
    if (insertionFailure) {
        message.text = insertionFailure;
        message.isError = true;
    } else if (const std::optional<std::string> rest = DictationSteps::restMessage(job)) {
        message.text = rest;
        message.icon = "checkmark.circle.fill";
    } else if (job.scratchPrevious && job.previousNotRemoved) {
        message.text = "Previous text not removed";
        message.isError = base.has_value();
    } else if (base) {
        message.text = base;
        message.isError = true;
    } else if (translation) {
        message.text = "Translated into " + translation->name;
        message.icon = "character.bubble.fill";
        message.compare = std::pair{job.heard, text};
    }
    return message;
}

} // namespace

Task<void> DictationSteps::deliver(DictationJob& job, CancellationToken token)
{
    // ---- Cleanup ----
    std::string text;
    bool translated = false;
    std::optional<std::string> problem;
    if (job.typedBefore) {
        text = job.typedBefore->rest();
    } else if (job.snippet) {
        text = job.snippet->text;
    } else if (!job.heard.empty()) {
        const LLMCleaner::Result result = co_await job.cleaner.clean(job.heard, token);
        if (result.cost) {
            if (const auto runner = job.runner.lock()) {
                runner->services().spending.record(
                    *result.cost, job.cleaner.model(), job.cleaner.config.openrouterSort);
            }
        }
        text = result.text;
        translated = result.translated;
        problem = result.problem;
    }
    token.throwIfCancelled();

    std::string textLanguage = job.transcript.language;
    bool notTranslated = false;
    const std::optional<OutputLanguage::Target> target
        = OutputLanguage::target(job.cleaner.config.outputLanguage, job.cleaner.language);
    if (!job.snippet && target && !job.heard.empty() && !translated) {
        Log::error("Not translated into " + target->name + ": typed as spoken");
        notTranslated = true;
    } else if (!job.snippet && translated) {
        textLanguage = job.cleaner.writtenLanguage();
    }

    // ---- Shaping ----
    if (!job.snippet && !job.typedBefore) {
        if (const auto runner = job.runner.lock()) {
            text = DictationShaping::shape(
                text, job.dictionary, job.cleaner.config, textLanguage, runner->services().spellChecker);
        }
    }
    if (!isLive(job)) {
        co_return;
    }

    // ---- Taking back the previous dictation ----
    if (text.empty() && job.scratchPrevious) {
        confirmScratchedApplication(job);
        const auto controller = job.controller.lock();
        if (!controller)
            co_return;
        if (job.previousNotRemoved || !TextInserter::pressDeleteIn(job.desktop, *job.selectedIn)) {
            controller->finishJob(job.id, "Nothing to scratch");
            co_return;
        }
        controller->setLastInsertion(std::nullopt);
        controller->finishJob(job.id, "Removed");
        co_return;
    }
    if (text.empty() && !job.send) {
        if (const auto controller = job.controller.lock())
            controller->finishJob(job.id, "No speech heard");
        co_return;
    }

    // ---- Whether and where the keys go out ----
    const DeliveryGate::Decision decision
        = co_await job.gate->decide({!text.empty(), job.note, job.inboxEnabled,
                                        !job.typedBefore && (job.output.smartInsert || job.context.has_value())},
            token);
    if (!isLive(job)) {
        co_return;
    }
    if (decision.place == DeliveryGate::Place::inbox && decision.reason != DeliveryGate::Reason::keyboardHeld) {
        keepInInbox(job, decision, std::string(Text::trimmed(text)));
        co_return;
    }
    confirmScratchedApplication(job);

    // ---- What was copied while speaking ----
    std::vector<std::vector<PasteboardItem>> contents;
    std::vector<std::string> copiedTexts;
    if (!text.empty()) {
        std::vector<CopyWatcher::Item> copied;
        try {
            copied = co_await job.copied.wait(token);
        } catch (const Cancelled&) {
            throw;
        } catch (...) {
            copied.clear(); // the clipboard's last look failed: nothing copied to add
        }
        if (!isLive(job)) {
            co_return;
        }
        for (const CopyWatcher::Item& item : copied) {
            if (item.kind != CopyWatcher::Kind::text) {
                contents.push_back(item.contents);
            } else if (item.text) {
                copiedTexts.push_back(*item.text);
            }
        }
        if (!copied.empty()) {
            const std::size_t n = copied.size();
            Log::info(fmt::format("Copied during dictation: {} item{} added after the text ({} text, {} image or file)",
                n, n == 1 ? "" : "s", n - contents.size(), contents.size()));
        }
    }
    if (decision.place != DeliveryGate::Place::field) {
        // Kept as said: the text never reached a caret to be fitted to.
        keepFromKeys(job, decision, copiedTexts.empty() ? text : CopyWatcher::appending(copiedTexts, text));
        co_return;
    }

    // ---- Fitted to the caret where it lands ----
    {
        const auto runner = job.runner.lock();
        if (!runner)
            co_return;
        text = fittedToCaret(job, decision.context, std::move(text), textLanguage, runner->services().spellChecker);
    }
    if (!copiedTexts.empty()) {
        text = CopyWatcher::appending(copiedTexts, text);
    }

    // ---- Into the field ----
    bool inserted = true;
    std::optional<std::string> insertionFailure;
    if (!text.empty()) {
        if (const auto runner = job.runner.lock())
            runner->recordDelivery(text, job.heard, job.label, job.appID, job.seconds, job.recording);
        try {
            co_await TextInserter::insert(
                job.desktop, text, job.output, decision.destination, decision.throughFocusedGrab);
        } catch (const TextInserter::InsertionError& error) {
            Log::error("Insertion failed: " + error.description());
            inserted = false;
            insertionFailure = ShortFailure::forInsertion(error);
            DictationSteps::keepTypedPart(job, error);
        }
        if (inserted && !contents.empty()) {
            co_await TextInserter::paste(job.desktop, contents, job.output);
        }
        const auto controller = job.controller.lock();
        if (!controller) {
            co_return;
        }
        if (inserted) {
            if (const std::optional<RunningApplication> front = job.desktop.workspace->frontmostApplication()) {
                controller->setLastInsertion(DictationController::Insertion{text, front->pid});
            }
        }
    }
    bool pressed = false;
    {
        const auto controller = job.controller.lock();
        if (!controller) {
            co_return;
        }
        Task<bool> sending = controller->sendAfterInsertion(job.id, text, inserted, job.send);
        pressed = co_await std::move(sending);
    }
    const auto controller = job.controller.lock();
    const auto runner = job.runner.lock();
    if (!controller || !runner) {
        co_return;
    }
    if (!text.empty() && !pressed && inserted && !job.snippet && !job.typedBefore
        && controller->config().cleanup.learnFromFixes) {
        runner->watchForFix(text, textLanguage);
    }

    // ---- The final message ----
    std::optional<std::string> base;
    if (notTranslated) {
        base = "Not translated · " + problem.value_or("AI unavailable");
    } else if (problem) {
        base = *problem + " · typed as heard";
    }
    const Message message = finalMessage(
        job, insertionFailure, base, translated && target && !text.empty() ? target : std::nullopt, text);
    controller->finishJob(job.id, message.text, message.isError, message.icon, message.compare);
}

} // namespace tamblor
