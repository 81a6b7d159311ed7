#include "text/TextInserter.h"

#include "platform/Accessibility.h"
#include "platform/KeyPoster.h"
#include "platform/KnownApplications.h"
#include "settings/Log.h"
#include "support/Executor.h"
#include "support/Text.h"
#include "text/FocusedElement.h"
#include "text/TextDesktop.h"

namespace tamblor::TextInserter {
namespace {

using namespace std::chrono_literals;

constexpr auto beforePaste = 60ms;
constexpr auto afterPaste = 350ms;

struct Target {
    bool trusted = false;
    bool terminal = false;
};

// Whether keys may be sent at all, and whether a terminal (Ctrl+Shift+V) is in front.
Target inspect(const TextDesktop& desktop)
{
    Target target;
    target.trusted = desktop.accessibility->isTrusted();
    if (const auto front = desktop.workspace->frontmostApplication())
        target.terminal = KnownApplications::isTerminal(*front);
    if (target.trusted && !target.terminal) {
        if (const ElementRef element = FocusedElement::current(desktop))
            target.terminal = desktop.accessibility->subrole(element) == Accessibility::terminalSubrole;
    }
    return target;
}

} // namespace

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

std::optional<int> keyCode(const TextDesktop& desktop, std::string_view character, bool withCommand)
{
    return desktop.keys->keyCode(character, withCommand);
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

Task<Outcome> insert(TextDesktop desktop, std::string text, Config::Output output)
{
    const Target target = co_await desktop.background->run([desktop] { return inspect(desktop); });
    KeyPoster& keys = *desktop.keys;

    if (typesText(output) && target.trusted) {
        const std::u16string units = Text::toUtf16(text);
        for (const std::u16string& chunk : chunks(units)) {
            keys.typeText(Text::toUtf8(chunk));
            co_await desktop.scheduler->sleep(chunkPause);
        }
        // Inserted means typed: wait until the last key is out (off the main thread).
        co_await desktop.background->run([desktop] { desktop.keys->waitUntilPosted(); });
        co_return Outcome::inserted;
    }

    Pasteboard& pasteboard = *desktop.pasteboard;
    std::optional<std::vector<PasteboardItem>> snapshot;
    if (output.restoreClipboard && target.trusted)
        snapshot = co_await snapshotItems(pasteboard);
    PasteboardItem item{{Pasteboard::plainTextType, text}};
    if (snapshot)
        item.emplace(std::string(KnownApplications::transientClipboardType), std::string());
    pasteboard.writeItems({item});
    const std::int64_t written = pasteboard.changeCount();
    markOwnChange(pasteboard);

    if (!target.trusted) {
        Log::error("Accessibility not granted: transcript left on clipboard, not pasted");
        co_return Outcome::leftOnClipboard;
    }
    keys.postShortcut(target.terminal ? KeyPoster::Shortcut::terminalPaste : KeyPoster::Shortcut::paste);
    if (!snapshot)
        co_return Outcome::inserted;

    co_await desktop.scheduler->sleep(restoreDelay(output));
    if (pasteboard.changeCount() == written)
        writeOwn(pasteboard, *snapshot);
    co_return Outcome::inserted;
}

Task<void> paste(TextDesktop desktop, std::vector<PasteboardContent> contents, Config::Output output)
{
    const Target target = co_await desktop.background->run([desktop] { return inspect(desktop); });
    if (!target.trusted || contents.empty())
        co_return;
    Pasteboard& pasteboard = *desktop.pasteboard;
    std::optional<std::vector<PasteboardItem>> snapshot;
    if (output.restoreClipboard)
        snapshot = co_await snapshotItems(pasteboard);
    std::int64_t written = pasteboard.changeCount();
    for (const PasteboardContent& content : contents) {
        writeOwn(pasteboard, content);
        written = pasteboard.changeCount();
        co_await desktop.scheduler->sleep(beforePaste);
        desktop.keys->postShortcut(target.terminal ? KeyPoster::Shortcut::terminalPaste : KeyPoster::Shortcut::paste);
        co_await desktop.scheduler->sleep(afterPaste);
    }
    // Only our own last write may be replaced: a copy the user made meanwhile stays.
    if (snapshot && pasteboard.changeCount() == written)
        writeOwn(pasteboard, *snapshot);
}

} // namespace tamblor::TextInserter
