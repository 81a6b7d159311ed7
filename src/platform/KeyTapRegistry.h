#pragma once

#include "platform/KeyEvents.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace tamblor {

// The taps of a key event source: filters (most recent first) and listeners. Taps may be
// added and removed from any thread while the event thread runs them; a tap removed during a
// run may still finish that run.
class KeyTapRegistry final {
public:
    std::uint64_t addListener(KeyEvents::Listener listener);
    std::uint64_t addFilter(std::vector<KeyEvents::Capture> captures, KeyEvents::Filter filter);
    // Removes a tap; the captures of a removed filter, none for a listener or an unknown id.
    std::optional<std::vector<KeyEvents::Capture>> remove(std::uint64_t id);

    // Asks the filters, most recent first, until one drops the event; what they re-post is
    // appended to `reposts`.
    KeyEvents::Verdict filter(const KeyEvent& event, std::vector<KeyEvent>& reposts) const;
    // Hands the event to every listener.
    void deliver(const KeyEvent& event) const;

    std::size_t listenerCount() const;
    std::size_t filterCount() const;
    // The captures of every filter, most recent filter first.
    std::vector<KeyEvents::Capture> captures() const;

private:
    struct FilterEntry {
        std::uint64_t id;
        std::vector<KeyEvents::Capture> captures;
        std::shared_ptr<KeyEvents::Filter> filter;
    };
    struct ListenerEntry {
        std::uint64_t id;
        std::shared_ptr<KeyEvents::Listener> listener;
    };

    mutable std::mutex m_mutex;
    std::uint64_t m_nextId = 1;
    std::vector<FilterEntry> m_filters;
    std::vector<ListenerEntry> m_listeners;
};

} // namespace tamblor
