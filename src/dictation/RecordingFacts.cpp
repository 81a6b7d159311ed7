#include "dictation/RecordingFacts.h"

#include "support/Text.h"

#include <algorithm>

namespace tamblor {

std::size_t RecordingFacts::Typed::total() const
{
    return Text::codePointCount(text);
}

std::string RecordingFacts::Typed::rest() const
{
    const std::u32string points = Text::toCodePoints(text);
    return Text::toUtf8(std::u32string_view(points).substr(std::min(characters, points.size())));
}

RecordingFacts::Typed
RecordingFacts::Typed::after(const std::optional<Typed>& before, const std::string& typing, std::size_t typed)
{
    if (!before)
        return {typing, std::min(typed, Text::codePointCount(typing))};
    // What went in before stays as it went in; the rest follows as it was typed this time (a field
    // of another kind may have taken its line breaks as spaces).
    const std::u32string points = Text::toCodePoints(before->text);
    const std::size_t earlier = std::min(before->characters, points.size());
    Typed joined;
    joined.text = Text::toUtf8(std::u32string_view(points).substr(0, earlier)) + typing;
    joined.characters = earlier + std::min(typed, Text::codePointCount(typing));
    return joined;
}

} // namespace tamblor
