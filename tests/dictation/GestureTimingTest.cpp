// How long a key counts as held, and when a late second tap still makes a double tap: the key
// events' own times when they are plausible, the clock otherwise.
#include "dictation/DictationGestures.h"
#include "support/VirtualScheduler.h"

#include <gtest/gtest.h>

namespace tamblor {
namespace {

using namespace std::chrono_literals;

TEST(GestureTiming, AHoldCountsByTheEventTimesUnlessTheyAreImplausible)
{
    struct Row {
        const char* name;
        double pressedAtEvent;
        double releasedAtEvent;
        double expected; // the clock says 0.8 s
    };
    const Row rows[] = {
        {"plausible event times", 100.0, 100.2, 0.2},
        {"no event time for the press", 0.0, 100.2, 0.8},
        {"release before the press by the events", 100.0, 99.5, 0.8},
        {"thirty seconds or more by the events", 100.0, 130.0, 0.8},
        {"just under thirty seconds by the events", 100.0, 129.5, 29.5},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        VirtualScheduler scheduler;
        DictationGestures gestures(scheduler);
        gestures.accept(scheduler.now(), row.pressedAtEvent);
        scheduler.advance(800ms);
        EXPECT_NEAR(gestures.release(row.releasedAtEvent), row.expected, 1e-9);
    }
}

TEST(GestureTiming, ALateSecondTapPairsOnlyWithinTheWindowAndTwoSecondsOfTheConclusion)
{
    struct Row {
        const char* name;
        double secondPressAtEvent; // the first tap was released at event time 10.0
        std::chrono::milliseconds handledAfter; // since the single tap was concluded
        bool accepted; // whether the second press became a recording in between
        bool expected;
    };
    const Row rows[] = {
        {"inside the window, handled soon", 10.25, 500ms, false, true},
        {"on the window's edge", 10.5, 500ms, false, true},
        {"after the window by the events", 10.55, 500ms, false, false},
        {"before the release by the events", 9.9, 500ms, false, false},
        {"handled two seconds after the conclusion", 10.25, 2000ms, false, false},
        {"another press was accepted since", 10.25, 500ms, true, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        VirtualScheduler scheduler;
        DictationGestures gestures(scheduler);
        gestures.accept(scheduler.now(), 9.9);
        static_cast<void>(gestures.release(10.0));
        scheduler.advance(300ms);
        gestures.noteSingleTap();
        if (row.accepted) {
            gestures.accept(scheduler.now(), 10.1);
        }
        scheduler.advance(row.handledAfter);
        EXPECT_EQ(gestures.isLateDoubleTap(row.secondPressAtEvent, 500ms), row.expected);
    }
}

} // namespace
} // namespace tamblor
