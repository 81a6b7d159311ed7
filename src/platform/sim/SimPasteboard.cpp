/*
 * Keeps the clipboard as a list of items in memory and raises the change count on every clear,
 * write or foreign copy, even when the content stays the same. A read takes a snapshot, then
 * answers at once or after the delay set for the owner. There is no lock here, so calls must not
 * overlap across threads.
 */
#include "platform/sim/SimPasteboard.h"

#include <algorithm>
#include <string_view>

namespace tamblor {
namespace {

std::vector<std::string> fileUrlsOf(const std::vector<PasteboardItem>& items)
{
    std::vector<std::string> urls;
    for (const PasteboardItem& item : items) {
        const auto it = item.find(Pasteboard::uriListType);
        if (it == item.end())
            continue;
        std::string_view rest = it->second;
        while (!rest.empty()) {
            const std::size_t end = rest.find('\n');
            std::string_view line = rest.substr(0, end);
            // Without a final newline, `end` is npos and the rest becomes empty, which ends the
            // loop.
            rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
            if (!line.empty() && line.back() == '\r')
                line.remove_suffix(1);
            if (line.starts_with("file://"))
                urls.emplace_back(line);
        }
    }
    return urls;
}

} // namespace

PasteboardContents SimPasteboard::snapshot() const
{
    PasteboardContents contents;
    for (const PasteboardItem& item : m_items) {
        for (const auto& [type, data] : item) {
            // Each type is listed once, in the order first met, though several items may carry it.
            if (std::find(contents.types.begin(), contents.types.end(), type) == contents.types.end())
                contents.types.push_back(type);
        }
    }
    for (const PasteboardItem& item : m_items) {
        for (const char* type : {plainTextType, "text/plain", "UTF8_STRING"}) {
            // The first item with any text type wins; within one item the order of the list above
            // decides.
            if (const auto it = item.find(type); it != item.end() && !contents.string)
                contents.string = it->second;
        }
    }
    contents.fileUrls = fileUrlsOf(m_items);
    contents.items = m_items;
    return contents;
}

Task<std::optional<PasteboardContents>> SimPasteboard::read()
{
    ++m_reads;
    // The owner answers with what it held when asked.
    const PasteboardContents answer = snapshot();
    if (!m_ownerClock)
        co_return answer;
    Scheduler& clock = *m_ownerClock;
    // With a delay equal to the limit the owner already counts as hung: the read sleeps for the
    // limit, not the longer delay, and gives none.
    const bool answers = m_ownerDelay < readLimit;
    co_await clock.sleep(answers ? m_ownerDelay : Scheduler::Duration(readLimit));
    if (!answers)
        co_return std::nullopt;
    co_return answer;
}

void SimPasteboard::setOwnerDelay(Scheduler& scheduler, Scheduler::Duration delay)
{
    m_ownerClock = &scheduler;
    m_ownerDelay = delay;
}

void SimPasteboard::clear()
{
    m_items.clear();
    ++m_changeCount;
}

void SimPasteboard::writeItems(const std::vector<PasteboardItem>& items)
{
    m_items = items;
    ++m_changeCount;
}

void SimPasteboard::copyFromOtherApp(std::vector<PasteboardItem> items)
{
    m_items = std::move(items);
    ++m_changeCount;
}

} // namespace tamblor
