#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tamblor {

// Repairs names and terms that speech recognition wrote as ordinary-looking words that sound like
// them ("cuber netes" for "Kubernetes"): runs of words that sound like an entry of a target list are
// replaced by the entry, but only when the run holds a word that is not a real word, or when it differs
// from the entry only by accents. Pure functions on UTF-8 text; callable from any thread.
namespace SoundAlike {

// Answers whether one word (letters, possibly with inner hyphens and apostrophes) is a real word.
using RealWordTest = std::function<bool(std::string_view)>;

// One whitespace-separated chunk of the text being fixed. Offsets are UTF-8 bytes into the text.
struct Token {
    std::size_t coreBegin = 0; // first letter of the chunk
    std::size_t coreEnd = 0; // just after its last letter; coreBegin == coreEnd at the chunk's end without letters
    std::string text; // the characters of the core; empty for a blocking token
    bool leadingPunctuation = false;
    bool trailingPunctuation = false;

    bool isBlocking() const { return text.empty(); }
    bool operator==(const Token&) const = default;
};

// Levenshtein distance over user-perceived characters.
std::size_t editDistance(std::string_view a, std::string_view b);

// A rough phonetic key of a lower-case word ("kubernetes" -> "kbrnts").
std::string soundKey(std::string_view word);

// Whether the heard text could be a mishearing of the known text.
bool isNearMiss(std::string_view heard, std::string_view known);

// The text with sound-alike runs replaced by targets; punctuation and white space around a run stay.
std::string fix(std::string_view text, const std::vector<std::string>& targets, const RealWordTest& isRealWord);

// The chunks of a text; chunks holding digits, "@", "/", "\", "_", inner dots or other signs inside
// their letters are blocking tokens.
std::vector<Token> tokenize(std::string_view text);

} // namespace SoundAlike
} // namespace tamblor
