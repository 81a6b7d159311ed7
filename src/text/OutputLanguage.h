#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace tamblor {

// The languages dictated text can be typed in, and whether a transcript is to be translated given the
// cleanup.outputLanguage setting and the spoken language. Pure; callable from any thread.
namespace OutputLanguage {

struct Option {
    std::string_view code; // lower-case two-letter code
    std::string_view name; // English name, used in the cleanup's instructions
    std::string_view label; // the language's name in itself, shown in menus

    bool operator==(const Option&) const = default;
};

// The language to translate into; code is empty for a language outside the list.
struct Target {
    std::string name;
    std::string code;

    bool operator==(const Target&) const = default;
};

// The 14 options in menu order.
extern const std::array<Option, 14> options;

// The option a setting names by code, English name or label (blanks around it and case ignored).
std::optional<Option> option(std::string_view setting);

// The text to show for a setting: "Language I speak" when blank, else the option's label, else the
// setting as the user wrote it.
std::string label(std::string_view setting);

// The language to translate into, or none when the text is typed as spoken.
std::optional<Target> target(std::string_view setting, std::string_view spokenCode);

} // namespace OutputLanguage
} // namespace tamblor
