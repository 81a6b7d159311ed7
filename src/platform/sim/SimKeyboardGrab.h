#pragma once

#include "platform/KeyboardGrab.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace tamblor {

// A keyboard that the test lets another program hold, or a menu open over the focused window,
// with the window that has the keyboard focus; counts the questions.
class SimKeyboardGrab final : public KeyboardGrab {
public:
    static constexpr std::uint64_t editorWindow = 0x1200001;

    bool isHeldElsewhere() override
    {
        ++m_asked;
        return m_held || m_menu;
    }
    Sight look() override
    {
        ++m_asked;
        return {m_held || m_menu, m_focus, m_menu};
    }

    void setHeldElsewhere(bool held) { m_held = held; }
    // A menu or pop-up open over the focused window, which may or may not hold the keyboard.
    void setMenuOpen(bool open) { m_menu = open; }
    void setFocus(std::uint64_t window) { m_focus = window; }
    std::size_t asked() const { return m_asked; }

private:
    std::atomic<bool> m_held = false;
    std::atomic<bool> m_menu = false;
    std::atomic<std::uint64_t> m_focus = editorWindow;
    std::atomic<std::size_t> m_asked = 0;
};

} // namespace tamblor
