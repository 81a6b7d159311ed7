#pragma once

#include "platform/Pasteboard.h"
#include "support/Scheduler.h"

namespace tamblor {

// An in-memory clipboard. copyFromOtherApp() plays another application copying something;
// reads answer at once unless the test plays a slow or hung owner.
class SimPasteboard final : public Pasteboard {
public:
    // Change counts start after `firstCount`; distinct starts keep several pasteboards of one
    // process apart in the process-wide list of own writes.
    explicit SimPasteboard(std::int64_t firstCount = 0)
        : m_changeCount(firstCount)
    {
    }

    std::int64_t changeCount() const override { return m_changeCount; }
    Task<std::optional<PasteboardContents>> read() override;
    void clear() override;
    void writeItems(const std::vector<PasteboardItem>& items) override;

    void copyFromOtherApp(std::vector<PasteboardItem> items);
    // From now on the owner takes `delay` on the scheduler's clock to answer; from readLimit on it
    // never does, and reads give none after the read limit.
    void setOwnerDelay(Scheduler& scheduler, Scheduler::Duration delay);
    // How often the clipboard has been read (to show that an unchanged clipboard is not read).
    int reads() const { return m_reads; }
    const std::vector<PasteboardItem>& contents() const { return m_items; }

private:
    PasteboardContents snapshot() const;

    std::vector<PasteboardItem> m_items;
    std::int64_t m_changeCount = 0;
    int m_reads = 0;
    Scheduler* m_ownerClock = nullptr;
    Scheduler::Duration m_ownerDelay{};
};

} // namespace tamblor
