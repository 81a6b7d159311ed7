#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tamblor {

// Turns one configured command phrase ("scratch that") into the body of an ICU regular expression
// that forgives articles, plurals and small wording changes ("scratch, this", "sends the messages").
namespace PhraseMatcher {

// The pattern body of a phrase; none when the phrase holds no word (a run of letters or numbers).
std::optional<std::string> body(std::string_view phrase);

// A case-insensitive pattern for the phrase at the end of a text: starting at a word boundary,
// optionally followed by "please", "now", "thanks" or "thank you", then only white space and
// . ! ? , ; : up to the end.
std::string atEnd(const std::string& body);

} // namespace PhraseMatcher
} // namespace tamblor
