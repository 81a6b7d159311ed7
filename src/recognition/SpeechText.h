#pragma once

#include <string>
#include <string_view>

namespace tamblor {

// The small text rules that every transcript and every engine answer passes through.
namespace SpeechText {

// Unicode lower case (root locale).
std::string lowercased(std::string_view text);
// Decodes UTF-8, replacing every invalid sequence with U+FFFD.
std::string lossyUtf8(std::string_view bytes);
// Trims white space and line breaks at both ends.
std::string trimmed(std::string_view text);
// Settled words followed by the next ones: one space between them unless either side already has
// white space there, or the next ones begin with the end of a contraction begun by the last word
// ("she" and "'ll").
std::string joined(const std::string& settled, const std::string& next);
// "german", "de", "deutsch" -> "de"; "english", "en" -> "en"; anything else lower-cased.
std::string isoCode(std::string_view language);
// Non-empty runs between white space.
int wordCount(std::string_view text);
// Drops bracketed spans (timestamps) and parenthesised noise notes, folds white space, trims.
std::string stripNoise(std::string_view text);

} // namespace SpeechText
} // namespace tamblor
