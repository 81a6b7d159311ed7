/*
 * Cleans and measures transcript text, leaving case mapping, decoding and white space tests to
 * Text. Joining works on code points rather than bytes, so a typographic apostrophe counts as one
 * character at the seam. No call changes anything a later one reads; the patterns for noise are
 * compiled once and reused.
 */
#include "recognition/SpeechText.h"

#include "support/Text.h"

namespace tamblor::SpeechText {

std::string lowercased(std::string_view text)
{
    return Text::lowercased(text);
}

std::string lossyUtf8(std::string_view bytes)
{
    return Text::toUtf8(Text::toUtf16(bytes));
}

std::string trimmed(std::string_view text)
{
    return std::string(Text::trimmed(text));
}

std::string joined(const std::string& settled, const std::string& next)
{
    // back() and front() below need a character on both sides, and an empty side wants no space.
    if (settled.empty() || next.empty())
        return settled + next;
    const auto lastPoints = Text::toCodePoints(settled);
    const auto nextPoints = Text::toCodePoints(next);
    const bool spaced = Text::isWhitespace(lastPoints.back()) || Text::isWhitespace(nextPoints.front());
    // The end of a contraction whose beginning settled before ("'ll" of "she'll"): an apostrophe
    // and a letter or two, after a letter, joins it; not a quoted word ("'hello'").
    std::size_t tailLetters = 0;
    // Counts the letters straight after the first character: 2 for "'ll go", 5 for "'hello'",
    // which is too long for a contraction's end.
    while (tailLetters + 1 < nextPoints.size() && Text::isLetter(nextPoints[tailLetters + 1]))
        ++tailLetters;
    const bool tail = (nextPoints.front() == U'\'' || nextPoints.front() == U'\u2019') && tailLetters >= 1
        && tailLetters <= 2 && (tailLetters + 1 == nextPoints.size() || Text::isWhitespace(nextPoints[tailLetters + 1]))
        && Text::isLetter(lastPoints.back());
    return settled + (spaced || tail ? "" : " ") + next;
}

std::string isoCode(std::string_view language)
{
    const std::string lower = lowercased(language);
    if (lower == "german" || lower == "de" || lower == "deutsch")
        return "de";
    if (lower == "english" || lower == "en")
        return "en";
    return lower;
}

int wordCount(std::string_view text)
{
    int count = 0;
    bool inWord = false;
    for (const char32_t c : Text::toCodePoints(text)) {
        const bool space = Text::isWhitespace(c);
        if (!space && !inWord)
            ++count;
        inWord = !space;
    }
    return count;
}

// Spans become a space, not nothing, so that "one[x]two" gives "one two"; the doubled spaces this
// leaves are folded last. The noise word must stand whole: "(soft music)" goes, "(musical)" stays.
std::string stripNoise(std::string_view text)
{
    static const Regex bracketed(R"(\[[^\]]*\])");
    static const Regex noise(
        R"(\((?:[^)]*\b(?:music|silence|applause|laughter|laughs|inaudible|noise|coughs?|sighs?|background)\b[^)]*)\))",
        Regex::CaseInsensitive);
    static const Regex spaces(R"(\s+)");
    std::string result = bracketed.replaceAll(text, " ");
    result = noise.replaceAll(result, " ");
    result = spaces.replaceAll(result, " ");
    return trimmed(result);
}

} // namespace tamblor::SpeechText
