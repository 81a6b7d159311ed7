#pragma once

#include "support/Scheduler.h"

#include <functional>
#include <memory>
#include <utility>

namespace tamblor {

// A page's redraw, asked for any number of times in one turn of the main loop and run once on the
// next, and never once the page is gone (alive turns false in its destructor).
class CoalescedRefresh {
public:
    CoalescedRefresh(Scheduler& scheduler, std::shared_ptr<bool> alive, std::function<void()> refresh)
        : m_scheduler(scheduler)
        , m_alive(std::move(alive))
        , m_refresh(std::move(refresh))
    {
    }

    void request()
    {
        if (m_pending)
            return;
        m_pending = true;
        m_scheduler.post([this, alive = m_alive] {
            if (!*alive)
                return;
            m_pending = false;
            m_refresh();
        });
    }

private:
    Scheduler& m_scheduler;
    std::shared_ptr<bool> m_alive;
    std::function<void()> m_refresh;
    bool m_pending = false;
};

} // namespace tamblor
