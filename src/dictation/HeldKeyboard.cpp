/*
 * Counts the jobs waiting for the keyboard and keeps the look taken when the latest recording
 * started. A Wait adds one while it lives; when the count returns to zero the time is kept, so
 * keysGoElsewhere() stays true a little longer.
 */
#include "dictation/HeldKeyboard.h"

#include "support/Executor.h"
#include "support/MainThread.h"

namespace tamblor {

std::shared_ptr<HeldKeyboard> HeldKeyboard::create(Scheduler& scheduler, std::function<void()> onWaitChange)
{
    return std::shared_ptr<HeldKeyboard>(new HeldKeyboard(scheduler, std::move(onWaitChange)));
}

HeldKeyboard::HeldKeyboard(Scheduler& scheduler, std::function<void()> onWaitChange)
    : m_scheduler(scheduler)
    , m_onWaitChange(std::move(onWaitChange))
{
}

void HeldKeyboard::lookAtRecordingStart(const TextDesktop& desktop)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    // Each recording gets its own box, so a late answer lands with the recording that asked and
    // not with a newer one.
    auto look = std::make_shared<std::optional<KeyboardGrab::Sight>>();
    m_atStart = look;
    if (!desktop.keyboardGrab || !desktop.background)
        return;
    KeyboardGrab* grab = desktop.keyboardGrab;
    Scheduler* scheduler = &m_scheduler;
    desktop.background->execute([grab, scheduler, look] {
        const KeyboardGrab::Sight sight = grab->look();
        scheduler->post([look, sight] { *look = sight; });
    });
}

bool HeldKeyboard::keysGoElsewhere() const
{
    using namespace std::chrono_literals;
    constexpr auto afterwards = 500ms;
    return m_waiting > 0 || (m_backAt && m_scheduler.now() - *m_backAt < afterwards);
}

void HeldKeyboard::waitChanged(int by)
{
    m_waiting += by;
    // Going from two waits to one sets no time. It is set before the callback, so a listener
    // already sees the new state.
    if (m_waiting == 0)
        m_backAt = m_scheduler.now();
    if (m_onWaitChange)
        m_onWaitChange();
}

HeldKeyboard::Wait::Wait(std::weak_ptr<HeldKeyboard> owner)
    : m_owner(std::move(owner))
{
    if (const auto held = m_owner.lock())
        held->waitChanged(+1);
}

HeldKeyboard::Wait::~Wait()
{
    if (const auto held = m_owner.lock())
        held->waitChanged(-1);
}

} // namespace tamblor
