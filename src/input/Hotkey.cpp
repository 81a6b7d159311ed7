/*
 * Translates between the text form of a trigger key, its key code with a modifier mask, and the
 * label shown to the user. parse() reads text through three lookup tables: lone modifiers,
 * ordinary keys and modifier words. spec() goes the other way and runs its result through parse()
 * again, so it gives out nothing that parse() would refuse. displayName() works from the stored
 * name and mask, while isPhysicallyDown() asks the live key state.
 */
#include "input/Hotkey.h"

#include "platform/KeyEvents.h"
#include "platform/KeyState.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <map>
#include <vector>

namespace tamblor {
namespace {

// Key code and flag bit of one lone modifier. Left and right keys have different bits, so they can
// be told apart while both are held.
struct ModifierEntry {
    std::int64_t keyCode;
    std::uint64_t mask;
};

const std::map<std::string, ModifierEntry, std::less<>>& modifierKeys()
{
    static const std::map<std::string, ModifierEntry, std::less<>> table = {
        {"fn", {63, 0x800000}},
        {"globe", {63, 0x800000}},
        {"left_control", {59, 0x1}},
        {"left_shift", {56, 0x2}},
        {"right_shift", {60, 0x4}},
        {"left_command", {55, 0x8}},
        {"right_command", {54, 0x10}},
        {"left_option", {58, 0x20}},
        {"right_option", {61, 0x40}},
        {"right_control", {62, 0x2000}},
    };
    return table;
}

// Some codes have two names: 36 is "return" and "enter", 50 is "backtick" and "grave". Text may
// use either, but spec() has to settle on one.
const std::map<std::string, std::int64_t, std::less<>>& keyCodes()
{
    static const std::map<std::string, std::int64_t, std::less<>> table = [] {
        std::map<std::string, std::int64_t, std::less<>> t = {
            {"a", 0},
            {"b", 11},
            {"c", 8},
            {"d", 2},
            {"e", 14},
            {"f", 3},
            {"g", 5},
            {"h", 4},
            {"i", 34},
            {"j", 38},
            {"k", 40},
            {"l", 37},
            {"m", 46},
            {"n", 45},
            {"o", 31},
            {"p", 35},
            {"q", 12},
            {"r", 15},
            {"s", 1},
            {"t", 17},
            {"u", 32},
            {"v", 9},
            {"w", 13},
            {"x", 7},
            {"y", 16},
            {"z", 6},
            {"0", 29},
            {"1", 18},
            {"2", 19},
            {"3", 20},
            {"4", 21},
            {"5", 23},
            {"6", 22},
            {"7", 26},
            {"8", 28},
            {"9", 25},
            {"space", 49},
            {"return", 36},
            {"enter", 36},
            {"tab", 48},
            {"backtick", 50},
            {"grave", 50},
            {"minus", 27},
            {"equal", 24},
            {"semicolon", 41},
            {"quote", 39},
            {"comma", 43},
            {"period", 47},
            {"slash", 44},
            {"backslash", 42},
            {"left_bracket", 33},
            {"right_bracket", 30},
            {"section", 10},
        };
        // Position decides the name: index 0 becomes "f1" with code 122, index 19 becomes "f20"
        // with code 90. Reordering the array would rename keys.
        constexpr std::array<std::int64_t, 20> functionKeys
            = {122, 120, 99, 118, 96, 97, 98, 100, 101, 109, 103, 111, 105, 107, 113, 106, 64, 79, 80, 90};
        for (std::size_t i = 0; i < functionKeys.size(); ++i) {
            t.emplace("f" + std::to_string(i + 1), functionKeys[i]);
        }
        return t;
    }();
    return table;
}

const std::map<std::string, std::uint64_t, std::less<>>& modifierNames()
{
    static const std::map<std::string, std::uint64_t, std::less<>> table = {
        {"cmd", KeyFlags::command},
        {"command", KeyFlags::command},
        {"ctrl", KeyFlags::control},
        {"control", KeyFlags::control},
        {"opt", KeyFlags::option},
        {"option", KeyFlags::option},
        {"alt", KeyFlags::option},
        {"shift", KeyFlags::shift},
    };
    return table;
}

// Gives an empty view for a word it does not know; displayName() then falls back to the word
// itself when it names a lone modifier.
std::string_view desktopKeyName(std::string_view word)
{
    if (word == "option") {
        return "Alt";
    }
    if (word == "command") {
        return "Super";
    }
    if (word == "control") {
        return "Ctrl";
    }
    if (word == "shift") {
        return "Shift";
    }
    return {};
}

// Needs at least one digit after the f, so "f" stays the letter key. The number's range is not
// checked: "f99" passes here, but parse() has already refused it because the key table lacks it.
bool isFunctionKeyName(std::string_view piece)
{
    if (piece.size() < 2 || piece.front() != 'f') {
        return false;
    }
    const auto digits = piece.substr(1);
    return std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The pieces are views into `text`, which must outlive them. Empty pieces are left out, so
// "ctrl++v" gives "ctrl" and "v".
std::vector<std::string_view> splitNonEmpty(std::string_view text, char separator)
{
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    while (start <= text.size()) {
        // A missing separator gives npos, cut down to the text's size; `start` then moves past the
        // end and the loop stops.
        const auto end = std::min(text.find(separator, start), text.size());
        if (end > start) {
            pieces.push_back(text.substr(start, end - start));
        }
        start = end + 1;
    }
    return pieces;
}

std::string normalised(std::string_view text)
{
    std::string result;
    result.reserve(text.size());
    for (const char c : text) {
        if (c == ' ') {
            continue;
        }
        result.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    }
    return result;
}

} // namespace

Hotkey::Hotkey(Kind kind, std::int64_t keyCode, std::uint64_t mask, std::string name)
    : m_kind(kind)
    , m_keyCode(keyCode)
    , m_mask(mask)
    , m_name(std::move(name))
{
}

Hotkey Hotkey::modifier(std::int64_t keyCode, std::uint64_t deviceMask, std::string name)
{
    return Hotkey(Kind::modifier, keyCode, deviceMask, std::move(name));
}

Hotkey Hotkey::key(std::int64_t keyCode, std::uint64_t modifiers, std::string name)
{
    return Hotkey(Kind::key, keyCode, modifiers, std::move(name));
}

std::optional<Hotkey> Hotkey::parse(std::string_view text)
{
    // Only blanks are removed and only ASCII letters are lowered: every name in the tables is
    // ASCII, so other text can never match either way.
    std::string name = normalised(text);
    if (const auto it = modifierKeys().find(name); it != modifierKeys().end()) {
        return modifier(it->second.keyCode, it->second.mask, std::move(name));
    }
    // The pieces point into `name`, so it may be moved away only when they are no longer needed,
    // in the return below.
    const auto pieces = splitNonEmpty(name, '+');
    if (pieces.empty()) {
        return std::nullopt;
    }
    // The key has to come last: "v+ctrl" fails because "ctrl" is no key name.
    const auto keyPiece = pieces.back();
    const auto key = keyCodes().find(keyPiece);
    if (key == keyCodes().end()) {
        return std::nullopt;
    }
    std::uint64_t flags = 0;
    for (std::size_t i = 0; i + 1 < pieces.size(); ++i) {
        const auto word = modifierNames().find(pieces[i]);
        if (word == modifierNames().end()) {
            return std::nullopt;
        }
        flags |= word->second;
    }
    // An ordinary key without modifiers would fire during typing, so just the function keys may
    // stand alone: "f5" and "shift+v" are hotkeys, "v" is not.
    if (isFunctionKeyName(keyPiece) || flags != 0) {
        // The name keeps the spelling that was given. As equality compares names too, "ctrl+v" and
        // "control+v" are different hotkeys although their code and mask agree.
        return Hotkey::key(key->second, flags, std::move(name));
    }
    return std::nullopt;
}

std::optional<std::string> Hotkey::spec(std::int64_t keyCode, bool control, bool option, bool shift, bool command)
{
    const auto& codes = keyCodes();
    // The table is keyed by name, so the code is searched for entry by entry. Skipping the second
    // names makes code 36 come out as "return", although "enter" sorts first.
    const auto found = std::find_if(codes.begin(), codes.end(), [keyCode](const auto& entry) {
        return entry.second == keyCode && entry.first != "enter" && entry.first != "grave";
    });
    if (found == codes.end()) {
        return std::nullopt;
    }
    std::string text;
    // Fixed modifier order, so a combination has one spelling: code 9 with control and option
    // gives "ctrl+option+v".
    for (const auto& [held, word] : {std::pair{control, "ctrl"}, std::pair{option, "option"}, std::pair{shift, "shift"},
             std::pair{command, "cmd"}}) {
        if (held) {
            text += word;
            text += '+';
        }
    }
    text += found->first;
    // Turns down what parse() would not read back, such as code 9 with no modifier held.
    if (!parse(text)) {
        return std::nullopt;
    }
    return text;
}

std::optional<Hotkey::ModifierKey> Hotkey::modifier(std::int64_t keyCode)
{
    // Leaves out "globe", which shares its code with "fn", so that code is reported as "fn". A
    // name listed here must exist in modifierKeys(), because the lookup below is used without a
    // check.
    static constexpr std::array<std::string_view, 9> order = {
        "fn",
        "right_option",
        "right_command",
        "right_control",
        "right_shift",
        "left_option",
        "left_command",
        "left_control",
        "left_shift",
    };
    for (const auto name : order) {
        const auto& entry = modifierKeys().find(name)->second;
        if (entry.keyCode == keyCode) {
            return ModifierKey{std::string(name), entry.mask};
        }
    }
    return std::nullopt;
}

std::string Hotkey::displayName() const
{
    if (m_kind == Kind::modifier) {
        if (m_name == "fn" || m_name == "globe") {
            return "fn";
        }
        // "right_option" splits into "right" and "option" and becomes "Right Alt".
        const auto pieces = splitNonEmpty(m_name, '_');
        if (pieces.size() != 2) {
            return m_name;
        }
        std::string side(pieces[0]);
        side[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(side[0])));
        const auto word = desktopKeyName(pieces[1]);
        return side + " " + std::string(word.empty() ? pieces[1] : word);
    }
    std::string symbols;
    // The order comes from this list, not from the text: "option+ctrl+v" is shown as "Ctrl+Alt+V".
    for (const auto& [flag, word] : {std::pair{KeyFlags::control, "control"}, std::pair{KeyFlags::option, "option"},
             std::pair{KeyFlags::shift, "shift"}, std::pair{KeyFlags::command, "command"}}) {
        if ((m_mask & flag) != 0) {
            symbols += desktopKeyName(word);
            symbols += '+';
        }
    }
    const auto pieces = splitNonEmpty(m_name, '+');
    std::string keyPart = pieces.empty() ? std::string() : std::string(pieces.back());
    // Letters and function keys are raised as a whole ("v" to "V", "f5" to "F5"); longer names get
    // a capital first letter, as in "Space".
    if (keyPart.size() == 1 || isFunctionKeyName(keyPart)) {
        std::transform(keyPart.begin(), keyPart.end(), keyPart.begin(),
            [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    } else if (!keyPart.empty()) {
        keyPart[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(keyPart[0])));
    }
    return symbols + keyPart;
}

bool Hotkey::isPhysicallyDown(KeyState& state) const
{
    // The fn key is read from the modifier flags, other keys by their key code.
    if (m_keyCode == KeyCodes::fn) {
        return (state.flags() & KeyFlags::secondaryFn) != 0;
    }
    return state.isKeyDown(m_keyCode);
}

} // namespace tamblor
