/*
 * Delays the hiding of a pill message until its key is up. One message at a time is held, and its
 * display time starts from the release event or from a timer that sets itself again while the key
 * is down, whichever notices first.
 */
#include "dictation/MessageHold.h"

#include "pill/PillPresenter.h"
#include "support/MainThread.h"

namespace tamblor {
namespace {

using namespace std::chrono_literals;

constexpr auto checkEvery = 250ms;

} // namespace

MessageHold::MessageHold(Scheduler& scheduler, PillPresenter& pill)
    : m_scheduler(scheduler)
    , m_pill(pill)
{
}

MessageHold::~MessageHold()
{
    cancel();
}

void MessageHold::hideAfterRelease(PillModel::Phase message,
    RecordingKind key,
    double seconds,
    std::function<bool()> isHeld)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    cancel();
    m_held = Held{std::move(message), key, seconds, std::move(isHeld)};
    check();
}

void MessageHold::released(RecordingKind key)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    if (m_held && m_held->key == key)
        startTime();
}

void MessageHold::cancel()
{
    if (m_check)
        m_scheduler.cancelTimer(*m_check);
    m_check.reset();
    m_held.reset();
}

void MessageHold::check()
{
    // The timer that led here has fired, so its id must not be cancelled later.
    m_check.reset();
    if (!m_held)
        return;
    if (!m_held->isHeld()) {
        startTime();
        return;
    }
    m_check = m_scheduler.schedule(checkEvery, [this] { check(); });
}

void MessageHold::startTime()
{
    // Moved out first, because cancel() clears m_held; it also stops the timer when the release
    // event came first.
    const Held held = std::move(*m_held);
    cancel();
    // Something newer on the pill owns its own time.
    if (m_pill.model().phase() == held.message)
        m_pill.scheduleHide(held.seconds);
}

} // namespace tamblor
