#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tamblor {

// Finds a spoken command phrase ("scratch that", "note to self") at the start, at the end or in the
// middle of a transcript. Phrases are tried in list order; the first that matches decides. A phrase
// without a word, or whose pattern does not compile, is skipped.
namespace ScratchCommand {

struct Detection {
    std::string text; // what remains of the transcript
    bool scratch = false;

    bool operator==(const Detection&) const = default;
};

// A phrase at the start, after quotes and filler words ("Um, okay, scratch this. Meet at five").
// With requireBreak the phrase must be followed by the end of the text or punctuation; otherwise it
// only has to end at a word boundary. On a match, text is the rest after the phrase, trimmed.
Detection detectAtStart(std::string_view text, const std::vector<std::string>& phrases, bool requireBreak);

// A phrase at the very end with at least one letter or number before it.
bool endsWith(std::string_view text, const std::vector<std::string>& phrases);

// A phrase as whole words anywhere with at least one letter or number before it.
bool occursMidway(std::string_view text, const std::vector<std::string>& phrases);

// Selects the previously inserted text when it stands directly before the caret of the focused field.
// Blocks on accessibility messages to another application: never call it on the main thread.
bool selectPrevious(std::string_view previous);

} // namespace ScratchCommand
} // namespace tamblor
