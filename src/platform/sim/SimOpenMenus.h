#pragma once

#include "platform/OpenMenus.h"

#include <atomic>

namespace tamblor {

// A menu, or a list, that the test opens over the focused window and closes again.
class SimOpenMenus final : public OpenMenus {
public:
    Shown shownOverFocusedWindow() override { return {m_open, m_list}; }

    void setOpen(bool open) { m_open = open; }
    // A combo box's list or a suggestion list (it takes keys only while it holds the keyboard).
    void setListOpen(bool open) { m_list = open; }

private:
    std::atomic<bool> m_open = false;
    std::atomic<bool> m_list = false;
};

} // namespace tamblor
