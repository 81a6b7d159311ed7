#include "recognition/WordForms.h"

namespace tamblor::WordForms {

bool shortened(std::u32string_view part, std::u32string_view whole)
{
    if (part.empty() || part.size() >= whole.size() || part.back() != whole.back())
        return false;
    std::size_t at = 0;
    for (const char32_t letter : whole) {
        if (at < part.size() && part[at] == letter)
            ++at;
    }
    return at == part.size();
}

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
        if (c == before && c != U'c')
            continue; // a doubled letter is said once
        char32_t said = U'\0';
        switch (c) {
        case U'a':
        case U'e':
        case U'i':
        case U'o':
        case U'u':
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

} // namespace tamblor::WordForms
