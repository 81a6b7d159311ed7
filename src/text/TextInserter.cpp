#include "text/TextInserter.h"

#include "platform/Accessibility.h"
#include "platform/KeyPoster.h"
#include "platform/KnownApplications.h"
#include "platform/OwnPopup.h"
#include "settings/Log.h"
#include "support/Executor.h"
#include "support/SharedOutcome.h"
#include "support/Text.h"
#include "text/FixLearner.h"
#include "text/FocusedElement.h"
#include "text/TextDesktop.h"
#include "support/MainThread.h"

#include <fmt/format.h>

#include <array>

namespace tamblor::TextInserter {
namespace {

using namespace std::chrono_literals;

constexpr auto beforePaste = 60ms;
constexpr auto afterPaste = 350ms;
// When the field is read after typing, for the typed text before the caret: an application takes
// a moment to handle the last keys. Looking longer would hold the dictations queued behind this
// one for a field that changes what is typed (auto-correct, closing brackets, a length limit).
constexpr std::array typedTextLooks{100ms, 200ms};

// The destination found earlier while its application is still in front, else found now.
Destination confirmDestination(const TextDesktop& desktop, const std::optional<Destination>& found)
{
    if (found && desktop.workspace->frontmostApplication() == found->front)
        return *found;
    return findDestination(desktop);
}

std::string describe(KeyPoster::Result result)
{
    switch (result) {
    case KeyPoster::Result::modifiersHeld:
        return "a modifier key was still held";
    case KeyPoster::Result::focusChanged:
        return "the keyboard focus left the window";
    case KeyPoster::Result::keyboardHeld:
        return "another window held the keyboard";
    case KeyPoster::Result::stopped:
        return "the program quit";
    case KeyPoster::Result::unavailable:
    case KeyPoster::Result::posted:
        break;
    }
    return "keys can't be sent to the desktop";
}

std::string dropCodePoints(std::string_view text, std::size_t count)
{
    const std::u32string points = Text::toCodePoints(text);
    return Text::toUtf8(std::u32string_view(points).substr(std::min(count, points.size())));
}

// The text could not be inserted (or only in part): what is left goes on the clipboard, where
// the user can paste it, and the insertion fails with a message that says so.
[[noreturn]] void
leaveOnClipboard(Pasteboard& pasteboard, const std::string& text, KeyPoster::Result why, std::size_t typed)
{
    const bool partly = typed > 0;
    writeOwn(pasteboard, {PasteboardItem{{Pasteboard::plainTextType, dropCodePoints(text, typed)}}});
    Log::error(std::string(partly ? "Typing stopped: " : "Nothing inserted: ") + describe(why)
        + (partly ? "; the rest of the transcript left on clipboard" : "; transcript left on clipboard"));
    throw InsertionError(why, partly, text, typed);
}

bool hasSupplementaryCharacters(std::string_view text)
{
    const std::u32string points = Text::toCodePoints(text);
    return std::any_of(points.begin(), points.end(), [](char32_t c) { return c > 0xFFFF; });
}

// Keys can arrive and still not become text (an editor that drops some characters): the log
// says that the text was typed only when the field shows it, or when it can't be read. A field
// that doesn't show it within a few hundred milliseconds may be busy or may have changed what
// was typed: that is no loss, and the log says so.
Task<void> confirmTyped(TextDesktop desktop, std::string text)
{
    std::optional<bool> seen;
    for (const auto wait : typedTextLooks) {
        co_await desktop.scheduler->sleep(wait);
        // Named before the co_await: GCC 12 frees a lambda temporary's captured strings twice.
        auto look = [desktop, text] { return shownBeforeCaret(desktop, text); };
        seen = co_await desktop.background->run(std::move(look));
        if (!seen || *seen)
            break;
    }
    const std::size_t characters = Text::codePointCount(text);
    if (!seen)
        Log::info(fmt::format("Typed {} characters (the field can't be read to see them)", characters));
    else if (*seen)
        Log::info(fmt::format("Typed {} characters; the field shows them", characters));
    else
        Log::info(fmt::format("Typed {} characters; the field doesn't show them as typed yet (busy, or it changed "
                              "what was typed)",
            characters));
}

// Types the text as one run; what could not be typed is left on the clipboard.
Task<void> typeRun(TextDesktop desktop, std::string text, bool throughFocusedGrab)
{
    std::vector<std::string> parts;
    for (const std::u16string& chunk : chunks(Text::toUtf16(text)))
        parts.push_back(Text::toUtf8(chunk));
    if (parts.empty())
        co_return;
    // The run goes on the poster's own thread, which hands its end to the main thread: no worker
    // waits for it. Typing is never cut short by a cancellation.
    SharedOutcome<KeyPoster::Typing> typed(*desktop.scheduler);
    Scheduler* scheduler = desktop.scheduler;
    const std::size_t characters = Text::codePointCount(text);
    desktop.keys->typeThen(
        parts, chunkPause, throughFocusedGrab, [typed, scheduler, characters](KeyPoster::Typing typing) {
            // The poster stops only as the program quits, when the main thread may not hear of it
            // any more: said here. A dictation's recording stays kept for the next start then.
            if (typing.result == KeyPoster::Result::stopped)
                Log::info(fmt::format("Quit while typing: {} of {} characters typed", typing.characters, characters));
            scheduler->post([typed, typing]() mutable { typed.succeed(typing); });
        });
    const KeyPoster::Typing typing = co_await typed.wait();
    if (typing.result != KeyPoster::Result::posted)
        leaveOnClipboard(*desktop.pasteboard, text, typing.result, typing.characters);
    co_await confirmTyped(desktop, std::move(text));
    co_return;
}

// Whether the text just pasted now stands right before the caret of the focused field.
bool pasteLanded(const TextDesktop& desktop, const std::string& text)
{
    return FixLearner::findInserted(desktop, text).has_value();
}

} // namespace

std::string withoutLineBreaks(std::string_view text)
{
    std::u32string points = Text::toCodePoints(text);
    std::u32string out;
    for (std::size_t i = 0; i < points.size(); ++i) {
        const char32_t c = points[i];
        const bool lineBreak = (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
        if (!lineBreak) {
            out += c;
        } else if (!(c == U'\r' && i + 1 < points.size() && points[i + 1] == U'\n')) {
            out += U' ';
        }
    }
    return Text::toUtf8(out);
}

void writeOwn(Pasteboard& pasteboard, const std::vector<PasteboardItem>& items)
{
    // writeItems replaces the whole clipboard at once: no separate clear that others could see.
    if (items.empty())
        pasteboard.clear();
    else
        pasteboard.writeItems(items);
    markOwnChange(pasteboard);
}

std::vector<std::u16string> chunks(std::u16string_view units)
{
    std::vector<std::u16string> out;
    std::size_t start = 0;
    while (start < units.size()) {
        std::size_t end = std::min(start + chunkUnits, units.size());
        const char16_t last = units[end - 1];
        if (end < units.size() && last >= 0xD800 && last <= 0xDBFF && end - start > 1)
            --end;
        out.emplace_back(units.substr(start, end - start));
        start = end;
    }
    return out;
}

std::chrono::milliseconds restoreDelay(const Config::Output& output)
{
    return std::max(std::chrono::milliseconds(output.restoreDelayMs), minimumRestoreDelay);
}

bool typesText(const Config::Output& output)
{
    return Text::lowercased(output.method) == "type";
}

Task<std::optional<std::vector<PasteboardItem>>> snapshotItems(Pasteboard& pasteboard)
{
    std::optional<PasteboardContents> contents = co_await pasteboard.read();
    if (!contents) {
        Log::info("Clipboard: the application that owns it didn't answer; nothing to restore");
        co_return std::nullopt;
    }
    co_return std::move(contents->items);
}

void pressReturn(const TextDesktop& desktop)
{
    desktop.keys->postReturn();
}

void pressDelete(const TextDesktop& desktop)
{
    desktop.keys->postDelete();
}

bool isStillFrontmost(const TextDesktop& desktop, const RunningApplication& application)
{
    const auto front = desktop.workspace->frontmostApplication();
    return front && front->pid == application.pid && front->identifier == application.identifier;
}

bool pressDeleteIn(const TextDesktop& desktop, const RunningApplication& application)
{
    if (!isStillFrontmost(desktop, application)) {
        Log::info("Scratch: another application came to the front; nothing deleted");
        return false;
    }
    desktop.keys->postDelete();
    return true;
}

std::optional<bool> shownBeforeCaret(const TextDesktop& desktop, const std::string& text)
{
    if (FixLearner::findInserted(desktop, text))
        return true;
    const ElementRef element = FocusedElement::currentReadableTextField(desktop);
    if (!element || !desktop.accessibility->value(element))
        return std::nullopt;
    return false;
}

Destination findDestination(const TextDesktop& desktop)
{
    Destination target;
    target.front = desktop.workspace->frontmostApplication();
    // The program's own pop-up takes the keys while it is open: a Qt field of its own.
    if (const auto field = desktop.ownPopup ? desktop.ownPopup->focusedField() : std::nullopt) {
        target.singleLine = field->singleLine;
        return target;
    }
    if (target.front) {
        target.terminal = KnownApplications::isTerminal(*target.front);
        target.typedInto = KnownApplications::hasNoClipboardPasteKey(*target.front);
        target.dropsTypedEmoji = KnownApplications::dropsTypedSupplementaryCharacters(*target.front);
    }
    // The accessibility bus only tells what the field is; keys go out without it.
    if (!target.terminal && desktop.accessibility->isTrusted()) {
        if (const ElementRef element = FocusedElement::current(desktop)) {
            target.terminal = desktop.accessibility->subrole(element) == Accessibility::terminalSubrole;
            if (!target.terminal)
                target.singleLine = desktop.accessibility->isSingleLine(element);
        }
    }
    return target;
}

InsertionError::InsertionError(KeyPoster::Result reason, bool partly, std::string text, std::size_t typed)
    : Error(reason == KeyPoster::Result::focusChanged
            ? std::string(partly ? "The window changed while typing: the rest of the text is on the clipboard"
                                 : "The window changed before typing: the text is on the clipboard")
            : reason == KeyPoster::Result::modifiersHeld
            ? std::string(partly ? "A key was held down while typing: the rest of the text is on the clipboard"
                                 : "A key was still held down: the text is on the clipboard, not inserted")
            : reason == KeyPoster::Result::stopped
            ? std::string(partly ? "The program quit while typing: the rest of the text is on the clipboard"
                                 : "The program quit: the text is on the clipboard, not inserted")
            : reason == KeyPoster::Result::keyboardHeld
            ? std::string(partly ? "Another window held the keyboard while typing: the rest of the text is on the "
                                   "clipboard"
                                 : "Another window held the keyboard: the text is on the clipboard, not inserted")
            : std::string("Keys can't be sent to the desktop: the text is on the clipboard"))
    , m_reason(reason)
    , m_partly(partly)
    , m_text(std::move(text))
    , m_typed(typed)
{
}

Task<void> insert(TextDesktop desktop,
    std::string text,
    Config::Output output,
    std::optional<Destination> found,
    bool throughFocusedGrab)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    auto confirm = [desktop, found = std::move(found)] { return confirmDestination(desktop, found); };
    Destination target = co_await desktop.background->run(std::move(confirm));
    Pasteboard& pasteboard = *desktop.pasteboard;

    bool typed = typesText(output) || target.typedInto;
    const bool breaksTyped = typed && !target.terminal && withoutLineBreaks(text) != text;
    if (breaksTyped && !target.singleLine) {
        // The answer may have missed its time limit on a busy desktop: asked once more.
        auto findAgain = [desktop] { return findDestination(desktop); };
        target = co_await desktop.background->run(std::move(findAgain));
        typed = typesText(output) || target.typedInto;
    }
    // Return runs a terminal's line, and typed into a single-line field it may send its form; so
    // may it into a field whose kind can't be read. Typing keeps the clipboard untouched, so the
    // text is still typed there, its line breaks as spaces.
    if (breaksTyped && typed && !target.terminal && !target.singleLine)
        Log::info("The field's kind can't be read: its line breaks are typed as spaces, as Return could send a form");
    if (target.terminal || (typed && target.singleLine.value_or(true)))
        text = withoutLineBreaks(text);
    if (typed && target.dropsTypedEmoji && !target.typedInto && hasSupplementaryCharacters(text)) {
        Log::info("This editor drops typed emoji; pasting the transcript");
        typed = false;
    }
    if (typed) {
        if (!typesText(output))
            Log::info("This terminal has no key that pastes the clipboard; typing the transcript");
        co_await typeRun(desktop, std::move(text), throughFocusedGrab);
        co_return;
    }

    std::optional<std::vector<PasteboardItem>> snapshot;
    if (output.restoreClipboard)
        snapshot = co_await snapshotItems(pasteboard);
    PasteboardItem item{{Pasteboard::plainTextType, text}};
    if (snapshot)
        item.emplace(std::string(KnownApplications::transientClipboardType), std::string());
    pasteboard.writeItems({item});
    const std::int64_t written = pasteboard.changeCount();
    markOwnChange(pasteboard);

    const auto shortcut = target.terminal ? KeyPoster::Shortcut::terminalPaste : KeyPoster::Shortcut::paste;
    const KeyPoster::Result pasted
        = co_await desktop.background->run([desktop, shortcut] { return desktop.keys->postShortcut(shortcut); });
    if (pasted != KeyPoster::Result::posted)
        leaveOnClipboard(pasteboard, text, pasted, 0);
    if (!snapshot)
        co_return;

    co_await desktop.scheduler->sleep(restoreDelay(output));
    // The user's clipboard comes back only once the text is seen in the field: a paste that
    // can't be confirmed (a terminal, an application that can't be read) keeps the text.
    // Named before the co_await: GCC 12 frees a lambda temporary's captured strings twice.
    auto lookForText = [desktop, pasted = text] { return pasteLanded(desktop, pasted); };
    const bool landed = co_await desktop.background->run(std::move(lookForText));
    if (pasteboard.changeCount() != written)
        co_return; // someone else wrote to the clipboard meanwhile
    if (landed)
        writeOwn(pasteboard, *snapshot);
    else
        Log::info("Paste not seen in the field: the transcript stays on the clipboard");
    co_return;
}

Task<void> paste(TextDesktop desktop, std::vector<PasteboardContent> contents, Config::Output output)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    if (contents.empty())
        co_return;
    const Destination target = co_await desktop.background->run([desktop] { return findDestination(desktop); });
    Pasteboard& pasteboard = *desktop.pasteboard;
    std::optional<std::vector<PasteboardItem>> snapshot;
    if (output.restoreClipboard)
        snapshot = co_await snapshotItems(pasteboard);
    std::int64_t written = pasteboard.changeCount();
    const auto shortcut = target.terminal ? KeyPoster::Shortcut::terminalPaste : KeyPoster::Shortcut::paste;
    for (const PasteboardContent& content : contents) {
        writeOwn(pasteboard, content);
        written = pasteboard.changeCount();
        co_await desktop.scheduler->sleep(beforePaste);
        const KeyPoster::Result pasted
            = co_await desktop.background->run([desktop, shortcut] { return desktop.keys->postShortcut(shortcut); });
        if (pasted != KeyPoster::Result::posted) {
            // The rest is not pasted; the content that could not be pasted stays on the clipboard.
            Log::error("Pasting copied items stopped: " + describe(pasted));
            co_return;
        }
        co_await desktop.scheduler->sleep(afterPaste);
    }
    // Only our own last write may be replaced: a copy the user made meanwhile stays.
    if (snapshot && pasteboard.changeCount() == written)
        writeOwn(pasteboard, *snapshot);
}

} // namespace tamblor::TextInserter
