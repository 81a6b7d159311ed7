#pragma once

#include "platform/Pasteboard.h"

#include <memory>

class QMimeData;

namespace tamblor {

// The X11 clipboard through QClipboard (needs the QGuiApplication). Qt reports another
// application taking the clipboard (or its owner quitting) with a change signal; our own
// writes move the count once, synchronously.
class QtPasteboard final : public Pasteboard {
public:
    QtPasteboard();
    ~QtPasteboard() override;
    QtPasteboard(const QtPasteboard&) = delete;
    QtPasteboard& operator=(const QtPasteboard&) = delete;

    std::int64_t changeCount() const override { return m_changeCount; }
    std::vector<std::string> types() override;
    std::optional<std::string> string() override;
    std::vector<std::string> fileUrls() override;
    std::vector<PasteboardItem> items() override;
    void clear() override;
    void writeItems(const std::vector<PasteboardItem>& items) override;

    // Largest amount of data read for one type; bigger ones are left out of items().
    static constexpr std::size_t maxTypeSize = 64 * 1024 * 1024;

private:
    void onChanged();
    const QMimeData* current() const;

    std::int64_t m_changeCount = 0;
    bool m_writing = false;
    bool m_holdsOwnWrite = false; // the clipboard holds our last write
    struct Connection;
    std::unique_ptr<Connection> m_connection;
};

} // namespace tamblor
