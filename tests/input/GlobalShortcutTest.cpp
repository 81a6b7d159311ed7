#include "input/GlobalShortcut.h"
#include "input/GlobeKey.h"
#include "input/KeyTestSupport.h"
#include "platform/sim/SimFnKeyPreference.h"
#include "platform/sim/SimGlobalHotKey.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tamblor {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using Entry = SimGlobalHotKey::Entry;
constexpr GlobalHotKey::HotKeyId ownId{GlobalShortcut::signature, GlobalShortcut::id};

TEST(GlobalShortcutTest, RegistersKeyCodeWithTheRegistrationMask)
{
    testing::LogCapture log;
    SimGlobalHotKey system;
    GlobalShortcut shortcut(system);
    const std::pair<const char*, Entry> cases[] = {
        {"ctrl+option+v", {9, 0x1800, ownId}},
        {"cmd+shift+f5", {96, 0x300, ownId}},
        {"f5", {96, 0, ownId}},
        {"cmd+option+shift+ctrl+space", {49, 0x1B00, ownId}},
    };
    for (const auto& [text, entry] : cases) {
        EXPECT_TRUE(shortcut.set(Hotkey::parse(text))) << text;
        EXPECT_THAT(system.registered(), ElementsAre(entry)) << text;
        EXPECT_EQ(shortcut.current(), Hotkey::parse(text));
    }
    EXPECT_EQ(system.handlerInstalls(), 1);
    EXPECT_THAT(log.text(), HasSubstr("Shortcut registered: ctrl+option+v"));

    const int calls = system.registerCalls();
    EXPECT_TRUE(shortcut.set(shortcut.current()));
    EXPECT_EQ(system.registerCalls(), calls) << "the same hotkey is not registered again";

    EXPECT_TRUE(shortcut.set(std::nullopt));
    EXPECT_THAT(system.registered(), IsEmpty());
    EXPECT_EQ(shortcut.current(), std::nullopt);
    EXPECT_TRUE(shortcut.set(std::nullopt));
}

TEST(GlobalShortcutTest, LoneModifierIsRefused)
{
    testing::LogCapture log;
    SimGlobalHotKey system;
    GlobalShortcut shortcut(system);
    ASSERT_TRUE(shortcut.set(Hotkey::parse("ctrl+option+v")));
    EXPECT_FALSE(shortcut.set(Hotkey::parse("right_option")));
    EXPECT_THAT(system.registered(), IsEmpty());
    EXPECT_EQ(shortcut.current(), std::nullopt);
    EXPECT_THAT(
        log.text(), HasSubstr("Shortcut right_option needs a key with modifiers (e.g. ctrl+option+v); shortcut off"));
}

TEST(GlobalShortcutTest, TakenCombinationIsRefusedAndTriedAgainLater)
{
    testing::LogCapture log;
    SimGlobalHotKey system;
    GlobalShortcut shortcut(system);
    system.setTaken(9, 0x1800, true);
    EXPECT_FALSE(shortcut.set(Hotkey::parse("ctrl+option+v")));
    EXPECT_EQ(shortcut.current(), std::nullopt);
    EXPECT_THAT(log.text(), HasSubstr("refused the shortcut ctrl+option+v (status 10); another app may be using it"));

    system.setTaken(9, 0x1800, false);
    EXPECT_TRUE(shortcut.set(Hotkey::parse("ctrl+option+v")));
    EXPECT_THAT(system.registered(), ElementsAre(Entry{9, 0x1800, ownId}));
}

TEST(GlobalShortcutTest, OnlyOwnPressesReachOnPress)
{
    SimGlobalHotKey system;
    GlobalShortcut shortcut(system);
    int presses = 0;
    shortcut.onPress = [&] { ++presses; };
    ASSERT_TRUE(shortcut.set(Hotkey::parse("ctrl+option+v")));
    EXPECT_EQ(system.press({0x41424344, GlobalShortcut::id}), false);
    EXPECT_EQ(system.press({GlobalShortcut::signature, 2}), false);
    EXPECT_EQ(presses, 0);
    EXPECT_EQ(system.press(ownId), true);
    EXPECT_EQ(presses, 1);
}

TEST(GlobalShortcutTest, DestroyingUnregistersAndSilencesTheHandler)
{
    SimGlobalHotKey system;
    int presses = 0;
    {
        GlobalShortcut shortcut(system);
        shortcut.onPress = [&] { ++presses; };
        ASSERT_TRUE(shortcut.set(Hotkey::parse("ctrl+option+v")));
    }
    EXPECT_THAT(system.registered(), IsEmpty());
    EXPECT_EQ(system.press(ownId), false);
    EXPECT_EQ(presses, 0);
}

TEST(GlobeKeyTest, ReadsAndSwitchesTheFnKeyAction)
{
    SimFnKeyPreference preference;
    using Value = std::optional<std::int64_t>;
    EXPECT_EQ(GlobeKey::currentValue(preference).value(), Value());
    preference.setStored(2);
    EXPECT_EQ(GlobeKey::currentValue(preference).value(), Value(2));
    EXPECT_TRUE(GlobeKey::setDoNothing(preference));
    EXPECT_EQ(GlobeKey::currentValue(preference).value(), Value(0));

    preference.setStored(3);
    preference.setRefuseWrites(true);
    EXPECT_FALSE(GlobeKey::setDoNothing(preference));
}

TEST(GlobeKeyTest, NotApplicableWhereTheDesktopHasNoSuchSetting)
{
    class Missing final : public FnKeyPreference {
    public:
        bool isAvailable() const override { return false; }
        std::string unavailableReason() const override { return "no fn key here"; }
        std::optional<std::int64_t> value() override { return 0; }
        bool setValue(std::int64_t) override { return true; }
    } missing;
    const auto value = GlobeKey::currentValue(missing);
    ASSERT_FALSE(value.has_value());
    EXPECT_EQ(value.error(), "no fn key here");
    EXPECT_FALSE(GlobeKey::setDoNothing(missing));
}

} // namespace
} // namespace tamblor
