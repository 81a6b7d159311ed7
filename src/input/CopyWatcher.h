#pragma once

#include "platform/Pasteboard.h"
#include "support/Scheduler.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tamblor {

// "Include what you copy": while the user dictates, collects what they copy (text, images,
// files), skipping the program's own clipboard writes and concealed or password-manager
// content. Main thread only.
class CopyWatcher final {
public:
    enum class Kind { text, image, files };

    struct Item {
        Kind kind = Kind::text;
        std::optional<std::string> text; // the plain text exactly as copied; text items only
        std::vector<PasteboardItem> contents; // every readable type of every clipboard item
        bool operator==(const Item&) const = default;
    };

    static constexpr std::size_t maxItems = 10;

    CopyWatcher(Scheduler& scheduler, Pasteboard& pasteboard);
    ~CopyWatcher();
    CopyWatcher(const CopyWatcher&) = delete;
    CopyWatcher& operator=(const CopyWatcher&) = delete;

    // Forgets earlier items and starts polling; what is on the clipboard already does not count.
    void start();
    // Looks once more, stops, and hands over the collected items.
    std::vector<Item> finish();
    bool isWatching() const { return m_timer.has_value(); }

    // Called with the number of items after each new one.
    std::function<void(std::size_t)> onChange;
    // Watching stops by itself (dropping the items) once this answers false.
    std::function<bool()> isActive = [] { return true; };

    // Whether to watch for the output.includeCopied setting and the front app's writing style.
    static bool applies(std::string_view setting, std::string_view style);
    // The transcript with each copied text attached as a fenced block.
    static std::string appending(const std::vector<std::string>& texts, std::string_view transcript);
    static std::optional<Kind> kind(const std::vector<std::string>& types, bool hasString, bool hasFiles);
    static std::optional<Item> read(Pasteboard& pasteboard);
    static std::string_view name(Kind kind);

private:
    // False once watching has stopped by itself.
    bool poll();
    void scheduleNext();
    void stopTimer();

    Scheduler& m_scheduler;
    Pasteboard& m_pasteboard;
    std::vector<Item> m_items;
    std::optional<Scheduler::TimerId> m_timer;
    std::int64_t m_lastCount = 0;
};

} // namespace tamblor
