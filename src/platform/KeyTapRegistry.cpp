/*
 * Holds the registered taps and runs key events past them. Filters and listeners sit in separate
 * lists, newest first, under one mutex with one id counter. For each event, filter() asks for a
 * verdict and collects re-posted events, and deliver() calls the listeners. Neither calls the
 * other, so the caller must act on the verdict and pass re-posted events on.
 */
#include "platform/KeyTapRegistry.h"

#include <algorithm>

namespace tamblor {
namespace {

class Reposts final : public KeyEvents::Context {
public:
    explicit Reposts(std::vector<KeyEvent>& events)
        : m_events(events)
    {
    }
    void repost(const KeyEvent& event) override { m_events.push_back(event); }

private:
    // The caller's vector, by reference. The object lives only for one filter() call, so a filter
    // must not keep the Context.
    std::vector<KeyEvent>& m_events;
};

} // namespace

std::uint64_t KeyTapRegistry::addListener(KeyEvents::Listener listener)
{
    std::lock_guard lock(m_mutex);
    const auto id = m_nextId++;
    m_listeners.insert(m_listeners.begin(), {id, std::make_shared<KeyEvents::Listener>(std::move(listener))});
    return id;
}

std::uint64_t KeyTapRegistry::addFilter(std::vector<KeyEvents::Capture> captures, KeyEvents::Filter filter)
{
    std::lock_guard lock(m_mutex);
    const auto id = m_nextId++;
    m_filters.insert(
        m_filters.begin(), {id, std::move(captures), std::make_shared<KeyEvents::Filter>(std::move(filter))});
    return id;
}

std::optional<std::vector<KeyEvents::Capture>> KeyTapRegistry::remove(std::uint64_t id)
{
    std::lock_guard lock(m_mutex);
    // Ids come from one counter, so an id is in at most one list. A listener erased here still
    // ends in nullopt below.
    std::erase_if(m_listeners, [id](const ListenerEntry& e) { return e.id == id; });
    const auto it = std::find_if(m_filters.begin(), m_filters.end(), [id](const FilterEntry& e) { return e.id == id; });
    if (it == m_filters.end()) {
        return std::nullopt;
    }
    auto captures = std::move(it->captures);
    m_filters.erase(it);
    return captures;
}

KeyEvents::Verdict KeyTapRegistry::filter(const KeyEvent& event, std::vector<KeyEvent>& reposts) const
{
    // Shared pointers are copied under the lock and called after it is released. A callback can
    // therefore add or remove taps without deadlocking on the non-recursive mutex, and a tap
    // removed meanwhile stays alive until the run ends.
    std::vector<std::shared_ptr<KeyEvents::Filter>> filters;
    {
        std::lock_guard lock(m_mutex);
        for (const auto& entry : m_filters) {
            filters.push_back(entry.filter);
        }
    }
    Reposts context(reposts);
    for (const auto& filter : filters) {
        if ((*filter)(event, context) == KeyEvents::Verdict::drop) {
            // Older filters never see the event, but anything re-posted up to here stays in
            // `reposts`.
            return KeyEvents::Verdict::drop;
        }
    }
    return KeyEvents::Verdict::pass;
}

void KeyTapRegistry::deliver(const KeyEvent& event) const
{
    std::vector<std::shared_ptr<KeyEvents::Listener>> listeners;
    {
        std::lock_guard lock(m_mutex);
        for (const auto& entry : m_listeners) {
            listeners.push_back(entry.listener);
        }
    }
    for (const auto& listener : listeners) {
        (*listener)(event);
    }
}

std::size_t KeyTapRegistry::listenerCount() const
{
    std::lock_guard lock(m_mutex);
    return m_listeners.size();
}

std::size_t KeyTapRegistry::filterCount() const
{
    std::lock_guard lock(m_mutex);
    return m_filters.size();
}

std::vector<KeyEvents::Capture> KeyTapRegistry::captures() const
{
    std::lock_guard lock(m_mutex);
    std::vector<KeyEvents::Capture> all;
    for (const auto& entry : m_filters) {
        // Duplicates stay: a key captured by two filters is listed twice.
        all.insert(all.end(), entry.captures.begin(), entry.captures.end());
    }
    return all;
}

} // namespace tamblor
