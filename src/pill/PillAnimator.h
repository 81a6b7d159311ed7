#pragma once

#include "pill/PillModel.h"
#include "pill/PillView.h"

namespace tamblor {

// The pill's animations as values over time (seconds on the Scheduler's clock): the level bars
// glide linearly over 0.08 s, a phase change cross-fades over 0.15 s, the send badge fades and
// grows over 0.15 s, the notch backdrop resizes over 0.15 s and fades over 0.12 s (all eased
// out). It holds no timer: the window asks it for the values of each frame.
class PillAnimator final {
public:
    // One value gliding from `from` to `to`.
    struct Track {
        double from = 0;
        double to = 0;
        double start = 0;
        double duration = 0;
        bool eased = true;

        double at(double now) const;
        bool running(double now) const { return now < start + duration && from != to; }
        // Starts towards `target` from where the value is now (nothing when already heading there).
        void retarget(double target, double now, double seconds, bool easeOut = true);
        void settle(double value);
    };

    // The ease-out timing curve (cubic Bézier 0, 0, 0.58, 1) at linear progress p (0…1).
    static double easeOut(double p);

    // Jumps to the model's values (a hidden window shows no motion).
    void settle(const PillModel& model, double now);
    // Starts the motions towards the model's values that changed; true when the phase changed.
    bool follow(const PillModel& model, double now);

    PillMotion motion(double now) const;
    // The cross-fade of the latest phase change, eased: 0 just changed … 1 done.
    double phaseProgress(double now) const;
    bool running(double now) const;

private:
    std::array<Track, PillModel::levelCount> m_levels;
    Track m_phase;
    Track m_sendBadge;
    Track m_notchWidth;
    Track m_notchHeight;
    Track m_notchOpacity;
    PillModel::Phase m_lastPhase = PillModel::Hidden{};
};

} // namespace tamblor
