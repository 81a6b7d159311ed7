#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tamblor {

// Finds a spoken send phrase ("send message", "press enter") at the end of a transcript.
namespace SendCommand {

struct Detection {
    std::string text; // the transcript before the phrase, trimmed; may be empty
    bool send = false;

    bool operator==(const Detection&) const = default;
};

// The first phrase (in list order) found at the end of the text, after a word boundary, optionally
// followed by "please", "now", "thanks" or "thank you" and closing punctuation.
Detection detect(std::string_view text, const std::vector<std::string>& phrases);

} // namespace SendCommand
} // namespace tamblor
