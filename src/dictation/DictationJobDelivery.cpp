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
#include "platform/KeyboardGrab.h"
#include "platform/KnownApplications.h"
#include "platform/OwnPopup.h"
#include "platform/SpellChecker.h"
#include "platform/Workspace.h"
#include "settings/Log.h"
#include "support/Text.h"
#include "text/KeyboardWait.h"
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

// The keyboard stayed with another window: nothing can be typed (nor Return pressed), so the text
// is kept where no text field would be (the inbox, when it is on) or on the clipboard. Either way
// it counts as delivered, as a text left on the clipboard by typing that couldn't go on does.
void keepFromHeldKeyboard(DictationJob& job,
    DictationController& controller,
    DictationJobRunner& runner,
    const std::string& text)
{
    const std::string kept(Text::trimmed(text));
    if (kept.empty()) {
        Log::error("The keyboard was still held by another window: Return was not pressed");
        controller.finishJob(job.id, "Keyboard busy · not sent", true);
        return;
    }
    if (job.inboxEnabled) {
        if (!InboxCatch::dictation(job, runner, kept)) {
            Log::error("The keyboard was still held by another window and the Inbox couldn't be saved: the dictation "
                       "was copied to the clipboard");
            controller.finishJob(job.id, "Inbox not saved · text copied", true);
            return;
        }
        Log::error("The keyboard was still held by another window: saved to the Inbox instead of typing");
        controller.finishJob(job.id, "Keyboard busy · saved to Inbox", false, "tray.and.arrow.down.fill");
        return;
    }
    copyToClipboard(job.desktop, kept);
    runner.recordDelivery(kept, job.heard, job.label, job.appID, job.seconds, job.recording);
    Log::error("The keyboard was still held by another window: the dictation was left on the clipboard, not typed");
    controller.finishJob(job.id, "Keyboard busy · text copied", true);
}

// Waits for another window to let go of the keyboard (at most KeyboardWait::limit), marked as a
// job that waits for it; true once it is free.
Task<bool> waitForKeyboard(DictationJob& job, CancellationToken token)
{
    std::weak_ptr<HeldKeyboard> handle;
    if (const auto controller = job.controller.lock())
        handle = controller->heldKeyboardHandle();
    const HeldKeyboard::Wait mark(handle);
    const bool free = co_await KeyboardWait::untilLetGo(job.desktop, token);
    co_return free;
}

// Whether the field was read while another window held the keyboard. That window may have had the
// focus (a menu), and GTK applications report nothing focused while another client's grab lasts:
// such a reading is no evidence of a field or of none. The focused application's own grab, there
// since the recording started, is not another window's.
bool readWhileHeldElsewhere(const DictationJob& job, const DictationJob::Field& field)
{
    if (!field.keyboard.heldElsewhere)
        return false;
    const bool ownGrab = job.keyboardAtStart && *job.keyboardAtStart
        && KeyboardGrab::heldByFocusedWindow(**job.keyboardAtStart, field.keyboard);
    return !ownGrab;
}

// The field read again once the keyboard is free, when it was read while another window held it,
// so that the choice between the inbox and the field rests on a reading with the keyboard free;
// none when the keyboard stayed held past the wait.
Task<std::optional<DictationJob::Field>>
readWithKeyboardFree(DictationJob& job, DictationJob::Field field, CancellationToken token)
{
    // A window that keeps taking the keyboard again between two readings doesn't hold the job for
    // ever: past a few readings the last one counts.
    constexpr int readingsLimit = 4;
    for (int readings = 1; readings < readingsLimit && readWhileHeldElsewhere(job, field); ++readings) {
        if (field.keyboard.menuOpen)
            Log::info("A menu or pop-up is open over the focused window");
        Log::info("The text target was read while another window held the keyboard: it is read again once the "
                  "keyboard is free");
        KeyboardGrab* const keyboard = job.desktop.keyboardGrab;
        if (keyboard && keyboard->isHeldElsewhere()) {
            const bool free = co_await waitForKeyboard(job, token);
            if (!free)
                co_return std::nullopt;
        }
        const SharedOutcome<DictationJob::Field> again = DictationSteps::readField(job.desktop);
        field = co_await again.wait(token);
    }
    co_return field;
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
    {
        const auto controller = job.controller.lock();
        if (!controller || !controller->queue().isLive(job.id)) {
            co_return;
        }
    }
    DictationJob::Field field = co_await job.fieldRead->wait(token);
    // The program's own panel takes the keys while it is open, and only a text field of it takes
    // text (keys would press a focused button): otherwise it has no field, as the desktop hasn't.
    const std::optional<OwnPopup::Field> panel
        = job.desktop.ownPopup ? job.desktop.ownPopup->focusedField() : std::nullopt;
    const bool panelWithoutField = panel && !panel->takesText;
    // No text field read in an application in front may be a reading taken while another client
    // held the keyboard for a moment between two looks at it (a menu opened and closed meanwhile):
    // GTK applications report nothing focused during such a grab and for a moment after it. The
    // text would go to the inbox on that reading alone: the field is read once more first.
    if (!text.empty() && !job.note && !panelWithoutField && field.target == TextTarget::noTextField
        && field.destination.front && !readWhileHeldElsewhere(job, field)) {
        const SharedOutcome<DictationJob::Field> again = DictationSteps::readField(job.desktop);
        field = co_await again.wait(token);
    }
    // Another window kept the keyboard while the field was to be read again: nothing is known of
    // the field, and the text is kept below as for any keyboard held past the wait.
    bool keyboardStayedHeld = false;
    if (!text.empty() && !job.note && !panelWithoutField && readWhileHeldElsewhere(job, field)) {
        std::optional<DictationJob::Field> again = co_await readWithKeyboardFree(job, field, token);
        if (again) {
            field = std::move(*again);
        } else {
            keyboardStayedHeld = true;
            field.target = TextTarget::unknown;
        }
    }
    const TextTarget fieldTarget = field.target;
    auto controller = job.controller.lock();
    auto runner = job.runner.lock();
    if (!controller || !runner || !controller->queue().isLive(job.id)) {
        co_return;
    }

    // ---- The inbox ----
    bool toInbox = false;
    if (!text.empty()) {
        if (job.note || panelWithoutField) {
            toInbox = true;
        } else if (fieldTarget == TextTarget::noTextField) {
            // The file manager in front, or nothing but the desktop: text there has no other place.
            Workspace& workspace = *job.desktop.workspace;
            const std::optional<RunningApplication> front = workspace.frontmostApplication();
            const bool desktopInFront = !front && !workspace.hasActiveWindow();
            toInbox = job.inboxEnabled || desktopInFront || (front && KnownApplications::isFileManager(*front));
        }
    }
    if (toInbox) {
        text = std::string(Text::trimmed(text));
        if (!InboxCatch::dictation(job, *runner, text)) {
            Log::error("The Inbox couldn't be saved: the dictation was copied to the clipboard");
            controller->finishJob(job.id, "Inbox not saved · text copied", true);
        } else if (job.note) {
            controller->finishJob(job.id, "Note saved", false, "pin.fill");
        } else {
            Log::info("No text field in " + (panelWithoutField ? std::string("the panel") : job.label)
                + ": saved to the Inbox instead of pasting");
            controller->finishJob(job.id, "Saved to Inbox", false, "tray.and.arrow.down.fill");
        }
        co_return;
    }

    // ---- Taking back the previous dictation ----
    // Its selection is only ever deleted or pasted over in the application it was made in.
    if (job.scratchPrevious && !job.previousNotRemoved
        && (!job.selectedIn || !TextInserter::isStillFrontmost(job.desktop, *job.selectedIn))) {
        Log::info("Scratch: the application changed; the previous dictation stays");
        job.previousNotRemoved = true;
    }
    if (text.empty() && job.scratchPrevious) {
        if (job.previousNotRemoved || !TextInserter::pressDeleteIn(job.desktop, *job.selectedIn)) {
            controller->finishJob(job.id, "Nothing to scratch");
            co_return;
        }
        controller->setLastInsertion(std::nullopt);
        controller->finishJob(job.id, "Removed");
        co_return;
    }
    if (text.empty() && !job.send) {
        controller->finishJob(job.id, "No speech heard");
        co_return;
    }

    // ---- Delivery ----
    if (job.context && !text.empty()) {
        const SpellChecker* checker = &runner->services().spellChecker;
        const std::string language = checkerLanguage(*checker, textLanguage);
        text = job.context->fit(
            text, [checker, language](std::string_view word) { return checker->isSpelledCorrectly(word, language); },
            textLanguage, job.snippet.has_value());
        if (!job.context->hasTextAfter() && job.output.appendSpace && !endsWithWhitespace(text)) {
            text += ' ';
        }
        Log::info(std::string("Fitted to cursor (") + (job.context->isMidSentence() ? "mid-sentence" : "sentence start")
            + (job.context->hasTextAfter() ? ", text after" : "") + ")");
    } else if (!job.send && job.output.appendSpace && !text.empty() && !endsWithWhitespace(text)) {
        text += ' ';
    }

    std::vector<std::vector<PasteboardItem>> contents;
    if (!text.empty()) {
        controller.reset();
        runner.reset();
        std::vector<CopyWatcher::Item> copied;
        try {
            copied = co_await job.copied.wait(token);
        } catch (const Cancelled&) {
            throw;
        } catch (...) {
            copied.clear(); // the clipboard's last look failed: nothing copied to add
        }
        controller = job.controller.lock();
        runner = job.runner.lock();
        if (!controller || !runner || !controller->queue().isLive(job.id)) {
            co_return;
        }
        std::vector<std::string> texts;
        for (const CopyWatcher::Item& item : copied) {
            if (item.kind != CopyWatcher::Kind::text) {
                contents.push_back(item.contents);
            } else if (item.text) {
                texts.push_back(*item.text);
            }
        }
        if (!copied.empty()) {
            text = CopyWatcher::appending(texts, text);
            const std::size_t n = copied.size();
            Log::info(fmt::format("Copied during dictation: {} item{} added after the text ({} text, {} image or file)",
                n, n == 1 ? "" : "s", n - contents.size(), contents.size()));
        }
    }

    // ---- The program's own key, held for the next recording ----
    // Held, it joins the keys posted now (Right Alt with Ctrl+V, AltGr with each typed letter) and
    // they would be refused, or the program's own grab keeps the keyboard (a plain key): the text
    // waits for its release, however long the recording lasts, and the next dictation's text comes
    // after this one.
    if (!text.empty() || job.send) {
        const std::weak_ptr<HotkeyHold> hold = controller->hotkeyHoldHandle();
        controller.reset();
        runner.reset();
        co_await HotkeyHold::untilReleased(hold, *job.desktop.scheduler, token);
        controller = job.controller.lock();
        runner = job.runner.lock();
        if (!controller || !runner || !controller->queue().isLive(job.id)) {
            co_return;
        }
    }

    // ---- A keyboard held by another window ----
    // Keys posted now would go to that window (an open menu would take the paste, or Return would
    // choose its item): the text waits for it to let go, and is kept when it doesn't. A grab that
    // was there when the recording started, with the same window focused still, is the focused
    // application's own (a virtual machine's console): the keys go to it.
    const bool postsKeys = !text.empty() || job.send;
    const KeyboardGrab::Sight keyboard
        = postsKeys && job.desktop.keyboardGrab ? job.desktop.keyboardGrab->look() : KeyboardGrab::Sight{};
    const bool throughFocusedGrab = job.keyboardAtStart && *job.keyboardAtStart
        && KeyboardGrab::heldByFocusedWindow(**job.keyboardAtStart, keyboard);
    if (keyboard.menuOpen) {
        Log::info("A menu or pop-up is open over the focused window");
    }
    if (throughFocusedGrab) {
        Log::info("The focused window holds the keyboard itself, as it did when the recording started: the text "
                  "goes to it");
    } else if (keyboard.heldElsewhere) {
        bool free = false;
        if (!keyboardStayedHeld) {
            controller.reset();
            runner.reset();
            free = co_await waitForKeyboard(job, token);
        }
        controller = job.controller.lock();
        runner = job.runner.lock();
        if (!controller || !runner || !controller->queue().isLive(job.id)) {
            co_return;
        }
        if (!free) {
            keepFromHeldKeyboard(job, *controller, *runner, text);
            co_return;
        }
    }

    bool inserted = true;
    std::optional<std::string> insertionFailure;
    if (!text.empty()) {
        runner->recordDelivery(text, job.heard, job.label, job.appID, job.seconds, job.recording);
        controller.reset();
        runner.reset();
        try {
            const TextInserter::Outcome outcome
                = co_await TextInserter::insert(job.desktop, text, job.output, field.destination, throughFocusedGrab);
            static_cast<void>(outcome);
        } catch (const TextInserter::InsertionError& error) {
            Log::error("Insertion failed: " + error.description());
            inserted = false;
            insertionFailure = ShortFailure::forInsertion(error);
            DictationSteps::keepTypedPart(job, error);
        }
        if (inserted && !contents.empty()) {
            co_await TextInserter::paste(job.desktop, contents, job.output);
        }
        controller = job.controller.lock();
        if (!controller) {
            co_return;
        }
        if (inserted) {
            if (const std::optional<RunningApplication> front = job.desktop.workspace->frontmostApplication()) {
                controller->setLastInsertion(DictationController::Insertion{text, front->pid});
            }
        }
    }
    Task<bool> sending = controller->sendAfterInsertion(job.id, text, inserted, job.send);
    controller.reset();
    const bool pressed = co_await std::move(sending);
    controller = job.controller.lock();
    runner = job.runner.lock();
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
    } else if (translated && target && !text.empty()) {
        message.text = "Translated into " + target->name;
        message.icon = "character.bubble.fill";
        message.compare = std::pair{job.heard, text};
    }
    controller->finishJob(job.id, message.text, message.isError, message.icon, message.compare);
}

} // namespace tamblor
