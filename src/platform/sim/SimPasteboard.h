#pragma once

#include "platform/Pasteboard.h"

namespace tamblor {

// An in-memory clipboard. copyFromOtherApp() plays another application copying something.
class SimPasteboard final : public Pasteboard {
public:
    // Change counts start after `firstCount`; distinct starts keep several pasteboards of one
    // process apart in the process-wide list of own writes.
    explicit SimPasteboard(std::int64_t firstCount = 0)
        : m_changeCount(firstCount)
    {
    }

    std::int64_t changeCount() const override { return m_changeCount; }
    std::vector<std::string> types() override;
    std::optional<std::string> string() override;
    std::vector<std::string> fileUrls() override;
    std::vector<PasteboardItem> items() override
    {
        ++m_reads;
        return m_items;
    }
    void clear() override;
    void writeItems(const std::vector<PasteboardItem>& items) override;

    void copyFromOtherApp(std::vector<PasteboardItem> items);
    // How often items() has been read (to show that an unchanged clipboard is not read).
    int reads() const { return m_reads; }
    const std::vector<PasteboardItem>& contents() const { return m_items; }

private:
    std::vector<PasteboardItem> m_items;
    std::int64_t m_changeCount = 0;
    int m_reads = 0;
};

} // namespace tamblor
