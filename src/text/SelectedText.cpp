/*
 * Finds out what the user has selected, trying the least intrusive source first. read asks
 * accessibility, then the primary selection, and sends Ctrl+C only when neither answers and the
 * window is known not to be a terminal. copySelection takes a snapshot of the clipboard, posts the
 * shortcut, watches the change count, reads the result and writes the snapshot back. Blocking
 * questions run on the background executor, while the coroutines themselves start on the main
 * thread. Log lines carry counts, types and sizes, not the selected text.
 */
#include "text/SelectedText.h"

#include "platform/KeyPoster.h"
#include "platform/KnownApplications.h"
#include "platform/Pasteboard.h"
#include "platform/Workspace.h"
#include "settings/Log.h"
#include "support/Executor.h"
#include "support/Text.h"
#include "text/FocusedElement.h"
#include "text/TextDesktop.h"
#include "text/TextInserter.h"
#include "text/WebText.h"
#include "support/MainThread.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <chrono>

namespace tamblor::SelectedText {
namespace {

using namespace std::chrono_literals;

// One poll every 20 ms: 50 polls make about 1 s for the first Ctrl+C, 30 polls about 0.6 s for the
// second.
constexpr auto pollInterval = 20ms;
constexpr int firstPolls = 50;
constexpr int secondPolls = 30;
// How long a copy that arrives after we gave up is still caught and undone.
constexpr auto lateCopyWatch = 3s;
// 3 s divided by 50 ms gives 60 looks at the clipboard.
constexpr auto lateCopyPoll = 50ms;

bool isBlank(std::string_view text)
{
    return Text::trimmed(text).empty();
}

std::string count(std::string_view text)
{
    return std::to_string(Text::graphemeCount(text));
}

// What the fallback needs to know, gathered off the main thread in one go.
struct FallbackFacts {
    std::string description;
    bool terminal = false;
    // Nothing names the window in front: it may be a terminal.
    bool unknownWindow = false;
    std::optional<std::string> primary;
};

// Blocking, so read runs it on the background executor. The terminal flag is set if either the
// focused element's subrole or the application in front suggests a terminal.
FallbackFacts gatherFacts(const TextDesktop& desktop)
{
    FallbackFacts facts;
    const ElementRef element = FocusedElement::current(desktop);
    if (!element) {
        facts.description = "nothing focused";
    } else {
        facts.description = desktop.accessibility->role(element).value_or("no role");
        facts.terminal = desktop.accessibility->subrole(element) == Accessibility::terminalSubrole;
    }
    const auto front = desktop.workspace->frontmostApplication();
    facts.terminal = facts.terminal || (front && KnownApplications::mayBeTerminal(*front));
    facts.unknownWindow = !front || KnownApplications::isNameless(*front);
    facts.primary = desktop.workspace->frontmostPrimarySelection();
    return facts;
}

// A copy that arrives after we stopped waiting would otherwise replace the user's clipboard.
Task<void> undoLateCopy(TextDesktop desktop, std::vector<PasteboardItem> snapshot, std::int64_t changeCount)
{
    // The parameters are taken by value because this coroutine is detached and goes on after
    // copySelection has returned.
    Pasteboard& pasteboard = *desktop.pasteboard;
    const auto polls = lateCopyWatch / lateCopyPoll;
    for (int i = 0; i < polls; ++i) {
        co_await desktop.scheduler->sleep(lateCopyPoll);
        if (pasteboard.changeCount() == changeCount)
            continue;
        // Any change ends the watch, but only a foreign one is undone. If the app itself wrote to
        // the clipboard in the meantime, putting the old snapshot back would destroy that newer
        // content.
        if (!TextInserter::isOwnChange(pasteboard.changeCount())) {
            TextInserter::writeOwn(pasteboard, snapshot);
            Log::info("Edit: Ctrl+C answered late; the clipboard was put back");
        }
        co_return;
    }
}

// Ctrl+C, off the main thread; false (logged) when it could not be sent, a modifier still held.
Task<bool> postCopy(TextDesktop desktop)
{
    // The lambda captures its own copy of desktop, so it does not depend on this coroutine's
    // frame.
    const KeyPoster::Result result
        = co_await desktop.background->run([desktop] { return desktop.keys->postShortcut(KeyPoster::Shortcut::copy); });
    if (result == KeyPoster::Result::posted)
        co_return true;
    Log::info(result == KeyPoster::Result::modifiersHeld ? "Edit: a modifier key was still held; no Ctrl+C sent"
                                                         : "Edit: keys can't be sent; no Ctrl+C sent");
    co_return false;
}

// Polls the clipboard until it changes; returns the number of polls waited, or -1.
Task<int> waitForChange(TextDesktop desktop, std::int64_t changeCount, int polls)
{
    for (int i = 1; i <= polls; ++i) {
        // A cancelled sleep only ends this wait early; the next look still happens.
        co_await desktop.scheduler->sleep(pollInterval);
        // Only the change count is compared, so copying the very same text again still counts as
        // an answer.
        if (desktop.pasteboard->changeCount() != changeCount)
            co_return i;
    }
    co_return -1;
}

std::string describeTypes(const std::vector<PasteboardItem>& items)
{
    std::string out;
    for (const PasteboardItem& item : items) {
        for (const auto& [type, data] : item) {
            // Keeps what follows the last dot: "public.html" with 120 bytes is logged as "html
            // 120B". A type that ends in a dot shows as "?".
            const auto dot = type.rfind('.');
            std::string name = dot == std::string::npos ? type : type.substr(dot + 1);
            if (name.empty())
                name = "?";
            out += (out.empty() ? "" : ", ") + name + " " + std::to_string(data.size()) + "B";
        }
    }
    return out;
}

} // namespace

bool isEmptySelectionMarker(std::string_view data)
{
    // With exceptions turned off, malformed input gives a discarded value, which is not an object
    // and so answers false.
    const auto json = nlohmann::json::parse(data, nullptr, false);
    if (!json.is_object())
        return false;
    const auto member = json.find("isFromEmptySelection");
    // The type is checked before get, which would throw on a member that is not a boolean.
    return member != json.end() && member->is_boolean() && member->get<bool>();
}

AXAnswer readThroughAccessibility(const TextDesktop& desktop)
{
    Accessibility& accessibility = *desktop.accessibility;
    const ElementRef element = FocusedElement::current(desktop);
    if (!element)
        return {AXAnswer::unknown, {}};
    // Asked before any text is read. It answers nothing rather than unknown, because unknown would
    // send read on to the primary selection and Ctrl+C.
    if (FocusedElement::isPasswordField(accessibility, element))
        return {AXAnswer::nothing, {}};
    const auto selected = accessibility.selectedText(element);
    if (selected && !isBlank(*selected))
        return {AXAnswer::selected, *selected};
    // Blank text is conclusive only together with an empty range, which means a bare caret. With a
    // non-empty or unreadable range the web lookup below gets its turn.
    if (selected) {
        const auto range = accessibility.selectedTextRange(element);
        if (range && range->length == 0)
            return {AXAnswer::nothing, {}};
    }
    // No answer here means unknown, which opens the fallbacks in read; a blank answer means
    // nothing and closes them.
    const auto web = WebText::selection(accessibility, element);
    if (!web)
        return {AXAnswer::unknown, {}};
    if (isBlank(*web))
        return {AXAnswer::nothing, {}};
    return {AXAnswer::selected, *web};
}

Task<std::optional<std::string>> read(TextDesktop desktop)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    const AXAnswer answer = co_await desktop.background->run([desktop] { return readThroughAccessibility(desktop); });
    if (answer.kind == AXAnswer::selected) {
        Log::info("Edit: selection read through Accessibility (" + count(answer.text) + " chars)");
        co_return answer.text;
    }
    // A definite "nothing" ends here, so neither the primary selection nor the clipboard is
    // touched.
    if (answer.kind == AXAnswer::nothing)
        co_return std::nullopt;

    const FallbackFacts facts = co_await desktop.background->run([desktop] { return gatherFacts(desktop); });
    // Tested before the terminal checks, so a selection in a terminal can still be read without
    // sending a key.
    if (facts.primary && !isBlank(*facts.primary)) {
        Log::info("Edit: Accessibility can't tell the selection (" + facts.description
            + "); read the primary selection (" + count(*facts.primary) + " chars)");
        co_return facts.primary;
    }
    // Ctrl+C is SIGINT to whatever runs in a terminal: a window that may be one gets none.
    if (facts.terminal) {
        Log::info(
            "Edit: Accessibility can't tell the selection (" + facts.description + "); a terminal gets no Ctrl+C");
        co_return std::nullopt;
    }
    // Checked separately from terminal so that the log tells a recognised terminal from a window
    // that can't be identified.
    if (facts.unknownWindow) {
        Log::info("Edit: Accessibility can't tell the selection (" + facts.description
            + "); the window in front is unknown and may be a terminal: no Ctrl+C");
        co_return std::nullopt;
    }
    Log::info("Edit: Accessibility can't tell the selection (" + facts.description + "); asking with Ctrl+C");
    const std::optional<std::string> copied = co_await copySelection(desktop);
    if (copied)
        Log::info("Edit: selection copied with Ctrl+C (" + count(*copied) + " chars)");
    else
        Log::info("Edit: Ctrl+C copied nothing");
    co_return copied;
}

Task<std::optional<std::string>> copySelection(TextDesktop desktop)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    // Ctrl+C goes out without the accessibility bus (that one only reads fields): a bus that is
    // slow or gone still lets the selection be copied.
    Pasteboard& pasteboard = *desktop.pasteboard;
    // The snapshot has to come before the shortcut, since the copy replaces what the clipboard
    // holds. If there is no snapshot, nothing is written back later.
    const std::optional<std::vector<PasteboardItem>> snapshot = co_await TextInserter::snapshotItems(pasteboard);
    // Taken before the keys go out; read any later, it might already include the answer, and the
    // wait would then miss it.
    const std::int64_t before = pasteboard.changeCount();

    const bool asked = co_await postCopy(desktop);
    if (!asked)
        co_return std::nullopt;
    int waited = co_await waitForChange(desktop, before, firstPolls);
    if (waited < 0) {
        Log::info(fmt::format("Edit: no answer to Ctrl+C after {:.1f}s; trying again",
            firstPolls * std::chrono::duration<double>(pollInterval).count()));
        const bool again = co_await postCopy(desktop);
        if (!again)
            co_return std::nullopt;
        // Still compared with the count from before the first Ctrl+C, so a slow answer to that one
        // is accepted here too.
        waited = co_await waitForChange(desktop, before, secondPolls);
        if (waited < 0) {
            Log::info("Edit: no answer to the second Ctrl+C either");
            // The application may still answer after this point. The watcher runs detached, so the
            // caller gets its result without waiting for it.
            if (snapshot)
                undoLateCopy(desktop, *snapshot, before).detach();
            co_return std::nullopt;
        }
    }

    std::optional<std::string> text;
    const std::optional<PasteboardContents> answer = co_await pasteboard.read();
    const PasteboardContents copied = answer.value_or(PasteboardContents{});
    const std::vector<std::string>& types = copied.types;
    const bool codeEditor
        = std::find(types.begin(), types.end(), KnownApplications::codeEditorClipboardType) != types.end();
    bool emptySelection = false;
    if (codeEditor) {
        // With nothing selected, the editor copies the whole line and marks it. Such text must not
        // pass for a selection, so the marker in any item discards it.
        for (const PasteboardItem& item : copied.items) {
            const auto data = item.find(std::string(KnownApplications::codeEditorClipboardType));
            if (data != item.end() && isEmptySelectionMarker(data->second))
                emptySelection = true;
        }
    }
    if (!emptySelection)
        text = copied.string;
    if (!text || isBlank(*text)) {
        const std::string what = text ? std::to_string(Text::graphemeCount(*text)) + " blank chars" : "no string";
        // The factor 0.02 is pollInterval in seconds and has to change with it. After a retry,
        // waited counts only the polls of the second round.
        Log::info(fmt::format(
            "Edit: Ctrl+C gave no text after {:.2f}s: {}; {}", waited * 0.02, what, describeTypes(copied.items)));
    }
    // Done before the blank check returns, so the clipboard is restored even when the copy gave no
    // usable text.
    if (snapshot)
        TextInserter::writeOwn(pasteboard, *snapshot);
    if (!text || isBlank(*text))
        co_return std::nullopt;
    co_return text;
}

} // namespace tamblor::SelectedText
