/*
 * Compares words letter by letter and reduces them to pronunciation keys, so that different
 * spellings of the same speech can be matched. The functions share no state and don't call each
 * other: each result depends on the arguments alone. They do no case folding of their own, and the
 * sound rules test for lower-case letters, so words must arrive already folded. The edit distance
 * works in two fixed-size rows on the stack and gives up as soon as the limit is out of reach.
 */
#include "recognition/WordForms.h"

#include <algorithm>
#include <array>
#include <cstdlib>

namespace tamblor::WordForms {

bool shortened(std::u32string_view part, std::u32string_view whole)
{
    // The empty check comes first because back() needs a letter; a `whole` longer than `part` then
    // has one too.
    if (part.empty() || part.size() >= whole.size() || part.back() != whole.back())
        return false;
    // Each letter of `part` takes its earliest match, which leaves the most of `whole` for the
    // rest, so one pass is enough. For "nt" in "not", n matches at 0 and t at 2, and `at` reaches
    // 2, the size of `part`.
    std::size_t at = 0;
    for (const char32_t letter : whole) {
        if (at < part.size() && part[at] == letter)
            ++at;
    }
    return at == part.size();
}

// Walks the letters once, choosing for each what it adds to the key from its neighbours. "weight"
// gives "wt": w stands before a vowel, e and i add nothing, g is silent before "ht", h after g,
// and t stays. "wait" gives "wt" as well.
std::u32string sound(std::u32string_view letters)
{
    // The letter at `i`, none before the first or after the last.
    const auto at = [&](std::size_t i) -> char32_t { return i < letters.size() ? letters[i] : U'\0'; };
    const auto vowel = [](char32_t c) { return c == U'a' || c == U'e' || c == U'i' || c == U'o' || c == U'u'; };
    const auto frontVowel = [](char32_t c) { return c == U'e' || c == U'i' || c == U'y'; };
    std::u32string key;
    std::size_t i = 0;
    // Letters not said at the start: "knew", "gnome", "pneumatic", "wrote"; "x" said "s".
    if (letters.size() >= 2
        && ((at(0) == U'k' && at(1) == U'n') || (at(0) == U'g' && at(1) == U'n') || (at(0) == U'p' && at(1) == U'n')
            || (at(0) == U'w' && at(1) == U'r')))
        i = 1;
    for (; i < letters.size(); ++i) {
        const char32_t c = letters[i];
        const char32_t next = at(i + 1);
        const char32_t before = i > 0 ? letters[i - 1] : U'\0';
        // c is exempt because two of them can sound different: in "accent" the first gives k and
        // the second, before e, gives s.
        if (c == before && c != U'c')
            continue; // a doubled letter is said once
        char32_t said = U'\0';
        switch (c) {
        case U'a':
        case U'e':
        case U'i':
        case U'o':
        case U'u':
            // Vowels count only as the word's first letter, and there all give the same "a":
            // "eight" and "ate" both become "at".
            said = key.empty() && i == 0 ? U'a' : U'\0';
            break;
        case U'b':
            said = i + 1 == letters.size() && before == U'm' ? U'\0' : U'b';
            break;
        case U'c':
            if (next == U'h' || (next == U'i' && at(i + 2) == U'a'))
                said = U'x';
            else if (frontVowel(next))
                said = before == U's' ? U'\0' : U's';
            else
                said = U'k';
            break;
        case U'd':
            said = next == U'g' && frontVowel(at(i + 2)) ? U'j' : U't';
            break;
        case U'g':
            if (next == U'h' && !vowel(at(i + 2)))
                said = U'\0'; // "weight", "night"
            else if (next == U'n' && (i + 2 == letters.size() || (at(i + 2) == U'e' && at(i + 3) == U'd')))
                said = U'\0'; // "sign", "signed"
            else
                said = frontVowel(next) ? U'j' : U'k';
            break;
        case U'h':
            // After c, g, p, s or t the letter before has already decided the sound of the pair,
            // so h adds nothing.
            said = (vowel(before) && !vowel(next))
                    || std::u32string_view(U"cgpst").find(before) != std::u32string_view::npos
                ? U'\0'
                : U'h';
            break;
        case U'k':
            said = before == U'c' ? U'\0' : U'k';
            break;
        case U'p':
            said = next == U'h' ? U'f' : U'p';
            break;
        case U'q':
            said = U'k';
            break;
        case U's':
            said = next == U'h' || (next == U'i' && (at(i + 2) == U'o' || at(i + 2) == U'a')) ? U'x' : U's';
            break;
        case U't':
            if (next == U'i' && (at(i + 2) == U'o' || at(i + 2) == U'a'))
                said = U'x';
            else if (next == U'h')
                said = U'0';
            else
                said = next == U'c' && at(i + 2) == U'h' ? U'\0' : U't';
            break;
        case U'v':
            said = U'f';
            break;
        case U'w':
        case U'y':
            said = vowel(next) ? c : U'\0';
            break;
        case U'x':
            // The one letter that adds two sounds: k goes in here and s below, so "box" and
            // "bocks" both give "bks".
            key += U'k';
            said = U's';
            break;
        case U'z':
            said = U's';
            break;
        default:
            said = c; // f, j, l, m, n, r, and letters other than a to z
            break;
        }
        if (said != U'\0')
            key += said;
    }
    return key;
}

// Edit distance computed row by row over `a`, with columns over `b`. "here" and "hear" lose their
// common "he"; turning "re" into "ar" then takes 2 changes.
int lettersApart(std::u32string_view a, std::u32string_view b, int limit)
{
    // What both begin and end with changes nothing.
    while (!a.empty() && !b.empty() && a.front() == b.front()) {
        a.remove_prefix(1);
        b.remove_prefix(1);
    }
    while (!a.empty() && !b.empty() && a.back() == b.back()) {
        a.remove_suffix(1);
        b.remove_suffix(1);
    }
    if (a.empty() || b.empty())
        return std::min(static_cast<int>(std::max(a.size(), b.size())), limit + 1);
    const int sizeA = static_cast<int>(a.size());
    const int sizeB = static_cast<int>(b.size());
    constexpr int longest = 63;
    // The difference in length is the least number of changes possible. The rows hold at most 63
    // letters of `b`, so a longer rest counts as beyond the limit.
    if (std::abs(sizeA - sizeB) > limit || sizeB > longest)
        return limit + 1;
    // Only cells within `limit` of the diagonal can stay within the limit.
    constexpr int far = 1 << 20;
    std::array<int, longest + 2> previous;
    std::array<int, longest + 2> current;
    for (int j = 0; j <= sizeB + 1; ++j) {
        previous[j] = j <= limit ? j : far;
        current[j] = far;
    }
    for (int i = 1; i <= sizeA; ++i) {
        const int from = std::max(1, i - limit);
        const int to = std::min(sizeB, i + limit);
        // The cell left of the band is read as a neighbour: column 0 costs i dropped letters,
        // other columns are out of reach.
        current[from - 1] = from == 1 && i <= limit ? i : far;
        int best = current[from - 1];
        for (int j = from; j <= to; ++j) {
            current[j] = std::min({previous[j] + 1, current[j - 1] + 1, previous[j - 1] + (a[i - 1] != b[j - 1])});
            best = std::min(best, current[j]);
        }
        // The next row's band reaches one column further and reads this cell, which would
        // otherwise hold a value from an older row.
        if (to < sizeB)
            current[to + 1] = far;
        // Later rows build on this one and costs never shrink, so the result can't come back
        // within the limit.
        if (best > limit)
            return limit + 1;
        std::swap(previous, current);
    }
    return std::min(previous[sizeB], limit + 1);
}

} // namespace tamblor::WordForms
