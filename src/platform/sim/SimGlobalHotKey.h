#pragma once

#include "platform/GlobalHotKey.h"

#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace tamblor {

// System hot keys in memory: records every registration, refuses the combinations the test
// marks as taken, and lets the test press a hot key. Main thread only.
class SimGlobalHotKey final : public GlobalHotKey {
public:
    struct Entry {
        std::int64_t keyCode = 0;
        std::uint32_t modifiers = 0;
        HotKeyId id;
        bool operator==(const Entry&) const = default;
    };

    bool installHandler(Handler handler) override
    {
        ++m_handlerInstalls;
        m_handler = std::move(handler);
        return true;
    }
    std::expected<Registration, int> registerHotKey(std::int64_t keyCode, std::uint32_t modifiers, HotKeyId id) override
    {
        ++m_registerCalls;
        if (m_taken.contains({keyCode, modifiers})) {
            return std::unexpected(statusTaken);
        }
        const Registration registration = m_next++;
        m_registered.emplace(registration, Entry{keyCode, modifiers, id});
        return registration;
    }
    void unregisterHotKey(Registration registration) override
    {
        ++m_unregisterCalls;
        m_registered.erase(registration);
    }

    // Marks a combination as held by another program.
    void setTaken(std::int64_t keyCode, std::uint32_t modifiers, bool taken)
    {
        if (taken) {
            m_taken.insert({{keyCode, modifiers}, true});
        } else {
            m_taken.erase({keyCode, modifiers});
        }
    }
    // Delivers a press with the given id to the handler; none without a handler.
    std::optional<bool> press(HotKeyId id) { return m_handler ? std::optional(m_handler(id)) : std::nullopt; }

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
    Handler m_handler;
    std::map<Registration, Entry> m_registered;
    std::map<std::pair<std::int64_t, std::uint32_t>, bool> m_taken;
    Registration m_next = 1;
    int m_registerCalls = 0;
    int m_unregisterCalls = 0;
    int m_handlerInstalls = 0;
};

} // namespace tamblor
