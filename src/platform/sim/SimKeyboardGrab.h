#pragma once

#include "platform/KeyboardGrab.h"
#include "platform/OpenMenus.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace tamblor {

// A keyboard that the test lets another program hold, or a menu open over the focused window (as
// such, or as the pop-ups shown over it, which count as the real desktop counts them), with the
// window that has the keyboard focus, and the program's own key grab; counts the questions.
class SimKeyboardGrab final : public KeyboardGrab {
public:
    static constexpr std::uint64_t editorWindow = 0x1200001;

    bool isHeldElsewhere() override { return look().heldElsewhere; }
    Sight look() override
    {
        ++m_asked;
        std::vector<OpenMenus::Popup> popups;
        {
            std::lock_guard lock(m_mutex);
            popups = m_popups;
        }
        const bool menu = m_menu || takesTheKeys(OpenMenus::classify(popups), m_held);
        return {m_held || menu, m_focus, menu, m_ownKey};
    }

    void setHeldElsewhere(bool held) { m_held = held; }
    // A menu or pop-up open over the focused window, which may or may not hold the keyboard.
    void setMenuOpen(bool open) { m_menu = open; }
    // The pop-ups shown over the focused window now (none: an empty list).
    void showPopups(std::vector<OpenMenus::Popup> popups)
    {
        std::lock_guard lock(m_mutex);
        m_popups = std::move(popups);
    }
    void setFocus(std::uint64_t window) { m_focus = window; }
    // The program's own key grab holds the keyboard (a plain key held for a recording).
    void setHeldByOwnKey(bool held) { m_ownKey = held; }
    std::size_t asked() const { return m_asked; }

private:
    std::atomic<bool> m_held = false;
    std::atomic<bool> m_menu = false;
    std::atomic<bool> m_ownKey = false;
    std::atomic<std::uint64_t> m_focus = editorWindow;
    std::atomic<std::size_t> m_asked = 0;
    std::mutex m_mutex;
    std::vector<OpenMenus::Popup> m_popups;
};

} // namespace tamblor
