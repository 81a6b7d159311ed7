/*
 * Feeds simulated key events to a KeyboardMonitor under virtual time and checks what its delegate
 * was told, which keys still reached the application and what was logged. A test builds a monitor,
 * starts it, then injects events; the bool that an injected key returns is true when the key
 * passes on and false when it is held back. Notifications wait on the scheduler until its pending
 * work runs, so a test reads them through calls(), which runs that work first. The later tests
 * hold back the simulation's answers to key grabs, to check starts and captures that are settled
 * late, refused or given up.
 */
#include "input/KeyboardMonitor.h"
#include "input/KeyTestSupport.h"
#include "platform/sim/SimKeyEvents.h"
#include "support/VirtualScheduler.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tamblor {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using testing::LogCapture;
using ::testing::Not;
using testing::RecordingDelegate;
using Type = KeyEvent::Type;

// These flags say that some Control, Option, Shift or Command key is down, not which side. Where
// the side matters, a test adds the device bit, as in opt | KeyFlags::leftOptionDevice.
constexpr std::uint64_t ctrl = KeyFlags::control;
constexpr std::uint64_t opt = KeyFlags::option;
constexpr std::uint64_t shift = KeyFlags::shift;
constexpr std::uint64_t cmd = KeyFlags::command;
// Key codes, not characters: "ctrl+option+v" is captured as code 9, and a passed x is reported as
// "other:7".
constexpr std::int64_t vKey = 9;
constexpr std::int64_t xKey = 7;

class KeyboardMonitorTest : public ::testing::Test {
protected:
    // Event times up to 30 s in the past are used below; after this step they still lie behind the
    // clock's starting point.
    void SetUp() override { scheduler.advance(1000s); }

    // The text must parse, because the result is dereferenced unchecked. The monitor is returned
    // unstarted, so a test can still set a note key or make the simulation refuse something before
    // start().
    std::unique_ptr<KeyboardMonitor> makeMonitor(const char* hotkey)
    {
        auto monitor = std::make_unique<KeyboardMonitor>(*Hotkey::parse(hotkey), events, scheduler);
        monitor->setDelegate(delegate);
        return monitor;
    }
    // Starts the monitor and runs the main thread until it answers.
    bool started(KeyboardMonitor& monitor)
    {
        // Stays empty until the callback runs, which tells "no answer yet" from the answer false.
        // The callback refers to this local, so the answer has to come within this method; tests
        // that hold back grab answers during a start call start() themselves.
        std::optional<bool> outcome;
        monitor.start([&](bool running) { outcome = running; });
        EXPECT_EQ(outcome, std::nullopt) << "answered inside start()";
        scheduler.runPending();
        EXPECT_NE(outcome, std::nullopt) << "no answer";
        // A missing answer counts as a failed start, so a caller's ASSERT_TRUE ends the test
        // there.
        return outcome.value_or(false);
    }
    // Runs the queued notifications, then takes what was recorded, so each result covers just the
    // time since the previous call. An event injected after a call shows up in the next one.
    std::vector<std::string> calls()
    {
        scheduler.runPending();
        return delegate->take();
    }
    // The key-downs that reached the application, as key codes.
    std::vector<std::int64_t> typed()
    {
        std::vector<std::int64_t> codes;
        // Delivered events pile up until clearDelivered(), so the result covers everything since
        // then, not since the last call of typed().
        for (const auto& e : events.delivered()) {
            if (e.type == Type::keyDown) {
                codes.push_back(e.keyCode);
            }
        }
        return codes;
    }

    // The monitor is a local of the test body and is therefore destroyed before the events and the
    // scheduler it was given.
    LogCapture log;
    VirtualScheduler scheduler;
    SimKeyEvents events;
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
};

TEST_F(KeyboardMonitorTest, RightOptionFromItsDeviceBitAlone)
{
    auto monitor = makeMonitor("right_option");
    ASSERT_TRUE(started(*monitor));
    // The hotkey is only observed, not held back from the application; a key combination such as
    // ctrl+option+v does need a filter.
    EXPECT_EQ(events.filterCount(), 0u) << "lone modifier keys need no filtering tap";

    // Left Option sets the same general Option flag as the hotkey. Only its device bit differs,
    // and that must be enough to ignore it.
    events.flagsChanged(KeyCodes::leftOption, opt | KeyFlags::leftOptionDevice);
    events.flagsChanged(KeyCodes::leftOption, 0);
    EXPECT_THAT(calls(), IsEmpty());

    events.flagsChanged(KeyCodes::rightOption, opt | KeyFlags::rightOptionDevice);
    // Left Option pressed as well, then let go: Right Option is still held.
    events.flagsChanged(KeyCodes::rightOption, opt | KeyFlags::rightOptionDevice | KeyFlags::leftOptionDevice);
    // Two events arrived with Right Option down, but its state changed only once, so there is one
    // report.
    EXPECT_THAT(calls(), ElementsAre("hotkeyPressed"));
    // The device bit decides, not the Option flag.
    events.flagsChanged(KeyCodes::rightOption, opt | KeyFlags::leftOptionDevice);
    EXPECT_THAT(calls(), ElementsAre("hotkeyReleased"));
    EXPECT_THAT(log.text(), HasSubstr("Keyboard monitor started, hotkey=right_option"));
}

// A lone modifier taken as the dictation or note key is covered once per press while it is held,
// so the application never reads its release as the modifier tapped alone (a menu bar opening).
TEST_F(KeyboardMonitorTest, AHeldModifierKeyIsCoveredOncePerPress)
{
    auto monitor = makeMonitor("right_option");
    // Set before the start, so both trigger keys are in force from the first event.
    monitor->updateNoteHotkey(Hotkey::parse("right_command"));
    ASSERT_TRUE(started(*monitor));

    events.flagsChanged(KeyCodes::leftOption, opt | KeyFlags::leftOptionDevice);
    events.flagsChanged(KeyCodes::leftOption, 0);
    EXPECT_EQ(events.coveredModifierTaps(), 0u) << "a modifier that is no trigger key stays untouched";

    events.flagsChanged(KeyCodes::rightOption, opt | KeyFlags::rightOptionDevice);
    EXPECT_EQ(events.coveredModifierTaps(), 1u);
    // Right Option stays down while the other side's bit appears, so this is still the same press
    // and the count stays at 1. The next rise, to 2, comes from the note key.
    events.flagsChanged(KeyCodes::rightOption, opt | KeyFlags::rightOptionDevice | KeyFlags::leftOptionDevice);
    events.flagsChanged(KeyCodes::rightOption, 0);
    EXPECT_EQ(events.coveredModifierTaps(), 1u) << "once per press";

    events.flagsChanged(KeyCodes::rightCommand, cmd | KeyFlags::rightCommandDevice);
    events.flagsChanged(KeyCodes::rightCommand, 0);
    EXPECT_EQ(events.coveredModifierTaps(), 2u) << "the note key as well";
    EXPECT_THAT(calls(), ElementsAre("hotkeyPressed", "hotkeyReleased", "noteKeyPressed", "noteKeyReleased"));

    // A key hotkey is held back from the application anyway.
    monitor->update(*Hotkey::parse("ctrl+option+v"));
    // Lets the work queued by the key change run before V goes down.
    scheduler.runPending();
    events.keyDown(vKey, ctrl | opt);
    events.keyUp(vKey, ctrl | opt);
    EXPECT_EQ(events.coveredModifierTaps(), 2u);
}

TEST_F(KeyboardMonitorTest, HotkeyTimeComesFromTheEventUnlessTenSecondsOff)
{
    auto monitor = makeMonitor("right_option");
    ASSERT_TRUE(started(*monitor));
    const auto now = scheduler.now();
    const double nowSeconds = std::chrono::duration<double>(now.time_since_epoch()).count();
    // offset is the event's time relative to now, or empty for an event that carries no time.
    // expectedOffset is how far the stored time should lie from now, in seconds.
    struct Case {
        std::optional<Scheduler::Duration> offset;
        double expectedOffset;
    };
    // The limit itself counts as off: 9.9 s back is kept as -9.9, while exactly 10 s back or ahead
    // falls back to the current time and gives 0. A time 2 s in the future is still taken as it
    // is.
    const Case cases[] = {
        {-500ms, -0.5},
        {-9900ms, -9.9},
        {-10s, 0},
        {-30s, 0},
        {10s, 0},
        {2s, 2},
        {std::nullopt, 0},
    };
    // Press and release alternate from case to case. Sending the same state twice would cause no
    // notification, and the check for exactly one call would fail.
    bool down = false;
    for (const auto& c : cases) {
        down = !down;
        const auto at = c.offset ? std::optional(now + *c.offset) : std::nullopt;
        events.flagsChanged(KeyCodes::rightOption, down ? KeyFlags::rightOptionDevice | opt : 0, at);
        ASSERT_EQ(calls().size(), 1u);
        // The time is read from the class, not from a monitor, and releases set it as well as
        // presses. The -1.0 in the failure message marks the case without an event time.
        EXPECT_NEAR(KeyboardMonitor::lastHotkeyEventTime(), nowSeconds + c.expectedOffset, 1e-6)
            << (c.offset ? std::chrono::duration<double>(*c.offset).count() : -1.0);
    }
}

TEST_F(KeyboardMonitorTest, LateHandlingOfTheHotkeyIsLogged)
{
    auto monitor = makeMonitor("right_option");
    ASSERT_TRUE(started(*monitor));
    // The press happened 1.5 s before the main thread got to it.
    events.flagsChanged(KeyCodes::rightOption, KeyFlags::rightOptionDevice | opt, scheduler.now() - 1500ms);
    // A delay of 50 ms is too short to be logged, which the check for a missing release line
    // relies on.
    events.flagsChanged(KeyCodes::rightOption, 0, scheduler.now() - 50ms);
    // Called for its effect: the main thread's work must have run before the log is read. The
    // recorded names are dropped, so the later check starts empty.
    calls();
    const auto text = log.text();
    EXPECT_THAT(text, HasSubstr("Hotkey press handled 1.50s after it happened (the app was busy)"));
    EXPECT_THAT(text, Not(HasSubstr("Hotkey release handled")));

    // A late event is logged even when it changes nothing: a restart forgot the held key.
    events.flagsChanged(KeyCodes::rightOption, KeyFlags::rightOptionDevice | opt, scheduler.now());
    // Stopping with the key down makes the monitor forget it, so the release sent after the
    // restart has no press to match.
    monitor->stop();
    ASSERT_TRUE(started(*monitor));
    events.flagsChanged(KeyCodes::rightOption, 0, scheduler.now() - 2s);
    // The press was queued before stop() and is still delivered. The release is logged as late but
    // not reported, since the key counts as up.
    EXPECT_THAT(calls(), ElementsAre("hotkeyPressed"));
    EXPECT_THAT(log.text(), HasSubstr("Hotkey release handled 2.00s after it happened (the app was busy)"));
}

TEST_F(KeyboardMonitorTest, KeyHotkeyIsSwallowedWithRepeatsAndReportedOnce)
{
    auto monitor = makeMonitor("ctrl+option+v");
    ASSERT_TRUE(started(*monitor));
    // The filter asks for this one key with exactly these two modifiers.
    EXPECT_THAT(events.captures(), ElementsAre(KeyEvents::Capture{vKey, ctrl | opt}));

    // Shift added: an ordinary key press, passed on and not reported.
    EXPECT_TRUE(events.keyDown(vKey, ctrl | opt | shift));
    // The release goes the way of its press: that one was passed on, so this one is too.
    EXPECT_TRUE(events.keyUp(vKey, ctrl | opt | shift));
    EXPECT_THAT(calls(), IsEmpty());

    // Caps Lock and the keypad flag do not count.
    EXPECT_FALSE(events.keyDown(vKey, ctrl | opt | KeyFlags::capsLock));
    // The repeats are held back like the first press, so the application gets no stray V, yet the
    // three key-downs make a single report.
    EXPECT_FALSE(events.keyDown(vKey, ctrl | opt, true));
    EXPECT_FALSE(events.keyDown(vKey, ctrl | opt, true));
    EXPECT_THAT(calls(), ElementsAre("hotkeyPressed"));
    // Control let go before V: the release still belongs to the hotkey.
    events.flagsChanged(KeyCodes::leftControl, opt);
    // Whether V belongs to the hotkey is decided at its press. If the modifiers were compared
    // again here, the release would leak to the application and the hotkey would seem held.
    EXPECT_FALSE(events.keyUp(vKey, opt));
    EXPECT_THAT(calls(), ElementsAre("hotkeyReleased"));
    // A stray release afterwards passes.
    EXPECT_TRUE(events.keyUp(vKey, 0));
    // Of the four V key-downs, only the one with Shift got through.
    EXPECT_THAT(typed(), ElementsAre(vKey));
}

TEST_F(KeyboardMonitorTest, NoteKeyAndDictationKeyMayShareAKeyCode)
{
    auto monitor = makeMonitor("ctrl+option+v");
    monitor->updateNoteHotkey(Hotkey::parse("ctrl+shift+v"));
    ASSERT_TRUE(started(*monitor));
    EXPECT_THAT(log.text(), HasSubstr("Keyboard monitor started, hotkey=ctrl+option+v, note key=ctrl+shift+v"));

    // 200 ms back lies within the ten seconds, so the event's own time is stored rather than the
    // time of handling.
    const auto pressAt = scheduler.now() - 200ms;
    EXPECT_FALSE(events.keyDown(vKey, ctrl | shift, false, pressAt));
    EXPECT_THAT(calls(), ElementsAre("noteKeyPressed"));
    // The note key sets the same shared time as the dictation key, at its press and again at its
    // release.
    EXPECT_DOUBLE_EQ(
        KeyboardMonitor::lastHotkeyEventTime(), std::chrono::duration<double>(pressAt.time_since_epoch()).count());
    EXPECT_FALSE(events.keyUp(vKey, ctrl | shift, scheduler.now()));
    EXPECT_THAT(calls(), ElementsAre("noteKeyReleased"));
    EXPECT_DOUBLE_EQ(KeyboardMonitor::lastHotkeyEventTime(),
        std::chrono::duration<double>(scheduler.now().time_since_epoch()).count());

    // The note branch does not take this one, so the dictation key does.
    EXPECT_FALSE(events.keyDown(vKey, ctrl | opt));
    EXPECT_FALSE(events.keyUp(vKey, ctrl | opt));
    EXPECT_THAT(calls(), ElementsAre("hotkeyPressed", "hotkeyReleased"));
    // With Control alone V matches neither trigger and reaches the application.
    EXPECT_TRUE(events.keyDown(vKey, ctrl));
    EXPECT_THAT(calls(), IsEmpty()) << "a trigger key's code is never an other key";
}

TEST_F(KeyboardMonitorTest, PassiveNotifications)
{
    auto monitor = makeMonitor("right_option");
    ASSERT_TRUE(started(*monitor));
    events.keyDown(KeyCodes::escape);
    // The auto-repeat of Escape adds no call, whereas the repeat of x below is reported again,
    // giving "other:7" twice.
    events.keyDown(KeyCodes::escape, 0, true);
    events.keyDown(xKey);
    events.keyDown(xKey, 0, true);
    // Yields no call, and neither do the release of Control and the press of Shift further down.
    events.keyDown(KeyCodes::globe);
    events.flagsChanged(KeyCodes::leftControl, ctrl | KeyFlags::leftControlDevice);
    events.flagsChanged(KeyCodes::leftControl, 0);
    // Either Control key is reported, and only when it goes down.
    events.flagsChanged(KeyCodes::rightControl, ctrl | KeyFlags::rightControlDevice);
    events.flagsChanged(KeyCodes::leftShift, shift | KeyFlags::leftShiftDevice);
    EXPECT_THAT(calls(), ElementsAre("escapePressed", "other:7", "other:7", "controlPressed", "controlPressed"));
}

// Escape watched while a dictation is under way: one press that another window took is reported
// as that, never as the program's own Escape, and the key still reaches whoever took it. Its
// auto-repeats are no presses, whoever takes them.
TEST_F(KeyboardMonitorTest, AnEscapeAnotherWindowTookIsReportedAsSuch)
{
    auto monitor = makeMonitor("right_option");
    ASSERT_TRUE(started(*monitor));
    monitor->setEscapeWatch(true);
    // The watch is listed among the captures, but the Escape presses sent below still return true:
    // it observes the key without holding it back.
    EXPECT_THAT(events.captures(), ElementsAre(KeyEvents::Capture{KeyCodes::escape, 0, true}));
    KeyEvent taken;
    taken.keyCode = KeyCodes::escape;
    taken.takenElsewhere = true;
    EXPECT_TRUE(events.send(taken));
    // The same event once more, now as a repeat. It passes and adds nothing to the calls, although
    // it too was taken elsewhere.
    taken.isAutoRepeat = true;
    EXPECT_TRUE(events.send(taken));
    // Shift does not matter here: not taken by another window, this counts as the program's own
    // Escape.
    EXPECT_TRUE(events.keyDown(KeyCodes::escape, shift));
    EXPECT_THAT(calls(), ElementsAre("escapeElsewhere", "escapePressed"));
    monitor->setEscapeWatch(false);
    EXPECT_THAT(events.captures(), IsEmpty());
}

TEST_F(KeyboardMonitorTest, ModifierNoteKeyAndControlAsTriggerKeys)
{
    auto monitor = makeMonitor("right_control");
    monitor->updateNoteHotkey(Hotkey::parse("left_control"));
    ASSERT_TRUE(started(*monitor));
    events.flagsChanged(KeyCodes::leftControl, ctrl | KeyFlags::leftControlDevice);
    events.flagsChanged(KeyCodes::leftControl, 0);
    events.flagsChanged(KeyCodes::rightControl, ctrl | KeyFlags::rightControlDevice);
    // As trigger keys the Control keys are reported under their trigger's name only; no
    // "controlPressed" appears beside it.
    EXPECT_THAT(calls(), ElementsAre("noteKeyPressed", "noteKeyReleased", "hotkeyPressed"));
}

TEST_F(KeyboardMonitorTest, HoldSpaceToMute)
{
    auto monitor = makeMonitor("right_option");
    ASSERT_TRUE(started(*monitor));
    monitor->setSpaceMute(true);

    // A quick tap still types one space, down then up.
    EXPECT_FALSE(events.keyDown(KeyCodes::space));
    // 100 ms is below the 250 ms limit, so letting go now makes this a tap.
    scheduler.advance(100ms);
    // The real release is held back as well. What the application gets is a pair posted afresh,
    // which is why two events are delivered although both injected ones returned false.
    EXPECT_FALSE(events.keyUp(KeyCodes::space));
    // The re-posted Space goes on to the listen-only tap like any typed key.
    EXPECT_THAT(calls(), ElementsAre("muted", "unmuted", "other:49"));
    // An assertion that ends the test, because the next lines index both elements.
    ASSERT_EQ(events.delivered().size(), 2u);
    EXPECT_EQ(events.delivered()[0].type, Type::keyDown);
    EXPECT_EQ(events.delivered()[1].type, Type::keyUp);
    EXPECT_THAT(typed(), ElementsAre(KeyCodes::space));
    events.clearDelivered();

    // Space then "x" within 250 ms: " x" in that order; the Space's own release is dropped.
    EXPECT_FALSE(events.keyDown(KeyCodes::space));
    // At 120 ms the Space still counts as typing. The x ends the mute and has the Space posted
    // ahead of it; were the Space left until its release, the text would read "x ".
    scheduler.advance(120ms);
    EXPECT_TRUE(events.keyDown(xKey));
    EXPECT_THAT(typed(), ElementsAre(KeyCodes::space, xKey));
    // The Space has been typed already, so passing this release would give the application a
    // second key-up.
    EXPECT_FALSE(events.keyUp(KeyCodes::space));
    EXPECT_TRUE(events.keyUp(xKey));
    EXPECT_THAT(calls(), ElementsAre("muted", "unmuted", "other:49", "other:7"));
    events.clearDelivered();

    // A 2 s hold types nothing, auto-repeats included; another key after 250 ms passes alone.
    EXPECT_FALSE(events.keyDown(KeyCodes::space));
    // 300 ms is past the limit, so from here on this is a hold, and x no longer turns it back into
    // a typed space.
    scheduler.advance(300ms);
    EXPECT_FALSE(events.keyDown(KeyCodes::space, 0, true));
    EXPECT_TRUE(events.keyDown(xKey));
    // Makes 2 s in all, 300 ms plus 1700 ms.
    scheduler.advance(1700ms);
    EXPECT_FALSE(events.keyUp(KeyCodes::space));
    EXPECT_THAT(typed(), ElementsAre(xKey));
    // The mute outlasts the x and ends with the release of Space; no "other:49" means that no
    // space was posted.
    EXPECT_THAT(calls(), ElementsAre("muted", "other:7", "unmuted"));
    events.clearDelivered();

    // Command+Space passes untouched; Shift+Space is captured.
    EXPECT_TRUE(events.keyDown(KeyCodes::space, cmd));
    EXPECT_TRUE(events.keyUp(KeyCodes::space, cmd));
    EXPECT_FALSE(events.keyDown(KeyCodes::space, shift));
    // The passed Command+Space is reported like an ordinary key, and Shift+Space starts a mute.
    EXPECT_THAT(calls(), ElementsAre("other:49", "muted"));

    // Turning the capture off during a hold ends the mute; Space passes again.
    monitor->setSpaceMute(false);
    // Space is still down here. The unmute has to come from switching the capture off, because the
    // release that follows passes by unseen.
    EXPECT_THAT(calls(), ElementsAre("unmuted"));
    EXPECT_TRUE(events.keyUp(KeyCodes::space, shift));
    EXPECT_TRUE(events.keyDown(KeyCodes::space));
}

TEST_F(KeyboardMonitorTest, ReturnCapture)
{
    auto monitor = makeMonitor("right_option");
    ASSERT_TRUE(started(*monitor));
    monitor->setEnterCapture(true);

    EXPECT_FALSE(events.keyDown(KeyCodes::returnKey));
    // The repeat is held back but not reported, so holding Return sends once.
    EXPECT_FALSE(events.keyDown(KeyCodes::returnKey, 0, true));
    EXPECT_FALSE(events.keyUp(KeyCodes::returnKey));
    EXPECT_THAT(calls(), ElementsAre("enterPressed"));

    // With Control held, Return is left to the application and reported as an ordinary key.
    EXPECT_TRUE(events.keyDown(KeyCodes::returnKey, ctrl));
    EXPECT_TRUE(events.keyUp(KeyCodes::returnKey, ctrl));
    // The keypad's Enter is captured too, and Shift does not exempt it. Its release is held back
    // even though Shift is up by then.
    EXPECT_FALSE(events.keyDown(KeyCodes::keypadEnter, shift));
    EXPECT_FALSE(events.keyUp(KeyCodes::keypadEnter));
    EXPECT_THAT(calls(), ElementsAre("other:36", "enterPressed"));

    monitor->setEnterCapture(false);
    EXPECT_TRUE(events.keyDown(KeyCodes::returnKey));
    EXPECT_THAT(calls(), ElementsAre("other:36"));
}

TEST_F(KeyboardMonitorTest, ChangingKeysWhileRunning)
{
    auto monitor = makeMonitor("right_option");
    ASSERT_TRUE(started(*monitor));
    EXPECT_EQ(events.filterCount(), 0u);

    events.flagsChanged(KeyCodes::rightOption, KeyFlags::rightOptionDevice | opt);
    EXPECT_THAT(calls(), ElementsAre("hotkeyPressed"));
    // The new key replaces a held old one: its release comes first.
    monitor->update(*Hotkey::parse("ctrl+option+v"));
    EXPECT_THAT(calls(), ElementsAre("hotkeyReleased"));
    // The lone modifier needed no filter, but the combination must be held back, so the change
    // adds one.
    EXPECT_EQ(events.filterCount(), 1u);
    // The old key's release was already reported at the change. Letting it go now must not report
    // a second one, as the next list shows.
    events.flagsChanged(KeyCodes::rightOption, 0);
    EXPECT_FALSE(events.keyDown(vKey, ctrl | opt));
    EXPECT_THAT(calls(), ElementsAre("hotkeyPressed"));

    // A settings restart for the note key keeps the held dictation key, which still gets its release.
    monitor->updateNoteHotkey(Hotkey::parse("right_command"));
    monitor->updateNoteHotkey(Hotkey::parse("right_command")); // unchanged: nothing happens
    // The press came before the note key changed, so returning false here shows that the held
    // state came through the restart.
    EXPECT_FALSE(events.keyUp(vKey, opt));
    EXPECT_THAT(calls(), ElementsAre("hotkeyReleased"));

    // A note key equal to the dictation key means no note key.
    monitor->updateNoteHotkey(Hotkey::parse("ctrl+option+v"));
    // One key press cannot serve both purposes; the dictation key keeps it.
    EXPECT_EQ(monitor->noteHotkey(), std::nullopt);

    // The fn key alone needs no filter, so the one for V is removed again.
    monitor->update(*Hotkey::parse("fn"));
    EXPECT_EQ(events.filterCount(), 0u);
    EXPECT_THAT(calls(), IsEmpty());
}

TEST_F(KeyboardMonitorTest, CapturesSurviveARestart)
{
    auto monitor = makeMonitor("right_option");
    ASSERT_TRUE(started(*monitor));
    monitor->setSpaceMute(true);
    EXPECT_FALSE(events.keyDown(KeyCodes::space));
    // The hotkey changes while Space is down, so the restart falls into the middle of a hold.
    monitor->update(*Hotkey::parse("left_option"));
    // Long enough to count as a hold, so the release types no space and the calls contain no
    // "other:49".
    scheduler.advance(1s);
    EXPECT_FALSE(events.keyUp(KeyCodes::space));
    EXPECT_THAT(calls(), ElementsAre("muted", "unmuted"));
}

TEST_F(KeyboardMonitorTest, StopForgetsHeldKeysSilentlyAndRemovesEveryTap)
{
    auto monitor = makeMonitor("ctrl+option+v");
    ASSERT_TRUE(started(*monitor));
    monitor->setSpaceMute(true);
    monitor->setEnterCapture(true);
    EXPECT_FALSE(events.keyDown(vKey, ctrl | opt));
    EXPECT_THAT(calls(), ElementsAre("hotkeyPressed"));
    monitor->stop();
    EXPECT_FALSE(monitor->isRunning());
    // Both counts are unsigned, so a sum of zero means that neither a filter nor a listener is
    // left.
    EXPECT_EQ(events.filterCount() + events.listenerCount(), 0u);
    // Passes because the filter is gone; the same key passes again after the restart because the
    // press is no longer remembered.
    EXPECT_TRUE(events.keyUp(vKey, ctrl | opt));
    ASSERT_TRUE(started(*monitor));
    EXPECT_TRUE(events.keyUp(vKey, ctrl | opt)) << "the held state was forgotten";
    EXPECT_TRUE(events.keyDown(KeyCodes::space)) << "captures stay off after a stop";
    // No "hotkeyReleased" is among the calls: stopping drops the held key without telling the
    // delegate.
    EXPECT_THAT(calls(), ElementsAre("other:49"));
}

TEST_F(KeyboardMonitorTest, StartFailures)
{
    auto monitor = makeMonitor("ctrl+option+v");
    // Without leave to listen the start fails quietly. A tap that cannot be created, as in the
    // next step, is logged instead.
    events.setCanListen(false);
    EXPECT_FALSE(started(*monitor));
    EXPECT_THAT(log.text(), IsEmpty());

    events.setCanListen(true);
    events.setFailListen(true);
    EXPECT_FALSE(started(*monitor));
    EXPECT_THAT(log.text(), HasSubstr("Could not create listen-only event tap (Input Monitoring not granted?)"));

    events.setFailListen(false);
    // The listener now succeeds and only the filter fails. The start must then take the listener
    // back, or a half-started monitor would go on observing keys.
    events.setFailFilter(true);
    EXPECT_FALSE(started(*monitor));
    EXPECT_FALSE(monitor->isRunning());
    EXPECT_EQ(events.listenerCount(), 0u);
    EXPECT_THAT(
        log.text(), HasSubstr("Could not create active event tap for ctrl+option+v (Accessibility not granted?)"));

    // The filter still fails, and each capture logs a line of its own, even though the monitor is
    // not running.
    monitor->setSpaceMute(true);
    monitor->setEnterCapture(true);
    scheduler.runPending();
    EXPECT_THAT(log.text(), HasSubstr("Hold Space to mute: couldn't create the event tap"));
    EXPECT_THAT(log.text(), HasSubstr("Enter to send: couldn't create the event tap"));
}

TEST_F(KeyboardMonitorTest, TellsOnceThatTheFnKeyIsInvisible)
{
    events.setCanSeeFnKey(false);
    auto monitor = makeMonitor("fn");
    ASSERT_TRUE(started(*monitor));
    // This starts the monitor a second time, which would log the notice again if it were tied to
    // each start.
    monitor->updateNoteHotkey(Hotkey::parse("right_shift")); // restarts
    const auto text = log.text();
    const auto first = text.find("The fn key is not visible on this system");
    ASSERT_NE(first, std::string::npos);
    // Searching from just behind the first hit finds only a second notice.
    EXPECT_EQ(text.find("The fn key is not visible on this system", first + 1), std::string::npos);
}

TEST_F(KeyboardMonitorTest, WithoutADelegateTheRulesStillHold)
{
    // Built by hand, because makeMonitor() would set a delegate.
    auto monitor = std::make_unique<KeyboardMonitor>(*Hotkey::parse("ctrl+option+v"), events, scheduler);
    ASSERT_TRUE(started(*monitor));
    monitor->setEnterCapture(true);
    EXPECT_FALSE(events.keyDown(vKey, ctrl | opt, false, scheduler.now() - 1s));
    EXPECT_FALSE(events.keyDown(KeyCodes::returnKey));
    scheduler.runPending();
    // The press happened 1 s before now, so the stored time is now minus 1: it is kept even with
    // nobody to notify.
    EXPECT_NEAR(KeyboardMonitor::lastHotkeyEventTime(),
        std::chrono::duration<double>(scheduler.now().time_since_epoch()).count() - 1, 1e-6);
    EXPECT_FALSE(events.keyUp(vKey, ctrl | opt));
}

TEST_F(KeyboardMonitorTest, NotificationsOutliveTheMonitorAndTheDelegate)
{
    auto monitor = makeMonitor("right_option");
    ASSERT_TRUE(started(*monitor));
    events.flagsChanged(KeyCodes::rightOption, KeyFlags::rightOptionDevice | opt);
    // The monitor goes while its notification is still queued; the delegate must get it all the
    // same.
    monitor.reset();
    EXPECT_THAT(calls(), ElementsAre("hotkeyPressed"));
    events.flagsChanged(KeyCodes::rightOption, 0);

    monitor = makeMonitor("right_option");
    ASSERT_TRUE(started(*monitor));
    events.flagsChanged(KeyCodes::rightOption, KeyFlags::rightOptionDevice | opt);
    // The fixture gives up its delegate with a notification waiting. The queued task still runs,
    // as the count of one shows. calls() cannot be used from here on, since it dereferences this
    // pointer.
    delegate.reset();
    EXPECT_EQ(scheduler.runPending(), 1u);
}

TEST_F(KeyboardMonitorTest, StartAnswersOnceTheKeysAreHeld)
{
    events.setHoldGrabAnswers(true);
    auto monitor = makeMonitor("ctrl+option+v");
    std::vector<bool> outcomes;
    monitor->start([&](bool running) { outcomes.push_back(running); });
    // A second start during the wait joins the first: the one grab answer below settles both.
    monitor->start([&](bool running) { outcomes.push_back(running); });
    scheduler.runPending();
    EXPECT_THAT(outcomes, IsEmpty()) << "both wait for the key";
    // True already while the answer is outstanding, so isRunning() does not prove that the key is
    // held. Only the callback tells that.
    EXPECT_TRUE(monitor->isRunning());
    EXPECT_THAT(log.text(), Not(HasSubstr("Keyboard monitor started")));

    ASSERT_TRUE(events.answerNextGrab());
    scheduler.runPending();
    EXPECT_THAT(outcomes, ElementsAre(true, true));
    EXPECT_THAT(log.text(), HasSubstr("Keyboard monitor started, hotkey=ctrl+option+v"));
    monitor->start([&](bool running) { outcomes.push_back(running); });
    scheduler.runPending();
    EXPECT_THAT(outcomes, ElementsAre(true, true, true)) << "already running";
}

TEST_F(KeyboardMonitorTest, ARefusedKeyStopsTheMonitorAndTellsWhoeverWaits)
{
    events.setHoldGrabAnswers(true);
    auto monitor = makeMonitor("ctrl+option+v");
    std::vector<bool> outcomes;
    monitor->start([&](bool running) { outcomes.push_back(running); });
    // A settings change while the key is asked for: the waiter hears how the new start ends.
    monitor->update(*Hotkey::parse("ctrl+option+x"));
    // The request for V has not been answered and the one for X has joined it. Answers are given
    // oldest first.
    ASSERT_EQ(events.waitingGrabAnswers(), 2u);
    ASSERT_TRUE(events.answerNextGrab(true)); // for the key given up: ignored
    scheduler.runPending();
    EXPECT_THAT(outcomes, IsEmpty());
    // Refuses the key now wanted. The callback passed to the first start() hears of it, once, and
    // the listener is removed along with the filter.
    ASSERT_TRUE(events.answerNextGrab(false));
    scheduler.runPending();
    EXPECT_THAT(outcomes, ElementsAre(false));
    EXPECT_FALSE(monitor->isRunning());
    EXPECT_EQ(events.filterCount() + events.listenerCount(), 0u);
    EXPECT_THAT(
        log.text(), HasSubstr("Could not create active event tap for ctrl+option+x (Accessibility not granted?)"));

    // Stopping while a start waits answers it too.
    monitor->start([&](bool running) { outcomes.push_back(running); });
    monitor->stop();
    scheduler.runPending();
    EXPECT_THAT(outcomes, ElementsAre(false, false));
    // A grant that comes after stop() must neither revive the monitor nor call the waiter again,
    // so the outcomes stay at two.
    EXPECT_TRUE(events.answerNextGrab(true));
    scheduler.runPending();
    EXPECT_FALSE(monitor->isRunning());
    EXPECT_THAT(outcomes, ElementsAre(false, false));
}

TEST_F(KeyboardMonitorTest, CaptureAnswersForTapsGivenUpAreIgnored)
{
    auto monitor = makeMonitor("right_option");
    ASSERT_TRUE(started(*monitor));
    // Set after the start, so only the captures below have to wait for their answers.
    events.setHoldGrabAnswers(true);
    monitor->setSpaceMute(true);
    monitor->setSpaceMute(false);
    monitor->setSpaceMute(true);
    monitor->setEnterCapture(true);
    // Each switching on asks for a grab, twice for Space and once for Return; switching off asks
    // for none.
    ASSERT_EQ(events.waitingGrabAnswers(), 3u);
    ASSERT_TRUE(events.answerNextGrab(false)); // the first Space tap, gone already
    ASSERT_TRUE(events.answerNextGrab(true));
    ASSERT_TRUE(events.answerNextGrab(false)); // Return is held by another program
    scheduler.runPending();
    // The refusal belonged to the Space tap given up before. Had it been matched to the current
    // one, this line would be logged and Space would pass below.
    EXPECT_THAT(log.text(), Not(HasSubstr("Hold Space to mute: couldn't create the event tap")));
    EXPECT_THAT(log.text(), HasSubstr("Enter to send: couldn't create the event tap"));
    EXPECT_TRUE(events.keyDown(KeyCodes::returnKey));
    EXPECT_FALSE(events.keyDown(KeyCodes::space));

    // Once refused, asking again tries again.
    monitor->setEnterCapture(true);
    // That an answer is waiting at all shows that the refused capture was asked for anew.
    ASSERT_TRUE(events.answerNextGrab(true));
    scheduler.runPending();
    EXPECT_FALSE(events.keyDown(KeyCodes::returnKey));
    // The first Return was typed while its capture was refused, hence "other:36"; the second was
    // captured.
    EXPECT_THAT(calls(), ElementsAre("other:36", "muted", "enterPressed"));
}

} // namespace
} // namespace tamblor
