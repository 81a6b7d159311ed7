/*
 * Translates keys and modifiers with constant data and no state, so the functions can be called
 * from any thread. One table serves both directions of the key lookup, and since no code occurs
 * twice in either column, a listed key converts there and back unchanged. Modifier keys are also
 * named by keycode in modifierFlags, which has to agree with the table.
 */
#include "platform/linux/X11KeyCodes.h"

#include "platform/KeyEvents.h"

#include <X11/X.h>

#include <utility>

namespace tamblor::X11KeyCodes {
namespace {

// Lies above the table's largest virtual code, 126, so shifted keycodes cannot collide with listed
// ones.
constexpr std::int64_t unmappedBase = 1000;

// (virtual key code, X keycode). "backtick" is the key left of 1 on a PC keyboard (TLDE on US
// and ISO layouts); "section" is the ISO key between Left Shift and Z (LSGT).
constexpr std::pair<std::int64_t, int> table[] = {
    {0, 38},
    {1, 39},
    {2, 40},
    {3, 41},
    {4, 43},
    {5, 42},
    {6, 52},
    {7, 53},
    {8, 54},
    {9, 55},
    {10, 94},
    {11, 56},
    {12, 24},
    {13, 25},
    {14, 26},
    {15, 27},
    {16, 29},
    {17, 28},
    {18, 10},
    {19, 11},
    {20, 12},
    {21, 13},
    {22, 15},
    {23, 14},
    {24, 21},
    {25, 18},
    {26, 16},
    {27, 20},
    {28, 17},
    {29, 19},
    {30, 35},
    {31, 32},
    {32, 30},
    {33, 34},
    {34, 31},
    {35, 33},
    {36, 36},
    {37, 46},
    {38, 44},
    {39, 48},
    {40, 45},
    {41, 47},
    {42, 51},
    {43, 59},
    {44, 61},
    {45, 57},
    {46, 58},
    {47, 60},
    {48, 23},
    {49, 65},
    {50, 49},
    {51, 22},
    {53, 9},
    // Modifiers: Command = Super, Option = Alt (Right Alt also when it is AltGr).
    {54, 134},
    {55, 133},
    {56, 50},
    {57, 66},
    {58, 64},
    {59, 37},
    {60, 62},
    {61, 108},
    {62, 105},
    // Keypad.
    {65, 91},
    {67, 63},
    {69, 86},
    {71, 77},
    {75, 106},
    {76, 104},
    {78, 82},
    {81, 125},
    {82, 90},
    {83, 87},
    {84, 88},
    {85, 89},
    {86, 83},
    {87, 84},
    {88, 85},
    {89, 79},
    {91, 80},
    {92, 81},
    // Function keys F1-F20.
    {122, 67},
    {120, 68},
    {99, 69},
    {118, 70},
    {96, 71},
    {97, 72},
    {98, 73},
    {100, 74},
    {101, 75},
    {109, 76},
    {103, 95},
    {111, 96},
    {105, 191},
    {107, 192},
    {113, 193},
    {106, 194},
    {64, 195},
    {79, 196},
    {80, 197},
    {90, 198},
    // Navigation and editing.
    {114, 118},
    {115, 110},
    {116, 112},
    {117, 119},
    {119, 115},
    {121, 117},
    {123, 113},
    {124, 114},
    {125, 116},
    {126, 111},
    {110, 135},
    // Volume keys.
    {72, 123},
    {73, 122},
    {74, 121},
};

} // namespace

std::int64_t virtualKeyCode(int xKeycode)
{
    for (const auto& [code, x] : table) {
        if (x == xKeycode) {
            return code;
        }
    }
    // Keeps unlisted keys distinct and reversible: keycode 200 becomes 1200, and xKeycode turns
    // 1200 back into 200.
    return unmappedBase + xKeycode;
}

std::optional<int> xKeycode(std::int64_t virtualKeyCode)
{
    // Accepts 1000 to 1255, which yields keycodes 0 to 255; 1256 falls through to the table and
    // finds nothing.
    if (virtualKeyCode >= unmappedBase && virtualKeyCode < unmappedBase + 256) {
        return static_cast<int>(virtualKeyCode - unmappedBase);
    }
    for (const auto& [code, x] : table) {
        if (code == virtualKeyCode) {
            return x;
        }
    }
    return std::nullopt;
}

// Returns the general flag together with the bit for the side, so a caller can OR the results of
// all held keys. With 50 and 62 both down, shift carries both device bits, and letting go of one
// still leaves shift set.
std::uint64_t modifierFlags(int xKeycode)
{
    switch (xKeycode) {
    case 37:
        return KeyFlags::control | KeyFlags::leftControlDevice;
    case 105:
        return KeyFlags::control | KeyFlags::rightControlDevice;
    case 50:
        return KeyFlags::shift | KeyFlags::leftShiftDevice;
    case 62:
        return KeyFlags::shift | KeyFlags::rightShiftDevice;
    case 64:
        return KeyFlags::option | KeyFlags::leftOptionDevice;
    case 108:
        return KeyFlags::option | KeyFlags::rightOptionDevice;
    case 133:
        return KeyFlags::command | KeyFlags::leftCommandDevice;
    case 134:
        return KeyFlags::command | KeyFlags::rightCommandDevice;
    default:
        return 0;
    }
}

// Looks only at the general flags, so left and right keys give the same mask: control | option
// becomes ControlMask | Mod1Mask. Lock bits and AltGr's Mod5Mask are not produced here; callers
// that need them add them.
unsigned xModifierMask(std::uint64_t flags)
{
    unsigned mask = 0;
    if ((flags & KeyFlags::shift) != 0) {
        mask |= ShiftMask;
    }
    if ((flags & KeyFlags::control) != 0) {
        mask |= ControlMask;
    }
    if ((flags & KeyFlags::option) != 0) {
        mask |= Mod1Mask;
    }
    if ((flags & KeyFlags::command) != 0) {
        mask |= Mod4Mask;
    }
    return mask;
}

// Caps Lock, keycode 66, is tested by itself because modifierFlags returns 0 for it. Without that
// test its events would be reported as keyDown and keyUp instead of flagsChanged.
bool isModifierKey(int xKeycode)
{
    return modifierFlags(xKeycode) != 0 || xKeycode == 66;
}

} // namespace tamblor::X11KeyCodes
