/*
 * These tests drive the key grab machine with hand-made events and times, without an X server. Key
 * events enter through `onGrabbed` or `onUngrabbed`, pass the filters and listeners registered in
 * `KeyTapRegistry`, and the machine's requests come out through a recording keyboard as a list of
 * words. Expectations compare that list in order, since the order of answering, grabbing,
 * ungrabbing and posting is what decides where keys end up. `X11OwnKeyPosts` tells the machine
 * which keys the program typed itself. Time moves only through the time points passed in, so calls
 * in a test should be given in rising or equal time.
 */
#include "platform/KeyTapRegistry.h"
#include "platform/linux/X11KeyCodes.h"
#include "platform/linux/X11KeyGrabMachine.h"
#include "platform/linux/X11OwnKeyPosts.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

namespace tamblor {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Verdict = KeyEvents::Verdict;
using Answer = X11KeyGrabMachine::Keyboard::Answer;

// X keycodes of the evdev keymap.
constexpr int xA = 38, xX = 53, xSpace = 65, xShiftL = 50;
const Scheduler::TimePoint start{100s};

std::string keyName(int keycode)
{
    switch (keycode) {
    case xA:
        return "a";
    case xX:
        return "x";
    case xSpace:
        return "space";
    case xShiftL:
        return "shift";
    default:
        return std::to_string(keycode);
    }
}

// The X server as the machine sees it: records every request as a word.
class RecordingKeyboard final : public X11KeyGrabMachine::Keyboard {
public:
    void answer(Answer answer) override
    {
        log.push_back(answer == Answer::replay ? "replay" : answer == Answer::hold ? "hold" : "release");
    }
    // The attempt is logged even when refused, so a test can see that the machine asked before
    // falling back.
    bool grabKeyboard() override
    {
        log.push_back(grabRefused ? "grab refused" : "grab");
        return !grabRefused;
    }
    void ungrabKeyboard() override { log.push_back("ungrab"); }
    // One call makes one log entry, however many keys it carries. This lets a test check both the
    // order of the keys and that they went out as a single batch.
    void post(const std::vector<X11OutgoingKey>& keys) override
    {
        std::string line = "post";
        for (const auto& key : keys) {
            line += " " + keyName(key.keycode) + (key.press ? "↓" : "↑") + (key.ours ? "(ours)" : "");
        }
        log.push_back(line);
    }

    // Empties the log as it returns it, so an expectation covers just the requests made since the
    // previous `take`.
    std::vector<std::string> take() { return std::exchange(log, {}); }

    std::vector<std::string> log;
    bool grabRefused = false;
};

// A modifier gets `flagsChanged` for press and release alike, so its direction survives only in
// the `press` field of the returned key. The event carries the virtual code, while `keycode` stays
// the X one.
X11KeyGrabMachine::Key key(int keycode, bool press, bool fromXTest = false, bool isAutoRepeat = false)
{
    KeyEvent event;
    event.keyCode = X11KeyCodes::virtualKeyCode(keycode);
    event.type = X11KeyCodes::isModifierKey(keycode) ? KeyEvent::Type::flagsChanged
        : press                                      ? KeyEvent::Type::keyDown
                                                     : KeyEvent::Type::keyUp;
    event.isAutoRepeat = isAutoRepeat;
    return {keycode, press, fromXTest, event};
}

KeyEvent virtualKey(int keycode, bool press)
{
    return key(keycode, press).event;
}

class X11KeyGrabMachineTest : public ::testing::Test {
protected:
    X11KeyGrabMachineTest()
    {
        // The listener turns events into words such as "a↓", with "~" for a modifier change. It
        // dereferences the X keycode, so the keys used here must map back to one.
        taps.addListener([this](const KeyEvent& event) {
            const auto type = event.type;
            delivered.push_back(keyName(*X11KeyCodes::xKeycode(event.keyCode))
                + (type == KeyEvent::Type::keyDown      ? "↓"
                        : type == KeyEvent::Type::keyUp ? "↑"
                                                        : "~"));
        });
    }

    // A filter that drops every event of `keycode` (and sees the others).
    void dropKey(int keycode)
    {
        taps.addFilter({}, [this, keycode](const KeyEvent& event, KeyEvents::Context&) {
            ++filtered;
            return event.keyCode == X11KeyCodes::virtualKeyCode(keycode) ? Verdict::drop : Verdict::pass;
        });
    }

    // Hold Space to mute in short: Space is kept; a tap, or another key pressed meanwhile, types
    // the Space by re-posting it.
    void spaceTyping()
    {
        // The two flags carry the state between events. Space down sets `spaceHeld` and is
        // dropped; Space up while held re-posts a press and release and is dropped itself. If x
        // goes down first, Space is re-posted at that moment, x passes, and `swallowSpaceUp` marks
        // the later physical release.
        taps.addFilter({}, [this](const KeyEvent& event, KeyEvents::Context& context) {
            ++filtered;
            const auto retypeSpace = [&] {
                context.repost(virtualKey(xSpace, true));
                context.repost(virtualKey(xSpace, false));
                spaceHeld = false;
            };
            if (event.keyCode == X11KeyCodes::virtualKeyCode(xSpace)) {
                if (event.type == KeyEvent::Type::keyDown) {
                    spaceHeld = true;
                    return Verdict::drop;
                }
                // Tested before `spaceHeld`, which the re-post has already cleared: otherwise the
                // release would pass as a stray one after the Space had been typed.
                if (swallowSpaceUp) {
                    swallowSpaceUp = false;
                    return Verdict::drop;
                }
                if (!spaceHeld) {
                    return Verdict::pass;
                }
                retypeSpace();
                return Verdict::drop;
            }
            // Key-down alone counts as another key, so releasing a key that was pressed before
            // Space doesn't type the Space.
            if (event.type == KeyEvent::Type::keyDown && spaceHeld) {
                retypeSpace();
                swallowSpaceUp = true;
            }
            return Verdict::pass;
        });
    }

    RecordingKeyboard keyboard;
    KeyTapRegistry taps;
    X11OwnKeyPosts ownPosts;
    // The machine is handed the keyboard, the registry and the own-posts record, so these are
    // declared before it and outlive it.
    X11KeyGrabMachine machine{keyboard, taps, ownPosts};
    std::vector<std::string> delivered;
    int filtered = 0;
    bool spaceHeld = false;
    bool swallowSpaceUp = false;
};

TEST_F(X11KeyGrabMachineTest, AKeptKeyHoldsTheKeyboardUntilItsOwnRelease)
{
    dropKey(xA);
    dropKey(xX);
    // The arguments after the key are whether the event came too late to hold back, and the
    // current time.
    machine.onGrabbed(key(xA, true), false, start);
    EXPECT_TRUE(machine.ownsKeyboard());
    machine.onGrabbed(key(xA, true, false, true), false, start + 30ms); // auto-repeat
    machine.onGrabbed(key(xX, true), false, start + 40ms);
    machine.onGrabbed(key(xX, false), false, start + 50ms);
    EXPECT_THAT(keyboard.take(), ElementsAre("hold", "hold", "hold", "hold"))
        << "only the key that took the keyboard gives it back";
    // The release of a is itself dropped by the filter, yet it is answered with "release" instead
    // of "hold", because a is the key whose press took the keyboard.
    machine.onGrabbed(key(xA, false), false, start + 60ms);
    EXPECT_THAT(keyboard.take(), ElementsAre("release"));
    EXPECT_FALSE(machine.ownsKeyboard());
    EXPECT_THAT(delivered, IsEmpty());

    // A passed event ends the grab (the server replays it): the keyboard is free again.
    machine.onGrabbed(key(xA, true), false, start + 70ms);
    // Shift ends the hold although a is still down.
    machine.onGrabbed(key(xShiftL, true), false, start + 80ms);
    EXPECT_THAT(keyboard.take(), ElementsAre("hold", "replay"));
    EXPECT_FALSE(machine.ownsKeyboard());
    EXPECT_THAT(delivered, ElementsAre("shift~"));
}

TEST_F(X11KeyGrabMachineTest, WhatPassesWithoutHoldingTheKeyboard)
{
    struct Case {
        const char* name;
        bool late;
        bool fromXTest;
        bool notedAsOurs;
        bool expectFiltered;
        std::vector<std::string> expectDelivered;
        Answer expectAnswer;
    };
    // An event skips the filters as the program's own only when both signs agree: it comes from
    // the XTest device and was noted beforehand. A noted key from the real keyboard is still
    // filtered and held. A late key skips the filters too, but the listeners hear of it, which
    // they don't for the program's own.
    const Case cases[] = {
        {"the user's key, dropped", false, false, false, true, {}, Answer::hold},
        {"too late to hold back", true, false, false, false, {"a↓"}, Answer::replay},
        {"posted by the program itself", false, true, true, false, {}, Answer::replay},
        {"the user's key that looks like ours", false, false, true, true, {}, Answer::hold},
    };
    for (const auto& c : cases) {
        // These locals hide the fixture's members of the same names, so a note or filter from one
        // case can't affect the next.
        RecordingKeyboard keyboard;
        KeyTapRegistry taps;
        X11OwnKeyPosts ownPosts;
        X11KeyGrabMachine machine(keyboard, taps, ownPosts);
        int filtered = 0;
        std::vector<std::string> delivered;
        taps.addFilter({}, [&](const KeyEvent&, KeyEvents::Context&) {
            ++filtered;
            return Verdict::drop;
        });
        taps.addListener([&](const KeyEvent&) { delivered.push_back("a↓"); });
        if (c.notedAsOurs) {
            ownPosts.note(xA, true, start);
        }
        machine.onGrabbed(key(xA, true, c.fromXTest), c.late, start + 10ms);
        EXPECT_EQ(filtered > 0, c.expectFiltered) << c.name;
        EXPECT_EQ(delivered, c.expectDelivered) << c.name;
        const auto expected = c.expectAnswer == Answer::replay ? "replay" : "hold";
        EXPECT_THAT(keyboard.take(), ElementsAre(expected)) << c.name;
    }
}

TEST_F(X11KeyGrabMachineTest, RepostsGoOutAndComeBackUnfiltered)
{
    spaceTyping();
    // A quick Space tap: kept, then typed again through XTest once it is up.
    machine.onGrabbed(key(xSpace, true), false, start);
    machine.onGrabbed(key(xSpace, false), false, start + 20ms);
    // The keyboard is given up before posting, since an active grab would send the posted keys to
    // the grabbing client instead of the focused window.
    EXPECT_THAT(keyboard.take(), ElementsAre("hold", "release", "ungrab", "post space↓ space↑"));
    EXPECT_TRUE(machine.isExpectingReposts());
    EXPECT_EQ(filtered, 2);

    // They come back from the XTest device, past the filters to the listeners.
    machine.onGrabbed(key(xSpace, true, true), false, start + 21ms);
    machine.onUngrabbed(key(xSpace, false, true), start + 21ms);
    EXPECT_THAT(keyboard.take(), ElementsAre("replay"));
    EXPECT_THAT(delivered, ElementsAre("space↓", "space↑"));
    EXPECT_EQ(filtered, 2);
    EXPECT_FALSE(machine.isExpectingReposts());

    // A re-post that never comes back is forgotten: the same key later is the user's.
    machine.onGrabbed(key(xSpace, true), false, start + 100ms);
    machine.onGrabbed(key(xSpace, false), false, start + 120ms);
    // One millisecond past the lifetime, counted from the release at 120 ms, the expectation is
    // dropped. The XTest press at 2 s then reaches the filter, which the matching press at 21 ms
    // did not.
    machine.onIdle(start + 120ms + X11RepostBuffer::expectLifetime + 1ms);
    EXPECT_FALSE(machine.isExpectingReposts());
    filtered = 0;
    machine.onGrabbed(key(xSpace, true, true), false, start + 2s);
    EXPECT_EQ(filtered, 1);
}

TEST_F(X11KeyGrabMachineTest, RepostsOfAHeldKeyWaitWithEverythingBehindThem)
{
    spaceTyping();
    machine.onGrabbed(key(xSpace, true), false, start);
    // "x" while Space is still down: a re-posted Space press would be taken for a repeat of the
    // held key, so the keyboard is taken and everything waits, x included.
    machine.onGrabbed(key(xX, true), false, start + 20ms);
    // The first "hold" answers Space. The whole keyboard is taken before x is answered, so later
    // keys can't overtake the ones waiting.
    EXPECT_THAT(keyboard.take(), ElementsAre("hold", "grab", "hold"));
    EXPECT_TRUE(machine.isHoldingKeys());

    // The program types "a" meanwhile (ours); an auto-repeat of x adds nothing.
    ownPosts.note(xA, true, start);
    ownPosts.note(xA, false, start);
    machine.onGrabbed(key(xA, true, true), false, start + 30ms);
    machine.onGrabbed(key(xA, false, true), false, start + 31ms);
    machine.onGrabbed(key(xX, true, false, true), false, start + 35ms);
    machine.onGrabbed(key(xSpace, false), false, start + 40ms); // swallowed: typed already
    EXPECT_THAT(keyboard.take(), ElementsAre("hold", "hold", "hold", "hold")) << "x itself is still down";
    machine.onGrabbed(key(xX, false), false, start + 50ms);
    // The batch keeps arrival order, with the re-posted Space ahead of the x that triggered it.
    // The repeat of x and the swallowed Space release are absent. Listeners have heard nothing
    // yet, since the keys have still to come back.
    EXPECT_THAT(keyboard.take(), ElementsAre("release", "ungrab", "post space↓ space↑ x↓ a↓(ours) a↑(ours) x↑"));
    EXPECT_FALSE(machine.isHoldingKeys());
    EXPECT_FALSE(machine.ownsKeyboard());
    EXPECT_THAT(delivered, IsEmpty());
}

TEST_F(X11KeyGrabMachineTest, HeldKeysNeverWaitLongerThanTheLimitOrWithoutTheKeyboard)
{
    spaceTyping();
    struct Case {
        const char* name;
        bool grabRefused;
        Scheduler::Duration idleAfter;
        std::vector<std::string> expect;
    };
    // Both keys go down at `start`, so `idleAfter` is the full waiting time: 1 ms over the limit
    // flushes the batch, 1 ms under leaves it waiting. A refused grab sends the keys out with no
    // wait at all. In the flushed batches x has a press and no release, because it is still down.
    const Case cases[] = {
        {"limit reached", false, X11RepostBuffer::holdLimit + 1ms,
            {"hold", "grab", "hold", "release", "ungrab", "post space↓ space↑ x↓"}},
        {"limit not reached", false, X11RepostBuffer::holdLimit - 1ms, {"hold", "grab", "hold"}},
        {"keyboard refused", true, 0ms, {"hold", "grab refused", "release", "ungrab", "post space↓ space↑ x↓"}},
    };
    for (const auto& c : cases) {
        RecordingKeyboard keyboard;
        keyboard.grabRefused = c.grabRefused;
        X11KeyGrabMachine machine(keyboard, taps, ownPosts);
        // The filter sits in the fixture's registry and outlives each case's machine, so its state
        // is reset by hand.
        spaceHeld = swallowSpaceUp = false;
        machine.onGrabbed(key(xSpace, true), false, start);
        machine.onGrabbed(key(xX, true), false, start);
        machine.onIdle(start + c.idleAfter);
        EXPECT_EQ(keyboard.take(), c.expect) << c.name;
    }
}

TEST_F(X11KeyGrabMachineTest, GivingUpTheLastCaptureGivesTheKeyboardBack)
{
    dropKey(xA);
    machine.onGrabbed(key(xA, true), false, start);
    machine.onCapturesGone(start);
    // The dropped a is not typed afterwards: a filter's decision to drop stands even when the
    // captures go.
    EXPECT_THAT(keyboard.take(), ElementsAre("hold", "release", "ungrab"));
    EXPECT_FALSE(machine.ownsKeyboard());

    spaceTyping();
    machine.onGrabbed(key(xSpace, true), false, start);
    machine.onGrabbed(key(xX, true), false, start);
    // Discards the words logged while the keys were being held, leaving just what giving up the
    // captures causes.
    keyboard.take();
    machine.onCapturesGone(start);
    // Keys that were merely waiting are posted rather than lost, unlike the dropped a above.
    EXPECT_THAT(keyboard.take(), ElementsAre("release", "ungrab", "post space↓ space↑ x↓"));
}

TEST_F(X11KeyGrabMachineTest, UngrabbedEventsKeepTheFiltersInStepButOnlyPassedOnesAreDelivered)
{
    dropKey(xA);
    // The filter's verdict still decides delivery here: a is dropped and not delivered, x passes
    // and is. Those two make the filter count of 2.
    machine.onUngrabbed(key(xA, true), start);
    machine.onUngrabbed(key(xX, true), start);
    machine.onUngrabbed(key(xShiftL, true), start); // modifier changes are not filtered
    EXPECT_EQ(filtered, 2);
    EXPECT_THAT(delivered, ElementsAre("x↓", "shift~"));
    EXPECT_THAT(keyboard.take(), IsEmpty()) << "nothing to answer";

    // The note names the release, matching the direction of the XTest event that follows.
    ownPosts.note(xX, false, start);
    machine.onUngrabbed(key(xX, false, true), start);
    EXPECT_EQ(filtered, 2) << "the program's own key is neither filtered nor delivered";
    EXPECT_THAT(delivered, ElementsAre("x↓", "shift~"));
}

} // namespace
} // namespace tamblor
