/*
 * Turns a recogniser's words into the units by which two readings are compared, and cuts such a
 * unit apart again once its beginning is settled. heard() drops words without letters and then
 * merges number runs, so one Heard can span several spoken words, their texts joined by single
 * spaces. numberAfter() relies on those spaces to split the number into its words again. No state
 * is kept between calls.
 */
#include "recognition/ReadingWords.h"

#include "recognition/SpokenNumbers.h"

#include "support/Text.h"

#include <algorithm>

namespace tamblor::ReadingWords {
namespace {

using Heard = LiveTextTracker::Heard;

// The words with each number's words or digits taken as one word.
std::vector<Heard> withNumbersWhole(std::vector<Heard> words)
{
    // Copied out before any word is moved: runLength() and digits() read the letters by the same
    // indices while the loop below empties `words`.
    std::vector<std::u32string> letters;
    for (const Heard& word : words)
        letters.push_back(word.letters);
    std::vector<Heard> whole;
    for (std::size_t at = 0; at < words.size();) {
        const std::size_t length = SpokenNumbers::runLength(letters, at);
        if (length == 0) {
            whole.push_back(std::move(words[at++]));
            continue;
        }
        Heard number = std::move(words[at]);
        for (std::size_t i = at + 1; i < at + length; ++i) {
            const Heard& next = words[i];
            number.word.text += ' ' + next.word.text;
            number.letters += next.letters;
            // The number runs from the first timed word's start to the last timed word's end. With
            // only "five" of "twenty five" timed, it takes the times of "five".
            if (next.word.timed) {
                number.word.start = number.word.timed ? number.word.start : next.word.start;
                number.word.end = next.word.end;
                number.word.timed = true;
            }
        }
        number.number = SpokenNumbers::digits({letters.begin() + static_cast<std::ptrdiff_t>(at),
            letters.begin() + static_cast<std::ptrdiff_t>(at + length)});
        whole.push_back(std::move(number));
        at += length;
    }
    return whole;
}

} // namespace

std::vector<Heard> heard(const std::vector<LiveTextTracker::Word>& reading)
{
    std::vector<Heard> words;
    for (const LiveTextTracker::Word& word : reading) {
        const std::size_t apostrophe = word.text.find_first_of("'\u2019");
        Heard heard{word, LiveTextTracker::letters(word.text), apostrophe != std::string::npos};
        // A word of no length is one whose time the recogniser lost (whisper puts such words at
        // the time of the word before): it is placed by its text alone, and lies no earlier than
        // that time. A word without a time lies nowhere (0).
        heard.word.timed = word.timed && word.end > word.start;
        if (!word.timed)
            heard.word.start = heard.word.end = 0;
        if (heard.contracted)
            heard.head = LiveTextTracker::letters(word.text.substr(0, apostrophe));
        if (!heard.letters.empty()) // punctuation alone says nothing
            words.push_back(std::move(heard));
    }
    return withNumbersWhole(std::move(words));
}

// `to` is exclusive and must not exceed the number of words; an empty range gives an empty text.
std::string joined(const std::vector<Heard>& words, std::size_t from, std::size_t to)
{
    std::string text;
    for (std::size_t i = from; i < to; ++i) {
        if (!text.empty())
            text += ' ';
        text += words[i].word.text;
    }
    return text;
}

// Grows a prefix by whole code points and returns what follows the shortest one whose letters
// equal `settled`. Stopping that early leaves the apostrophe in the rest: "we're" matches "we"
// after two letters and gives "'re". Where no prefix matches, the whole word comes back.
std::string textAfter(const std::string& word, const std::u32string& settled)
{
    std::string prefix;
    for (std::size_t at = 0; at < word.size();) {
        const Text::CodePoint point = Text::decode(word, at);
        prefix.append(word, at, point.length);
        at += point.length;
        if (LiveTextTracker::letters(prefix) == settled)
            return word.substr(at);
    }
    return word;
}

// The digits are strung together, not added up: "20" and "25" give "2025". With `first` at the end
// the result is empty too.
std::u32string numberOf(const std::vector<Heard>& settled, std::size_t first)
{
    std::u32string said;
    for (std::size_t i = first; i < settled.size(); ++i) {
        if (settled[i].number.empty())
            return {};
        said += settled[i].number;
    }
    return said;
}

std::optional<Heard> numberAfter(const Heard& word, const std::u32string& said)
{
    // By the words: "nineteen eighty eight" goes on from "nineteen eighty" (1980), though 1988
    // doesn't begin with its digits.
    if (said.empty() || word.number.empty() || word.number == said)
        return std::nullopt;
    std::vector<std::string> texts;
    std::vector<std::u32string> pieces;
    for (std::size_t at = 0; at < word.word.text.size();) {
        // After the last space find() gives npos; min() turns that into the end of the text, and
        // `at` then passes the size and ends the loop.
        const std::size_t space = std::min(word.word.text.find(' ', at), word.word.text.size());
        texts.push_back(word.word.text.substr(at, space - at));
        pieces.push_back(LiveTextTracker::letters(texts.back()));
        at = space + 1;
    }
    // `k` stays below the count, so at least one word is left over. "twenty twenty five" after
    // "20" matches at k = 1 and leaves "twenty five", read as "25".
    for (std::size_t k = 1; k < pieces.size(); ++k) {
        if (SpokenNumbers::digits({pieces.begin(), pieces.begin() + static_cast<std::ptrdiff_t>(k)}) != said)
            continue;
        // A copy, so the rest keeps the times of the whole number.
        Heard rest = word;
        rest.word.text = texts[k];
        rest.letters = pieces[k];
        for (std::size_t i = k + 1; i < pieces.size(); ++i) {
            rest.word.text += ' ' + texts[i];
            rest.letters += pieces[i];
        }
        rest.number = SpokenNumbers::digits({pieces.begin() + static_cast<std::ptrdiff_t>(k), pieces.end()});
        return rest;
    }
    // Digits over the number's first words ("55" over "fifty"): the rest said in words ("five").
    if (pieces.size() != 1)
        return std::nullopt;
    const auto after = SpokenNumbers::saidAfter(
        word.letters, said, word.word.text.find_first_of(":.") != std::string::npos); // "6:15": "six fifteen"
    if (!after)
        return std::nullopt;
    Heard rest = word;
    rest.word.text.clear();
    rest.letters.clear();
    for (const std::u32string& piece : *after) {
        // Each char32_t is narrowed to a char, which only ASCII survives: the pieces must be plain
        // ASCII words.
        rest.word.text += (rest.word.text.empty() ? "" : " ") + std::string(piece.begin(), piece.end());
        rest.letters += piece;
    }
    rest.number = SpokenNumbers::digits(*after);
    return rest;
}

} // namespace tamblor::ReadingWords
