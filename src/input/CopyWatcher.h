#pragma once

#include "platform/Pasteboard.h"
#include "support/Scheduler.h"
#include "support/Task.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tamblor {

// "Include what you copy": while the user dictates, collects what they copy (text, images,
// files), skipping the program's own clipboard writes and concealed or password-manager
// content. Main thread only. A new copy is read without the main thread waiting for the
// application that owns it; one that does not answer within the clipboard's read limit is left out.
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
    // Looks once more (after a read in progress, each within the read limit), stops, and hands
    // over the collected items. The watcher may be destroyed meanwhile: the job then gives none.
    Task<std::vector<Item>> finish();
    bool isWatching() const { return m_watching; }

    // Called with the number of items after each new one.
    std::function<void(std::size_t)> onChange;
    // Watching stops by itself (dropping the items) once this answers false.
    std::function<bool()> isActive = [] { return true; };

    // Whether to watch for the output.includeCopied setting and the front app's writing style.
    static bool applies(std::string_view setting, std::string_view style);
    // The transcript with each copied text attached as a fenced block.
    static std::string appending(const std::vector<std::string>& texts, std::string_view transcript);
    static std::optional<Kind> kind(const std::vector<std::string>& types, bool hasString, bool hasFiles);
    // The item for what is on the clipboard; none when it is not collected.
    static std::optional<Item> read(const PasteboardContents& contents);
    static std::string_view name(Kind kind);

private:
    // False once watching has stopped by itself.
    bool poll();
    // Whether the clipboard changed into something to read (and notes the change).
    bool changedToRead();
    // Reads the clipboard and takes what it holds, unless the watcher is gone by then.
    static Task<void> readCopy(std::weak_ptr<CopyWatcher*> self, Pasteboard& pasteboard, std::uint64_t session);
    static Task<std::vector<Item>> finishing(std::weak_ptr<CopyWatcher*> self);
    void take(const std::optional<PasteboardContents>& contents, std::uint64_t session);
    void scheduleNext();
    void stopTimer();

    Scheduler& m_scheduler;
    Pasteboard& m_pasteboard;
    std::vector<Item> m_items;
    std::optional<Scheduler::TimerId> m_timer;
    std::int64_t m_lastCount = 0;
    bool m_watching = false;
    bool m_reading = false;
    std::uint64_t m_session = 0; // one per start(): a read from an earlier one is dropped
    // Shared with the reading jobs, which may end after this object is gone.
    std::shared_ptr<CopyWatcher*> m_self;
};

} // namespace tamblor
