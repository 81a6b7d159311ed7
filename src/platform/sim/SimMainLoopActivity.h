#pragma once

#include "platform/MainLoopActivity.h"

namespace tamblor {

// A main loop that the test makes wait and wake. A new observer hears at once that the loop waits.
class SimMainLoopActivity final : public MainLoopActivity {
public:
    bool observe(Observer observer) override
    {
        m_observer = reports ? std::move(observer) : nullptr;
        if (m_observer && m_waiting)
            m_observer(true);
        return reports;
    }
    void waits()
    {
        m_waiting = true;
        if (m_observer)
            m_observer(true);
    }
    void wakes()
    {
        m_waiting = false;
        if (m_observer)
            m_observer(false);
    }

    bool reports = true; // false: a loop that can't tell its waits

private:
    Observer m_observer;
    bool m_waiting = false;
};

} // namespace tamblor
