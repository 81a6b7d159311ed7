/*
 * Checks a text by splitting it into words and looking each one up in the set of the chosen
 * language. The text passes only if every word does, so a text without words passes.
 */
#include "platform/sim/WordSetSpellChecker.h"

#include "support/Text.h"

#include <algorithm>

namespace tamblor {

WordSetSpellChecker::WordSetSpellChecker(std::map<std::string, std::set<std::string>> wordsByLanguage)
    : m_wordsByLanguage(std::move(wordsByLanguage))
{
}

std::vector<std::string> WordSetSpellChecker::availableLanguages() const
{
    std::vector<std::string> languages;
    for (const auto& [language, words] : m_wordsByLanguage) {
        languages.push_back(language);
    }
    return languages;
}

bool WordSetSpellChecker::isSpelledCorrectly(std::string_view text, std::string_view language) const
{
    // Without any word set, no word can be known.
    if (m_wordsByLanguage.empty()) {
        return SpellChecker::words(text).empty();
    }
    auto found = m_wordsByLanguage.find(std::string(language));
    // An unknown language, or none given, falls back to the first in sorted order.
    if (found == m_wordsByLanguage.end()) {
        found = m_wordsByLanguage.begin();
    }
    const auto words = SpellChecker::words(text);
    return std::all_of(words.begin(), words.end(), [&](const std::string& word) { return knows(found->second, word); });
}

bool WordSetSpellChecker::knows(const std::set<std::string>& words, const std::string& word) const
{
    if (words.contains(word)) {
        return true;
    }
    const std::string upper = Text::uppercased(word);
    // An all-capital word is compared with the capitals of each entry, so "LONDON" matches
    // "London".
    if (word == upper) {
        return std::any_of(
            words.begin(), words.end(), [&](const std::string& entry) { return Text::uppercased(entry) == upper; });
    }
    const std::string lower = Text::lowercased(word);
    if (!words.contains(lower)) {
        return false;
    }
    const auto graphemes = Text::graphemes(lower);
    // Only the first grapheme may be a capital: with the entry "house", "House" passes and "hOuse"
    // doesn't. Working by grapheme keeps a first letter of several bytes whole.
    return !graphemes.empty() && word == Text::uppercased(graphemes.front()) + lower.substr(graphemes.front().size());
}

} // namespace tamblor
