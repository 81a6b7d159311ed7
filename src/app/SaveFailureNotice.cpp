/*
 * Gathers the save results of two stores into at most one pending message. changed() acts only
 * when a store's failing state flips, and a zero-delay timer then runs tell(), which names the
 * stores still marked untold and clears the marks. The failing state outlives the message, which
 * keeps repeated failures silent.
 */
#include "app/SaveFailureNotice.h"

#include "support/MainThread.h"

namespace tamblor {

SaveFailureNotice::SaveFailureNotice(Scheduler& scheduler, Tell tell)
    : m_scheduler(scheduler)
    , m_tell(std::move(tell))
{
}

SaveFailureNotice::~SaveFailureNotice()
{
    // The timer's callback captures this, so it must not stay scheduled after the object is gone.
    if (m_telling)
        m_scheduler.cancelTimer(*m_telling);
}

void SaveFailureNotice::historyChanged(bool saveFailed)
{
    changed(m_history, saveFailed);
}

void SaveFailureNotice::statisticsChanged(bool saveFailed)
{
    changed(m_statistics, saveFailed);
}

std::string SaveFailureNotice::message(bool history, bool statistics)
{
    if (history && statistics)
        return "History and statistics not saved";
    if (history)
        return "History couldn't be saved";
    if (statistics)
        return "Statistics couldn't be saved";
    return {};
}

void SaveFailureNotice::changed(Store& store, bool saveFailed)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    if (saveFailed == store.failing)
        return;
    store.failing = saveFailed;
    // A store that writes again before the turn ends has nothing to tell.
    store.untold = saveFailed;
    // One timer serves both stores: if statistics fail while history's timer is pending, only the
    // mark is set.
    if (saveFailed && !m_telling)
        m_telling = m_scheduler.schedule(Scheduler::Duration::zero(), [this] { tell(); });
}

void SaveFailureNotice::tell()
{
    // Cleared before m_tell runs, so a failure reported from inside it can schedule the next
    // message.
    m_telling.reset();
    const std::string text = message(m_history.untold, m_statistics.untold);
    m_history.untold = false;
    m_statistics.untold = false;
    if (!text.empty() && m_tell)
        m_tell(text);
}

} // namespace tamblor
