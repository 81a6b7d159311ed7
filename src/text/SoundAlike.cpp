/*
 * Judges whether a heard word is a near miss of a known one, and cuts text into tokens for such
 * comparisons. Words are first reduced to folded letters; Folded then keeps their length and sound
 * key, so that cheap tests on these can reject a pair before the edit distance is computed. The
 * distance works on bytes for plain ASCII and on graphemes otherwise. tokenize is independent of
 * this and marks which chunks of a text are usable words.
 */
#include "text/SoundAlike.h"

#include "support/Text.h"
#include "text/ShapingText.h"
#include "text/SoundAlikeMatching.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

namespace tamblor::SoundAlike {
namespace Matching {
namespace {

using ShapingText::isAscii;

// ASCII without carriage returns: every byte is one user-perceived character.
bool isPlainAscii(std::string_view text)
{
    // A carriage return followed by a line feed forms a single grapheme, so with one present the
    // byte count could be too high.
    return isAscii(text) && text.find('\r') == std::string_view::npos;
}

std::string lettersOnly(std::string_view text)
{
    std::string letters;
    for (const auto& c : ShapingText::codePoints(text)) {
        if (Text::isLetter(c.value)) {
            letters.append(text, c.begin, c.end - c.begin);
        }
    }
    return letters;
}

std::string asciiLowerLetters(std::string_view text)
{
    std::string letters;
    for (const char c : text) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
            // Setting bit 0x20 turns an ASCII capital into its small letter and leaves small
            // letters as they are.
            letters += static_cast<char>(c | 0x20);
        }
    }
    return letters;
}

// Levenshtein distance, or bound + 1 when it exceeds bound. Only the band of cells within bound of
// the diagonal is computed; cells outside it read as bound + 1.
template <typename Sequence>
std::size_t levenshtein(const Sequence& a, const Sequence& b, std::size_t bound)
{
    const std::size_t n = a.size();
    const std::size_t m = b.size();
    const std::size_t beyond = bound + 1;
    if (n == 0 || m == 0) {
        return std::min(n + m, beyond);
    }
    std::array<std::size_t, 64> small{};
    std::vector<std::size_t> large;
    std::size_t* row = small.data();
    // The row needs m + 1 cells, so the array on the stack serves up to m = 63.
    if (m >= small.size()) {
        large.resize(m + 1);
        row = large.data();
    }
    // Row 0 also prepares the band's right edge: column i + bound enters only at row i, and until
    // then holds min(j, beyond), which is beyond because j exceeds bound.
    for (std::size_t j = 0; j <= m; ++j) {
        row[j] = std::min(j, beyond);
    }
    for (std::size_t i = 1; i <= n; ++i) {
        // With bound 2, row 5 covers columns 3 to 7. A cell further from the diagonal would need
        // more than 2 insertions or deletions.
        const std::size_t low = i > bound ? i - bound : 1;
        const std::size_t high = std::min(m, i + bound);
        // The band has left the table, which happens when a is longer than b by more than bound.
        if (low > high) {
            return beyond;
        }
        // One row is reused for the whole table, so the old value has to be saved before it is
        // overwritten: here for the left edge, and as above inside the loop.
        std::size_t diagonal = row[low - 1];
        std::size_t left = low == 1 ? std::min(i, beyond) : beyond;
        row[low - 1] = left;
        std::size_t rowMinimum = beyond;
        for (std::size_t j = low; j <= high; ++j) {
            const std::size_t above = row[j];
            const std::size_t cell = std::min({above + 1, left + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1), beyond});
            diagonal = above;
            left = cell;
            row[j] = cell;
            rowMinimum = std::min(rowMinimum, cell);
        }
        // Costs never fall from one row to the next, so once a whole row is beyond the bound the
        // final cell is too.
        if (rowMinimum >= beyond) {
            return beyond;
        }
    }
    return row[m];
}

std::size_t boundedDistance(std::string_view a, std::string_view b, std::size_t bound, bool plainAscii)
{
    if (plainAscii) {
        return levenshtein(a, b, bound);
    }
    return levenshtein(Text::graphemes(a), Text::graphemes(b), bound);
}

char32_t firstCodePoint(std::string_view text)
{
    // A UTF-8 code point has at most 4 bytes, so decoding the front is enough; a following
    // character cut in half does no harm. An empty text gives 0.
    const auto codePoints = ShapingText::codePoints(text.substr(0, std::min<std::size_t>(text.size(), 4)));
    return codePoints.empty() ? U'\0' : codePoints.front().value;
}

} // namespace

std::string foldedLetters(std::string_view text)
{
    // Everything but letters is dropped, so "it's" and "its" compare as equal.
    return isAscii(text) ? asciiLowerLetters(text) : lettersOnly(Text::folded(text));
}

std::string lowerLetters(std::string_view text)
{
    return isAscii(text) ? asciiLowerLetters(text) : lettersOnly(Text::lowercased(text));
}

std::size_t characterCount(std::string_view text)
{
    return isPlainAscii(text) ? text.size() : Text::graphemeCount(text);
}

bool isMark(char32_t c)
{
    return (U_GET_GC_MASK(static_cast<UChar32>(c)) & U_GC_M_MASK) != 0;
}

bool isWordSign(char32_t c)
{
    return c == U'-' || c == U'\'' || c == U'\u2019';
}

// Members are initialised in the order the class declares them, so letters must be declared before
// the members computed from it, and key before keyStart. The parameter has been moved from by
// then; the initialisers after the first read the member.
Folded::Folded(std::string foldedLetters)
    : letters(std::move(foldedLetters))
    , length(characterCount(letters))
    , key(soundKey(letters))
    , keyStart(firstCodePoint(key))
    , plainAscii(isPlainAscii(letters))
{
}

bool isNearMiss(const Folded& heard, const Folded& known)
{
    if (heard.length < 3 || known.length < 4) {
        return false;
    }
    const std::size_t gap = heard.length > known.length ? heard.length - known.length : known.length - heard.length;
    // Rejects by length alone: a known word of 4 or 5 characters tolerates a gap of 2, longer ones
    // a third of their length, so 9 characters tolerate 3.
    if (known.length <= 5 ? gap >= 3 : gap > known.length / 3) {
        return false;
    }
    if (heard.letters == known.letters) {
        return true;
    }
    if (heard.keyStart != known.keyStart) {
        return false;
    }
    // Equal sound keys allow about half the word to differ, otherwise one or two edits. For 8
    // known characters that is 4 against 1; for 9 it is 5 against 2.
    const std::size_t allowed = heard.key != known.key ? (known.length > 8 ? 2 : 1) : (known.length + 1) / 2;
    // The distance is never smaller than the gap, so this comparison spares the costly call.
    return gap <= allowed
        && boundedDistance(heard.letters, known.letters, allowed, heard.plainAscii && known.plainAscii) <= allowed;
}

} // namespace Matching

namespace {

using namespace Matching;

bool blocksToken(char32_t c)
{
    return Text::isDigit(c) || c == U'@' || c == U'/' || c == U'\\' || c == U'_';
}

// The token of one chunk, given as code points [from, to) of the text.
Token tokenFor(std::string_view text, const std::vector<ShapingText::CodePoint>& all, std::size_t from, std::size_t to)
{
    std::optional<std::size_t> first;
    std::size_t last = from; // after the last letter and the marks that belong to it
    bool blocking = false;
    bool dottedAbbreviation = false;
    for (std::size_t i = from; i < to; ++i) {
        const char32_t c = all[i].value;
        if (Text::isLetter(c)) {
            first = first.value_or(i);
            last = i + 1;
            // Combining marks stay with the letter before them, so the core does not end between a
            // letter and its accent.
            while (last < to && isMark(all[last].value)) {
                ++last;
            }
        }
        blocking = blocking || blocksToken(c);
        // A dot between two letters, as in "e.g.", makes the chunk unusable; a dot at its end is
        // only trailing punctuation.
        dottedAbbreviation = dottedAbbreviation
            || (c == U'.' && i > from && i + 1 < to && Text::isLetter(all[i - 1].value)
                && Text::isLetter(all[i + 1].value));
    }

    const std::size_t chunkBegin = all[from].begin;
    const std::size_t chunkEnd = all[to - 1].end;
    Token token;
    // Without any letter the core is an empty range at the end of the chunk.
    token.coreBegin = first ? all[*first].begin : chunkEnd;
    token.coreEnd = first ? all[last - 1].end : chunkEnd;
    const bool cleanCore = first
        && std::all_of(all.begin() + static_cast<std::ptrdiff_t>(*first),
            all.begin() + static_cast<std::ptrdiff_t>(last),
            [](const auto& c) { return Text::isLetter(c.value) || isMark(c.value) || isWordSign(c.value); });
    // Such a chunk still yields a token, so tokens and chunks stay in step, but its text is left
    // unset and both punctuation flags are raised.
    if (blocking || !cleanCore || dottedAbbreviation) {
        token.leadingPunctuation = true;
        token.trailingPunctuation = true;
        return token;
    }
    token.text = std::string(text.substr(token.coreBegin, token.coreEnd - token.coreBegin));
    // For "(don't)," the core is "don't", because the apostrophe counts as a word sign, and both
    // flags are true.
    token.leadingPunctuation = token.coreBegin > chunkBegin;
    token.trailingPunctuation = token.coreEnd < chunkEnd;
    return token;
}

} // namespace

std::size_t editDistance(std::string_view a, std::string_view b)
{
    const bool plainAscii = Matching::isPlainAscii(a) && Matching::isPlainAscii(b);
    // No distance exceeds the length of the longer text, and bytes are at least as many as
    // graphemes, so this bound never cuts the result short.
    return Matching::boundedDistance(a, b, std::max(a.size(), b.size()), plainAscii);
}

std::string soundKey(std::string_view word)
{
    // Over code points; a word of ASCII letters, the common case, stays in bytes.
    const auto build = [](auto text) {
        using String = decltype(text);
        static constexpr std::pair<std::string_view, std::string_view> replacements[] = {
            {"sch", "sh"},
            {"ph", "f"},
            {"ck", "k"},
            {"gh", "g"},
            {"qu", "kw"},
            {"q", "k"},
            {"x", "ks"},
            {"z", "s"},
            {"y", "i"},
        };
        // The pairs run in order, each over the result of the one before, so "qu" must precede
        // "q". "quick" becomes "quik", then "kwik", and its key is "kwk".
        for (const auto& [fromBytes, toBytes] : replacements) {
            const String from(fromBytes.begin(), fromBytes.end());
            const String to(toBytes.begin(), toBytes.end());
            // The search resumes behind the inserted text, so a replacement is not matched again
            // by its own pair.
            for (auto at = text.find(from); at != String::npos; at = text.find(from, at + to.size())) {
                text.replace(at, from.size(), to);
            }
        }
        String key;
        for (std::size_t i = 0; i < text.size(); ++i) {
            auto c = text[i];
            if (c == 'c') {
                const auto next = i + 1 < text.size() ? text[i + 1] : 0;
                // A soft c sounds like s, any other like k: "cycle" has become "cicle" by now and
                // gives "skl".
                c = next == 'e' || next == 'i' || next == 'y' ? 's' : 'k';
            }
            const bool dropped = c == 'a' || c == 'e' || c == 'i' || c == 'o' || c == 'u' || c == 'h';
            // Vowels and h survive only in first place. The comparison is with the last letter
            // kept, so equal consonants merge across a dropped vowel: "banana" gives "bn".
            if ((i > 0 && dropped) || (!key.empty() && key.back() == c)) {
                continue;
            }
            key += c;
        }
        return key;
    };
    if (ShapingText::isAscii(word)) {
        return build(std::string(word));
    }
    return Text::toUtf8(build(Text::toCodePoints(word)));
}

bool isNearMiss(std::string_view heard, std::string_view known)
{
    // The Folded arguments select the overload in Matching, so this does not call itself.
    return isNearMiss(Folded(foldedLetters(heard)), Folded(foldedLetters(known)));
}

std::vector<Token> tokenize(std::string_view text)
{
    constexpr std::size_t none = static_cast<std::size_t>(-1);
    std::vector<Token> tokens;
    const auto all = ShapingText::codePoints(text);
    std::size_t chunkStart = none;
    // Runs one step past the end, where a pretended separator closes a last chunk that no white
    // space follows. A chunk always holds at least one code point, which tokenFor relies on when
    // it reads all[to - 1].
    for (std::size_t i = 0; i <= all.size(); ++i) {
        const bool separator = i == all.size() || Text::isWhitespace(all[i].value);
        if (separator && chunkStart != none) {
            tokens.push_back(tokenFor(text, all, chunkStart, i));
            chunkStart = none;
        } else if (!separator && chunkStart == none) {
            chunkStart = i;
        }
    }
    return tokens;
}

} // namespace tamblor::SoundAlike
