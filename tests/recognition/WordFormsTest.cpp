// How readings write the same speech in other letters: shortened, a few letters apart, said alike.
#include "recognition/WordForms.h"

#include <gtest/gtest.h>

#include <string>

using namespace tamblor;

namespace {

// Narrows each code point to one char so that failure messages can print it. That holds for the
// plain letters used here; a code point above 255 would lose its upper bits.
std::string ascii(std::u32string_view letters)
{
    return std::string(letters.begin(), letters.end());
}

TEST(WordForms, AShortenedWordKeepsItsLettersInOrderAndItsLast)
{
    struct Pair {
        std::u32string_view part;
        std::u32string_view whole;
        bool shortened;
    };
    // The part must be truly shorter and not empty. "lets" fits "letus" as l, e, t, s in order,
    // while "ok" fails against "okay" because the last letter, y, is missing.
    for (const Pair& pair : {Pair{U"m", U"am", true}, Pair{U"nt", U"not", true}, Pair{U"mr", U"mister", true},
             Pair{U"lets", U"letus", true}, Pair{U"d", U"would", true}, Pair{U"ll", U"will", true},
             Pair{U"am", U"am", false}, Pair{U"ok", U"okay", false}, Pair{U"s", U"is", true}, Pair{U"ta", U"to", false},
             Pair{U"", U"am", false}}) {
        EXPECT_EQ(WordForms::shortened(pair.part, pair.whole), pair.shortened)
            << ascii(pair.part) << " of " << ascii(pair.whole);
    }
}

TEST(WordForms, LettersApartUpToTheLimit)
{
    EXPECT_EQ(WordForms::lettersApart(U"build", U"built", 3), 1);
    EXPECT_EQ(WordForms::lettersApart(U"now", U"new", 3), 1);
    // A swapped pair has no price of its own: turning "re" into "ar" counts as two changes.
    EXPECT_EQ(WordForms::lettersApart(U"here", U"hear", 3), 2);
    EXPECT_EQ(WordForms::lettersApart(U"alright", U"allright", 3), 1);
    EXPECT_EQ(WordForms::lettersApart(U"same", U"same", 3), 0);
    // These words are more than four letters apart. Past the limit of 3 the result is 4, one over
    // it, and not the real distance.
    EXPECT_EQ(WordForms::lettersApart(U"station", U"window", 3), 4);
}

TEST(WordForms, WordsSaidAlikeSoundAlike)
{
    for (const auto& [a, b] : {std::pair{U"here", U"hear"}, std::pair{U"wait", U"weight"}, std::pair{U"knew", U"new"},
             std::pair{U"meet", U"meat"}, std::pair{U"their", U"there"}, std::pair{U"right", U"write"},
             std::pair{U"alright", U"allright"}}) {
        EXPECT_EQ(ascii(WordForms::sound(a)), ascii(WordForms::sound(b))) << ascii(a) << " and " << ascii(b);
    }
    // One consonant is enough to part two words: "meant" has an n that "meet" lacks, and "nine"
    // and "line" differ only in the first.
    for (const auto& [a, b] : {std::pair{U"meet", U"meant"}, std::pair{U"so", U"blue"}, std::pair{U"nine", U"line"}})
        EXPECT_NE(ascii(WordForms::sound(a)), ascii(WordForms::sound(b))) << ascii(a) << " and " << ascii(b);
    // Only the consonants tell words apart: vowels aside, "here" and "hair" sound alike too.
    EXPECT_EQ(ascii(WordForms::sound(U"here")), ascii(WordForms::sound(U"hair")));
}

} // namespace
