#include "recognition/LiveTextTracker.h"

#include <gtest/gtest.h>

using namespace tamblor;

namespace {

struct Step {
    std::string reading;
    std::string settled; // newly settled
    std::string guess;
};

struct Case {
    const char* name;
    std::vector<Step> steps;
    std::string settledAtTheEnd; // what settleAll() gives after the last step

    friend void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }
};

class LiveTextTrackerRule : public ::testing::TestWithParam<Case> {};

TEST_P(LiveTextTrackerRule, SettlesWhatTwoPassesInARowAgreeOn)
{
    LiveTextTracker tracker;
    const Case& c = GetParam();
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
        const auto update = tracker.next(c.steps[i].reading);
        EXPECT_EQ(update.settled, c.steps[i].settled) << "step " << i;
        EXPECT_EQ(update.guess, c.steps[i].guess) << "step " << i;
    }
    EXPECT_EQ(tracker.settleAll(), c.settledAtTheEnd);
    EXPECT_EQ(tracker.next("again").settled, "") << "settleAll starts afresh";
}

INSTANTIATE_TEST_SUITE_P(Readings,
    LiveTextTrackerRule,
    ::testing::Values(Case{"FirstReadingIsAllGuess", {{"Hello there", "", "Hello there"}}, "Hello there"},
        Case{"GrowingSpeech",
            {{"Hello", "", "Hello"}, {"Hello there", "Hello", "there"}, {"Hello there my friend", "there", "my friend"},
                {"Hello there my friend.", "my friend.", ""}},
            ""},
        Case{"PunctuationAndCaseDoNotBreakAgreement",
            {{"hello, world", "", "hello, world"}, {"Hello world.", "Hello world.", ""}}, ""},
        Case{"AChangedMindKeepsTheSettledWords",
            {{"I scream", "", "I scream"}, {"I scream for", "I scream", "for"}, {"Ice cream for you", "", "for you"}},
            "for you"},
        Case{"DisagreementSettlesNothing", {{"one two", "", "one two"}, {"won too", "", "won too"}}, "won too"},
        Case{"ShorterReadingKeepsWhatSettled",
            {{"a b c", "", "a b c"}, {"a b c", "a b c", ""}, {"a b", "", ""}, {"a b c d", "", "d"}}, "d"},
        Case{"EmptyReadings", {{"", "", ""}, {"  ", "", ""}}, ""}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
