/*
 * Cleans up dictated text with regular expressions and character rules alone, and picks out text
 * that calls for a model. localTidy does the cleaning: it removes fillers, collapses blanks, trims
 * the ends, then applies the case and final period of the style. localFinish sends text down the
 * same path with English rules, except casual text of several sentences. reasonForModel changes
 * nothing; it returns the first reason it finds, or nullopt, and uses the same filler patterns and
 * sentence counter as the cleaning.
 */
#include "cleanup/LLMCleaner.h"

#include "support/Text.h"

namespace tamblor {
namespace {

// "um" and "er" (and their longer forms) are German words, so German keeps them.
constexpr std::string_view germanFillerPattern = R"((?i)\b(?:u+h+|a+h+|h+m+|ä+h+m*|ö+h+m*)\b[,.]?\s*)";

// Both patterns are built once, on the first call. The match on "de" is exact, so a tag such as
// "de-AT" gets the English pattern.
const Regex& fillers(std::string_view language)
{
    static const Regex english(LLMCleaner::fillerPattern);
    static const Regex german(germanFillerPattern);
    return language == "de" ? german : english;
}

const Regex& whitespaceRuns()
{
    static const Regex pattern(R"(\s+)");
    return pattern;
}

bool isTrimmedAtEnds(char32_t c)
{
    return Text::isWhitespace(c) || c == U',';
}

std::string trimmedOfBlanksAndCommas(std::string_view text)
{
    const std::u32string points = Text::toCodePoints(text);
    std::size_t begin = 0;
    std::size_t end = points.size();
    while (begin < end && isTrimmedAtEnds(points[begin]))
        ++begin;
    while (end > begin && isTrimmedAtEnds(points[end - 1]))
        --end;
    return Text::toUtf8(std::u32string_view(points).substr(begin, end - begin));
}

// Recases the first grapheme, so a letter with a combining accent counts as one character. The
// rest is cut by the old grapheme's byte length, which keeps it intact even if the recased one is
// longer or shorter.
std::string withFirstCharacter(std::string_view text, bool upper)
{
    const auto parts = Text::graphemes(text);
    if (parts.empty())
        return std::string(text);
    const std::string_view first = parts.front();
    return (upper ? Text::uppercased(first) : Text::lowercased(first)) + std::string(text.substr(first.size()));
}

// Drops one final "." (never from "..").
std::string withoutFinalPeriod(std::string text)
{
    if (text.ends_with(".") && !text.ends_with(".."))
        text.pop_back();
    return text;
}

// The casual style keeps "I" and "I'm" capitalised at the start.
bool startsWithPronounI(std::string_view text)
{
    const std::string_view firstWord = text.substr(0, text.find(' '));
    if (firstWord.starts_with("I'") || firstWord.starts_with("I\u2019"))
        return true;
    // Punctuation around the word is ignored, so "I," counts as the pronoun while "It" doesn't.
    const std::u32string points = Text::toCodePoints(firstWord);
    std::size_t begin = 0;
    std::size_t end = points.size();
    while (begin < end && Text::isPunctuation(points[begin]))
        ++begin;
    while (end > begin && Text::isPunctuation(points[end - 1]))
        --end;
    // A word of punctuation alone leaves begin equal to end; the length test then keeps
    // points[begin] from being read.
    return end - begin == 1 && points[begin] == U'I';
}

bool isLowercaseLetter(std::string_view character)
{
    // Letters without case, such as Chinese ones, equal both their forms; the uppercase test keeps
    // them from counting as lowercase.
    const std::u32string points = Text::toCodePoints(character);
    return !points.empty() && Text::isLetter(points.front()) && Text::lowercased(character) == character
        && Text::uppercased(character) != character;
}

} // namespace

// Fillers become a space rather than nothing, so the words around them stay apart. Each step from
// blank to non-blank counts, so a lone dash is a word too.
int LLMCleaner::wordCount(std::string_view text, std::string_view language)
{
    const std::string spaced = fillers(language).replaceAll(text, " ");
    int count = 0;
    bool inWord = false;
    for (const char32_t c : Text::toCodePoints(spaced)) {
        const bool space = Text::isWhitespace(c);
        if (!space && !inWord)
            ++count;
        inWord = !space;
    }
    return count;
}

// Counts non-blank stretches between ".", "!" and "?", not real sentences: "Wait..." gives 1, but
// "It costs 3.50 now." gives 2. Empty text gives 1 through the final max.
int LLMCleaner::sentenceCount(std::string_view text)
{
    int count = 0;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find_first_of(".!?", start), text.size());
        if (!Text::trimmedBlanks(text.substr(start, end - start)).empty())
            ++count;
        start = end + 1;
    }
    return std::max(count, 1);
}

// Trimming comes after filler removal because that can leave a comma hanging: German "uh, das
// passt, uh" becomes "das passt, ", then "das passt", then "Das passt".
std::string LLMCleaner::localTidy(std::string_view text, std::string_view styleSetting, std::string_view language)
{
    std::string tidy = fillers(language).replaceAll(text, "");
    tidy = whitespaceRuns().replaceAll(tidy, " ");
    tidy = trimmedOfBlanksAndCommas(tidy);
    if (tidy.empty())
        return tidy;
    const std::string style = Text::lowercased(styleSetting);
    // German returns here, so "code" has no special effect and casual text keeps its capital.
    if (language == "de") {
        tidy = withFirstCharacter(tidy, true);
        return style == "casual" ? withoutFinalPeriod(std::move(tidy)) : tidy;
    }
    if (style == "code")
        return withoutFinalPeriod(std::move(tidy));
    if (style == "casual") {
        if (!startsWithPronounI(tidy))
            tidy = withFirstCharacter(tidy, false);
        return withoutFinalPeriod(std::move(tidy));
    }
    return withFirstCharacter(tidy, true);
}

std::string LLMCleaner::localFinish(std::string_view text, std::string_view styleSetting)
{
    const std::string finished(Text::trimmed(whitespaceRuns().replaceAll(text, " ")));
    const std::string style = Text::lowercased(styleSetting);
    if (style == "casual") {
        // A single casual sentence loses its capital and period ("Sounds good." becomes "sounds
        // good"); several keep their capitals and lose only the last period.
        if (sentenceCount(finished) <= 1)
            return localTidy(finished, "casual", "en");
        return withoutFinalPeriod(finished);
    }
    // No branch of localTidy matches "standard", so code text gets a capital and keeps its period
    // here.
    return localTidy(finished, style == "code" ? std::string("standard") : style, "en");
}

std::optional<std::string>
LLMCleaner::reasonForModel(std::string_view original, std::string_view styleSetting, std::string_view language)
{
    static const Regex hedges(R"((?i)\b(?:you know|i mean|sort of|kind of|like i said)\b|,\s*like,|\blike,\s)");
    static const Regex repeated(R"((?i)\b([\p{L}']+)[\s,.]+\1\b)");
    static const Regex spokenFormatting(
        R"((?i)\b(?:new line|next line|new paragraph|bullet points?|number one|firstly|first of all|full stop|period|comma|question mark|exclamation (?:mark|point)|colon|semicolon|open (?:bracket|parenthesis)|close (?:bracket|parenthesis)|quote unquote|dash)\b)");
    static const Regex selfCorrection(
        R"((?i)\b(?:no wait|wait no|or rather|let me rephrase|actually no|no sorry|sorry,? i meant?)\b)");
    static const Regex greeting(R"((?i)^(?:hi|hey|hello|hiya|dear|good (?:morning|afternoon|evening))\b)");
    static const Regex signOff(
        R"((?i)\b(?:best|regards|kind regards|best regards|warm regards|cheers|thanks|thank you|many thanks|all the best|talk soon|sincerely|yours)[,.]?\s+\p{Lu}\p{L}*[.!]?$)");
    static const Regex technicalTerms(
        R"((?i)\b(?:dot|slash|backslash|dash|hyphen|underscore|equals|tilde|pipe|backticks?|brackets?|braces?|parenthes[ie]s|at sign|hashtag|camel ?case|snake ?case|kebab ?case|all caps|upper ?case|lower ?case|git|npm|npx|pnpm|yarn|pip|brew|sudo|cd|ls|grep|curl|ssh|docker|kubectl|flag|localhost|https?|www|json|yaml|env)\b)");

    // The language and style tests come before the empty test, so even empty text gets a reason if
    // it isn't English or has the prompt style.
    if (language != "en")
        return "not English";
    const std::string style = Text::lowercased(styleSetting);
    if (style == "prompt")
        return "prompt style";
    const std::string_view text = Text::trimmed(original);
    if (text.empty())
        return std::nullopt;
    if (style == "code") {
        // Code text that is neither technical nor short goes on to the general checks below.
        if (technicalTerms.search(text))
            return "code style: technical terms";
        if (sentenceCount(text) <= 1 && wordCount(text, language) <= 6)
            return "code style: short phrase";
    }
    // front() and back() rely on the empty test above.
    const auto characters = Text::graphemes(text);
    if (isLowercaseLetter(characters.front()))
        return "no capital";
    const std::string_view last = characters.back();
    if (last != "." && last != "!" && last != "?")
        return "no final punctuation";
    if (fillers(language).search(text) || hedges.search(text))
        return "filler words";
    if (repeated.search(text))
        return "repeated word";
    if (spokenFormatting.search(text))
        return "spoken formatting";
    if (selfCorrection.search(text))
        return "self-correction";
    if (greeting.search(text) || signOff.search(text))
        return "email or message layout";
    // Three sentences with 60 words in total still pass.
    if (sentenceCount(text) >= 4 || wordCount(text, language) >= 61)
        return "long text";
    return std::nullopt;
}

} // namespace tamblor
