#pragma once

#include "recognition/LiveTextTracker.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace tamblor {

// A reading's words as the live text tracker compares them, and the pieces of them it keeps.
namespace ReadingWords {

// The reading's words with their letters, punctuation alone left out, and each number's words or
// digits taken as one word read by the digits it says (SpokenNumbers): "twenty five" and "25" are
// the same speech however a reading writes it, and a reading that ends within a number ("twenty"
// of "twenty five") reads another number.
std::vector<LiveTextTracker::Heard> heard(const std::vector<LiveTextTracker::Word>& reading);

// The words' texts from `from` to `to`, a space apart.
std::string joined(const std::vector<LiveTextTracker::Heard>& words, std::size_t from, std::size_t to);

// The text of `word` after the letters `settled` it begins with ("one" of "someone" after "some",
// "'re" of "we're" after "we").
std::string textAfter(const std::string& word, const std::u32string& settled);

// The words from `first` on as the digits they say, where every one is a number; else empty.
std::u32string numberOf(const std::vector<LiveTextTracker::Heard>& words, std::size_t first);

// The words of a number after those that say `said` ("twenty five" of "twenty twenty five" after
// a settled "20", a number said again after it): none where no words of it say just that.
std::optional<LiveTextTracker::Heard> numberAfter(const LiveTextTracker::Heard& word, const std::u32string& said);

} // namespace ReadingWords

} // namespace tamblor
