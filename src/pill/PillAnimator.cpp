/*
 * Each animated value is a Track that computes its position from the time passed in, so nothing
 * advances between calls. settle() jumps every track to the model's state, while follow() compares
 * that state with the current targets and starts glides where they differ. motion(),
 * phaseProgress() and running() then only read the tracks. Callers must pass times from one clock
 * throughout.
 */
#include "pill/PillAnimator.h"

#include "pill/Bars.h"
#include "pill/NotchChrome.h"

#include <algorithm>
#include <cmath>

namespace tamblor {

double PillAnimator::Track::at(double now) const
{
    // Also keeps a settled track, whose duration is 0, from dividing by zero below.
    if (duration <= 0 || now >= start + duration)
        return to;
    const double p = std::clamp((now - start) / duration, 0.0, 1.0);
    const double k = eased ? easeOut(p) : p;
    return from + (to - from) * k;
}

void PillAnimator::Track::retarget(double target, double now, double seconds, bool easeOut)
{
    // Without this, calling follow() on every frame would restart the glide each time and it would
    // never arrive on schedule.
    if (target == to)
        return;
    // Must come before the other fields change, since at() reads them; a glide interrupted halfway
    // then continues without a jump.
    from = at(now);
    to = target;
    start = now;
    duration = seconds;
    eased = easeOut;
}

void PillAnimator::Track::settle(double value)
{
    from = to = value;
    duration = 0;
}

double PillAnimator::easeOut(double p)
{
    // Control points (0, 0) and (0.58, 1): find t with x(t) = p by bisection (x rises
    // monotonically), then return y(t).
    p = std::clamp(p, 0.0, 1.0);
    // One coordinate of a cubic Bézier whose end points are 0 and 1, with c1 and c2 as the control
    // values.
    const auto bezier = [](double t, double c1, double c2) {
        const double u = 1 - t;
        return 3 * u * u * t * c1 + 3 * u * t * t * c2 + t * t * t;
    };
    double low = 0;
    double high = 1;
    // Forty halvings narrow t to under 1e-12. For p = 0.5, t ends near 0.626 and the result is
    // about 0.68.
    for (int i = 0; i < 40; ++i) {
        const double mid = (low + high) / 2;
        (bezier(mid, 0, 0.58) < p ? low : high) = mid;
    }
    return bezier((low + high) / 2, 0, 1);
}

void PillAnimator::settle(const PillModel& model, double now)
{
    const PillMotion target = PillMotion::settled(model, now);
    for (std::size_t i = 0; i < m_levels.size(); ++i)
        m_levels[i].settle(target.levels[i]);
    m_phase.settle(1);
    m_sendBadge.settle(target.sendBadge);
    m_notchWidth.settle(target.notchShape.width);
    m_notchHeight.settle(target.notchShape.height);
    m_notchOpacity.settle(target.notchOpacity);
    // Remembered so that the next follow() doesn't cross-fade into a phase already shown.
    m_lastPhase = model.phase();
}

bool PillAnimator::follow(const PillModel& model, double now)
{
    const PillMotion target = PillMotion::settled(model, now);
    for (std::size_t i = 0; i < m_levels.size(); ++i)
        m_levels[i].retarget(target.levels[i], now, Bars::glideSeconds, false);
    m_sendBadge.retarget(target.sendBadge, now, PillView::sendBadgeSeconds);
    m_notchWidth.retarget(target.notchShape.width, now, NotchChrome::resizeSeconds);
    m_notchHeight.retarget(target.notchShape.height, now, NotchChrome::resizeSeconds);
    m_notchOpacity.retarget(target.notchOpacity, now, NotchChrome::fadeSeconds);
    if (model.phase() == m_lastPhase)
        return false;
    m_lastPhase = model.phase();
    // Restarts from 0 even if an earlier fade is still running. The track is linear because
    // phaseProgress() applies the curve itself; easing here too would apply it twice.
    m_phase = Track{0, 1, now, PillView::phaseSeconds, false};
    return true;
}

PillMotion PillAnimator::motion(double now) const
{
    PillMotion motion;
    for (std::size_t i = 0; i < m_levels.size(); ++i)
        motion.levels[i] = float(m_levels[i].at(now));
    motion.sendBadge = m_sendBadge.at(now);
    motion.notchShape = {m_notchWidth.at(now), m_notchHeight.at(now)};
    motion.notchOpacity = m_notchOpacity.at(now);
    motion.time = now;
    return motion;
}

double PillAnimator::phaseProgress(double now) const
{
    return easeOut(m_phase.at(now));
}

bool PillAnimator::running(double now) const
{
    for (const Track& track : m_levels) {
        if (track.running(now))
            return true;
    }
    for (const Track* track : {&m_phase, &m_sendBadge, &m_notchWidth, &m_notchHeight, &m_notchOpacity}) {
        if (track->running(now))
            return true;
    }
    return false;
}

} // namespace tamblor
