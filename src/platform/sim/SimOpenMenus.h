#pragma once

#include "platform/OpenMenus.h"

#include <atomic>

namespace tamblor {

// A menu that the test opens over the focused window and closes again.
class SimOpenMenus final : public OpenMenus {
public:
    bool overFocusedWindow() override { return m_open; }

    void setOpen(bool open) { m_open = open; }

private:
    std::atomic<bool> m_open = false;
};

} // namespace tamblor
