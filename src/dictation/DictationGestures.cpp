/*
 * Measures key presses on two time scales, the key events' own times and the scheduler's clock.
 * accept() stores a press on both, release() turns it into a held time, and noteSingleTap() keeps
 * that release for isLateDoubleTap() to compare with the next press. Each timer kind has one slot
 * for its id.
 */
#include "dictation/DictationGestures.h"

namespace tamblor {
namespace {

using namespace std::chrono_literals;

// A second tap handled after the window closed still counts when it comes this soon after.
constexpr double lateTapGrace = 2.0;
// Held longer than this, a hold counts from the wall clock instead of the event times.
constexpr double implausibleHold = 30.0;
// Another key this soon after the press makes the press part of a shortcut.
constexpr auto shortcutGrace = 1500ms;

} // namespace

DictationGestures::DictationGestures(Scheduler& scheduler)
    : m_scheduler(scheduler)
    , m_pressedAt(scheduler.now())
{
}

DictationGestures::~DictationGestures()
{
    for (const Timer timer : {Timer::tapWindow, Timer::holdConfirm, Timer::shortcutWatch}) {
        cancel(timer);
    }
}

bool DictationGestures::isLateDoubleTap(double pressedAtEvent, Scheduler::Duration window) const
{
    if (!m_lastSingleTap) {
        return false;
    }
    // Clock time limits how late the press may be handled; event times decide whether the taps
    // were close enough. With a 0.3 s window, a release at 10.0 and a press at 10.25 pair if the
    // tap was concluded under 2 s ago.
    const double sinceDecided = m_scheduler.secondsSince(m_lastSingleTap->decidedAt);
    const double gap = pressedAtEvent - m_lastSingleTap->releasedAt;
    return sinceDecided < lateTapGrace && gap >= 0 && gap <= std::chrono::duration<double>(window).count();
}

void DictationGestures::accept(Scheduler::TimePoint pressedAt, double pressedAtEvent)
{
    m_ignoreNextRelease = false;
    m_pressedAt = pressedAt;
    m_pressedAtEvent = pressedAtEvent;
    // Forgets the earlier tap, so isLateDoubleTap() has to be asked before this.
    m_lastSingleTap.reset();
}

bool DictationGestures::withinShortcutGrace() const
{
    return m_scheduler.now() - m_pressedAt < shortcutGrace;
}

bool DictationGestures::takeIgnoredRelease()
{
    return std::exchange(m_ignoreNextRelease, false);
}

double DictationGestures::release(double releasedAtEvent)
{
    m_tapReleasedAt = releasedAtEvent;
    const double byEvents = m_tapReleasedAt - m_pressedAtEvent;
    // An event time of 0 counts as none. Press 100.0 and release 100.4 give 0.4 s; release 131.0
    // gives 31 s, so the clock decides.
    return m_pressedAtEvent > 0 && byEvents >= 0 && byEvents < implausibleHold ? byEvents
                                                                               : m_scheduler.secondsSince(m_pressedAt);
}

void DictationGestures::noteSingleTap()
{
    // Uses the release time stored by release(), which must come first.
    m_lastSingleTap = SingleTap{m_tapReleasedAt, m_scheduler.now()};
}

void DictationGestures::schedule(Timer timer, Scheduler::Duration after, std::function<void()> work)
{
    cancel(timer);
    slot(timer) = m_scheduler.schedule(after, std::move(work));
}

void DictationGestures::cancel(Timer timer)
{
    if (const auto& id = slot(timer)) {
        m_scheduler.cancelTimer(*id);
    }
}

std::optional<Scheduler::TimerId>& DictationGestures::slot(Timer timer)
{
    switch (timer) {
    case Timer::tapWindow:
        return m_tapWindow;
    case Timer::holdConfirm:
        return m_holdConfirm;
    case Timer::shortcutWatch:
        return m_shortcutWatch;
    }
    return m_tapWindow;
}

} // namespace tamblor
