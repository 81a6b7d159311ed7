/*
 * Holds one callback until dictation rests: whenIdle stores it, and the next stateChanged that
 * reports idle posts it to the scheduler.
 */
#include "app/DictationIdleGate.h"

#include "support/MainThread.h"
#include "support/Scheduler.h"

#include <utility>

namespace tamblor {

DictationIdleGate::DictationIdleGate(Scheduler& scheduler, std::weak_ptr<DictationController> controller)
    : m_scheduler(scheduler)
    , m_controller(std::move(controller))
{
}

bool DictationIdleGate::isIdle() const
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    const auto controller = m_controller.lock();
    // A controller that no longer exists counts as idle.
    return !controller || controller->state() == DictationController::State::idle();
}

void DictationIdleGate::whenIdle(std::function<void()> then)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    // Replaces a call still waiting; the current state isn't looked at here.
    m_then = std::move(then);
}

void DictationIdleGate::stateChanged(const DictationController::State& state)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    if (m_then && state == DictationController::State::idle())
        m_scheduler.post(std::exchange(m_then, {}));
}

} // namespace tamblor
