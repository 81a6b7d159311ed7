/*
 * Checks the hotkey value type with tables of cases: parsing its text form, building that text
 * from a captured key, naming it for display and asking whether it is held down. A hotkey is
 * either a lone modifier or a key with a mask of modifiers, and both kinds keep the text they were
 * parsed from. The numbers are key codes and modifier flag bits, and they must agree between
 * parse(), spec() and modifier().
 */
#include "input/Hotkey.h"
#include "platform/sim/SimKeyState.h"

#include <gtest/gtest.h>

namespace tamblor {
namespace {

// An empty expected value means that parse() has to refuse the text.
struct ParseCase {
    const char* text;
    std::optional<Hotkey> expected;
};

TEST(HotkeyTest, ParsesTextForms)
{
    // Letter case and blanks are dropped before the lookup, and the cleaned text becomes the name.
    // Combination masks add up: ctrl 0x40000 and option 0x80000 give 0xC0000. Lone modifiers use a
    // bit of their own for each side, such as 0x40 for right option and 0x20 for left. Empty or
    // repeated parts before the key do no harm, but the key must come last, and only function keys
    // may stand without a modifier.
    const ParseCase cases[] = {
        {"fn", Hotkey::modifier(63, 0x800000, "fn")},
        {"FN", Hotkey::modifier(63, 0x800000, "fn")},
        {" Fn ", Hotkey::modifier(63, 0x800000, "fn")},
        {"globe", Hotkey::modifier(63, 0x800000, "globe")},
        {"Right_Option", Hotkey::modifier(61, 0x40, "right_option")},
        {"left_option", Hotkey::modifier(58, 0x20, "left_option")},
        {"right_control", Hotkey::modifier(62, 0x2000, "right_control")},
        {"left_command", Hotkey::modifier(55, 0x8, "left_command")},
        {"right_shift", Hotkey::modifier(60, 0x4, "right_shift")},
        {"ctrl+option+v", Hotkey::key(9, 0xC0000, "ctrl+option+v")},
        {"Ctrl + Option + V", Hotkey::key(9, 0xC0000, "ctrl+option+v")},
        {"ctrl++v", Hotkey::key(9, 0x40000, "ctrl++v")},
        {"ctrl+ctrl+v", Hotkey::key(9, 0x40000, "ctrl+ctrl+v")},
        {"alt+opt+option+space", Hotkey::key(49, 0x80000, "alt+opt+option+space")},
        {"cmd+shift+f5", Hotkey::key(96, 0x120000, "cmd+shift+f5")},
        {"command+control+return", Hotkey::key(36, 0x140000, "command+control+return")},
        {"shift+enter", Hotkey::key(36, 0x20000, "shift+enter")},
        {"cmd+grave", Hotkey::key(50, 0x100000, "cmd+grave")},
        {"ctrl+section", Hotkey::key(10, 0x40000, "ctrl+section")},
        {"f5", Hotkey::key(96, 0, "f5")},
        {"f1", Hotkey::key(122, 0, "f1")},
        {"f20", Hotkey::key(90, 0, "f20")},
        {"f17", Hotkey::key(64, 0, "f17")},
        {"v", std::nullopt},
        {"space", std::nullopt},
        {"5", std::nullopt},
        {"f21", std::nullopt},
        {"hyper+v", std::nullopt},
        {"ctrl+v+shift", std::nullopt},
        {"ctrl+", std::nullopt},
        {"+", std::nullopt},
        {"", std::nullopt},
        {"right option", std::nullopt}, // the blank goes: "rightoption" is no name
        {"fn+v", std::nullopt},
        {"ctrl+é", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Hotkey::parse(c.text), c.expected) << c.text;
    }
}

TEST(HotkeyTest, EqualityComparesCaseCodeMaskAndName)
{
    // Both have the same key code and mask, so the name alone makes them differ.
    EXPECT_NE(Hotkey::parse("fn"), Hotkey::parse("globe"));
    // The order in which the modifiers were typed stays in the name, so it counts as well.
    EXPECT_NE(Hotkey::parse("ctrl+option+v"), Hotkey::parse("option+ctrl+v"));
    // Same numbers and name, but a lone modifier never equals a key.
    EXPECT_NE(Hotkey::modifier(9, 0x40000, "x"), Hotkey::key(9, 0x40000, "x"));
    EXPECT_EQ(Hotkey::parse("ctrl+v")->description(), "ctrl+v");
}

TEST(HotkeyTest, SpecBuildsTheTextFormOfACapturedKey)
{
    struct Case {
        std::int64_t keyCode;
        bool control, option, shift, command;
        std::optional<std::string> expected;
    };
    // Modifiers come out as ctrl, option, shift, cmd, whatever was pressed first. A key with
    // several names gets one fixed name: 36 gives return although parse() also takes enter, and 50
    // gives backtick although it takes grave. A letter without a modifier, a modifier's own key
    // code and a negative code give no text.
    const Case cases[] = {
        {9, true, true, false, false, "ctrl+option+v"},
        {96, false, false, false, true, "cmd+f5"},
        {96, false, false, false, false, "f5"},
        {0, true, true, true, true, "ctrl+option+shift+cmd+a"},
        {36, false, false, true, false, "shift+return"},
        {50, false, true, false, false, "option+backtick"},
        {49, true, false, false, false, "ctrl+space"},
        {9, false, false, false, false, std::nullopt},
        {53, true, false, false, false, std::nullopt}, // Escape has no name
        {63, true, false, false, false, std::nullopt},
        {-1, true, false, false, false, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Hotkey::spec(c.keyCode, c.control, c.option, c.shift, c.command), c.expected) << c.keyCode;
    }
}

TEST(HotkeyTest, ModifierForKeyCode)
{
    using M = Hotkey::ModifierKey;
    // Key code 63 gives "fn", never its other name "globe". Codes that belong to none of the
    // listed modifiers give an empty result.
    const std::pair<std::int64_t, std::optional<M>> cases[] = {
        {63, M{"fn", 0x800000}},
        {61, M{"right_option", 0x40}},
        {54, M{"right_command", 0x10}},
        {62, M{"right_control", 0x2000}},
        {60, M{"right_shift", 0x4}},
        {58, M{"left_option", 0x20}},
        {55, M{"left_command", 0x8}},
        {59, M{"left_control", 0x1}},
        {56, M{"left_shift", 0x2}},
        {9, std::nullopt},
        {57, std::nullopt},
        {179, std::nullopt},
    };
    for (const auto& [code, expected] : cases) {
        EXPECT_EQ(Hotkey::modifier(code), expected) << code;
    }
}

TEST(HotkeyTest, DisplayNames)
{
    // The label follows a fixed order, Ctrl, Alt, Shift, Super, however the text was written:
    // "cmd+shift+f5" becomes "Shift+Super+F5". Only the first letter of a key name is raised, so
    // left_bracket keeps its underscore.
    const std::pair<const char*, const char*> cases[] = {
        {"fn", "fn"},
        {"globe", "fn"},
        {"right_option", "Right Alt"},
        {"left_shift", "Left Shift"},
        {"right_command", "Right Super"},
        {"left_control", "Left Ctrl"},
        {"ctrl+option+v", "Ctrl+Alt+V"},
        {"cmd+shift+f5", "Shift+Super+F5"},
        {"shift+cmd+ctrl+option+space", "Ctrl+Alt+Shift+Super+Space"},
        {"f5", "F5"},
        {"f12", "F12"},
        {"ctrl+return", "Ctrl+Return"},
        {"ctrl+left_bracket", "Ctrl+Left_bracket"},
        {"ctrl+1", "Ctrl+1"},
    };
    for (const auto& [text, label] : cases) {
        const auto hotkey = Hotkey::parse(text);
        ASSERT_TRUE(hotkey) << text;
        EXPECT_EQ(hotkey->displayName(), label) << text;
    }
    // Names outside the tables are shown unchanged.
    EXPECT_EQ(Hotkey::modifier(1, 1, "hyper").displayName(), "hyper");
    // The side prefix is still turned into a word for an unknown key; only the rest stays as it
    // is.
    EXPECT_EQ(Hotkey::modifier(1, 1, "right_hyper").displayName(), "Right hyper");
}

TEST(HotkeyTest, IsPhysicallyDownReadsOnlyTheKeyItself)
{
    SimKeyState state;
    const auto fn = *Hotkey::parse("fn");
    const auto combo = *Hotkey::parse("ctrl+option+v");
    EXPECT_FALSE(fn.isPhysicallyDown(state));
    state.setKeyDown(63, true); // the fn key code alone is not what counts
    EXPECT_FALSE(fn.isPhysicallyDown(state));
    // A lone modifier is judged by its flag bit, not by the state of its key code.
    state.setFlags(0x800000);
    EXPECT_TRUE(fn.isPhysicallyDown(state));

    EXPECT_FALSE(combo.isPhysicallyDown(state));
    // A combination is judged by its main key alone. Neither ctrl nor option is set in the flags
    // here, yet the answer is yes.
    state.setKeyDown(9, true); // no modifiers held: still down
    EXPECT_TRUE(combo.isPhysicallyDown(state));
}

} // namespace
} // namespace tamblor
