/*
 * Cuts text into words by gathering code points until one cannot belong to a word, then trimming
 * the gathered run.
 */
#include "platform/SpellChecker.h"

#include "support/Text.h"

#include <unicode/uchar.h>

namespace tamblor {
namespace {

bool isApostropheOrHyphen(char32_t c)
{
    return c == U'\'' || c == U'-';
}

bool belongsToWord(char32_t c)
{
    // The mark categories keep a letter and a separate combining accent (U+0301) in one word.
    return Text::isLetter(c) || Text::isDigit(c) || isApostropheOrHyphen(c)
        || (U_GET_GC_MASK(static_cast<UChar32>(c)) & U_GC_M_MASK) != 0;
}

// Trims, stores and empties the run: "-rock'" gives "rock", while "--" trims to nothing and adds
// no word.
void addWord(std::u32string& word, std::vector<std::string>& words)
{
    std::size_t first = 0;
    std::size_t last = word.size();
    while (first < last && isApostropheOrHyphen(word[first])) {
        ++first;
    }
    while (last > first && isApostropheOrHyphen(word[last - 1])) {
        --last;
    }
    if (first < last) {
        words.push_back(Text::toUtf8(std::u32string_view(word).substr(first, last - first)));
    }
    word.clear();
}

} // namespace

std::vector<std::string> SpellChecker::words(std::string_view text)
{
    std::vector<std::string> words;
    std::u32string word;
    for (char32_t c : Text::toCodePoints(text)) {
        if (c == U'\u2019') {
            c = U'\'';
        }
        if (belongsToWord(c)) {
            word += c;
        } else {
            addWord(word, words);
        }
    }
    // The last word may have no separator after it.
    addWord(word, words);
    return words;
}

} // namespace tamblor
