/*
 * Answers key queries from values a test puts in: the keys held down, the keys that shift
 * characters, and a word of flags. One mutex guards all three, so a test thread may change them
 * while another thread asks. They are independent: setting a key down leaves the flags alone, so a
 * test that needs both sets both.
 */
#pragma once

#include "platform/KeyState.h"

#include <mutex>
#include <set>

namespace tamblor {

// Key state set by the test.
class SimKeyState final : public KeyState {
public:
    bool isKeyDown(std::int64_t keyCode) override
    {
        std::lock_guard lock(m_mutex);
        return m_down.contains(keyCode);
    }
    std::uint64_t flags() override
    {
        std::lock_guard lock(m_mutex);
        return m_flags;
    }

    void setKeyDown(std::int64_t keyCode, bool down)
    {
        std::lock_guard lock(m_mutex);
        // Keys are kept as a set, so two downs in a row need only one release, and releasing a key
        // that isn't down does nothing.
        if (down) {
            m_down.insert(keyCode);
        } else {
            m_down.erase(keyCode);
        }
    }
    bool shiftsCharacters(std::int64_t keyCode) override
    {
        std::lock_guard lock(m_mutex);
        return m_characterShifts.contains(keyCode);
    }
    // The layout makes the key a character shift (AltGr), or not.
    void setShiftsCharacters(std::int64_t keyCode, bool shifts)
    {
        std::lock_guard lock(m_mutex);
        if (shifts) {
            m_characterShifts.insert(keyCode);
        } else {
            m_characterShifts.erase(keyCode);
        }
    }
    void setFlags(std::uint64_t flags)
    {
        std::lock_guard lock(m_mutex);
        m_flags = flags;
    }

private:
    std::mutex m_mutex;
    std::set<std::int64_t> m_down;
    std::set<std::int64_t> m_characterShifts;
    std::uint64_t m_flags = 0;
};

} // namespace tamblor
