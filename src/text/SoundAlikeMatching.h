#pragma once

// Pieces of the sound-alike matcher shared by its word tests and its fixer; not for other callers.

#include <cstddef>
#include <string>
#include <string_view>

namespace tamblor::SoundAlike::Matching {

// The text folded for case and accents, without a locale, with every non-letter removed.
std::string foldedLetters(std::string_view text);
// The text lower-cased (accents kept) with every non-letter removed.
std::string lowerLetters(std::string_view text);
// User-perceived characters.
std::size_t characterCount(std::string_view text);

bool isMark(char32_t c);
// "-", "'" and the typographic apostrophe, which may stand inside a word.
bool isWordSign(char32_t c);

// What the near-miss test needs of one side, worked out once.
struct Folded {
    std::string letters;
    std::size_t length = 0;
    std::string key;
    char32_t keyStart = U'\0';
    bool plainAscii = false; // every byte is one character

    explicit Folded(std::string foldedLetters);
};

bool isNearMiss(const Folded& heard, const Folded& known);

} // namespace tamblor::SoundAlike::Matching
