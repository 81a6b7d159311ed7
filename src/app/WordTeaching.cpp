/*
 * Works out whether a corrected text belongs in the word list, and what the dictionary looks like
 * once learned fixes are taken back. WordActions asks the first while teaching a word and saves
 * the second when the user undoes a burst. The functions work on their arguments alone and return
 * new values, so a failed save leaves the dictionary in force untouched.
 */
#include "app/WordTeaching.h"

#include "platform/SpellChecker.h"
#include "support/Text.h"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

namespace tamblor::WordTeaching {

namespace {

// A capital after the first character: a name written in mixed case.
bool hasInnerCapital(const std::string& word)
{
    const std::u32string characters = Text::toCodePoints(word);
    // Starts at the second character: "Phone" doesn't count, while "iPhone" and "NASA" do.
    for (std::size_t i = 1; i < characters.size(); ++i) {
        const std::string character = Text::toUtf8(std::u32string_view(&characters[i], 1));
        if (Text::isLetter(characters[i]) && Text::lowercased(character) != character)
            return true;
    }
    return false;
}

// Splits at whitespace only, so punctuation stays part of its word.
std::vector<std::string> wordsOf(const std::string& text)
{
    std::vector<std::string> words;
    std::string word;
    for (const char32_t character : Text::toCodePoints(text)) {
        if (Text::isWhitespace(character)) {
            if (!word.empty())
                words.push_back(std::exchange(word, {}));
        } else {
            Text::appendUtf8(word, character);
        }
    }
    // The last word has no whitespace after it to push it.
    if (!word.empty())
        words.push_back(word);
    return words;
}

} // namespace

bool has(const std::vector<std::string>& words, const std::string& value)
{
    return std::any_of(
        words.begin(), words.end(), [&](const std::string& word) { return Text::equalsIgnoringCase(word, value); });
}

bool joinsWordList(const std::string& correct, const SpellChecker& spellChecker)
{
    for (const std::string& word : wordsOf(correct)) {
        // The spell checker is asked in lower case, so a capital at the start neither helps nor
        // hurts a word.
        if (hasInnerCapital(word) || !spellChecker.isSpelledCorrectly(Text::lowercased(word)))
            return true;
    }
    return false;
}

PersonalDictionary undoing(const PersonalDictionary& dictionary, const std::vector<LearnedFix>& learned)
{
    PersonalDictionary result = dictionary;
    // Newest first, so that chained fixes unwind. With a→b learned, then a→c superseding it, a→c
    // goes and a→b returns, then a→b goes too; oldest first would leave a→b behind.
    for (auto entry = learned.rbegin(); entry != learned.rend(); ++entry) {
        const FixLearner::Fix& fix = entry->fix;
        std::erase_if(result.replacements, [&](const PersonalDictionary::Replacement& rule) {
            return Text::equalsIgnoringCase(rule.say, fix.heard) && rule.write == fix.correct;
        });
        if (entry->replaced)
            result.replacements.push_back(*entry->replaced);
        if (entry->addedWord)
            std::erase_if(
                result.words, [&](const std::string& word) { return Text::equalsIgnoringCase(word, fix.correct); });
    }
    return result;
}

std::string undoneLogLine(std::size_t count)
{
    return fmt::format(
        "Learn from fixes: {} {}", count, count == 1 ? "learned word was undone" : "learned words were undone");
}

} // namespace tamblor::WordTeaching
