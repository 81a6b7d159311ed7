/*
 * Splits and folds the query once, when the search is built, so that a match only has to look for
 * each stored word in a text folded by the same function.
 */
#include "support/TextSearch.h"

#include "support/Text.h"

#include <algorithm>

namespace tamblor {

TextSearch::TextSearch(std::string_view query)
{
    std::string word;
    const auto endWord = [&] {
        if (!word.empty())
            m_words.push_back(folded(word));
        word.clear();
    };
    for (std::size_t at = 0; at < query.size();) {
        // Steps by whole code points, so that a multi-byte white space character ends a word too.
        const Text::CodePoint point = Text::decode(query, at);
        if (Text::isWhitespace(point.value))
            endWord();
        else
            word.append(query.substr(at, point.length));
        at += point.length;
    }
    endWord();
}

std::string TextSearch::folded(std::string_view text)
{
    return Text::folded(text);
}

// The text must come from folded(): a raw "CAFE" would not contain the stored word "cafe".
bool TextSearch::matchesFolded(std::string_view foldedText) const
{
    return std::all_of(m_words.begin(), m_words.end(),
        [&](const std::string& word) { return foldedText.find(word) != std::string_view::npos; });
}

} // namespace tamblor
