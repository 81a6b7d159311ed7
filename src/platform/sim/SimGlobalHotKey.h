#pragma once

#include "platform/GlobalHotKey.h"
#include "support/Scheduler.h"

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace tamblor {

// System hot keys in memory: records every registration, refuses the combinations the test
// marks as taken, and lets the test press a hot key. Registrations take effect at once, as on
// the system's own thread; their answers come through the scheduler, like the real ones. Main
// thread only.
class SimGlobalHotKey final : public GlobalHotKey {
public:
    struct Entry {
        std::int64_t keyCode = 0;
        std::uint32_t modifiers = 0;
        HotKeyId id;
        bool operator==(const Entry&) const = default;
    };

    explicit SimGlobalHotKey(Scheduler& scheduler)
        : m_scheduler(scheduler)
    {
    }

    bool installHandler(Handler handler) override
    {
        ++m_handlerInstalls;
        m_handler = std::move(handler);
        return true;
    }
    Registration registerHotKey(std::int64_t keyCode, std::uint32_t modifiers, HotKeyId id, Answer answer) override
    {
        ++m_registerCalls;
        const Registration registration = m_next++;
        const bool taken = m_taken.contains({keyCode, modifiers});
        if (!taken) {
            m_registered.emplace(registration, Entry{keyCode, modifiers, id});
        }
        m_waiting->insert(registration);
        m_scheduler.post([waiting = m_waiting, registration, taken, answer = std::move(answer)] {
            if (waiting->erase(registration) > 0 && answer) {
                answer(taken ? statusTaken : 0);
            }
        });
        return registration;
    }
    void unregisterHotKey(Registration registration) override
    {
        ++m_unregisterCalls;
        m_waiting->erase(registration);
        m_registered.erase(registration);
    }

    // Marks a combination as held by another program.
    void setTaken(std::int64_t keyCode, std::uint32_t modifiers, bool taken)
    {
        if (taken) {
            m_taken.insert({keyCode, modifiers});
        } else {
            m_taken.erase({keyCode, modifiers});
        }
    }
    // Delivers a press with the given id to the handler; none without a handler.
    std::optional<bool> press(HotKeyId id) { return m_handler ? std::optional(m_handler(id)) : std::nullopt; }

    // What is registered with the system now.
    std::vector<Entry> registered() const
    {
        std::vector<Entry> entries;
        for (const auto& [registration, entry] : m_registered) {
            entries.push_back(entry);
        }
        return entries;
    }
    int registerCalls() const { return m_registerCalls; }
    int unregisterCalls() const { return m_unregisterCalls; }
    int handlerInstalls() const { return m_handlerInstalls; }

private:
    Scheduler& m_scheduler;
    Handler m_handler;
    std::map<Registration, Entry> m_registered;
    std::set<std::pair<std::int64_t, std::uint32_t>> m_taken;
    std::shared_ptr<std::set<Registration>> m_waiting = std::make_shared<std::set<Registration>>();
    Registration m_next = 1;
    int m_registerCalls = 0;
    int m_unregisterCalls = 0;
    int m_handlerInstalls = 0;
};

} // namespace tamblor
