#pragma once

#include "platform/Pasteboard.h"

#include <memory>

class QMimeData;

namespace tamblor {

class Scheduler;
class SerialQueue;
class X11SelectionReader;

// The X11 clipboard. Writing, and telling changes, go through QClipboard (needs the
// QGuiApplication): Qt reports another application taking the clipboard (or its owner quitting)
// with a change signal; our own writes move the count once, synchronously. Reading another
// application's clipboard goes through a connection and thread of its own (X11SelectionReader),
// never through Qt, whose reads wait up to 5 s per format on the main thread; our own
// clipboard is read from Qt directly.
class QtPasteboard final : public Pasteboard {
public:
    // Change counts start after `firstCount` (distinct starts keep several pasteboards of one
    // process apart in the process-wide list of own writes).
    explicit QtPasteboard(Scheduler& scheduler, std::int64_t firstCount = 0);
    ~QtPasteboard() override;
    QtPasteboard(const QtPasteboard&) = delete;
    QtPasteboard& operator=(const QtPasteboard&) = delete;

    std::int64_t changeCount() const override { return m_changeCount; }
    Task<std::optional<PasteboardContents>> read() override;
    void clear() override;
    void writeItems(const std::vector<PasteboardItem>& items) override;

    // Largest amount of data read for one type; bigger ones are left out of the items.
    static constexpr std::size_t maxTypeSize = 64 * 1024 * 1024;

private:
    void onChanged();
    PasteboardContents ownContents() const;

    std::int64_t m_changeCount = 0;
    bool m_writing = false;
    bool m_holdsOwnWrite = false; // the clipboard holds our last write
    struct Connection;
    std::unique_ptr<Connection> m_connection;
    std::shared_ptr<X11SelectionReader> m_reader;
    std::unique_ptr<SerialQueue> m_readQueue;
};

} // namespace tamblor
