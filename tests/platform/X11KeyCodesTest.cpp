/*
 * These tests check the mapping between X keycodes and the virtual key codes used by hotkeys,
 * mostly by going through it both ways. Hotkey names supply the virtual codes for the first test,
 * a fixed table supplies exact pairs and modifier flags for the second, and the last covers keys
 * that exist on one side alone.
 */
#include "input/Hotkey.h"
#include "platform/KeyEvents.h"
#include "platform/linux/X11KeyCodes.h"

#include <gtest/gtest.h>

namespace tamblor {
namespace {

TEST(X11KeyCodesTest, EveryHotkeyKeyHasAnXKeycodeAndComesBack)
{
    const char* names[] = {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m", "n", "o", "p", "q", "r",
        "s", "t", "u", "v", "w", "x", "y", "z", "0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "space", "return",
        "tab", "backtick", "minus", "equal", "semicolon", "quote", "comma", "period", "slash", "backslash",
        "left_bracket", "right_bracket", "section"};
    for (const auto* name : names) {
        // The parse result is dereferenced unchecked, so a name added to the list must be one that
        // `Hotkey::parse` accepts.
        const auto code = Hotkey::parse(std::string("ctrl+") + name)->keyCode();
        const auto x = X11KeyCodes::xKeycode(code);
        // ASSERT rather than EXPECT, because the next line dereferences `x`.
        ASSERT_TRUE(x) << name;
        EXPECT_EQ(X11KeyCodes::virtualKeyCode(*x), code) << name;
    }
    // Function keys are parsed without a modifier, unlike the names above.
    for (int f = 1; f <= 20; ++f) {
        const auto code = Hotkey::parse("f" + std::to_string(f))->keyCode();
        const auto x = X11KeyCodes::xKeycode(code);
        ASSERT_TRUE(x) << f;
        EXPECT_EQ(X11KeyCodes::virtualKeyCode(*x), code) << f;
    }
}

TEST(X11KeyCodesTest, PositionalKeysOfUsAndIsoKeyboards)
{
    struct Case {
        int x;
        std::int64_t code;
        std::uint64_t flags;
    };
    // Rows are checked in both directions, so neither an X keycode nor a virtual code may appear
    // twice. Modifier rows expect two bits together, the general one and the one for its side:
    // keycode 50 gives shift plus leftShiftDevice. Other keys must give 0.
    const Case cases[] = {
        {38, 0, 0}, // A
        {49, 50, 0}, // key left of 1 (TLDE)
        {94, 10, 0}, // ISO key beside Left Shift (LSGT)
        {51, 42, 0}, // backslash / ISO key beside Return
        {36, KeyCodes::returnKey, 0},
        {104, KeyCodes::keypadEnter, 0},
        {9, KeyCodes::escape, 0},
        {65, KeyCodes::space, 0},
        {108, KeyCodes::rightOption, KeyFlags::option | KeyFlags::rightOptionDevice}, // Alt_R or AltGr
        {64, KeyCodes::leftOption, KeyFlags::option | KeyFlags::leftOptionDevice},
        {133, KeyCodes::leftCommand, KeyFlags::command | KeyFlags::leftCommandDevice},
        {134, KeyCodes::rightCommand, KeyFlags::command | KeyFlags::rightCommandDevice},
        {37, KeyCodes::leftControl, KeyFlags::control | KeyFlags::leftControlDevice},
        {105, KeyCodes::rightControl, KeyFlags::control | KeyFlags::rightControlDevice},
        {50, KeyCodes::leftShift, KeyFlags::shift | KeyFlags::leftShiftDevice},
        {62, KeyCodes::rightShift, KeyFlags::shift | KeyFlags::rightShiftDevice},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(X11KeyCodes::virtualKeyCode(c.x), c.code) << c.x;
        EXPECT_EQ(X11KeyCodes::xKeycode(c.code), c.x) << c.x;
        EXPECT_EQ(X11KeyCodes::modifierFlags(c.x), c.flags) << c.x;
    }
    EXPECT_TRUE(X11KeyCodes::isModifierKey(66)) << "Caps Lock reports a modifier change";
}

TEST(X11KeyCodesTest, KeysWithoutAVirtualCodeStayApartAndNeverCollide)
{
    // An unknown X key gets a code no virtual key uses, and it maps back to itself.
    const auto code = X11KeyCodes::virtualKeyCode(250);
    // Codes from 1000 up are the range for unknown keys; 250 must land there and come back as 250,
    // while fn and globe have no X key to return.
    EXPECT_GE(code, 1000);
    EXPECT_NE(code, KeyCodes::globe);
    EXPECT_EQ(X11KeyCodes::xKeycode(code), 250);
    EXPECT_EQ(X11KeyCodes::xKeycode(KeyCodes::fn), std::nullopt);
    EXPECT_EQ(X11KeyCodes::xKeycode(KeyCodes::globe), std::nullopt);
}

} // namespace
} // namespace tamblor
