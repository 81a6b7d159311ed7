#pragma once

#include <string>
#include <string_view>

namespace tamblor {

// How readings write the same speech in other letters. Words are given by their letters and
// digits, case-folded (LiveTextTracker::letters).
namespace WordForms {

// Whether `part` is `whole` shortened: its letters in order, ending as it does ("m" of "am", "nt"
// of "not", "mr" of "mister", "lets" of "letus"). Not the whole itself.
bool shortened(std::u32string_view part, std::u32string_view whole);

// Letters added, dropped or changed to turn one into the other, up to `limit`; limit + 1 beyond
// it.
int lettersApart(std::u32string_view a, std::u32string_view b, int limit);

// How a word sounds, as its consonants are said in English ("here" and "hear", "wait" and
// "weight", "knew" and "new" alike): a key in the manner of Metaphone. Letters other than a to z
// stay as they are.
std::u32string sound(std::u32string_view letters);

} // namespace WordForms

} // namespace tamblor
