/*
 * Works out which parts of an edited text are corrections of misheard words. Both texts are cut
 * into words, the words are aligned, and each run left unmatched is judged on its own by a chain
 * of tests that ends in a comparison of sound. detect drives this through words, align and judge;
 * the set from protectedWords and the isRealWord test come in as arguments. Nothing is kept
 * between calls, so a verdict rests on the arguments alone.
 */
#include "text/FixLearner.h"

#include "support/Text.h"
#include "text/PersonalDictionary.h"
#include "text/SoundAlike.h"

#include <algorithm>
#include <utility>

namespace tamblor::FixLearner {
namespace {

std::string joined(const std::vector<std::string>& words)
{
    std::string out;
    for (const std::string& word : words)
        out += (out.empty() ? "" : " ") + word;
    return out;
}

// Drops spaces, digits and punctuation, so "e-mail" and "email" both give "email" and "route 5"
// gives "route". Two texts with equal letters can therefore still differ, which judge sorts out
// afterwards.
std::u32string letters(std::string_view text)
{
    std::u32string out;
    for (const char32_t c : Text::toCodePoints(text)) {
        if (Text::isLetter(c))
            out += c;
    }
    return out;
}

std::string withoutWhitespace(std::string_view text)
{
    std::u32string out;
    for (const char32_t c : Text::toCodePoints(text)) {
        if (!Text::isWhitespace(c))
            out += c;
    }
    return Text::toUtf8(out);
}

// Besides the plain marks, two or more non-empty pieces between dots count as an address:
// "example.com" has two and matches, "etc." has one and doesn't. "3.5" and "and/or" match as well.
bool looksLikeAddress(std::string_view text)
{
    if (text.find('@') != std::string_view::npos || text.find("://") != std::string_view::npos
        || text.find('/') != std::string_view::npos)
        return true;
    int pieces = 0;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t dot = std::min(text.find('.', start), text.size());
        if (dot > start)
            ++pieces;
        // When no dot is left, dot equals text.size(), so start moves past the size and the loop
        // ends.
        start = dot + 1;
    }
    return pieces >= 2;
}

std::size_t characters(std::string_view text)
{
    return Text::graphemeCount(text);
}

Miss miss(std::string reason)
{
    return Miss{std::move(reason)};
}

} // namespace

// Punctuation stays attached to its word: "Hello, world" gives "Hello," and "world". Runs of
// whitespace never produce empty words, which lets detect recognise an edit that changed spacing
// only.
std::vector<std::string> words(std::string_view text)
{
    std::vector<std::string> out;
    std::u32string word;
    for (const char32_t c : Text::toCodePoints(text)) {
        if (Text::isWhitespace(c)) {
            if (!word.empty())
                out.push_back(Text::toUtf8(std::exchange(word, {})));
        } else {
            word += c;
        }
    }
    if (!word.empty())
        out.push_back(Text::toUtf8(word));
    return out;
}

std::string strippedOfPunctuation(std::string_view text)
{
    std::u32string out;
    for (const char32_t c : Text::toCodePoints(Text::folded(text))) {
        if (Text::isLetter(c) || Text::isDigit(c))
            out += c;
    }
    return Text::toUtf8(out);
}

// Longest common subsequence over whole words. The table needs n * m steps and cells, so detect
// and relocate check that product against maxPairs before they call this. For "the cat sat" and
// "the bat sat" the matches are 0 to 0 and 2 to 2, with one hunk pairing [1, 2) with [1, 2).
Alignment align(const std::vector<std::string>& a, const std::vector<std::string>& b)
{
    const std::size_t n = a.size();
    const std::size_t m = b.size();
    std::vector<std::uint32_t> table((n + 1) * (m + 1), 0);
    const auto at = [&](std::size_t i, std::size_t j) -> std::uint32_t& { return table[i * (m + 1) + j]; };
    // at(i, j) is the length of the best match between a from i on and b from j on. It is filled
    // from the end because each cell reads the next row and column; the extra last row and column
    // stay 0 as the base case.
    for (std::size_t i = n; i-- > 0;) {
        for (std::size_t j = m; j-- > 0;)
            at(i, j) = a[i] == b[j] ? at(i + 1, j + 1) + 1 : std::max(at(i + 1, j), at(i, j + 1));
    }

    Alignment alignment;
    std::size_t i = 0;
    std::size_t j = 0;
    std::size_t runA = 0;
    std::size_t runB = 0;
    // runA and runB mark where the current unmatched run began. Neighbouring matches leave both
    // sides empty and add no hunk; a pure insertion adds one whose first span is empty.
    const auto closeRun = [&] {
        if (i > runA || j > runB)
            alignment.hunks.push_back({Span{runA, i}, Span{runB, j}});
    };
    while (i < n || j < m) {
        if (i < n && j < m && a[i] == b[j]) {
            closeRun();
            alignment.matches[i] = j;
            ++i;
            ++j;
            runA = i;
            runB = j;
        } else if (j < m && (i >= n || at(i, j + 1) >= at(i + 1, j))) {
            // A tie advances in b first. The order within a run doesn't matter, since the hunk is
            // only closed at the next match or at the end.
            ++j;
        } else {
            ++i;
        }
    }
    closeRun();
    return alignment;
}

// Three tests from strict to loose: a near miss, few enough edits in the spelling, then few enough
// edits in the sound keys. Texts under three characters are refused first.
bool sounds(std::string_view a, std::string_view like)
{
    const std::size_t lengthA = characters(a);
    const std::size_t lengthB = characters(like);
    if (lengthA < 3 || lengthB < 3)
        return false;
    if (SoundAlike::isNearMiss(a, like))
        return true;
    const std::size_t distance = SoundAlike::editDistance(a, like);
    // Edits may reach half the longer length: with 6 characters, a distance of 3 passes and 4 goes
    // on to the sound keys.
    if (std::max(lengthA, lengthB) >= 2 * distance)
        return true;
    const std::string keyA = SoundAlike::soundKey(a);
    const std::string keyB = SoundAlike::soundKey(like);
    const std::size_t shorterKey = std::min(characters(keyA), characters(keyB));
    if (characters(keyA) < 3 || characters(keyB) < 3)
        return false;
    // One edit is allowed between the keys, or two once the shorter key has at least six
    // characters.
    return SoundAlike::editDistance(keyA, keyB) <= (shorterKey > 5 ? 2u : 1u);
}

// Phrases are split so that each of their words is protected. Trimming and lowercasing must stay
// the same as in judge's lookup, or the words would no longer be found.
std::set<std::string> protectedWords(const PersonalDictionary& dictionary)
{
    std::vector<std::string> texts = dictionary.words;
    for (const PersonalDictionary::Replacement& replacement : dictionary.replacements)
        texts.push_back(replacement.write);
    std::set<std::string> out;
    for (const std::string& text : texts) {
        for (const std::string& piece : words(text)) {
            std::string word = Text::lowercased(PersonalDictionary::trimmedPhrase(piece));
            if (!word.empty())
                out.insert(std::move(word));
        }
    }
    return out;
}

// The order of the tests matters: the first one that fails supplies the reason, and later tests
// rely on earlier ones having returned.
std::variant<Fix, Miss> judge(const std::vector<std::string>& heardWords,
    const std::vector<std::string>& correctWords,
    const std::set<std::string>& protectedSet,
    const WordTest& isRealWord)
{
    if (heardWords.empty())
        return miss("words added");
    if (correctWords.empty())
        return miss("words deleted");
    if (heardWords.size() > 2 || correctWords.size() > 3)
        return miss("more than two words changed");
    const std::string heard = PersonalDictionary::trimmedPhrase(joined(heardWords));
    const std::string correct = PersonalDictionary::trimmedPhrase(joined(correctWords));
    if (heard.empty() || correct.empty())
        return miss("no word left");
    if (heard == correct)
        return miss("only punctuation changed");
    if (looksLikeAddress(heard) || looksLikeAddress(correct))
        return miss("an address or link");

    const std::u32string lettersHeard = letters(Text::folded(heard));
    const std::u32string lettersCorrect = letters(Text::folded(correct));
    bool sameLetters = false;
    bool accentsOnly = false;
    // Equal letters leave three cases. "e-mail" to "email" differs in punctuation only and is
    // refused; "key board" to "keyboard" is the same text without spaces and sets sameLetters;
    // "route 5" to "route 6" differs in digits, sets neither flag and is refused by the prefix
    // test below.
    if (lettersHeard == lettersCorrect) {
        const std::string compactHeard = withoutWhitespace(Text::folded(heard));
        const std::string compactCorrect = withoutWhitespace(Text::folded(correct));
        if (compactHeard != compactCorrect && strippedOfPunctuation(heard) == strippedOfPunctuation(correct))
            return miss("only punctuation changed");
        if (compactHeard == compactCorrect) {
            sameLetters = true;
            accentsOnly = letters(Text::lowercased(heard)) != letters(Text::lowercased(correct));
        }
    }

    for (const std::string& word : words(heard)) {
        if (protectedSet.contains(Text::lowercased(PersonalDictionary::trimmedPhrase(word))))
            return miss("a word Tamblor typed on purpose");
    }
    // One word that isRealWord rejects, on either side, is enough to go on. A change of accents
    // alone skips the test, as both spellings may be real words.
    if (!accentsOnly) {
        std::vector<std::string> all = words(heard);
        for (std::string& word : words(correct))
            all.push_back(std::move(word));
        if (std::all_of(all.begin(), all.end(), [&](const std::string& word) { return isRealWord(word); }))
            return miss("both are ordinary words");
    }
    // Must come before the prefix test, which equal letters would always fail.
    if (sameLetters) {
        if (lettersCorrect.size() < 3)
            return miss("too short");
        return Fix{heard, correct};
    }
    // Catches "walk" to "walked" in either direction. An empty string is a prefix of everything,
    // so a side without letters, such as a bare number, is refused here too.
    const bool prefix = lettersCorrect.starts_with(lettersHeard) || lettersHeard.starts_with(lettersCorrect);
    if (prefix)
        return miss("only the ending changed");
    if (sounds(Text::toUtf8(lettersHeard), Text::toUtf8(lettersCorrect)))
        return Fix{heard, correct};
    return miss("too different");
}

Verdict detect(std::string_view base,
    std::string_view current,
    const std::set<std::string>& protectedSet,
    const WordTest& isRealWord)
{
    if (base == current)
        return {Verdict::unchanged, {}, {}};
    const std::vector<std::string> baseWords = words(base);
    const std::vector<std::string> currentWords = words(current);
    // Allows 500 words against 500, but not 501 against 500.
    if (baseWords.size() * currentWords.size() > maxPairs)
        return {Verdict::miss, {}, "too long to compare"};
    const Alignment alignment = align(baseWords, currentWords);
    if (alignment.hunks.empty())
        return {Verdict::miss, {}, "only spacing changed"};
    if (alignment.hunks.size() > 3)
        return {Verdict::miss, {}, "rewritten"};

    std::vector<Fix> fixes;
    std::optional<std::string> firstReason;
    for (const auto& [heardSpan, correctSpan] : alignment.hunks) {
        const std::vector<std::string> heard(baseWords.begin() + static_cast<std::ptrdiff_t>(heardSpan.begin),
            baseWords.begin() + static_cast<std::ptrdiff_t>(heardSpan.end));
        const std::vector<std::string> correct(currentWords.begin() + static_cast<std::ptrdiff_t>(correctSpan.begin),
            currentWords.begin() + static_cast<std::ptrdiff_t>(correctSpan.end));
        auto result = judge(heard, correct, protectedSet, isRealWord);
        if (auto* fix = std::get_if<Fix>(&result))
            fixes.push_back(std::move(*fix));
        else if (!firstReason)
            firstReason = std::get<Miss>(result).reason;
    }
    // One accepted hunk is enough for a fixes verdict, and the reasons of the refused ones are
    // dropped. Without a fix, the reason of the first refused hunk in text order is reported.
    if (!fixes.empty())
        return {Verdict::fixes, std::move(fixes), {}};
    return {Verdict::miss, {}, firstReason.value_or("")};
}

} // namespace tamblor::FixLearner
