#include "recognition/LiveTextTracker.h"

#include <gtest/gtest.h>

#include <optional>

using namespace tamblor;

namespace {

struct Step {
    std::string reading;
    std::string settled; // newly settled
    std::string guess;
    // settleAll() is called before this reading and gives this: the passes moved on to later audio.
    std::optional<std::string> settleAllBefore = std::nullopt;
    // A new run starts with this reading (the language changed): a new tracker, and the pill's
    // words start afresh.
    bool newRun = false;
};

struct Case {
    const char* name;
    std::vector<Step> steps;
    std::string settledAtTheEnd; // what settleAll() gives after the last step
    std::string wholeText; // every settled piece in order: what the pill ends with

    friend void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }
};

void append(std::string& text, const std::string& piece)
{
    if (piece.empty())
        return;
    text += (text.empty() ? "" : " ") + piece;
}

class LiveTextTrackerRule : public ::testing::TestWithParam<Case> {};

TEST_P(LiveTextTrackerRule, SettledTextOnlyGrowsAndTheGuessIsTheRestOfTheLatestReading)
{
    LiveTextTracker tracker;
    const Case& c = GetParam();
    std::string whole;
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
        const Step& step = c.steps[i];
        if (step.newRun) {
            tracker = LiveTextTracker();
            whole.clear();
        }
        if (step.settleAllBefore) {
            const std::string rest = tracker.settleAll();
            EXPECT_EQ(rest, *step.settleAllBefore) << "step " << i;
            append(whole, rest);
        }
        const auto update = tracker.next(step.reading);
        EXPECT_EQ(update.settled, step.settled) << "step " << i;
        EXPECT_EQ(update.guess, step.guess) << "step " << i;
        append(whole, update.settled);
    }
    const std::string rest = tracker.settleAll();
    EXPECT_EQ(rest, c.settledAtTheEnd);
    append(whole, rest);
    EXPECT_EQ(whole, c.wholeText);
    EXPECT_EQ(tracker.next("again").settled, "") << "settleAll starts afresh";
}

INSTANTIATE_TEST_SUITE_P(Readings,
    LiveTextTrackerRule,
    ::testing::Values(
        Case{"FirstReadingIsAllGuess", {{"Hello there", "", "Hello there"}}, "Hello there", "Hello there"},
        Case{"GrowingSpeech",
            {{"Hello", "", "Hello"}, {"Hello there", "Hello", "there"}, {"Hello there my friend", "there", "my friend"},
                {"Hello there my friend.", "my friend.", ""}},
            "", "Hello there my friend."},
        Case{"PunctuationAndCaseDoNotBreakAgreement",
            {{"hello, world", "", "hello, world"}, {"Hello world.", "Hello world.", ""}}, "", "Hello world."},
        Case{"CaseOrPunctuationOnlyChangesAfterSettling",
            {{"hello world", "", "hello world"}, {"hello world", "hello world", ""},
                {"Hello, world. How are", "", "How are"}, {"Hello world, how are you", "how are", "you"}},
            "you", "hello world how are you"},
        Case{"TwoWordsJoinedLater",
            {{"some one told", "", "some one told"}, {"some one told me", "some one told", "me"},
                {"someone told me that", "me", "that"}, {"someone told me that it", "that", "it"}},
            "it", "some one told me that it"},
        Case{"OneWordSplitLater",
            {{"I met someone", "", "I met someone"}, {"I met someone there", "I met someone", "there"},
                {"I met some one there today", "there", "today"}},
            "today", "I met someone there today"},
        Case{"ContractionWrittenOutLater",
            {{"I'm going", "", "I'm going"}, {"I'm going to the", "I'm going", "to the"},
                {"I am going to the store", "to the", "store"}, {"I am going to the store now.", "store", "now."}},
            "now.", "I'm going to the store now."},
        Case{"ContractionShortenedLater",
            {{"we are here", "", "we are here"}, {"we are here now", "we are here", "now"},
                {"we're here now and", "now", "and"}},
            "and", "we are here now and"},
        Case{"GermanContraction",
            {{"gibt es noch", "", "gibt es noch"}, {"gibt es noch Kaffee", "gibt es noch", "Kaffee"},
                {"gibt's noch Kaffee und", "Kaffee", "und"}},
            "und", "gibt es noch Kaffee und"},
        Case{"AChangedMindKeepsTheSettledWords",
            {{"I scream", "", "I scream"}, {"I scream for", "I scream", "for"}, {"Ice cream for you", "for", "you"}},
            "you", "I scream for you"},
        Case{"AWordDroppedAndBack",
            {{"one two three", "", "one two three"}, {"one three four", "one", "three four"},
                {"one two three four five", "", "two three four five"},
                {"one two three four five six", "two three four five", "six"}},
            "six", "one two three four five six"},
        Case{"ASettledWordDroppedAndBack",
            {{"a b c d", "", "a b c d"}, {"a b c d e", "a b c d", "e"}, {"a c d e f", "e", "f"},
                {"a b c d e f g", "f", "g"}},
            "g", "a b c d e f g"},
        Case{"AReadingUnlikeTheSettledWordsIsAllGuess",
            {{"hello there", "", "hello there"}, {"hello there", "hello there", ""}, {"my friend", "", "my friend"},
                {"hello there my friend", "my friend", ""}, {"hello there my friend", "", ""}},
            "", "hello there my friend"},
        Case{"DisagreementSettlesNothing", {{"one two", "", "one two"}, {"won too", "", "won too"}}, "won too",
            "won too"},
        Case{"ShorterReadingKeepsWhatSettled",
            {{"a b c", "", "a b c"}, {"a b c", "a b c", ""}, {"a b", "", ""}, {"a b c d", "", "d"}}, "d", "a b c d"},
        Case{"TheWindowMovesOnToLaterAudio",
            {{"one two", "", "one two"}, {"one two three", "one two", "three"}, {"four five", "", "four five", "three"},
                {"four five six", "four five", "six"}},
            "six", "one two three four five six"},
        Case{"RestartAfterTheLanguageSwitch",
            {{"Good morning", "", "Good morning"}, {"Good morning to", "Good morning", "to"},
                // A new run in German hears everything recorded so far.
                {"Guten Morgen zusammen", "", "Guten Morgen zusammen", std::nullopt, true},
                {"Guten Morgen zusammen heute", "Guten Morgen zusammen", "heute"}},
            "heute", "Guten Morgen zusammen heute"},
        Case{"EmptyReadings", {{"", "", ""}, {"  ", "", ""}}, "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LiveTextTracker, ManyPassesOverALongUtteranceNeitherRepeatNorDropAWord)
{
    // Each pass reads one more word; every third one, from the second, writes the contractions out, the others
    // keep them short: the settled text is the utterance once, in the order spoken.
    const std::vector<std::string> shortForm = {"I'm", "sure", "we're", "late", "but", "it's", "fine", "and", "I'm",
        "glad", "you're", "here", "so", "let's", "go"};
    const std::vector<std::string> longForm = {"I am", "sure", "we are", "late", "but", "it is", "fine", "and", "I am",
        "glad", "you are", "here", "so", "let us", "go"};
    LiveTextTracker tracker;
    std::string whole;
    for (std::size_t n = 1; n <= shortForm.size(); ++n) {
        std::string reading;
        for (std::size_t i = 0; i < n; ++i)
            append(reading, n % 3 == 2 ? longForm[i] : shortForm[i]);
        append(whole, tracker.next(reading).settled);
    }
    append(whole, tracker.settleAll());
    const auto spoken = LiveTextTracker::words(whole);
    std::vector<std::u32string> letters;
    for (const auto& word : spoken)
        letters.push_back(LiveTextTracker::letters(word));
    std::u32string joined;
    for (const auto& word : letters)
        joined += word;
    EXPECT_EQ(
        joined, LiveTextTracker::letters("I'm sure we're late but it's fine and I'm glad you're here so let's go"))
        << whole;
}

} // namespace
