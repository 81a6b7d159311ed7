#pragma once

#include "support/Scheduler.h"
#include "text/FixLearner.h"

#include <optional>
#include <string>
#include <string_view>

namespace tamblor {

struct TextDesktop;

// The parts of drafting a text by voice that need no controller: whether a request reads like an
// edit (with nothing selected there is nothing to edit), the result line with the gaps left to
// fill, and finding the last draft again for a spoken follow-up.
namespace DraftByVoice {

// Where a draft went: its field, the field's whole text when it was found there, the draft's
// range in that text (UTF-16 units) and when it was found (the scheduler's monotonic clock, so a
// change of the wall clock neither ends nor extends a follow-up).
struct Place {
    FixLearner::Field field;
    std::string text;
    TextRange range;
    Scheduler::TimePoint at;
};

// A request of at most 16 words that begins like an instruction to change a text ("make it
// shorter", "in English", "kannst du das kürzer machen").
bool looksLikeEdit(std::string_view request);
// The verb, and " · N gaps to fill" when the text holds bracketed placeholders ("[Name]").
std::string summary(std::string_view text, std::string_view verb);
// Whether the whole answer is one bracketed placeholder (the model asked for a text to work on).
bool isOnlyAGap(std::string_view text);

// Selects the draft again in its field, carried over the user's changes since, and returns the
// selected text; none when the focused field is another one or the draft can't be found or
// selected. Blocking accessibility questions: never on the main thread.
std::optional<std::string> selectAgain(const TextDesktop& desktop, const Place& place);

} // namespace DraftByVoice
} // namespace tamblor
