// Numbers as readings write them, by the digits they say, and how many words make one.
#include "recognition/SpokenNumbers.h"

#include "recognition/LiveTextTracker.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

using namespace tamblor;

namespace {

std::vector<std::u32string> lettersOf(const std::string& text)
{
    std::vector<std::u32string> words;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t space = std::min(text.find(' ', at), text.size());
        words.push_back(LiveTextTracker::letters(text.substr(at, space - at)));
        at = space + 1;
    }
    return words;
}

std::string ascii(const std::u32string& letters)
{
    return std::string(letters.begin(), letters.end());
}

struct Said {
    std::string words;
    std::string digits; // what they say
    std::size_t firstNumber; // how many words from the first make one number; 0: it is none

    friend void PrintTo(const Said& said, std::ostream* out) { *out << '"' << said.words << '"'; }
};

class SpokenNumbersTest : public ::testing::TestWithParam<Said> {};

TEST_P(SpokenNumbersTest, WordsSayTheirDigitsAndEndWhereTheNumberEnds)
{
    const Said& said = GetParam();
    const auto words = lettersOf(said.words);
    EXPECT_EQ(SpokenNumbers::runLength(words, 0), said.firstNumber) << said.words;
    if (said.firstNumber > 0) {
        EXPECT_EQ(ascii(SpokenNumbers::digits({words.begin(), words.begin() + said.firstNumber})), said.digits)
            << said.words;
    }
}

INSTANTIATE_TEST_SUITE_P(Numbers,
    SpokenNumbersTest,
    ::testing::Values(Said{"twenty five chairs", "25", 2},
        Said{"twenty-five chairs", "25", 1},
        Said{"25 chairs", "25", 1},
        // Years and times are said two digits at a time.
        Said{"twenty twenty five we", "2025", 3},
        Said{"twenty twenty-five", "2025", 2},
        Said{"nineteen ninety eight", "1998", 3},
        Said{"two thousand and six", "2006", 4},
        Said{"seven thirty", "730", 2},
        Said{"7:30 tonight", "730", 1},
        Said{"seven oh five", "705", 3},
        Said{"nine forty five tonight", "945", 3},
        Said{"eight hundred and fifty files", "850", 4},
        Said{"one hundred twenty guests", "120", 3},
        Said{"nineteen hundred", "1900", 2},
        // One digit after another is another number; "and" joins only after a hundred or a thousand.
        Said{"one two three", "1", 1},
        Said{"five and six", "5", 1},
        // An ordinal says its number, written either way.
        Said{"twenty first of May", "21", 2},
        Said{"21st of May", "21", 1},
        Said{"the third", "", 0},
        Said{"third", "3", 1},
        // A number said again is read on as one, whole.
        Said{"fifty five fifty five", "5555", 4},
        // A hundred or a thousand said again is another number, whatever the words between.
        Said{"two hundred two hundred", "200", 2},
        Said{"five hundred fifty five hundred and fifty", "550", 3},
        Said{"two thousand two thousand", "2000", 2},
        Said{"twenty five hundred", "2500", 3},
        Said{"two hundred five thousand", "205000", 4},
        Said{"two hundred two chairs", "202", 3},
        // A time said twice is two, not 6, 26 and 20.
        Said{"six twenty six twenty", "620", 2},
        Said{"twenty twenty four twenty twenty four", "20242024", 6},
        // German, as whisper writes it.
        Said{"drei Uhr", "3", 1},
        Said{"fünfundzwanzig Euro", "25", 1},
        Said{"zweitausendundzwei", "2002", 1},
        // Words that only look like numbers are words.
        Said{"someone", "", 0},
        Said{"often", "", 0},
        Said{"und so weiter", "", 0},
        Said{"seconds", "", 0},
        Said{"125s", "125s", 1}));

std::vector<std::string> saidAs(const char32_t* written)
{
    std::vector<std::string> forms;
    for (const auto& words : SpokenNumbers::saidAs(written)) {
        std::string form;
        for (const auto& word : words)
            form += (form.empty() ? "" : " ") + ascii(word);
        forms.push_back(form);
    }
    return forms;
}

TEST(SpokenNumbers, DigitsAreSaidInWordsAsASpeakerSaysThem)
{
    using Forms = std::vector<std::string>;
    EXPECT_EQ(saidAs(U"55"), Forms{"fifty five"});
    EXPECT_EQ(saidAs(U"7"), Forms{"seven"});
    EXPECT_EQ(saidAs(U"550"), (Forms{"five hundred fifty", "five hundred and fifty", "five fifty"}));
    EXPECT_EQ(saidAs(U"705"), (Forms{"seven hundred five", "seven hundred and five", "seven oh five"}));
    EXPECT_EQ(saidAs(U"1998"), (Forms{"one thousand nine hundred and ninety eight", "nineteen ninety eight"}));
    EXPECT_EQ(saidAs(U"2003"), (Forms{"two thousand and three", "twenty oh three"}));
    EXPECT_EQ(saidAs(U"2000"), Forms{"two thousand"});
    EXPECT_EQ(saidAs(U"21st"), Forms{"twenty first"});
    EXPECT_EQ(saidAs(U"9th"), Forms{"ninth"});
    EXPECT_EQ(saidAs(U"20th"), Forms{"twentieth"});
    // Not digits, or more than a speaker says this way.
    for (const char32_t* other : {U"fifty", U"12345", U"007", U"", U"3d"})
        EXPECT_TRUE(saidAs(other).empty()) << ascii(other);
}

TEST(SpokenNumbers, AWordCutOffMayBeginANumberOrAWordWithinOne)
{
    for (const char32_t* piece : {U"fi", U"t", U"a", U"o", U"se", U"2"})
        EXPECT_TRUE(SpokenNumbers::mayBegin(piece)) << ascii(piece);
    for (const char32_t* piece : {U"we", U"pl", U"ca"})
        EXPECT_FALSE(SpokenNumbers::mayBegin(piece)) << ascii(piece);
}

} // namespace
