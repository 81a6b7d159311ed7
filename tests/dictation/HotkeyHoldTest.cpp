// The program's own key held for a recording, as the texts delivered meanwhile wait for it, on the
// virtual clock.
#include "dictation/HotkeyHold.h"

#include "settings/LogLines.h"
#include "settings/TestHome.h"
#include "support/VirtualScheduler.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tamblor {
namespace {

using namespace std::chrono_literals;

struct Held {
    VirtualScheduler scheduler;
    std::vector<bool> told; // what the key poster heard
    bool down = true; // what the keyboard says of the key
    // What the pill was told to name, at each change.
    std::vector<std::string> shown;
    std::shared_ptr<HotkeyHold> hold = HotkeyHold::create([this](bool held) { told.push_back(held); },
        [this](RecordingKind) { return down; },
        [this] { shown.push_back(hold->shownWait().value_or("")); });
    CancellationSource cancel;
    // Set once the wait is over: "released", or "cancelled".
    std::optional<std::string> ended;

    Held() { testing::TestHome::get(); }

    void startWaiting()
    {
        [](Held* self) -> Task<void> {
            try {
                const bool released
                    = co_await HotkeyHold::untilReleased(self->hold, self->scheduler, self->cancel.token());
                self->ended = released ? "released" : "still down";
            } catch (const Cancelled&) {
                self->ended = "cancelled";
            }
        }(this)
                              .detach();
        scheduler.runPending();
    }
    void advance(std::chrono::milliseconds by)
    {
        scheduler.advance(by);
        scheduler.runPending();
    }
};

TEST(HotkeyHold, ATextWaitsUntilEveryKeyHeldForARecordingIsUp)
{
    Held held;
    const testing::LogLines log;
    held.hold->pressed(RecordingKind::dictation);
    held.hold->pressed(RecordingKind::note);
    held.startWaiting();
    held.advance(30s);
    EXPECT_FALSE(held.ended);
    held.hold->released(RecordingKind::dictation);
    held.advance(10ms);
    EXPECT_FALSE(held.ended) << "the note key is still held";
    held.hold->released(RecordingKind::note);
    held.advance(10ms);
    EXPECT_EQ(held.ended, "released");
    // The poster heard of the hold once, and of its end once.
    EXPECT_EQ(held.told, (std::vector<bool>{true, false}));
    EXPECT_EQ(
        log.containing("The dictation key is held for the next recording: the text waits for its release").size(), 1u);
    EXPECT_EQ(log.containing("The dictation key was released after 30.0s: the text goes in now").size(), 1u);
}

// The keyboard monitor stopped while the key was held, and its release never came (or it comes
// late, on a busy desktop): the keyboard says it is up, and the text goes in within a second.
TEST(HotkeyHold, AReleaseThatNeverCameEndsTheWaitOnceTheKeyIsUp)
{
    Held held;
    const testing::LogLines log;
    held.hold->pressed(RecordingKind::dictation);
    held.startWaiting();
    held.advance(5s);
    EXPECT_FALSE(held.ended);
    held.down = false;
    held.advance(HotkeyHold::recheck);
    EXPECT_EQ(held.ended, "released");
    EXPECT_EQ(held.told, (std::vector<bool>{true, false}));
    EXPECT_EQ(log.containing("The dictation key was released after 6.0s: the text goes in now").size(), 1u);
    // The release that comes late changes nothing.
    held.hold->released(RecordingKind::dictation);
    EXPECT_EQ(held.told, (std::vector<bool>{true, false}));
}

// Dictation was switched off while the key held a recording (the key is then the user's), or every
// job was cancelled.
TEST(HotkeyHold, LettingGoOrACancelEndsTheWait)
{
    {
        Held held;
        const testing::LogLines log;
        held.hold->pressed(RecordingKind::dictation);
        held.startWaiting();
        held.advance(2s);
        held.hold->letGo();
        held.advance(10ms);
        EXPECT_EQ(held.ended, "released");
        EXPECT_EQ(held.told, (std::vector<bool>{true, false}));
        EXPECT_EQ(log.containing("The recording held by the dictation key was dropped after 2.0s").size(), 1u);
        // Its release later changes nothing.
        held.hold->released(RecordingKind::dictation);
        EXPECT_EQ(held.told, (std::vector<bool>{true, false}));
    }
    {
        Held held;
        held.hold->pressed(RecordingKind::note);
        held.startWaiting();
        held.advance(2s);
        held.cancel.cancel();
        held.advance(10ms);
        EXPECT_EQ(held.ended, "cancelled");
    }
}

// A text that waits for the key says so on the pill after 2 s, naming the key as the desktop does,
// and no longer once the wait is over. A key the keyboard still reports down after its
// recording's limit ends the wait without a release; its name is kept for the message.
TEST(HotkeyHold, ALongWaitNamesTheKeyAndEndsAtTheRecordingLimit)
{
    {
        Held held;
        held.hold->setKeys({"AltGr", 20s}, {"F9", 60s});
        held.hold->pressed(RecordingKind::dictation);
        held.startWaiting();
        held.advance(1999ms);
        EXPECT_EQ(held.hold->shownWait(), std::nullopt);
        held.advance(1ms);
        EXPECT_EQ(held.hold->shownWait(), "AltGr");
        held.down = false;
        held.hold->released(RecordingKind::dictation);
        held.advance(10ms);
        EXPECT_EQ(held.ended, "released");
        EXPECT_EQ(held.shown, (std::vector<std::string>{"AltGr", ""}));
    }
    {
        Held held;
        const testing::LogLines log;
        held.hold->setKeys({"AltGr", 20s}, {"F9", 60s});
        held.hold->pressed(RecordingKind::note);
        held.startWaiting();
        held.advance(59s);
        EXPECT_FALSE(held.ended);
        held.advance(1s);
        EXPECT_EQ(held.ended, "still down");
        EXPECT_EQ(held.hold->shownWait(), std::nullopt);
        EXPECT_EQ(held.hold->heldName(), "F9");
        EXPECT_EQ(log.containing("The note key (F9) was still down after 60s").size(), 1u);
    }
}

} // namespace
} // namespace tamblor
