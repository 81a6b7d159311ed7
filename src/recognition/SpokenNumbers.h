#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace tamblor {

// Numbers as readings write them, in English or German words or in digits, compared by the
// digits they say: "twenty twenty five", "twenty twenty-five" and "2025"; "seven thirty" and
// "7:30"; "eight hundred and fifty" and "850"; "twenty first", "21st" and "21"; "drei" and "3".
// Words are given by their letters and digits, case-folded (LiveTextTracker::letters).
namespace SpokenNumbers {

// How many words from `from` say one number: digits, or number words ("twenty", "hundred",
// "third", "twentyfive" of "twenty-five") with an "and" after a hundred or a thousand, and the
// numbers said on with them two digits at a time as in years and times ("twenty twenty five",
// "seven oh five", "nine forty five"); 0 when that word is none. "one two three" is three.
std::size_t runLength(const std::vector<std::u32string>& words, std::size_t from);

// The digits those words say, number by number as a speaker says them one after the other
// ("twenty twenty five": 20 and 25, "2025"; "seven oh five", "705"; "21st", "21").
std::u32string digits(const std::vector<std::u32string>& words);

// The ways an English speaker says a number written in digits (`letters` as written, "55",
// "1998", "730", "21st"), word by word: "fifty five"; "nineteen ninety eight", "one thousand nine
// hundred and ninety eight"; "seven thirty", "seven hundred thirty"; "twenty first". None for
// more than four digits or other words.
std::vector<std::vector<std::u32string>> saidAs(const std::u32string& letters);

// What a number written in digits says after the words that say `said`, in the first way of
// saying it that begins so ("five" of "55" after "fifty", "eight" of "1988" after "nineteen
// eighty"); a time (`clock`, "6:15") is said two digits at a time first. None where no way does.
std::optional<std::vector<std::u32string>>
saidAfter(const std::u32string& letters, const std::u32string& said, bool clock = false);

// Whether a word cut off may be the beginning of a number's word, or of a word within a number
// ("fi" of "five", "a" of "and").
bool mayBegin(const std::u32string& letters);

} // namespace SpokenNumbers

} // namespace tamblor
