/*
 * Queues problem texts and shows them one at a time, only while dictation is idle and the pill is
 * hidden. Each change of the pill or of dictation's state leads to whenAtRest, which schedules a
 * check that shows the front text; hiding that message is a change too, and brings up the next.
 */
#include "dictation/StoreProblems.h"

#include "pill/PillPresenter.h"
#include "support/MainThread.h"

#include <algorithm>
#include <variant>

namespace tamblor {

namespace {

constexpr double errorSeconds = 3.0;

} // namespace

StoreProblems::StoreProblems(Sources sources)
    : m_sources(std::move(sources))
{
    // Unobserved in the destructor: the pill outlives its owner's parts.
    m_pillObserver = m_sources.pill.model().observe([this] { whenAtRest(); });
}

StoreProblems::~StoreProblems()
{
    m_sources.pill.model().unobserve(m_pillObserver);
    // The timer's callback uses this object, so it must not run after the object is gone.
    if (m_check)
        m_sources.scheduler.cancelTimer(*m_check);
}

void StoreProblems::show(std::string text)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    if (!m_sources.pillOn())
        return;
    if (std::find(m_waiting.begin(), m_waiting.end(), text) == m_waiting.end())
        m_waiting.push_back(std::move(text));
    whenAtRest();
}

bool StoreProblems::atRest() const
{
    return m_sources.idle() && std::holds_alternative<PillModel::Hidden>(m_sources.pill.model().phase());
}

void StoreProblems::whenAtRest()
{
    if (m_waiting.empty() || !atRest())
        return;
    if (m_check)
        m_sources.scheduler.cancelTimer(*m_check);
    m_check = m_sources.scheduler.schedule(Scheduler::Duration::zero(), [this] {
        // Cleared first, because showing the message changes the pill and can lead back into
        // whenAtRest, which would cancel the timer that is running now.
        m_check.reset();
        if (m_waiting.empty() || !atRest())
            return;
        const std::string text = std::move(m_waiting.front());
        m_waiting.pop_front();
        m_sources.pill.show(PillModel::Message{text, true});
        m_sources.pill.scheduleHide(errorSeconds);
    });
}

} // namespace tamblor
