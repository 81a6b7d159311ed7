#pragma once

#include "support/Text.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tamblor {

// Small text helpers shared by the dictionary, the sound-alike fixer and the voice commands.
namespace ShapingText {

// One code point of a UTF-8 text with its byte range; invalid bytes read as U+FFFD one at a time.
struct CodePoint {
    char32_t value;
    std::size_t begin;
    std::size_t end;
};
std::vector<CodePoint> codePoints(std::string_view text);

// The text cut at every code point for which isSeparator answers true; empty pieces are dropped.
std::vector<std::string> split(std::string_view text, const std::function<bool(char32_t)>& isSeparator);

// True when every byte is ASCII.
bool isAscii(std::string_view text);

// Unicode letters and numeric characters.
bool isLetterOrNumber(char32_t c);
// True when the text holds at least one letter or number.
bool hasLetterOrNumber(std::string_view text);

// A compiled pattern from a small per-thread cache; nullptr when the pattern does not compile.
// The pointer stays valid until the next call on the same thread.
const Regex* cachedRegex(const std::string& pattern, unsigned options);

} // namespace ShapingText
} // namespace tamblor
