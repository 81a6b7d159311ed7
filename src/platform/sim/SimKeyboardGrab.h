#pragma once

#include "platform/KeyboardGrab.h"

#include <atomic>
#include <cstddef>

namespace tamblor {

// A keyboard that the test lets another program hold; counts the questions.
class SimKeyboardGrab final : public KeyboardGrab {
public:
    bool isHeldElsewhere() override
    {
        ++m_asked;
        return m_held;
    }

    void setHeldElsewhere(bool held) { m_held = held; }
    std::size_t asked() const { return m_asked; }

private:
    std::atomic<bool> m_held = false;
    std::atomic<std::size_t> m_asked = 0;
};

} // namespace tamblor
