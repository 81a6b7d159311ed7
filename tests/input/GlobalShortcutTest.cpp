/*
 * Checks how a system-wide shortcut is registered, replaced, refused and released, using a
 * simulated hot key service and a virtual scheduler. The outcome of GlobalShortcut::set() comes
 * through a callback on a later scheduler run, not inside the call. Most cases use the fixture's
 * set(), which makes the call, runs the scheduler and returns the answer. The last two call the
 * shortcut directly, because they act between request and answer.
 */
#include "input/GlobalShortcut.h"
#include "input/KeyTestSupport.h"
#include "platform/sim/SimGlobalHotKey.h"
#include "support/VirtualScheduler.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tamblor {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using Entry = SimGlobalHotKey::Entry;
// A press counts as the shortcut's own only if both parts match.
constexpr GlobalHotKey::HotKeyId ownId{GlobalShortcut::signature, GlobalShortcut::id};

// The log capture is declared first, so the log is redirected before the other members are built.
// The scheduler comes before the hot key service that is built from it.
class GlobalShortcutTest : public ::testing::Test {
protected:
    // Sets the shortcut and runs the main thread until the outcome is known.
    bool set(GlobalShortcut& target, const std::optional<Hotkey>& hotkey)
    {
        // Stays empty until the callback runs, which keeps "no answer" apart from "refused".
        std::optional<bool> outcome;
        target.set(hotkey, [&](bool inForce) { outcome = inForce; });
        EXPECT_EQ(outcome, std::nullopt) << "answered inside set()";
        scheduler.runPending();
        EXPECT_NE(outcome, std::nullopt) << "no answer";
        return outcome.value_or(false);
    }

    testing::LogCapture log;
    VirtualScheduler scheduler;
    SimGlobalHotKey system{scheduler};
};

TEST_F(GlobalShortcutTest, RegistersKeyCodeWithTheRegistrationMask)
{
    GlobalShortcut shortcut(system, scheduler);
    // The masks differ from those stored in Hotkey: ctrl and option together give 0x1800 here, cmd
    // and shift 0x300, and all four 0x1B00. A bare function key registers with mask 0.
    const std::pair<const char*, Entry> cases[] = {
        {"ctrl+option+v", {9, 0x1800, ownId}},
        {"cmd+shift+f5", {96, 0x300, ownId}},
        {"f5", {96, 0, ownId}},
        {"cmd+option+shift+ctrl+space", {49, 0x1B00, ownId}},
    };
    for (const auto& [text, entry] : cases) {
        EXPECT_TRUE(set(shortcut, Hotkey::parse(text))) << text;
        // Exactly one entry after each round: a new hotkey replaces the one before and does not
        // add to it.
        EXPECT_THAT(system.registered(), ElementsAre(entry)) << text;
        EXPECT_EQ(shortcut.current(), Hotkey::parse(text));
    }
    // The handler is installed once and serves all four registrations.
    EXPECT_EQ(system.handlerInstalls(), 1);
    EXPECT_THAT(log.text(), HasSubstr("Shortcut registered: ctrl+option+v"));

    const int calls = system.registerCalls();
    EXPECT_TRUE(set(shortcut, shortcut.current()));
    EXPECT_EQ(system.registerCalls(), calls) << "the same hotkey is not registered again";

    EXPECT_TRUE(set(shortcut, std::nullopt));
    EXPECT_THAT(system.registered(), IsEmpty());
    EXPECT_EQ(shortcut.current(), std::nullopt);
    // Switching off succeeds even when nothing is registered.
    EXPECT_TRUE(set(shortcut, std::nullopt));
}

TEST_F(GlobalShortcutTest, LoneModifierIsRefused)
{
    GlobalShortcut shortcut(system, scheduler);
    ASSERT_TRUE(set(shortcut, Hotkey::parse("ctrl+option+v")));
    // The refusal also ends the shortcut that was in force: the old registration goes and
    // current() becomes empty.
    EXPECT_FALSE(set(shortcut, Hotkey::parse("right_option")));
    EXPECT_THAT(system.registered(), IsEmpty());
    EXPECT_EQ(shortcut.current(), std::nullopt);
    EXPECT_THAT(
        log.text(), HasSubstr("Shortcut right_option needs a key with modifiers (e.g. ctrl+option+v); shortcut off"));
}

TEST_F(GlobalShortcutTest, TakenCombinationIsRefusedAndTriedAgainLater)
{
    GlobalShortcut shortcut(system, scheduler);
    system.setTaken(9, 0x1800, true);
    EXPECT_FALSE(set(shortcut, Hotkey::parse("ctrl+option+v")));
    EXPECT_EQ(shortcut.current(), std::nullopt);
    EXPECT_THAT(log.text(), HasSubstr("refused the shortcut ctrl+option+v (status 10); another app may be using it"));

    // The refused hotkey did not become current(), so asking for it again is not skipped as a
    // repeat and leads to a real registration.
    system.setTaken(9, 0x1800, false);
    EXPECT_TRUE(set(shortcut, Hotkey::parse("ctrl+option+v")));
    EXPECT_THAT(system.registered(), ElementsAre(Entry{9, 0x1800, ownId}));
}

TEST_F(GlobalShortcutTest, OnlyOwnPressesReachOnPress)
{
    GlobalShortcut shortcut(system, scheduler);
    int presses = 0;
    shortcut.onPress = [&] { ++presses; };
    ASSERT_TRUE(set(shortcut, Hotkey::parse("ctrl+option+v")));
    // Own id under a foreign signature, then own signature with another id. The handler answers
    // false to both, meaning not handled, and onPress stays quiet.
    EXPECT_EQ(system.press({0x41424344, GlobalShortcut::id}), false);
    EXPECT_EQ(system.press({GlobalShortcut::signature, 2}), false);
    EXPECT_EQ(presses, 0);
    EXPECT_EQ(system.press(ownId), true);
    EXPECT_EQ(presses, 1);
}

TEST_F(GlobalShortcutTest, DestroyingUnregistersAndSilencesTheHandler)
{
    // Declared outside the block, so a press after the shortcut's destruction could still be
    // counted.
    int presses = 0;
    {
        GlobalShortcut shortcut(system, scheduler);
        shortcut.onPress = [&] { ++presses; };
        ASSERT_TRUE(set(shortcut, Hotkey::parse("ctrl+option+v")));
    }
    EXPECT_THAT(system.registered(), IsEmpty());
    EXPECT_EQ(system.press(ownId), false);
    EXPECT_EQ(presses, 0);
}

TEST_F(GlobalShortcutTest, AnotherSetBeforeTheAnswerReplacesOrJoinsTheWaitingOne)
{
    GlobalShortcut shortcut(system, scheduler);
    std::vector<std::string> outcomes;
    // Makes a callback that records its name with the outcome, so one list shows both who was
    // answered and in which order.
    const auto note = [&](const char* name) {
        return [&outcomes, name](bool inForce) { outcomes.push_back(std::string(name) + (inForce ? " yes" : " no")); };
    };
    shortcut.set(Hotkey::parse("ctrl+option+v"), note("v"));
    // Asks for the hotkey that is already waiting, so it joins that request and makes no second
    // registration call.
    shortcut.set(Hotkey::parse("ctrl+option+v"), note("v again"));
    EXPECT_EQ(shortcut.current(), std::nullopt) << "not before the answer";
    shortcut.set(Hotkey::parse("ctrl+option+b"), note("b"));
    // One call for v and one for b.
    EXPECT_EQ(system.registerCalls(), 2);
    scheduler.runPending();
    // Both callers waiting for v are told no, in the order they asked, and before b gets its yes.
    // No caller is left without an answer.
    EXPECT_THAT(outcomes, ElementsAre("v no", "v again no", "b yes"));
    EXPECT_THAT(system.registered(), ElementsAre(Entry{11, 0x1800, ownId}));
    EXPECT_EQ(shortcut.current(), Hotkey::parse("ctrl+option+b"));
    EXPECT_THAT(log.text(), Not(HasSubstr("Shortcut registered: ctrl+option+v")));

    // Switched off before the answer: nothing stays registered, nothing is announced.
    outcomes.clear();
    shortcut.set(Hotkey::parse("ctrl+option+x"), note("x"));
    // Off replaces the waiting x: its caller hears no, while switching off itself reports yes.
    shortcut.set(std::nullopt, note("off"));
    scheduler.runPending();
    EXPECT_THAT(outcomes, ElementsAre("x no", "off yes"));
    EXPECT_THAT(system.registered(), IsEmpty());
    EXPECT_EQ(shortcut.current(), std::nullopt);
    EXPECT_THAT(log.text(), Not(HasSubstr("Shortcut registered: ctrl+option+x")));
}

TEST_F(GlobalShortcutTest, AnAnswerAfterTheShortcutIsGoneIsDropped)
{
    // Outlives the shortcut, because the callback may run after the block has ended.
    std::optional<bool> outcome;
    {
        GlobalShortcut shortcut(system, scheduler);
        shortcut.set(Hotkey::parse("ctrl+option+v"), [&](bool inForce) { outcome = inForce; });
    }
    scheduler.runPending();
    // The caller is still told false. What is dropped is the registration, which must neither stay
    // in the system nor be logged as a success.
    EXPECT_EQ(outcome, false);
    EXPECT_THAT(system.registered(), IsEmpty());
    EXPECT_THAT(log.text(), Not(HasSubstr("Shortcut registered")));
}

} // namespace
} // namespace tamblor
