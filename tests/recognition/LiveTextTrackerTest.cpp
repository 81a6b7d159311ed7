// Live words from pass sequences with word times, as whisper's passes over a growing recording
// read them: cut, joined, split, written out or left out differently from pass to pass.
#include "recognition/LiveTextTracker.h"

#include "recognition/SpeechText.h"

#include "recognition/LiveTextTrackerDictation.h"
#include "recognition/TimedWords.h"

#include <gtest/gtest.h>

#include <charconv>
#include <map>
#include <optional>
#include <utility>

using namespace tamblor;
using tamblor::test::timedWords;

namespace {

using Words = std::vector<LiveTextTracker::Word>;

struct Step {
    double heardTo = 0; // where the audio the pass heard ends, on the recording's clock
    std::string reading; // its words with their times: "going@0.3-1.1 home@1.2-1.6"
    // What settles with this reading and the guess after it, where the row says.
    std::optional<std::string> settled = std::nullopt;
    std::optional<std::string> guess = std::nullopt;
    // The pass closes the window before the passes move on to later audio: everything it reads
    // settles (`settled` is then all of it).
    bool closes = false;
    // A new run starts with this pass (the language changed): a new tracker, and the pill's words
    // start afresh.
    bool newRun = false;
    // The pill shows every word of the reading (false: one it can't, a word run together over the
    // settled word it begins with, "wanna" over "want", has no part of its own to show).
    bool shownWhole = true;
};

// Other ways of writing a stretch of the speech, and the way the speech is written ("" for a
// filler whisper may leave out).
using SameSpeech = std::vector<std::pair<std::string, std::string>>;

struct Case {
    std::string name;
    std::vector<Step> steps;
    std::string speech; // what was said (in the last run)
    SameSpeech sameSpeech = {};
    std::optional<std::string> wholeText = std::nullopt; // the pill's settled words at the end

    friend void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }
};

std::vector<std::string> split(std::string_view text)
{
    std::vector<std::string> pieces;
    std::size_t at = 0;
    while (at < text.size()) {
        const auto start = text.find_first_not_of(' ', at);
        if (start == std::string_view::npos)
            break;
        const auto end = std::min(text.find(' ', start), text.size());
        pieces.emplace_back(text.substr(start, end - start));
        at = end;
    }
    return pieces;
}

std::string textOf(const Words& words)
{
    std::string text;
    for (const auto& word : words)
        text += (text.empty() ? "" : " ") + word.text;
    return text;
}

// As the pill joins them.
void append(std::string& text, const std::string& piece)
{
    text = SpeechText::joined(text, piece);
}

std::u32string lettersOf(const std::string& word)
{
    static std::map<std::string, std::u32string> known;
    auto found = known.find(word);
    if (found == known.end())
        found = known.emplace(word, LiveTextTracker::letters(word)).first;
    return found->second;
}

// A text as the speech it says: the letters of each word, with every other way of writing a
// stretch of the speech written as the speech has it, so that two readings of the same speech
// compare equal however they cut, spell or write it.
std::vector<std::u32string> spokenWords(std::string_view text, const SameSpeech& same)
{
    std::vector<std::pair<std::vector<std::u32string>, std::u32string>> others;
    for (const auto& [other, written] : same) {
        std::vector<std::u32string> otherWords;
        for (const std::string& word : split(other))
            otherWords.push_back(lettersOf(word));
        std::u32string letters;
        for (const std::string& word : split(written))
            letters += lettersOf(word);
        others.emplace_back(std::move(otherWords), std::move(letters));
    }
    std::vector<std::u32string> words;
    for (const std::string& word : split(text)) {
        auto letters = lettersOf(word);
        if (!letters.empty())
            words.push_back(std::move(letters));
    }
    std::vector<std::u32string> result;
    for (std::size_t i = 0; i < words.size();) {
        const auto other = std::find_if(others.begin(), others.end(), [&](const auto& pair) {
            const auto& otherWords = pair.first;
            return i + otherWords.size() <= words.size()
                && std::equal(otherWords.begin(), otherWords.end(), words.begin() + static_cast<std::ptrdiff_t>(i));
        });
        if (other == others.end()) {
            result.push_back(words[i++]);
            continue;
        }
        if (!other->second.empty())
            result.push_back(other->second);
        i += other->first.size();
    }
    return result;
}

std::u32string spoken(std::string_view text, const SameSpeech& same)
{
    std::u32string letters;
    for (const auto& word : spokenWords(text, same))
        letters += word;
    return letters;
}

// Whether each word of the reading is in the text shown, in the reading's order.
bool showsEveryWord(const std::string& shown, const std::string& reading, const SameSpeech& same)
{
    const std::u32string letters = spoken(shown, same);
    std::size_t at = 0;
    for (const auto& word : spokenWords(reading, same)) {
        const auto found = letters.find(word, at);
        if (found == std::u32string::npos)
            return false;
        at = found + word.size();
    }
    return true;
}

std::string utf8(const std::u32string& letters)
{
    std::string text;
    for (const char32_t letter : letters)
        text += letter < 0x80 ? static_cast<char>(letter) : '?';
    return text;
}

class LiveTextTrackerRule : public ::testing::TestWithParam<Case> {};

// After every pass: the settled text never holds a stretch of the speech twice (it reads as the
// start of the speech), and every word of the pass's reading is in the settled text or the guess.
// At the end the settled text is the whole speech.
TEST_P(LiveTextTrackerRule, NoWordOfTheSpeechSettlesTwiceAndNoneOfTheLatestReadingIsLeftOut)
{
    const Case& c = GetParam();
    std::size_t lastRun = 0;
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
        if (c.steps[i].newRun)
            lastRun = i;
    }
    const std::u32string speech = spoken(c.speech, c.sameSpeech);
    LiveTextTracker tracker;
    std::string settled;
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
        const Step& step = c.steps[i];
        SCOPED_TRACE("pass " + std::to_string(i + 1) + ": " + step.reading);
        if (step.newRun) {
            tracker = LiveTextTracker();
            settled.clear();
        }
        const Words reading = timedWords(step.reading);
        auto update = tracker.next(reading, step.heardTo);
        if (step.closes) {
            append(update.settled, tracker.settleAll());
            update.guess.clear();
        }
        if (step.settled) {
            EXPECT_EQ(update.settled, *step.settled);
        }
        if (step.guess) {
            EXPECT_EQ(update.guess, *step.guess);
        }
        append(settled, update.settled);
        if (i >= lastRun) {
            EXPECT_TRUE(speech.starts_with(spoken(settled, c.sameSpeech)))
                << "settled \"" << settled << "\" is not the start of \"" << c.speech << "\"";
        }
        std::string shown = settled;
        append(shown, update.guess);
        EXPECT_TRUE(!step.shownWhole || showsEveryWord(shown, textOf(reading), c.sameSpeech))
            << "the pill shows \"" << shown << "\" for the reading \"" << textOf(reading) << "\"";
    }
    append(settled, tracker.settleAll());
    EXPECT_EQ(utf8(spoken(settled, c.sameSpeech)), utf8(speech)) << "settled \"" << settled << "\"";
    if (c.wholeText) {
        EXPECT_EQ(settled, *c.wholeText);
    }
    EXPECT_EQ(tracker.next(timedWords("again@0-0.5"), 2.0).settled, "") << "settleAll starts afresh";
}

// Two minutes of dictation read by a pass every 0.4 s (about 300 passes), as whisper reads them
// (LiveTextTrackerDictation.h); every few seconds a pass closes the window at a pause.
Case twoMinutesOfDictation()
{
    const test::Dictation dictation = test::generatedDictation(120.0, 0.4, 6.0, 20251216);
    Case c{"TwoMinutesOfDictationReadByAPassEvery400ms", {}, dictation.speech, dictation.sameSpeech};
    for (const test::DictationPass& pass : dictation.passes) {
        std::string reading;
        for (const auto& word : pass.reading) {
            char times[64];
            auto* out = std::to_chars(times, times + sizeof times, word.start).ptr;
            *out++ = '-';
            out = std::to_chars(out, times + sizeof times, word.end).ptr;
            append(reading, word.text + "@" + std::string(times, out));
        }
        c.steps.push_back({.heardTo = pass.heardTo, .reading = reading, .closes = pass.closes});
    }
    return c;
}

// "we meet at noon" settled, then a phrase read into the second of silence before it ("Thank you
// for watching.") by `passes` passes in a row, then gone: it is neither new speech nor shown.
Case hallucinatedOpening(const std::string& name, int passes)
{
    const std::string phrase = "Thank@0-0.25 you@0.25-0.5 for@0.5-0.75 watching.@0.75-0.98 ";
    const std::vector<std::string> later = {
        "we@1.0-1.2 meet@1.25-1.5 at@1.55-1.7 noon@1.75-2.05 for@2.1-2.3 lunch@2.35-2.5",
        "we@1.0-1.2 meet@1.25-1.5 at@1.55-1.7 noon@1.75-2.05 for@2.1-2.3 lunch@2.35-2.7 today@2.75-3.0",
        "we@1.0-1.2 meet@1.25-1.5 at@1.55-1.7 noon@1.75-2.05 for@2.1-2.3 lunch@2.35-2.7 today@2.75-3.1 with@3.15-3.5",
        "we@1.0-1.2 meet@1.25-1.5 at@1.55-1.7 noon@1.75-2.05 for@2.1-2.3 lunch@2.35-2.7 today@2.75-3.1 with@3.15-3.4 "
        "Anna@3.45-4.0"};
    const std::vector<std::pair<std::string, std::string>> settledThenGuess
        = {{"at noon", "for lunch"}, {"for", "lunch today"}, {"lunch today", "with"}, {"with", "Anna"}};
    Case c{name,
        {{.heardTo = 1.5, .reading = "we@1.0-1.2 meet@1.25-1.5", .settled = "", .guess = "we meet"},
            {.heardTo = 2.0,
                .reading = "we@1.0-1.2 meet@1.25-1.5 at@1.55-1.7 noon@1.75-2.0",
                .settled = "we meet",
                .guess = "at noon"}},
        "we meet at noon for lunch today with Anna", {{"Thank you for watching.", ""}},
        "we meet at noon for lunch today with Anna"};
    for (std::size_t i = 0; i < later.size(); ++i) {
        c.steps.push_back({.heardTo = 2.5 + 0.5 * static_cast<double>(i),
            .reading = (static_cast<int>(i) < passes ? phrase : "") + later[i],
            .settled = settledThenGuess[i].first,
            .guess = settledThenGuess[i].second});
    }
    c.steps.push_back({.heardTo = 4.1, .reading = later.back(), .closes = true});
    return c;
}

INSTANTIATE_TEST_SUITE_P(Passes,
    LiveTextTrackerRule,
    ::testing::Values(
        Case{"FirstReadingIsAllGuess",
            {{.heardTo = 0.8, .reading = "Hello@0-0.3 there@0.35-0.8", .settled = "", .guess = "Hello there"}},
            "Hello there"},
        Case{"GrowingSpeech",
            {{.heardTo = 0.6, .reading = "Hello@0-0.4", .settled = "", .guess = "Hello"},
                {.heardTo = 1.1, .reading = "Hello@0-0.4 there@0.5-1.1", .settled = "Hello", .guess = "there"},
                {.heardTo = 1.6,
                    .reading = "Hello@0-0.4 there@0.5-0.8 my@0.9-1.1 friend@1.2-1.6",
                    .settled = "there",
                    .guess = "my friend"},
                {.heardTo = 2.1,
                    .reading = "Hello@0-0.4 there@0.5-0.8 my@0.9-1.1 friend.@1.2-1.6",
                    .settled = "my friend.",
                    .guess = ""}},
            "Hello there my friend.", {}, "Hello there my friend."},
        Case{"PunctuationAndCaseDoNotBreakAgreement",
            {{.heardTo = 1.5, .reading = "hello,@0-0.4 world@0.5-1.0", .settled = "", .guess = "hello, world"},
                {.heardTo = 2.0, .reading = "Hello@0-0.4 world.@0.5-1.0", .settled = "Hello world.", .guess = ""}},
            "hello world", {}, "Hello world."},
        Case{"CaseOrPunctuationOnlyChangesAfterSettling",
            {{.heardTo = 1.5, .reading = "hello@0-0.4 world@0.5-1.0", .settled = "", .guess = "hello world"},
                {.heardTo = 2.0, .reading = "hello@0-0.4 world@0.5-1.0", .settled = "hello world", .guess = ""},
                {.heardTo = 2.5,
                    .reading = "Hello,@0-0.4 world.@0.5-1.0 How@1.1-1.3 are@1.4-2.4",
                    .settled = "",
                    .guess = "How are"},
                {.heardTo = 3.0,
                    .reading = "Hello@0-0.4 world,@0.5-1.0 how@1.1-1.3 are@1.4-1.7 you@1.8-3.0",
                    .settled = "how are",
                    .guess = "you"}},
            "hello world how are you", {}, "hello world how are you"},
        Case{"TwoWordsJoinedLater",
            {{.heardTo = 1.2,
                 .reading = "some@0-0.2 one@0.2-0.5 told@0.6-1.2",
                 .settled = "",
                 .guess = "some one told"},
                {.heardTo = 1.6,
                    .reading = "some@0-0.2 one@0.2-0.5 told@0.6-1.0 me@1.1-1.6",
                    .settled = "some one told",
                    .guess = "me"},
                {.heardTo = 2.1,
                    .reading = "someone@0-0.5 told@0.6-1.0 me@1.1-1.4 that@1.5-2.1",
                    .settled = "me",
                    .guess = "that"},
                {.heardTo = 2.6,
                    .reading = "someone@0-0.5 told@0.6-1.0 me@1.1-1.4 that@1.5-1.9 it@2.0-2.6",
                    .settled = "that",
                    .guess = "it"}},
            "someone told me that it", {}, "some one told me that it"},
        Case{"TwoReadingsThatCutTheWordsOtherwiseAgree",
            {{.heardTo = 1.2,
                 .reading = "some@0-0.2 one@0.2-0.5 told@0.6-1.2",
                 .settled = "",
                 .guess = "some one told"},
                {.heardTo = 1.6,
                    .reading = "someone@0-0.5 told@0.6-1.0 me@1.1-1.6",
                    .settled = "someone told",
                    .guess = "me"}},
            "someone told me", {}, "someone told me"},
        Case{"OneWordSplitLater",
            {{.heardTo = 1.0,
                 .reading = "I@0-0.1 met@0.15-0.4 someone@0.45-1.0",
                 .settled = "",
                 .guess = "I met someone"},
                {.heardTo = 1.5,
                    .reading = "I@0-0.1 met@0.15-0.4 someone@0.45-0.9 there@1.0-1.5",
                    .settled = "I met someone",
                    .guess = "there"},
                {.heardTo = 2.0,
                    .reading = "I@0-0.1 met@0.15-0.4 some@0.45-0.7 one@0.7-0.9 there@1.0-1.4 today@1.5-2.0",
                    .settled = "there",
                    .guess = "today"}},
            "I met someone there today", {}, "I met someone there today"},
        Case{"ContractionWrittenOutLater",
            {{.heardTo = 0.8, .reading = "I'm@0-0.3 going@0.35-0.8", .settled = "", .guess = "I'm going"},
                {.heardTo = 1.4,
                    .reading = "I'm@0-0.3 going@0.35-0.7 to@0.75-0.9 the@0.95-1.4",
                    .settled = "I'm going",
                    .guess = "to the"},
                {.heardTo = 1.9,
                    .reading = "I@0-0.15 am@0.15-0.3 going@0.35-0.7 to@0.75-0.9 the@0.95-1.2 store@1.3-1.9",
                    .settled = "to the",
                    .guess = "store"},
                {.heardTo = 2.4,
                    .reading = "I@0-0.15 am@0.15-0.3 going@0.35-0.7 to@0.75-0.9 the@0.95-1.2 store@1.3-1.8 "
                               "now.@1.9-2.4",
                    .settled = "store",
                    .guess = "now."}},
            "I'm going to the store now", {{"I am", "I'm"}}, "I'm going to the store now."},
        Case{"ContractionShortenedLater",
            {{.heardTo = 1.0, .reading = "we@0-0.2 are@0.25-0.5 here@0.55-1.0", .settled = "", .guess = "we are here"},
                {.heardTo = 1.4,
                    .reading = "we@0-0.2 are@0.25-0.5 here@0.55-0.8 now@0.9-1.4",
                    .settled = "we are here",
                    .guess = "now"},
                {.heardTo = 1.9,
                    .reading = "we're@0-0.5 here@0.55-0.8 now@0.9-1.2 and@1.3-1.9",
                    .settled = "now",
                    .guess = "and"}},
            "we are here now and", {{"we're", "we are"}}, "we are here now and"},
        Case{"GermanContraction",
            {{.heardTo = 1.0,
                 .reading = "gibt@0-0.25 es@0.3-0.45 noch@0.5-1.0",
                 .settled = "",
                 .guess = "gibt es noch"},
                {.heardTo = 1.6,
                    .reading = "gibt@0-0.25 es@0.3-0.45 noch@0.5-0.8 Kaffee@0.9-1.6",
                    .settled = "gibt es noch",
                    .guess = "Kaffee"},
                {.heardTo = 2.1,
                    .reading = "gibt's@0-0.45 noch@0.5-0.8 Kaffee@0.9-1.4 und@1.5-2.1",
                    .settled = "Kaffee",
                    .guess = "und"}},
            "gibt es noch Kaffee und", {{"gibt's", "gibt es"}}, "gibt es noch Kaffee und"},
        Case{"AChangedMindKeepsTheSettledWords",
            {{.heardTo = 0.9, .reading = "I@0-0.2 scream@0.25-0.9", .settled = "", .guess = "I scream"},
                {.heardTo = 1.4,
                    .reading = "I@0-0.2 scream@0.25-0.6 for@0.7-1.4",
                    .settled = "I scream",
                    .guess = "for"},
                {.heardTo = 1.9,
                    .reading = "Ice@0-0.3 cream@0.3-0.6 for@0.7-1.0 you@1.1-1.9",
                    .settled = "for",
                    .guess = "you"}},
            "I scream for you", {{"Ice cream", "I scream"}}, "I scream for you"},
        // Counted: a number waits where the word after it, cut off, may go on with it ("five six"
        // of "five sixteen").
        Case{"AWordDroppedAndBack",
            {{.heardTo = 1.2,
                 .reading = "one@0-0.3 two@0.35-0.6 three@0.65-1.2",
                 .settled = "",
                 .guess = "one two three"},
                {.heardTo = 1.7,
                    .reading = "one@0-0.3 three@0.65-1.0 four@1.1-1.7",
                    .settled = "one",
                    .guess = "three four"},
                {.heardTo = 2.2,
                    .reading = "one@0-0.3 two@0.35-0.6 three@0.65-1.0 four@1.1-1.5 five@1.6-2.2",
                    .settled = "",
                    .guess = "two three four five"},
                {.heardTo = 2.7,
                    .reading = "one@0-0.3 two@0.35-0.6 three@0.65-1.0 four@1.1-1.5 five@1.6-2.0 six@2.1-2.7",
                    .settled = "two three four",
                    .guess = "five six"}},
            "one two three four five six", {}, "one two three four five six"},
        Case{"ASettledWordDroppedAndBack",
            {{.heardTo = 1.6,
                 .reading = "so@0-0.2 we@0.3-0.5 can@0.6-0.8 do@0.9-1.6",
                 .settled = "",
                 .guess = "so we can do"},
                {.heardTo = 2.0,
                    .reading = "so@0-0.2 we@0.3-0.5 can@0.6-0.8 do@0.9-1.2 it@1.3-2.0",
                    .settled = "so we can do",
                    .guess = "it"},
                {.heardTo = 2.5,
                    .reading = "so@0-0.2 can@0.6-0.8 do@0.9-1.2 it@1.3-1.6 at@1.7-2.5",
                    .settled = "it",
                    .guess = "at"},
                {.heardTo = 3.0,
                    .reading = "so@0-0.2 we@0.3-0.5 can@0.6-0.8 do@0.9-1.2 it@1.3-1.6 at@1.7-2.1 once@2.2-3.0",
                    .settled = "at",
                    .guess = "once"}},
            "so we can do it at once", {}, "so we can do it at once"},
        Case{"AReadingThatMissesTheSettledStartIsAllGuess",
            {{.heardTo = 1.2, .reading = "hello@0-0.4 there@0.5-0.8", .settled = "", .guess = "hello there"},
                {.heardTo = 1.4, .reading = "hello@0-0.4 there@0.5-0.8", .settled = "hello there", .guess = ""},
                {.heardTo = 2.0, .reading = "my@1.0-1.3 friend@1.4-2.0", .settled = "", .guess = "my friend"},
                {.heardTo = 2.4,
                    .reading = "hello@0-0.4 there@0.5-0.8 my@1.0-1.3 friend@1.4-1.8",
                    .settled = "my friend",
                    .guess = ""},
                {.heardTo = 2.6,
                    .reading = "hello@0-0.4 there@0.5-0.8 my@1.0-1.3 friend@1.4-1.8",
                    .settled = "",
                    .guess = ""}},
            "hello there my friend", {}, "hello there my friend"},
        Case{"DisagreementSettlesNothing",
            {{.heardTo = 1.2, .reading = "one@0-0.4 two@0.5-0.9", .settled = "", .guess = "one two"},
                {.heardTo = 1.4, .reading = "won@0-0.4 too@0.5-0.9", .settled = "", .guess = "won too"}},
            "won too", {{"one two", "won too"}}, "won too"},
        Case{"AShorterReadingKeepsWhatSettled",
            {{.heardTo = 1.2,
                 .reading = "red@0-0.2 blue@0.3-0.5 green@0.6-0.8",
                 .settled = "",
                 .guess = "red blue green"},
                {.heardTo = 1.2,
                    .reading = "red@0-0.2 blue@0.3-0.5 green@0.6-0.8",
                    .settled = "red blue green",
                    .guess = ""},
                {.heardTo = 1.4, .reading = "red@0-0.2 blue@0.3-0.5", .settled = "", .guess = ""},
                {.heardTo = 1.9,
                    .reading = "red@0-0.2 blue@0.3-0.5 green@0.6-0.8 gold@1.0-1.9",
                    .settled = "",
                    .guess = "gold"}},
            "red blue green gold", {}, "red blue green gold"},
        Case{"TheWindowMovesOnToLaterAudio",
            {{.heardTo = 0.8, .reading = "one@0-0.3 two@0.4-0.8", .settled = "", .guess = "one two"},
                {.heardTo = 1.3,
                    .reading = "one@0-0.3 two@0.4-0.7 three@0.8-1.3",
                    .settled = "one two three",
                    .guess = "",
                    .closes = true},
                {.heardTo = 1.8, .reading = "four@1.35-1.6 five@1.65-1.8", .settled = "", .guess = "four five"},
                {.heardTo = 2.3,
                    .reading = "four@1.35-1.6 five@1.65-1.9 six@2.0-2.3",
                    .settled = "four",
                    .guess = "five six"}},
            "one two three four five six", {}, "one two three four five six"},
        Case{"RestartAfterTheLanguageSwitch",
            {{.heardTo = 0.8, .reading = "Good@0-0.3 morning@0.35-0.8", .settled = "", .guess = "Good morning"},
                {.heardTo = 1.3,
                    .reading = "Good@0-0.3 morning@0.35-0.8 to@1.0-1.3",
                    .settled = "Good morning",
                    .guess = "to"},
                // A new run in German hears everything recorded so far.
                {.heardTo = 1.8,
                    .reading = "Guten@0-0.3 Morgen@0.35-0.8 zusammen@0.9-1.8",
                    .settled = "",
                    .guess = "Guten Morgen zusammen",
                    .newRun = true},
                {.heardTo = 2.3,
                    .reading = "Guten@0-0.3 Morgen@0.35-0.8 zusammen@0.9-1.6 heute@1.8-2.3",
                    .settled = "Guten Morgen zusammen",
                    .guess = "heute"}},
            "Guten Morgen zusammen heute", {}, "Guten Morgen zusammen heute"},
        Case{"EmptyReadings",
            {{.heardTo = 0.6, .reading = "", .settled = "", .guess = ""},
                {.heardTo = 1.1, .reading = "   ", .settled = "", .guess = ""}},
            ""},
        // A word read cut off at the edge of the audio, twice, settles only as the whole word.
        Case{"ACutWordSettlesOnlyWhenReadWhole",
            {{.heardTo = 0.6, .reading = "go@0.3-0.6", .settled = "", .guess = "go"},
                {.heardTo = 1.1, .reading = "go@0.3-1.1", .settled = "", .guess = "go"},
                {.heardTo = 1.6, .reading = "going@0.3-1.1 home@1.2-1.6", .settled = "", .guess = "going home"},
                {.heardTo = 2.1,
                    .reading = "going@0.3-1.1 home@1.2-1.6 now@1.7-2.1",
                    .settled = "going home",
                    .guess = "now"}},
            "going home now", {}, "going home now"},
        // A word cut off at the edge ("whatev") that the next pass reads whole as two words ("what
        // ever"): those two were read twice, so a pass that leaves them out, a word said twice
        // read once, doesn't settle the words after them.
        Case{"ACutWordReadWholeAsTwoWordsIsReadTwice",
            {{.heardTo = 1.0, .reading = "what@0.1-0.3 ever@0.35-0.55 whatev@0.6-1.0", .settled = ""},
                {.heardTo = 1.5,
                    .reading = "whatever@0.1-0.5 what@0.6-0.8 ever@0.85-1.0",
                    .settled = "whatever",
                    .guess = "what ever"},
                {.heardTo = 2.0,
                    .reading = "whatever@0.1-0.5 finish@1.1-1.4 your@1.5-1.7 l@1.8-2.0",
                    .settled = "",
                    .guess = "finish your l"},
                {.heardTo = 2.5,
                    .reading = "whatever@0.1-0.5 what@0.6-0.8 ever@0.85-1.0 finish@1.1-1.4 your@1.5-1.7 "
                               "letter@1.8-2.2",
                    .settled = ""},
                {.heardTo = 2.6,
                    .reading = "whatever@0.1-0.5 what@0.6-0.8 ever@0.85-1.0 finish@1.1-1.4 your@1.5-1.7 "
                               "letter@1.8-2.2",
                    .closes = true}},
            "whatever whatever finish your letter", {{"what ever", "whatever"}},
            "whatever what ever finish your letter"},
        // "we've we've" read "we have we'" (the second cut off at its apostrophe), then "we have"
        // by a pass that leaves out the second: it is the two settled words said again, kept for
        // the passes after, and the words after it wait for it.
        Case{"TwoSettledWordsSaidAgainAsOneReadOnce",
            {{.heardTo = 1.0, .reading = "but@0.1-0.3 ah@0.5-0.7", .settled = ""},
                {.heardTo = 1.5,
                    .reading = "But@0.1-0.3 ah@0.5-0.7 we@0.8-0.9 have@0.95-1.2 we'@1.3-1.5",
                    .settled = "But ah",
                    .guess = "we have we'"},
                {.heardTo = 2.0,
                    .reading = "But@0.1-0.3 ah@0.5-0.7 we@0.8-0.9 have@0.95-1.2 share@1.6-1.95",
                    .settled = "we have",
                    .guess = "share"},
                {.heardTo = 2.5,
                    .reading = "But@0.1-0.3 ah@0.5-0.7 we@0.8-0.9 have@0.95-1.2 share@1.6-1.95 Dr.@2.1-2.4",
                    .settled = ""},
                {.heardTo = 3.0,
                    .reading = "ah@0.5-0.7 we@0.8-0.9 have@0.95-1.2 we've@1.3-1.55 share@1.6-1.95 Dr.@2.1-2.4 "
                               "Peter@2.5-2.9"},
                {.heardTo = 3.1,
                    .reading = "ah@0.5-0.7 we@0.8-0.9 have@0.95-1.2 we've@1.3-1.55 share@1.6-1.95 Dr.@2.1-2.4 "
                               "Peter@2.5-2.9",
                    .closes = true}},
            "But ah we've we've share doctor Peter", {{"we have", "we've"}, {"Dr.", "doctor"}},
            "But ah we have we've share Dr. Peter"},
        // "we're we're" read "we are" and settled so, then a pass reads "we're we are": the settled
        // words are the first of the two (a stretch said twice and read once before), not the
        // second with a "we're" before them, whose times tell nothing here.
        Case{"AStretchSaidTwiceWrittenOtherwiseGoesAfterTheSettledOne",
            {{.heardTo = 1.0, .reading = "then@0.0-0.2 we@0.6-0.6 are@0.3-0.45", .settled = ""},
                {.heardTo = 1.5,
                    .reading = "Then@0.15-0.25 we@0.7-0.75 are@0.6-0.95 we're@1.1-1.1 v@1.45-1.5",
                    .settled = "Then we are",
                    .guess = "we're v"},
                {.heardTo = 2.0,
                    .reading = "then@0.0-0.0 we@0.0-0.0 are@0.0-0.0 very@0.0-0.0 ve@0.0-0.0",
                    .settled = ""},
                {.heardTo = 2.5,
                    .reading = "Then@0.4-0.4 we're@0.4-0.4 we@0.4-0.4 are@0.4-0.4 very@1.1-1.5 very@1.55-1.7 "
                               "simpl@1.8-2.1"},
                {.heardTo = 3.0,
                    .reading = "Then@0.2-0.2 we're@0.2-0.2 we're@0.2-0.2 very@0.2-0.2 very@1.3-1.8 simple@2.2-2.3"},
                {.heardTo = 3.1,
                    .reading = "Then@0.1-0.25 we're@0.3-0.5 we're@0.6-0.9 very@1.1-1.5 very@1.55-1.8 "
                               "simple@1.9-2.3",
                    .closes = true}},
            "Then we're we're very very simple", {{"we are", "we're"}}, "Then we are we're very very simple"},
        // So too where the two are written a letter apart: "all right" settled, one pass misheard
        // the second "all right" ("alroght"), and the passes after read the first "alright": that
        // is the settled one, and the second copy read whole stands for the misheard word.
        Case{"AStretchSaidTwiceRunTogetherGoesAfterTheSettledOne",
            {{.heardTo = 1.0, .reading = "long@0.0-0.3 alright@0.5-0.95", .settled = ""},
                {.heardTo = 1.5, .reading = "long@0.0-0.3 All@0.5-0.7 right@0.7-0.95", .settled = "long"},
                {.heardTo = 2.0,
                    .reading = "long@0.0-0.3 all@0.5-0.7 right@0.7-0.95 All@1.0-1.2 right@1.2-1.45 we'@1.9-2.0",
                    .settled = "all right",
                    .guess = "All right we'"},
                {.heardTo = 2.5,
                    .reading = "long@0.0-0.3 All@0.5-0.7 right@0.7-0.95 alroght@1.0-1.45 we@1.6-1.8 will@1.9-2.1 "
                               "chang@2.3-2.5",
                    .settled = ""},
                {.heardTo = 3.0,
                    .reading = "long@0.0-0.3 alright@0.5-0.95 All@1.0-1.2 right@1.2-1.45 we'll@1.6-2.0 "
                               "change@2.1-2.5 Peter'@2.7-3.0"},
                {.heardTo = 3.5,
                    .reading = "long@0.0-0.3 alright@0.5-0.95 all@1.0-1.2 right@1.2-1.45 we@1.6-1.8 will@1.9-2.1 "
                               "change@2.1-2.5 Peters@2.7-3.2"},
                {.heardTo = 3.6,
                    .reading = "long@0.0-0.3 alright@0.5-0.95 all@1.0-1.2 right@1.2-1.45 we@1.6-1.8 will@1.9-2.1 "
                               "change@2.1-2.5 Peter's@2.7-3.2 schedule@3.2-3.6",
                    .closes = true}},
            "long all right all right we will change Peter's schedule",
            {{"alright", "all right"}, {"we'll", "we will"}}},
        // A phrase read into the silence before the settled words, by a pass that also misheard
        // one of them ("that bright"), where the last words of the reading before have no length
        // (whisper lost their times): those still lie no earlier than their times, so the words
        // of this reading there are no new words after them, and the settled words are read
        // again where they are, not taken for "Thanks" and "for".
        Case{"AHallucinatedOpeningBeforeSettledWordsOfNoLength",
            {{.heardTo = 1.5, .reading = "well@0.97-1.32", .settled = ""},
                {.heardTo = 2.0,
                    .reading = "well@0.66-0.99 that@1.36-1.36 is@1.31-1.31 ve@1.31-1.45",
                    .settled = "well"},
                {.heardTo = 2.5, .reading = "Well@1.26-1.48 that's@1.40-1.72 very@1.80-2.25 very@2.43-2.43"},
                {.heardTo = 3.0,
                    .reading = "Well@0.72-0.72 that's@1.06-1.53 very@1.47-1.47 very@1.47-1.47 simple.@2.05-2.05",
                    .settled = "that's very very"},
                {.heardTo = 3.5,
                    .reading = "Thanks@0.37-0.47 for@0.67-1.10 watching!@1.12-1.16 Well@1.01-1.80 that@1.92-1.92 "
                               "bright@1.65-1.77 very@2.26-2.50 very@2.35-2.35 simple@3.00-3.45",
                    .settled = "",
                    .shownWhole = false},
                {.heardTo = 4.0,
                    .reading = "Thanks@0.00-0.39 for@0.29-0.45 watching!@0.49-0.93 well@1.03-1.03 that@1.45-1.45 "
                               "is@1.81-1.81 very@1.80-1.80 very@2.26-2.48 simple.@2.69-3.06 I'd@3.40-3.82",
                    .shownWhole = false},
                {.heardTo = 4.5,
                    .reading = "Thanks@0.39-0.39 for@0.65-0.70 watching!@1.14-1.14 well@1.18-1.56 that@1.62-1.88 "
                               "is@1.67-1.98 very@2.37-2.43 very@2.70-2.70 simple@2.70-2.70 I'd@4.06-4.23 "
                               "test@3.93-4.50 Pet@4.43-4.43",
                    .shownWhole = false},
                {.heardTo = 5.0,
                    .reading = "well@0.82-1.13 that@1.46-1.46 is@1.52-1.55 very@1.70-2.10 very@2.22-2.43 "
                               "simple@2.28-2.66 I'd@3.34-3.83 test@3.48-3.48 Peter's@3.89-4.65 pho@4.87-4.87"},
                {.heardTo = 5.1,
                    .reading = "well@0.82-1.13 that@1.46-1.46 is@1.52-1.55 very@1.70-2.10 very@2.22-2.43 "
                               "simple@2.28-2.66 I'd@3.34-3.83 test@3.48-3.48 Peter's@3.89-4.65 phone@4.87-5.05",
                    .closes = true}},
            "well that's very very simple I'd test Peter's phone", {{"that is", "that's"}}},
        // A pass that heard nothing of its opening begins with "not" well after the settled "no
        // no" ended: it reads none of them, rather than "no" going on as "not" (a "t" settled after
        // it) and "that's" misheard as "what".
        Case{"AReadingBegunWellAfterTheSettledWordsReadsNoneOfThem",
            {{.heardTo = 1.5, .reading = "No@1.10-1.28 no@1.50-1.50", .settled = ""},
                {.heardTo = 2.0,
                    .reading = "No@0.60-0.96 no@1.24-1.24 that@1.46-1.49 is@1.43-1.43 n@1.43-1.43",
                    .settled = "No no"},
                {.heardTo = 2.5, .reading = "no@0.68-0.80 no@1.29-1.29 that's@1.51-1.81 not@1.81-1.85"},
                {.heardTo = 3.0, .reading = "not@1.89-2.21 what@2.00-2.22 I@2.30-2.86 me@2.69-3.00"},
                {.heardTo = 3.5, .reading = "not@1.56-1.56 what@1.56-1.56 I@1.56-1.56 meant@1.56-1.56"},
                {.heardTo = 4.0,
                    .reading = "no@1.26-1.26 no@1.59-1.59 that@1.39-1.95 is@1.79-2.28 not@1.80-1.80 "
                               "what@2.13-2.73 I@2.80-2.80 meant.@3.17-3.17"},
                {.heardTo = 4.1,
                    .reading = "No@0.60-0.96 no@1.24-1.50 that's@1.51-1.81 not@1.85-2.20 what@2.20-2.50 "
                               "I@2.60-2.80 meant.@2.80-3.20",
                    .closes = true}},
            "No no that's not what I meant.", {{"that is", "that's"}}},
        // "tu", read once after a pass heard only its "t", may be that pass's slip: while the next
        // two passes read "wanna" over the settled "want" it shows for the rest, but doesn't
        // settle, and a pass that reads "want to" mends it.
        Case{"ASlipReadOnceAfterItsFirstLetterDoesNotSettleForAWordRunTogether",
            {{.heardTo = 1.5, .reading = "want@0.20-0.60 t@1.45-1.50", .settled = ""},
                {.heardTo = 2.0, .reading = "want@0.50-0.83 tu@1.04-1.22 grab@1.51-1.51", .settled = "want"},
                {.heardTo = 2.5,
                    .reading = "wanna@0.57-1.30 grab@1.42-1.42 lunch@1.42-1.42",
                    .settled = "",
                    .guess = "tu grab lunch",
                    .shownWhole = false},
                {.heardTo = 3.0,
                    .reading = "wanna@1.12-1.77 grab@1.62-1.75 lunch@2.15-2.45 with@2.38-2.58 Fre@2.81-3.00",
                    .settled = "",
                    .shownWhole = false},
                {.heardTo = 3.5,
                    .reading = "want@0.50-0.80 to@0.90-1.10 grab@1.20-1.50 lunch@1.60-2.00 with@2.10-2.40 "
                               "Freya@2.50-2.90 tomorrow.@3.00-3.40",
                    .closes = true}},
            "want to grab lunch with Freya tomorrow.", {{"wanna", "want to"}}},
        // "sixty four", read once and left out by the next pass's slip, then "chairs" read by a
        // pass that heard nothing before it: that pass can't tell what comes right after the
        // settled "bring", so "chairs" waits for one that reads it there.
        Case{"APassThatLeavesOutTheLastSettledWordSettlesNothingAfterIt",
            {{.heardTo = 1.5, .reading = "shi'll@0.74-1.15 b@1.40-1.40"},
                {.heardTo = 2.0, .reading = "She'll@0.92-0.92 bring@1.27-1.33 s@1.73-1.96"},
                {.heardTo = 2.5, .reading = "She'll@0.95-0.95 bring@1.34-1.66", .settled = "She'll bring"},
                {.heardTo = 3.0,
                    .reading = "she@1.22-1.22 will@1.05-1.42 bring@1.76-2.05 64@2.04-2.04 chair@2.40-2.82"},
                {.heardTo = 3.5,
                    .reading = "She'll@0.69-1.22 bring@1.19-1.62 chairs.@2.21-2.80",
                    .settled = "",
                    .guess = "chairs."},
                {.heardTo = 4.0, .reading = "chairs.@2.62-2.85 no@3.60-3.97", .settled = ""},
                {.heardTo = 4.5,
                    .reading = "she'll@1.00-1.30 bring@1.35-1.60 sixty@1.70-1.90 four@1.95-2.30 chairs@2.40-2.80 "
                               "no@3.60-3.97 no@4.00-4.40",
                    .closes = true}},
            "She'll bring sixty four chairs no no", {{"64", "sixty four"}, {"she will", "she'll"}}},
        // Words run together as said are never longer than the two written: "password" is no
        // "pass" and a slip "far" run together, so that slip doesn't stand for its end.
        Case{"ALongerWordIsNoTwoRunTogether",
            {{.heardTo = 1.0, .reading = "nobody@0.1-0.4 knew@0.5-0.7 the@0.75-0.85 pass@0.9-1.0", .settled = ""},
                {.heardTo = 1.5,
                    .reading = "nobody@0.1-0.4 knew@0.5-0.7 the@0.75-0.85 pass@0.9-1.1 word@1.15-1.4",
                    .settled = "nobody knew the pass",
                    .guess = "word"},
                {.heardTo = 2.0, .reading = "nobody@0.1-0.4 new@0.5-0.7 the@0.75-0.85 far@1.0-1.45 a@1.95-2.0"},
                {.heardTo = 2.5, .reading = "the@0.75-0.85 password.@0.9-1.4 ah@1.6-1.8 there'@2.2-2.5"},
                {.heardTo = 3.0,
                    .reading = "the@0.75-0.85 password@0.9-1.4 ah@1.6-1.8 there's@2.2-2.6 a@2.65-2.75 tw@2.8-3.0"},
                {.heardTo = 3.1,
                    .reading = "the@0.75-0.85 password@0.9-1.4 ah@1.6-1.8 there's@2.2-2.6 a@2.65-2.75 two@2.8-3.05",
                    .closes = true}},
            "nobody knew the password ah there's a two", {{"pass word", "password"}},
            "nobody knew the pass word ah there's a two"},
        Case{"TheLastWordAtTheEdgeWaitsForAPassThatHearsItWhole",
            {{.heardTo = 0.6, .reading = "a@0-0.1 tes@0.2-0.6", .settled = "", .guess = "a tes"},
                {.heardTo = 0.8, .reading = "a@0-0.1 test@0.2-0.8", .settled = "a", .guess = "test"},
                {.heardTo = 1.0, .reading = "a@0-0.1 test@0.2-0.95", .settled = "", .guess = "test"},
                {.heardTo = 1.5, .reading = "a@0-0.1 test@0.2-0.95 run@1.1-1.5", .settled = "test", .guess = "run"}},
            "a test run", {}, "a test run"},
        // Later passes leave out an opening filler: the words after it are not settled again.
        Case{"AnOpeningFillerLeftOutByLaterPasses",
            {{.heardTo = 0.8, .reading = "Okay@0-0.4 so@0.5-0.8", .settled = "", .guess = "Okay so"},
                {.heardTo = 1.3,
                    .reading = "Okay@0-0.4 so@0.5-0.75 the@0.85-1.3",
                    .settled = "Okay so",
                    .guess = "the"},
                {.heardTo = 2.0,
                    .reading = "so@0.5-0.75 the@0.85-1.05 thing@1.1-1.5 is@1.6-2.0",
                    .settled = "the",
                    .guess = "thing is"},
                {.heardTo = 2.6,
                    .reading = "so@0.5-0.75 the@0.85-1.05 thing@1.1-1.5 is@1.6-1.9 that@2.0-2.6",
                    .settled = "thing is",
                    .guess = "that"}},
            "Okay so the thing is that", {}, "Okay so the thing is that"},
        Case{"AnOpeningPhraseLeftOutTwoPassesInARow",
            {{.heardTo = 1.0,
                 .reading = "Well@0-0.3 so@0.35-0.5 I@0.55-0.65 think@0.7-1.0",
                 .settled = "",
                 .guess = "Well so I think"},
                {.heardTo = 1.5,
                    .reading = "Well@0-0.3 so@0.35-0.5 I@0.55-0.65 think@0.7-1.0 that@1.1-1.5",
                    .settled = "Well so I think",
                    .guess = "that"},
                {.heardTo = 2.0,
                    .reading = "I@0.55-0.65 think@0.7-1.0 that@1.1-1.3 we@1.4-2.0",
                    .settled = "that",
                    .guess = "we"},
                {.heardTo = 2.5,
                    .reading = "I@0.55-0.65 think@0.7-1.0 that@1.1-1.3 we@1.4-1.6 should@1.7-2.5",
                    .settled = "we",
                    .guess = "should"},
                {.heardTo = 3.0,
                    .reading = "I@0.55-0.65 think@0.7-1.0 that@1.1-1.3 we@1.4-1.6 should@1.7-2.2 go@2.3-3.0",
                    .settled = "should",
                    .guess = "go"}},
            "Well so I think that we should go", {}, "Well so I think that we should go"},
        // Longer than the rest of the settled words, the phrase left out is not new speech either.
        Case{"ALongOpeningPhraseLeftOutTwoPassesInARow",
            {{.heardTo = 1.5,
                 .reading = "Well@0-0.3 you@0.35-0.5 know@0.55-0.8 so@0.85-1.0 I@1.05-1.15 think@1.2-1.5",
                 .settled = "",
                 .guess = "Well you know so I think"},
                {.heardTo = 2.0,
                    .reading = "Well@0-0.3 you@0.35-0.5 know@0.55-0.8 so@0.85-1.0 I@1.05-1.15 think@1.2-1.5 "
                               "that@1.6-2.0",
                    .settled = "Well you know so I think",
                    .guess = "that"},
                {.heardTo = 2.5,
                    .reading = "I@1.05-1.15 think@1.2-1.5 that@1.6-1.8 we@1.9-2.5",
                    .settled = "that",
                    .guess = "we"},
                {.heardTo = 3.0,
                    .reading = "I@1.05-1.15 think@1.2-1.5 that@1.6-1.8 we@1.9-2.1 should@2.2-3.0",
                    .settled = "we",
                    .guess = "should"}},
            "Well you know so I think that we should", {}, "Well you know so I think that we should"},
        Case{"AFillerLeftOutByTheNextPass",
            {{.heardTo = 0.9, .reading = "the@0-0.2 um@0.25-0.45 plan@0.5-0.9", .settled = "", .guess = "the um plan"},
                {.heardTo = 1.3, .reading = "the@0-0.2 plan@0.5-0.8 is@0.9-1.3", .settled = "the", .guess = "plan is"},
                {.heardTo = 1.8,
                    .reading = "the@0-0.2 plan@0.5-0.8 is@0.9-1.1 simple@1.2-1.8",
                    .settled = "plan is",
                    .guess = "simple"}},
            "the um plan is simple", {{"um", ""}}, "the plan is simple"},
        // A reading joins the first word of the guess to the last settled one.
        Case{"AWordJoinedAcrossTheBorder",
            {{.heardTo = 1.0,
                 .reading = "some@0-0.3 one@0.3-0.5 told@0.6-1.0",
                 .settled = "",
                 .guess = "some one told"},
                {.heardTo = 1.2,
                    .reading = "some@0-0.3 won@0.35-0.55 told@0.6-1.2",
                    .settled = "some",
                    .guess = "won told"},
                {.heardTo = 1.7,
                    .reading = "someone@0-0.55 told@0.6-0.9 me@0.95-1.3 that@1.4-1.7",
                    .settled = "",
                    .guess = "one told me that"},
                {.heardTo = 2.2,
                    .reading = "someone@0-0.55 told@0.6-0.9 me@0.95-1.3 that@1.4-1.8 it@1.9-2.2",
                    .settled = "one told me that",
                    .guess = "it"}},
            "someone told me that it", {}, "some one told me that it"},
        // A later reading splits the last settled word, its second part reaching past the span.
        Case{"AWordSplitAcrossTheBorder",
            {{.heardTo = 1.0,
                 .reading = "I@0-0.1 met@0.15-0.4 someone@0.45-1.0",
                 .settled = "",
                 .guess = "I met someone"},
                {.heardTo = 1.5,
                    .reading = "I@0-0.1 met@0.15-0.4 someone@0.45-0.8 there@0.9-1.5",
                    .settled = "I met someone",
                    .guess = "there"},
                {.heardTo = 2.0,
                    .reading = "I@0-0.1 met@0.15-0.4 some@0.45-0.7 one@0.72-0.95 there@1.0-1.4 today@1.5-2.0",
                    .settled = "there",
                    .guess = "today"}},
            "I met someone there today", {}, "I met someone there today"},
        Case{"AContractionAcrossTheBorder",
            {{.heardTo = 0.6, .reading = "I@0-0.15 and@0.2-0.6", .settled = "", .guess = "I and"},
                {.heardTo = 0.9, .reading = "I@0-0.15 am@0.2-0.45 go@0.5-0.9", .settled = "I", .guess = "am go"},
                // Joined to the settled "I", "am" waits for the next reading to join it too; then
                // the end of "I'm" settles as read ("am" was read by one reading alone).
                {.heardTo = 1.4,
                    .reading = "I'm@0-0.4 going@0.45-1.0 home@1.05-1.4",
                    .settled = "",
                    .guess = "am going home"},
                {.heardTo = 1.9,
                    .reading = "I'm@0-0.4 going@0.45-1.0 home@1.05-1.4 now@1.5-1.9",
                    .settled = "'m going home",
                    .guess = "now"}},
            "I am going home now", {{"I'm", "I am"}}, "I'm going home now"},
        // One pass misreads the word after the border ("uss" for the "us" read before); the passes
        // after it read "let's" over the settled "let": its new part settles, not the misreading.
        Case{"AMisreadingNeverStandsForAContractionOverTheBorder",
            {{.heardTo = 1.2, .reading = "Okay@0-0.3 let@0.35-0.45 us@0.5-0.6 see@0.7-0.95"},
                {.heardTo = 1.5,
                    .reading = "Okay@0-0.3 let@0.35-0.45 uss@0.5-0.6 see@0.7-0.95 what@1.0-1.2",
                    .settled = "Okay let",
                    .guess = "uss see what"},
                {.heardTo = 2.0, .reading = "OK@0-0.3 let's@0.35-0.6 see@0.7-0.95 what@1.0-1.3 happens@1.4-1.7"},
                {.heardTo = 2.5,
                    .reading = "Okay@0-0.3 let's@0.35-0.6 see@0.7-0.95 what@1.0-1.3 happens@1.4-1.8 today@1.9-2.2"},
                {.heardTo = 2.6,
                    .reading = "Okay@0-0.3 let's@0.35-0.6 see@0.7-0.95 what@1.0-1.3 happens@1.4-1.8 today@1.9-2.2",
                    .closes = true}},
            "okay let's see what happens today", {{"OK", "okay"}, {"let us", "let's"}}},
        // One pass reads "it" as "its" before "is": "its" agrees with the "it's" read before, but read
        // with the "is" after it, it is "it is" and the "is" must not settle again.
        Case{"AWordAddedAfterOneThatAgreesMayBeReadWithIt",
            {{.heardTo = 1.5, .reading = "no@0-0.2 no@0.3-0.5 it's@0.6-0.8 very@0.9-1.2"},
                {.heardTo = 2.0, .reading = "no@0-0.2 no@0.3-0.5 its@0.6-0.7 is@0.72-0.8 very@0.9-1.2 very@1.3-1.6"},
                {.heardTo = 2.5,
                    .reading = "no@0-0.2 no@0.3-0.5 it@0.6-0.7 is@0.72-0.8 very@0.9-1.2 very@1.3-1.6 "
                               "important@1.7-2.2"},
                {.heardTo = 2.6,
                    .reading = "no@0-0.2 no@0.3-0.5 it@0.6-0.7 is@0.72-0.8 very@0.9-1.2 very@1.3-1.6 "
                               "important@1.7-2.2",
                    .closes = true}},
            "no no it's very very important", {{"it is", "it's"}}},
        // A filler one pass added after a settled "fifteen" is not part of the "15" the next passes
        // read there.
        Case{"ANumberWrittenOtherwiseTakesNoFillerWithIt",
            {{.heardTo = 1.0, .reading = "at@0-0.2 fifteen@0.3-0.7"},
                {.heardTo = 1.5,
                    .reading = "at@0-0.2 fifteen@0.3-0.7 hmm@0.72-0.76 past@0.9-1.2 f@1.3-1.5",
                    .settled = "at fifteen",
                    .guess = "hmm past f"},
                {.heardTo = 2.0, .reading = "at@0-0.2 15@0.3-0.7 past@0.9-1.2 4@1.3-1.6"},
                {.heardTo = 2.5, .reading = "at@0-0.2 15@0.3-0.7 past@0.9-1.2 4@1.3-1.6 no@1.8-2.1"},
                {.heardTo = 2.6, .reading = "at@0-0.2 15@0.3-0.7 past@0.9-1.2 4@1.3-1.6 no@1.8-2.1", .closes = true}},
            "at fifteen past four no", {{"15", "fifteen"}, {"4", "four"}}},
        // A piece of the next word cut off at the edge of the audio after "fifteen" ("fo" of
        // "fifteen forty"?) keeps it waiting, and is not part of the "15" the next passes read there.
        Case{"APieceOfTheNextWordIsNotPartOfANumber",
            {{.heardTo = 1.0, .reading = "at@0-0.2 fifteen@0.3-0.7"},
                {.heardTo = 1.5,
                    .reading = "at@0-0.2 fifteen@0.3-0.7 fo@1.3-1.5",
                    .settled = "at",
                    .guess = "fifteen fo"},
                {.heardTo = 2.0, .reading = "at@0-0.2 15@0.3-0.7 past@0.9-1.2 four@1.3-1.6"},
                {.heardTo = 2.5, .reading = "at@0-0.2 15@0.3-0.7 past@0.9-1.2 four@1.3-1.6 please@1.8-2.2"},
                {.heardTo = 2.6,
                    .reading = "at@0-0.2 15@0.3-0.7 past@0.9-1.2 four@1.3-1.6 please@1.8-2.2",
                    .closes = true}},
            "at fifteen past four please", {{"15", "fifteen"}}},
        // "Im" settled; the next passes read it "Is am", then "I am": "am" is the rest of the settled
        // word, not a word after it.
        Case{"ASettledWordReadAsTheTwoItIsShortFor",
            {{.heardTo = 1.0, .reading = "so@0-0.2 Im@0.3-0.5 go@0.8-1.0"},
                {.heardTo = 1.5,
                    .reading = "so@0-0.2 Im@0.3-0.5 going@0.6-0.9 to@1.0-1.2",
                    .settled = "so Im",
                    .guess = "going to"},
                {.heardTo = 2.0, .reading = "so@0-0.2 Is@0.3-0.4 am@0.42-0.5 going@0.6-0.9 to@1.0-1.2 meet@1.3-1.6"},
                {.heardTo = 2.5,
                    .reading = "so@0-0.2 I@0.3-0.4 am@0.42-0.5 going@0.6-0.9 to@1.0-1.2 meet@1.3-1.6 someone@1.7-2.2"},
                {.heardTo = 3.0,
                    .reading = "so@0-0.2 I@0.3-0.4 am@0.42-0.5 going@0.6-0.9 to@1.0-1.2 meet@1.3-1.6 someone@1.7-2.2 "
                               "at@2.3-2.5"},
                {.heardTo = 3.1,
                    .reading = "so@0-0.2 I@0.3-0.4 am@0.42-0.5 going@0.6-0.9 to@1.0-1.2 meet@1.3-1.6 someone@1.7-2.2 "
                               "at@2.3-2.5",
                    .closes = true}},
            "so I'm going to meet someone at", {{"Im", "I'm"}, {"I am", "I'm"}}},
        // One pass leaves out "going" right after the words that settle with it; the next two leave
        // out their opening up to it: "going" waits, unshown, until a pass reads it again.
        Case{"AWordLeftOutAfterTheSettledOnesThenWithTheOpening",
            {{.heardTo = 1.5, .reading = "so@0-0.2 I@0.3-0.4 am@0.45-0.6 going@0.7-1.0 to@1.05-1.2"},
                {.heardTo = 2.0,
                    .reading = "so@0-0.2 I@0.3-0.4 am@0.45-0.6 to@1.05-1.2 meet@1.3-1.6",
                    .settled = "so I am",
                    .guess = "to meet"},
                {.heardTo = 2.5,
                    .reading = "to@1.05-1.2 meet@1.3-1.6 someone@1.7-2.2",
                    .settled = "",
                    .guess = "to meet someone"},
                {.heardTo = 3.0, .reading = "to@1.05-1.2 meet@1.3-1.6 someone@1.7-2.2 at@2.3-2.6"},
                {.heardTo = 3.5,
                    .reading = "so@0-0.2 I@0.3-0.4 am@0.45-0.6 going@0.7-1.0 to@1.05-1.2 meet@1.3-1.6 "
                               "someone@1.7-2.2 at@2.3-2.6 the@2.7-3.0"},
                {.heardTo = 3.6,
                    .reading = "so@0-0.2 I@0.3-0.4 am@0.45-0.6 going@0.7-1.0 to@1.05-1.2 meet@1.3-1.6 "
                               "someone@1.7-2.2 at@2.3-2.6 the@2.7-3.0",
                    .closes = true}},
            "so I am going to meet someone at the"},
        // The last settled words read without times, then written otherwise and misread by one pass
        // ("wi are" for "we're"): they are those words, not new ones after words left out.
        Case{"TheLastSettledWordsReadOtherwiseAreNotLeftOut",
            {{.heardTo = 1.5, .reading = "in@0-0.2 2025@0.3-1.0 we're@1.05-1.3"},
                {.heardTo = 2.0, .reading = "in@0-0.2 2025@0-0 we're@0-0 going@0-0 t@0-0"},
                {.heardTo = 2.5,
                    .reading = "in@0-0.2 twenty@0.3-0.55 twenty@0.55-0.8 five@0.8-1.0 wi@1.05-1.15 are@1.15-1.3 "
                               "going@1.35-1.7 to@1.75-1.9 bui@2.2-2.5"},
                {.heardTo = 3.0,
                    .reading = "in@0-0.2 twenty@0.3-0.55 twenty@0.55-0.8 five@0.8-1.0 we@1.05-1.15 are@1.15-1.3 "
                               "going@1.35-1.7 to@1.75-1.9 built@2.0-2.4 it@2.45-2.7"},
                {.heardTo = 3.5,
                    .reading = "in@0-0.2 twenty@0.3-0.55 twenty-five@0.55-1.0 we@1.05-1.15 are@1.15-1.3 "
                               "going@1.35-1.7 to@1.75-1.9 built@2.0-2.4 it@2.45-2.7 the@3.0-3.3"},
                {.heardTo = 3.6,
                    .reading = "in@0-0.2 twenty@0.3-0.55 twenty-five@0.55-1.0 we@1.05-1.15 are@1.15-1.3 "
                               "going@1.35-1.7 to@1.75-1.9 built@2.0-2.4 it@2.45-2.7 the@3.0-3.3",
                    .closes = true}},
            "in twenty twenty five we're going to build it the",
            // The misreading of the settled "we're" can't show: those words stay as they settled.
            {{"2025", "twenty twenty five"}, {"twenty twenty-five", "twenty twenty five"}, {"we are", "we're"},
                {"wi are", "we're"}, {"built", "build"}}},
        // "I want to" read again as "I wanna": the short word after it is new speech.
        Case{"AReReadContractionBeforeAShortNewWord",
            {{.heardTo = 0.9, .reading = "I@0-0.2 want@0.25-0.5 to@0.55-0.9", .settled = "", .guess = "I want to"},
                {.heardTo = 1.1,
                    .reading = "I@0-0.2 want@0.25-0.5 to@0.55-0.7 go@0.75-1.1",
                    .settled = "I want to",
                    .guess = "go"},
                {.heardTo = 1.6,
                    .reading = "I@0-0.2 wanna@0.25-0.7 go@0.75-0.9 to@0.95-1.05 it@1.1-1.6",
                    .settled = "go",
                    .guess = "to it"},
                {.heardTo = 2.0,
                    .reading = "I@0-0.2 wanna@0.25-0.7 go@0.75-0.9 to@0.95-1.05 it@1.1-1.4",
                    .settled = "to it",
                    .guess = ""}},
            "I want to go to it", {{"wanna", "want to"}}, "I want to go to it"},
        Case{"NumbersInWordsThenInDigits",
            {{.heardTo = 1.2,
                 .reading = "in@0-0.2 twenty@0.25-0.6 twenty@0.6-0.95 five@0.95-1.2",
                 .settled = "",
                 .guess = "in twenty twenty five"},
                {.heardTo = 1.6,
                    .reading = "in@0-0.2 twenty@0.25-0.6 twenty@0.6-0.95 five@0.95-1.2 we@1.3-1.6",
                    .settled = "in twenty twenty five",
                    .guess = "we"},
                {.heardTo = 2.1,
                    .reading = "in@0-0.2 2025@0.25-1.2 we@1.3-1.5 moved@1.55-2.1",
                    .settled = "we",
                    .guess = "moved"},
                {.heardTo = 2.6,
                    .reading = "In@0-0.2 2025@0.25-1.25 we@1.3-1.5 moved.@1.55-2.0",
                    .settled = "moved.",
                    .guess = ""}},
            "in twenty twenty five we moved", {{"2025", "twenty twenty five"}}, "in twenty twenty five we moved."},
        Case{"NumbersInDigitsThenInWords",
            {{.heardTo = 1.2, .reading = "in@0-0.2 2025@0.25-1.2", .settled = "", .guess = "in 2025"},
                {.heardTo = 1.6, .reading = "in@0-0.2 2025@0.25-1.2 we@1.3-1.6", .settled = "in 2025", .guess = "we"},
                {.heardTo = 2.1,
                    .reading = "in@0-0.2 twenty@0.25-0.6 twenty@0.6-0.95 five@1.0-1.3 we@1.35-1.5 moved@1.55-2.1",
                    .settled = "we",
                    .guess = "moved"}},
            "in 2025 we moved", {{"twenty twenty five", "2025"}}, "in 2025 we moved"},
        // Placed a little early by a later pass, the word after the settled ones is still new.
        Case{"ANewWordPlacedIntoTheSettledSpanStaysNew",
            {{.heardTo = 1.4,
                 .reading = "I@0-0.2 saw@0.3-0.7 the@0.8-1.0 cap@1.05-1.4",
                 .settled = "",
                 .guess = "I saw the cap"},
                {.heardTo = 1.6,
                    .reading = "I@0-0.2 saw@0.3-0.7 the@0.8-1.0 cat@1.05-1.6",
                    .settled = "I saw the",
                    .guess = "cat"},
                {.heardTo = 2.1,
                    .reading = "I@0-0.2 saw@0.3-0.7 the@0.8-0.95 cat@0.9-1.1 run@1.2-2.1",
                    .settled = "cat",
                    .guess = "run"}},
            "I saw the cat run", {}, "I saw the cat run"},
        // A number read in part in words ("twenty twenty") waits; written in digits by the passes
        // after it, it settles once two of them read the same number.
        Case{"DigitsOverANumberPartlySettledInWords",
            {{.heardTo = 1.0,
                 .reading = "in@0-0.2 twenty@0.25-0.6 twenty@0.6-1.0",
                 .settled = "",
                 .guess = "in twenty twenty"},
                {.heardTo = 1.2,
                    .reading = "in@0-0.2 twenty@0.25-0.6 twenty-five@0.6-1.2",
                    .settled = "in",
                    .guess = "twenty twenty-five"},
                {.heardTo = 1.7, .reading = "in@0-0.2 2025@0.25-1.2 we@1.3-1.7", .settled = "2025", .guess = "we"},
                {.heardTo = 2.2,
                    .reading = "in@0-0.2 2025@0.25-1.2 we@1.3-1.5 moved@1.6-2.2",
                    .settled = "we",
                    .guess = "moved"}},
            "in twenty twenty five we moved", {{"2025", "twenty twenty five"}}, "in 2025 we moved"},
        // A longer spelling of the last settled word is that word again, not more speech.
        Case{"ALongerSpellingOfTheLastSettledWord",
            {{.heardTo = 0.6, .reading = "OK@0.1-0.35 let's@0.4-0.6", .settled = "", .guess = "OK let's"},
                {.heardTo = 0.9, .reading = "OK@0.1-0.35 let's@0.4-0.9", .settled = "OK", .guess = "let's"},
                {.heardTo = 1.4,
                    .reading = "Okay,@0.1-0.45 let's@0.42-0.8 see@0.9-1.4",
                    .settled = "",
                    .guess = "let's see"},
                {.heardTo = 1.9,
                    .reading = "Okay,@0.1-0.45 let's@0.42-0.8 see@0.9-1.3 what@1.4-1.9",
                    .settled = "let's see",
                    .guess = "what"}},
            "OK let's see what", {{"Okay", "OK"}}, "OK let's see what"},
        // A word cut off at the edge ("twent") agrees with no whole word: "twenty" waits.
        Case{"ARepeatedWordAfterOneSettledFromAnotherCut",
            {{.heardTo = 1.0, .reading = "in@0-0.2 twent@0.25-1.0", .settled = "", .guess = "in twent"},
                {.heardTo = 1.4,
                    .reading = "in@0-0.2 twenty@0.25-0.85 twenty-five@0.85-1.4",
                    .settled = "in",
                    .guess = "twenty twenty-five"},
                {.heardTo = 1.9,
                    .reading = "in@0-0.2 twenty@0.25-0.6 twenty@0.6-0.95 five@0.95-1.3 we@1.4-1.9",
                    .settled = "twenty twenty five",
                    .guess = "we"}},
            "in twenty twenty five we", {}, "in twenty twenty five we"},
        // Read in part ("twenty twenty") and whole ("twenty twenty-five"), the number is two numbers:
        // none of it settles until two readings read it whole.
        Case{"ARepeatedWordAfterOneSettledOverItsTime",
            {{.heardTo = 1.2,
                 .reading = "in@0-0.2 twenty@0.25-0.85 twenty@0.9-1.2",
                 .settled = "",
                 .guess = "in twenty twenty"},
                {.heardTo = 1.4,
                    .reading = "in@0-0.2 twenty@0.25-0.85 twenty-five@0.85-1.4",
                    .settled = "in",
                    .guess = "twenty twenty-five"},
                {.heardTo = 1.9,
                    .reading = "in@0-0.2 twenty@0.25-0.6 twenty@0.6-0.95 five@0.95-1.3 we@1.4-1.9",
                    .settled = "twenty twenty five",
                    .guess = "we"}},
            "in twenty twenty five we", {}, "in twenty twenty five we"},
        // Words written otherwise ("let us" for "let's") are not the same words: they wait for two
        // readings alike.
        Case{"AContractionWrittenOutWaitsForTwoReadingsAlike",
            {{.heardTo = 1.0,
                 .reading = "Okay@0-0.3 let's@0.35-0.6 see@0.7-1.0",
                 .settled = "",
                 .guess = "Okay let's see"},
                {.heardTo = 1.4,
                    .reading = "Okay@0-0.3 let@0.35-0.45 us@0.5-0.6 see@0.7-0.95 what@1.0-1.4",
                    .settled = "Okay",
                    .guess = "let us see what"}},
            "okay let's see what", {{"let us", "let's"}}, "Okay let us see what"},
        Case{"ARepeatedWordIsSpokenTwice",
            {{.heardTo = 1.0, .reading = "that@0-0.3 that@0.35-0.6 is@0.7-1.0", .settled = "", .guess = "that that is"},
                {.heardTo = 1.4,
                    .reading = "that@0-0.3 that@0.35-0.6 is@0.7-0.9 it@1.0-1.4",
                    .settled = "that that is",
                    .guess = "it"},
                {.heardTo = 1.9,
                    .reading = "that@0.35-0.6 is@0.7-0.9 it@1.0-1.3 now@1.4-1.9",
                    .settled = "it",
                    .guess = "now"}},
            "that that is it now", {}, "that that is it now"},
        hallucinatedOpening("AHallucinatedOpeningReadByOnePass", 1),
        hallucinatedOpening("AHallucinatedOpeningReadByTwoPasses", 2),
        hallucinatedOpening("AHallucinatedOpeningReadByThreePasses", 3),
        // "the the meeting" settled and "moved" guessed; a pass whose words share one time leaves
        // "moved" out, and the next leaves out its opening: "moved" is a word of its own, not the
        // settled "the" misheard, and "to" doesn't settle without it.
        Case{"ANewWordIsNotASettledOneMisheardWhereAPassLeavesOutItsOpening",
            {{.heardTo = 1.0, .reading = "the@0.2-0.4 the@0.5-0.7"},
                {.heardTo = 1.5, .reading = "the@0.2-0.4 the@0.5-0.7 meeting@0.8-1.2", .settled = "the the"},
                {.heardTo = 2.0,
                    .reading = "the@0.2-0.4 the@0.5-0.7 meeting@0.8-1.2 moved@1.3-1.7 t@1.95-2.0",
                    .settled = "meeting",
                    .guess = "moved t"},
                {.heardTo = 2.5, .reading = "the@0.1-0.1 the@0.1-0.1 meeting@0.1-0.1 to@0.1-0.1"},
                {.heardTo = 3.0, .reading = "moved@0.6-0.9 to@1.0-1.2 2:30@1.3-1.8"},
                {.heardTo = 3.1,
                    .reading = "the@0.2-0.4 the@0.5-0.7 meeting@0.8-1.2 moved@1.3-1.7 to@1.8-2.0 2:30@2.1-2.6",
                    .closes = true}},
            "the the meeting moved to 2:30", {}, "the the meeting moved to 2:30"},
        // A pass ends on "a", the piece of "at" it heard, and the next slips, leaving "at" out and
        // reading the "a" after it: a single letter at the edge can't tell which word it begins,
        // so the two don't agree on it, and "at" is still there when the passes after read it.
        Case{"APieceOfAWordTooShortToTellWhichDoesNotSettleWithTheNextWord",
            {{.heardTo = 1.0, .reading = "I'd@0.1-0.3 wait@0.35-0.6 someone@0.65-0.95"},
                {.heardTo = 1.5,
                    .reading = "I'd@0.1-0.3 wait@0.35-0.6 someone@0.65-0.95 a@1.45-1.5",
                    .settled = "I'd wait someone",
                    .guess = "a"},
                {.heardTo = 2.0,
                    .reading = "I'd@0.1-0.3 wait@0.35-0.6 someone@0.65-0.95 a@1.6-1.65 me@1.7-2.0",
                    .settled = "",
                    .guess = "a me"},
                {.heardTo = 2.5,
                    .reading = "I'd@0.1-0.3 wait@0.35-0.6 someone@0.65-0.95 at@1.45-1.55 a@1.6-1.65 meeting@1.7-2.1"},
                {.heardTo = 2.6,
                    .reading = "I'd@0.1-0.3 wait@0.35-0.6 someone@0.65-0.95 at@1.45-1.55 a@1.6-1.65 meeting@1.7-2.1",
                    .closes = true}},
            "I'd wait someone at a meeting", {}, "I'd wait someone at a meeting"},
        // A pass ends on "s", the piece of "sure" it heard, a little further from the edge than
        // word times usually wander, and the next misheard "am" as "ams": a single letter that ends
        // a pass may be such a piece wherever it ends, so "am" and "s" are not "ams" read alike.
        Case{"APassEndingOnOneLetterMayHaveHeardItCutOff",
            {{.heardTo = 1.0, .reading = "so@0.0-0.3 I@0.5-0.69"},
                {.heardTo = 1.5, .reading = "so@0.0-0.3 I@0.5-0.7 am@0.75-0.9 s@1.05-1.19", .settled = "so I"},
                {.heardTo = 2.0,
                    .reading = "so@0.0-0.3 I@0.5-0.7 ams@0.8-1.2 sure@1.3-1.6 su@1.9-2.0",
                    .settled = "",
                    .guess = "ams sure su"},
                {.heardTo = 2.5, .reading = "so@0.0-0.3 I@0.5-0.7 am@0.75-0.9 sure@1.0-1.3 sure@1.4-1.8"},
                {.heardTo = 2.6,
                    .reading = "so@0.0-0.3 I@0.5-0.7 am@0.75-0.9 sure@1.0-1.3 sure@1.4-1.8",
                    .closes = true}},
            "so I am sure sure", {}, "so I am sure sure"},
        // Two passes leave out the opening "he would rather st" and read "home": "he" is no "home"
        // shortened (a word written short keeps its consonants, "Mr", "mister"), so the words
        // left out are kept and "home" waits for a pass that reads them too.
        Case{"AShortWordIsNoLongerOneAbbreviated",
            {{.heardTo = 1.5, .reading = "he'd@0.76-1.33 ra@1.39-1.5"},
                {.heardTo = 2.0, .reading = "he@0.8-0.9 would@0.95-1.1 rather@1.15-1.5 st@1.7-1.76"},
                {.heardTo = 2.5, .reading = "home@2.01-2.5", .settled = ""},
                {.heardTo = 3.0, .reading = "home@1.9-2.3 all@2.35-2.6 da@2.65-2.77", .settled = ""},
                {.heardTo = 3.5,
                    .reading = "he'd@0.8-1.1 rather@1.16-1.5 stay@1.6-1.9 home@2.0-2.3 all@2.35-2.6 day.@2.65-3.2"},
                {.heardTo = 3.6,
                    .reading = "he'd@0.8-1.1 rather@1.16-1.5 stay@1.6-1.9 home@2.0-2.3 all@2.35-2.6 day.@2.65-3.2",
                    .closes = true}},
            "he'd rather stay home all day", {{"he would", "he'd"}}, "he'd rather stay home all day."},
        // "no no" settled, then two passes read a phrase of five words into the silence before it
        // ("Thank you for watching." and a filler): the settled words are still read as the two,
        // not the first as a word of the phrase and the second as the first.
        Case{"ALongPhraseReadBeforeAWordSaidTwiceThatSettled",
            {{.heardTo = 1.5, .reading = "No@1.38-1.38 no@1.5-1.5"},
                {.heardTo = 2.0, .reading = "no@0.51-1.17 no@1.25-1.25 that's@1.05-1.46", .settled = "no no"},
                {.heardTo = 2.5,
                    .reading = "no@1.02-1.12 no@0.97-1.53 that@1.29-1.79 is@1.73-2.01 not@2.09-2.09 wh@2.21-2.32"},
                {.heardTo = 3.0,
                    .reading = "no@1.02-1.02 no@0.78-1.0 that's@1.32-1.82 not@1.69-2.07 what@1.94-1.94 I@2.13-2.78"},
                {.heardTo = 3.5,
                    .reading = "no@1.06-1.06 no@1.24-1.41 that@1.33-1.33 is@1.82-2.06 not@1.73-2.37 what@2.4-2.5 "
                               "I@2.55-2.6 meant.@2.65-2.9"},
                {.heardTo = 4.0,
                    .reading = "Thank@0-0 you@0-0 for@0.06-0.58 watching.@0.52-1.12 hmm@0.62-1.06 No@0.54-1.26 "
                               "no@1.19-1.19 that@1.28-1.81 is@1.42-1.84 not@1.83-2.35 what@2.3-2.3 I@2.37-2.8 "
                               "meant@2.9-3.22"},
                {.heardTo = 4.5,
                    .reading = "Thank@0.11-0.29 you@0.27-0.45 for@0.7-0.9 watching.@0.53-0.81 no@1.03-1.18 "
                               "no@1.12-1.49 that@1.48-1.85 is@1.93-1.93 not@2.16-2.16 what@2.35-2.79 I@2.38-2.88 "
                               "meant.@2.96-2.96"},
                {.heardTo = 5.0,
                    .reading = "no@1.03-1.18 no@1.12-1.49 that@1.48-1.85 is@1.93-1.93 not@2.16-2.16 what@2.35-2.79 "
                               "I@2.38-2.88 meant.@2.96-3.2",
                    .closes = true}},
            "no no that is not what I meant", {{"Thank you for watching.", ""}, {"hmm", ""}, {"that's", "that is"}}},
        // "got" settled, then "to" left out by a pass's slip and read run together with the settled
        // word by the next ("gotta"): the word after it waits for a pass that reads "to".
        Case{"AWordRunTogetherWithTheSettledOneAfterASlip",
            {{.heardTo = 7.0, .reading = "And@5.85-5.95 I@6.2-6.35 got@6.4-6.6 t@6.9-6.95"},
                {.heardTo = 7.5,
                    .reading = "And@5.85-5.95 I@6.2-6.35 got@6.4-6.6 to@6.65-6.8 leave@6.9-7.1",
                    .settled = "And I got",
                    .guess = "to leave"},
                {.heardTo = 8.0, .reading = "and@5.85-5.95 I@6.2-6.35 leave@6.9-7.2 leave@7.3-7.6 t@7.95-8.0"},
                {.heardTo = 8.5,
                    .reading = "and@5.85-5.95 I@6.2-6.35 gotta@6.4-6.8 leave@6.9-7.2 leave@7.3-7.6 their@7.7-7.9 "
                               "of@8.45-8.5",
                    .settled = ""},
                {.heardTo = 9.0,
                    .reading = "And@5.85-5.95 I@6.2-6.35 got@6.4-6.6 to@6.65-6.8 leave@6.9-7.2 leave@7.3-7.6 "
                               "their@7.7-7.9 office@8.0-8.4",
                    .closes = true}},
            "And I got to leave leave their office", {{"gotta", "got to"}}, "And I got to leave leave their office"},
        // "does" settled, then read contracted by two passes ("doesn't"): its rest is speech too.
        Case{"AContractionOverTheLastSettledWordKeepsItsRest",
            {{.heardTo = 1.0, .reading = "Chen@0.1-0.4 does@0.5-0.8"},
                {.heardTo = 1.4, .reading = "Chen@0.1-0.4 does@0.5-0.8 sh@1.3-1.4", .settled = "Chen does"},
                {.heardTo = 2.0,
                    .reading = "Chen@0.1-0.4 doesn't@0.5-0.95 share@1.0-1.4 that@1.5-1.7",
                    .settled = "",
                    .guess = "n't share that"},
                {.heardTo = 2.5, .reading = "Chen@0.1-0.4 doesn't@0.5-0.95 share@1.0-1.4 that@1.5-1.7 ticket@1.8-2.1"},
                {.heardTo = 2.6,
                    .reading = "Chen@0.1-0.4 doesn't@0.5-0.95 share@1.0-1.4 that@1.5-1.7 ticket@1.8-2.1",
                    .closes = true}},
            "Chen doesn't share that ticket", {}},
        // The window's first words settled, then a phrase read into the silence before them by two
        // passes that leave them out: it is no word either read before, and waits like one read
        // before anything settled.
        Case{"AHallucinatedOpeningByPassesLeavingOutTheSettledWords",
            {{.heardTo = 1.0, .reading = "uh@0.5-0.6 it@0.7-0.8 w@0.95-1.0"},
                {.heardTo = 1.5, .reading = "uh@0.5-0.6 it@0.7-0.8 was@0.85-1.0 n@1.45-1.5", .settled = "uh it"},
                {.heardTo = 2.0,
                    .reading = "Thanks@0-0.2 for@0.2-0.3 watching!@0.3-0.45 was@0.85-1.0 not@1.05-1.3 Bernard@1.4-1.7"},
                {.heardTo = 2.5,
                    .reading = "Thanks@0-0.2 for@0.2-0.3 watching!@0.3-0.45 was@0.85-1.0 not@1.05-1.3 Bernard@1.4-1.9 "
                               "it@2.0-2.1"},
                {.heardTo = 3.0,
                    .reading
                    = "uh@0.5-0.6 it@0.7-0.8 was@0.85-1.0 not@1.05-1.3 Bernard@1.4-1.9 it@2.0-2.1 was@2.2-2.4"},
                {.heardTo = 3.1,
                    .reading = "uh@0.5-0.6 it@0.7-0.8 was@0.85-1.0 not@1.05-1.3 Bernard@1.4-1.9 it@2.0-2.1 was@2.2-2.4 "
                               "Okafor@2.5-2.9",
                    .closes = true}},
            "uh it was not Bernard it was Okafor", {{"Thanks for watching!", ""}}},
        // Before anything settled, a filler only the first pass read stays guessed unseen; a phrase
        // read into the silence where it lay, by two passes, is no word either read before.
        Case{"AHallucinatedOpeningOverAFillerOnePassRead",
            {{.heardTo = 1.5, .reading = "hmm@1.1-1.12 Jean@1.1-1.3 Luc@1.3-1.45"},
                {.heardTo = 2.0, .reading = "Jean@1.1-1.3 Luc@1.3-1.45 doesn't@1.5-1.9"},
                {.heardTo = 2.5, .reading = "Jean@1.1-1.3 Luc@1.3-1.45 doesn't@1.5-1.9 ask@2.0-2.2"},
                {.heardTo = 3.0,
                    .reading = "Bye.@0.1-0.97 Jean-Luc@0.98-1.45 doesn't@1.5-1.9 ask@2.0-2.3 every@2.35-2.6"},
                {.heardTo = 3.5,
                    .reading
                    = "Bye.@0-1.0 Jean-Luc@1.0-1.45 doesn't@1.5-1.9 ask@2.0-2.3 every@2.35-2.7 phone@2.75-3.0"},
                {.heardTo = 4.0,
                    .reading = "Jean-Luc@1.0-1.45 doesn't@1.5-1.9 ask@2.0-2.3 every@2.35-2.7 phone@2.75-3.0 "
                               "again@3.05-3.4"},
                {.heardTo = 4.1,
                    .reading = "Jean-Luc@1.0-1.45 doesn't@1.5-1.9 ask@2.0-2.3 every@2.35-2.7 phone@2.75-3.0 "
                               "again@3.05-3.4",
                    .closes = true}},
            "Jean-Luc doesn't ask every phone again", {{"Bye.", ""}, {"hmm", ""}, {"Jean Luc", "Jean-Luc"}},
            "Jean-Luc doesn't ask every phone again"},
        // A word said twice at the settled border, the first settled, then read once by two passes
        // that leave out their openings: the second is not the settled one read again.
        Case{"AWordSaidTwiceAtTheBorderReadOnceByPassesLeavingOutTheirOpening",
            {{.heardTo = 1.0, .reading = "Also@0.1-0.4 it's@0.5-0.7 very@0.75-0.75"},
                {.heardTo = 1.5,
                    .reading = "Also@0.1-0.4 it's@0.5-0.7 very@0.75-0.75 very@0.75-0.75 s@1.4-1.5",
                    .settled = "Also it's very"},
                {.heardTo = 2.0, .reading = "very@0.9-1.3 small@1.4-1.6"},
                {.heardTo = 2.5, .reading = "very@0.9-1.3 small@1.4-1.6 now@1.9-2.1"},
                {.heardTo = 2.6,
                    .reading = "Also@0.1-0.4 it's@0.5-0.7 very@0.75-1.0 very@1.05-1.3 small@1.4-1.6 now@1.9-2.1",
                    .closes = true}},
            "Also it's very very small now", {}, "Also it's very very small now"},
        // Before anything settled, read by two passes over the silence before the first words and
        // gone: it waits for more readings than a phrase read into silence gets, and never shows
        // as settled.
        Case{"AHallucinatedOpeningBeforeAnythingSettled",
            {{.heardTo = 1.0, .reading = "we@0.6-0.75 meet@0.8-1.0", .settled = "", .guess = "we meet"},
                {.heardTo = 1.5,
                    .reading = "you@0-0.55 we@0.6-0.75 meet@0.8-1.05 at@1.1-1.2",
                    .settled = "",
                    .guess = "you we meet at"},
                {.heardTo = 2.0,
                    .reading = "you@0-0.55 we@0.6-0.75 meet@0.8-1.05 at@1.1-1.25 noon@1.3-1.6",
                    .settled = "",
                    .guess = "you we meet at noon"},
                {.heardTo = 2.5,
                    .reading = "we@0.6-0.75 meet@0.8-1.05 at@1.1-1.25 noon@1.3-1.65 for@1.7-1.85 lunch@1.9-2.2",
                    .settled = "",
                    .guess = "we meet at noon for lunch"},
                {.heardTo = 3.0,
                    .reading = "we@0.6-0.75 meet@0.8-1.05 at@1.1-1.25 noon@1.3-1.65 for@1.7-1.85 lunch@1.9-2.3 "
                               "today@2.35-2.7"},
                {.heardTo = 3.5,
                    .reading = "we@0.6-0.75 meet@0.8-1.05 at@1.1-1.25 noon@1.3-1.65 for@1.7-1.85 lunch@1.9-2.3 "
                               "today@2.35-2.8 with@2.85-3.1"},
                {.heardTo = 4.0,
                    .reading = "we@0.6-0.75 meet@0.8-1.05 at@1.1-1.25 noon@1.3-1.65 for@1.7-1.85 lunch@1.9-2.3 "
                               "today@2.35-2.8 with@2.85-3.1 Anna@3.2-3.6",
                    .settled = "we meet at noon for lunch today with",
                    .guess = "Anna"}},
            "we meet at noon for lunch today with Anna", {{"you", ""}}, "we meet at noon for lunch today with Anna"},
        // A number read in digits by one pass and in words by the other is the same number.
        Case{"ANumberInDigitsAgreesWithItInWords",
            {{.heardTo = 1.6,
                 .reading = "we@0-0.2 need@0.25-0.5 twenty@0.55-0.8 five@0.85-1.05 chairs@1.1-1.6",
                 .settled = "",
                 .guess = "we need twenty five chairs"},
                {.heardTo = 2.1,
                    .reading = "we@0-0.2 need@0.25-0.5 25@0.55-1.05 chairs@1.1-1.5 today@1.6-2.1",
                    .settled = "we need 25 chairs",
                    .guess = "today"},
                {.heardTo = 2.6,
                    .reading = "we@0-0.2 need@0.25-0.5 twenty-five@0.55-1.05 chairs@1.1-1.5 today@1.6-2.0 "
                               "please@2.1-2.6",
                    .settled = "today",
                    .guess = "please"}},
            "we need twenty five chairs today please", {{"25", "twenty five"}}, "we need 25 chairs today please"},
        // Words run together ("gonna") wait for two readings that write them alike.
        Case{"WordsRunTogetherWaitForTwoReadingsAlike",
            {{.heardTo = 1.3,
                 .reading = "I'm@0-0.3 going@0.35-0.7 to@0.75-0.9 call@1.0-1.3",
                 .settled = "",
                 .guess = "I'm going to call"},
                {.heardTo = 1.8,
                    .reading = "I'm@0-0.3 gonna@0.35-0.9 call@1.0-1.25 Anna@1.3-1.8",
                    .settled = "I'm",
                    .guess = "gonna call Anna"},
                {.heardTo = 2.3,
                    .reading = "I'm@0-0.3 gonna@0.35-0.9 call@1.0-1.25 Anna@1.3-1.7 now@1.8-2.3",
                    .settled = "gonna call Anna",
                    .guess = "now"}},
            "I'm going to call Anna now", {{"gonna", "going to"}}, "I'm gonna call Anna now"},
        // "gonna" over a settled "going" and a guessed "to": the "to" stands for its new part. Only
        // one reading read it whole (the one before heard its "t"), so it settles once a third
        // reading reads "gonna" over it.
        Case{"WordsRunTogetherOverTheBorder",
            {{.heardTo = 1.0, .reading = "I'm@0-0.3 going@0.35-0.7 t@0.75-1.0", .settled = "", .guess = "I'm going t"},
                {.heardTo = 1.4,
                    .reading = "I'm@0-0.3 going@0.35-0.7 to@0.75-1.2 call@1.25-1.4",
                    .settled = "I'm going",
                    .guess = "to call"},
                {.heardTo = 1.9,
                    .reading = "I'm@0-0.3 gonna@0.35-1.2 call@1.25-1.5 Anna@1.55-1.9",
                    .settled = "",
                    .guess = "to call Anna"},
                {.heardTo = 2.4,
                    .reading = "I'm@0-0.3 gonna@0.35-1.2 call@1.25-1.5 Anna@1.55-1.9 now@2.0-2.4",
                    .settled = "",
                    .guess = "to call Anna now"},
                {.heardTo = 2.9,
                    .reading = "I'm@0-0.3 gonna@0.35-1.2 call@1.25-1.5 Anna@1.55-1.9 now@2.0-2.4 and@2.5-2.9",
                    .settled = "to call Anna now",
                    .guess = "and"},
                {.heardTo = 3.0,
                    .reading = "I'm@0-0.3 gonna@0.35-1.2 call@1.25-1.5 Anna@1.55-1.9 now@2.0-2.4 and@2.5-2.9",
                    .closes = true}},
            "I'm going to call Anna now and", {{"gonna", "going to"}}, "I'm going to call Anna now and"},
        // "gotta" settled, a pass misheard it as "hold to", and the next ones read "got to": the "to"
        // is the rest of the settled "gotta", not a word after it.
        Case{"WordsRunTogetherSettledAndReadAsTwoAfterASlip",
            {{.heardTo = 1.0, .reading = "we@0.1-0.3 gotta@0.35-0.8 te@0.85-1.0"},
                {.heardTo = 1.5,
                    .reading = "we@0.1-0.3 gotta@0.35-0.8 test@0.85-1.2 the@1.3-1.45",
                    .settled = "we gotta",
                    .guess = "test the"},
                {.heardTo = 2.0,
                    .reading = "we@0.1-0.3 hold@0.35-0.6 to@0.6-0.8 test@0.85-1.2 the@1.3-1.4 invoice@1.5-1.9",
                    .settled = ""},
                {.heardTo = 2.5,
                    .reading = "we@0.1-0.3 got@0.35-0.6 to@0.6-0.8 test@0.85-1.2 the@1.3-1.4 invoice@1.5-1.9 "
                               "in@2.0-2.2"},
                {.heardTo = 3.0,
                    .reading = "we@0.1-0.3 got@0.35-0.6 to@0.6-0.8 test@0.85-1.2 the@1.3-1.4 invoice@1.5-1.9 "
                               "in@2.0-2.2 March@2.3-2.7"},
                {.heardTo = 3.1,
                    .reading = "we@0.1-0.3 got@0.35-0.6 to@0.6-0.8 test@0.85-1.2 the@1.3-1.4 invoice@1.5-1.9 "
                               "in@2.0-2.2 March@2.3-2.7",
                    .closes = true}},
            "we got to test the invoice in March", {{"gotta", "got to"}}, "we gotta test the invoice in March"},
        // "can't can't": a pass's slip reads it once as the first settles, and the next pass writes
        // the two otherwise ("cannot can not"): the second, kept guessed, is read there, not lost.
        Case{"TheSecondOfAWordSaidTwiceLeftOutAsTheFirstSettles",
            {{.heardTo = 1.5, .reading = "we@0.1-0.3 cannot@0.4-0.8 cannot@0.9-1.3 bui@1.4-1.5"},
                {.heardTo = 2.0,
                    .reading = "we@0.1-0.3 can't@0.4-0.8 can't@0.9-1.3 build@1.35-1.6 this@1.7-2.0",
                    .settled = "we",
                    .guess = "can't can't build this"},
                {.heardTo = 2.5,
                    .reading = "we@0.1-0.3 can't@0.45-0.8 build@1.35-1.6 this@1.65-1.9 draft@2.0-2.5",
                    .settled = "can't",
                    .guess = "build this draft"},
                {.heardTo = 3.0,
                    .reading = "we@0.1-0.3 cannot@0.4-0.8 can@0.9-1.05 not@1.1-1.3 build@1.35-1.6 this@1.65-1.9 "
                               "draft@2.0-2.4 tomorrow@2.5-3.0"},
                {.heardTo = 3.5,
                    .reading = "we@0.1-0.3 can't@0.4-0.8 can't@0.9-1.3 build@1.35-1.6 this@1.65-1.9 draft@2.0-2.4 "
                               "tomorrow@2.5-3.0"},
                {.heardTo = 3.6,
                    .reading = "we@0.1-0.3 can't@0.4-0.8 can't@0.9-1.3 build@1.35-1.6 this@1.65-1.9 draft@2.0-2.4 "
                               "tomorrow@2.5-3.0",
                    .closes = true}},
            "we can't can't build this draft tomorrow", {{"cannot", "can't"}, {"can not", "can't"}}},
        // A pass's slip ("thing" for "to") after a settled "going", left out by the next pass and so
        // kept unshown, doesn't stand between "going" and the "to" a later pass reads: "gonna"
        // over them is those two, and "to" isn't lost.
        Case{"ASlipKeptUnshownBetweenTwoWordsReadRunTogether",
            {{.heardTo = 1.0, .reading = "they@0.1-0.3 going@0.35-0.7 t@0.8-1.0"},
                {.heardTo = 1.5,
                    .reading = "they@0.1-0.3 going@0.35-0.7 thing@0.8-1.1 fi@1.2-1.5",
                    .settled = "they going",
                    .guess = "thing fi"},
                {.heardTo = 2.0,
                    .reading = "they@0.1-0.3 gonna@0.35-0.9 finish@1.2-1.6 th@1.8-2.0",
                    .settled = "",
                    .guess = "finish th",
                    .shownWhole = false},
                {.heardTo = 2.5,
                    .reading = "they@0.1-0.3 going@0.35-0.7 to@0.75-0.9 finish@1.2-1.6 this@1.8-2.1 invoi@2.2-2.5"},
                {.heardTo = 3.0,
                    .reading = "they@0.1-0.3 gonna@0.35-0.9 finish@1.2-1.6 this@1.8-2.1 invoice@2.2-2.6 in@2.7-2.9"},
                {.heardTo = 3.5,
                    .reading = "they@0.1-0.3 gonna@0.35-0.9 finish@1.2-1.6 this@1.8-2.1 invoice@2.2-2.6 in@2.7-2.9 "
                               "March@3.0-3.5"},
                {.heardTo = 3.6,
                    .reading = "they@0.1-0.3 gonna@0.35-0.9 finish@1.2-1.6 this@1.8-2.1 invoice@2.2-2.6 in@2.7-2.9 "
                               "March@3.0-3.5",
                    .closes = true}},
            "they going to finish this invoice in March", {{"gonna", "going to"}},
            "they going to finish this invoice in March"},
        // The "to" after a settled "want" that one pass misheard ("bright", read in its place):
        // where the passes after it read "wanna", the "to" read before stands for its new part, and
        // settles with the words after it.
        Case{"AWordMisheardByOnePassAfterTheBorderThenReadRunTogether",
            {{.heardTo = 1.0, .reading = "we@0.1-0.3 want@0.4-0.7 to@0.75-1.0"},
                {.heardTo = 1.5,
                    .reading = "we@0.1-0.3 want@0.4-0.7 bright@0.8-1.1 grab@1.2-1.5",
                    .settled = "we want",
                    .guess = "bright grab"},
                {.heardTo = 2.0,
                    .reading = "we@0.1-0.3 wanna@0.4-0.9 grab@1.2-1.5 lunch@1.6-1.8",
                    .settled = "",
                    .guess = "to grab lunch",
                    .shownWhole = false},
                {.heardTo = 2.5,
                    .reading = "we@0.1-0.3 wanna@0.4-0.9 grab@1.2-1.5 lunch@1.6-1.8 with@1.9-2.1",
                    .settled = "to grab lunch",
                    .guess = "with",
                    .shownWhole = false},
                {.heardTo = 3.0,
                    .reading = "we@0.1-0.3 want@0.4-0.7 to@0.75-0.9 grab@1.2-1.5 lunch@1.6-1.8 with@1.9-2.1 "
                               "Freya@2.2-2.7",
                    .closes = true}},
            "we want to grab lunch with Freya", {{"wanna", "want to"}}, "we want to grab lunch with Freya"},
        // A piece cut off at the edge at its apostrophe ("that'" of "that's") goes on: it doesn't
        // agree with a "that" the next pass reads, so that pass's slip "iss" after it can't stand
        // for the rest of the "that's" the passes after read.
        Case{"APieceCutAtItsApostropheGoesOn",
            {{.heardTo = 1.0, .reading = "um@0.1-0.3 that'@0.8-1.0"},
                {.heardTo = 1.5,
                    .reading = "um@0.1-0.3 that@0.6-0.8 iss@0.85-1.1 on@1.2-1.5",
                    .settled = "um",
                    .guess = "that iss on"},
                {.heardTo = 2.0, .reading = "um@0.1-0.3 that's@0.6-1.0 on@1.2-1.4 your@1.5-1.8", .settled = ""},
                {.heardTo = 2.5,
                    .reading = "um@0.1-0.3 that's@0.6-1.0 on@1.2-1.4 your@1.5-1.8 train@1.9-2.2",
                    .settled = "that's on your",
                    .guess = "train"},
                {.heardTo = 2.6,
                    .reading = "um@0.1-0.3 that's@0.6-1.0 on@1.2-1.4 your@1.5-1.8 train@1.9-2.2",
                    .closes = true}},
            "um that's on your train", {}, "um that's on your train"},
        // One of a word said twice ("sure sure") that a pass leaves out as the word before settles,
        // then the next pass, leaving out its opening, reads the word once too: the one both lack
        // is kept, and the words after wait for it.
        Case{"AWordSaidTwiceReadOnceByAPassAndTheNextLeavingOutItsOpening",
            {{.heardTo = 1.5, .reading = "I'm@0.1-0.4 sure@0.5-0.8 sure@0.9-1.2 H@1.3-1.5"},
                {.heardTo = 2.0,
                    .reading = "I'm@0.1-0.4 sure@0.9-1.2 Hamid@1.3-1.7 kn@1.8-2.0",
                    .settled = "I'm",
                    .guess = "sure Hamid kn"},
                {.heardTo = 2.5,
                    .reading = "sure@0.9-1.2 Hamid@1.3-1.7 knows@1.8-2.2",
                    .settled = "",
                    .guess = "sure Hamid knows"},
                {.heardTo = 3.0,
                    .reading = "I'm@0.1-0.4 sure@0.5-0.8 sure@0.9-1.2 Hamid@1.3-1.7 knows@1.8-2.2 they@2.4-2.6"},
                {.heardTo = 3.1,
                    .reading = "I'm@0.1-0.4 sure@0.5-0.8 sure@0.9-1.2 Hamid@1.3-1.7 knows@1.8-2.2 they@2.4-2.6",
                    .closes = true}},
            "I'm sure sure Hamid knows they", {}, "I'm sure sure Hamid knows they"},
        // A guessed "to" that stood for the new part of "gonna" over a settled "going" was read by
        // two readings: a slip of the next one leaving it out (with "going") keeps it, unshown, and
        // the words after "gonna" wait for it.
        Case{"AStandInLeftOutByOneSlipIsKept",
            {{.heardTo = 1.0, .reading = "they@0.1-0.3 are@0.35-0.5 going@0.55-0.9"},
                {.heardTo = 1.5,
                    .reading = "they@0.1-0.3 are@0.35-0.5 going@0.55-0.9 to@0.95-1.1 pa@1.3-1.5",
                    .settled = "they are going",
                    .guess = "to pa"},
                {.heardTo = 2.0,
                    .reading = "they're@0.1-0.5 gonna@0.55-1.1 paint@1.3-1.6 th@1.8-2.0",
                    .settled = "",
                    .guess = "to paint th"},
                {.heardTo = 2.5,
                    .reading = "they@0.1-0.3 are@0.35-0.5 paint@1.3-1.6 the@1.8-2.0 hallwa@2.1-2.5",
                    .settled = "",
                    .guess = "paint the hallwa",
                    .shownWhole = false},
                {.heardTo = 3.0,
                    .reading = "they@0.1-0.3 are@0.35-0.5 gonna@0.55-1.1 paint@1.3-1.6 the@1.8-2.0 hallway@2.1-2.6 "
                               "green@2.7-2.9",
                    .settled = "",
                    .guess = "to paint the hallway green"},
                {.heardTo = 3.5,
                    .reading = "they@0.1-0.3 are@0.35-0.5 gonna@0.55-1.1 paint@1.3-1.6 the@1.8-2.0 hallway@2.1-2.6 "
                               "green@2.7-2.9 today@3.0-3.3"},
                {.heardTo = 3.6,
                    .reading = "they@0.1-0.3 are@0.35-0.5 gonna@0.55-1.1 paint@1.3-1.6 the@1.8-2.0 hallway@2.1-2.6 "
                               "green@2.7-2.9 today@3.0-3.3",
                    .closes = true}},
            "they are going to paint the hallway green today", {{"gonna", "going to"}, {"they're", "they are"}},
            "they are going to paint the hallway green today"},
        // "leave", read by three readings, is left out by the one that settles the words before it
        // ("I have"): it stays guessed, unshown, so the next reading, which reads those words run
        // together ("I've leave"), lines them up with "I've" rather than "have" with "leave".
        Case{"AWordReadByReadingsInARowThenLeftOutAsTheWordsBeforeItSettleIsKept",
            {{.heardTo = 1.0, .reading = "I@0.1-0.2 have@0.25-0.45 leave@0.5-0.9", .settled = ""},
                {.heardTo = 1.5, .reading = "I've@0.1-0.45 leave@0.5-0.9 my@1.0-1.2 brot@1.3-1.5", .settled = ""},
                {.heardTo = 2.0,
                    .reading = "I@0.1-0.2 have@0.25-0.45 leave@0.5-0.9 my@1.0-1.2 brother's@1.3-1.9",
                    .settled = ""},
                {.heardTo = 2.5,
                    .reading = "I@0.1-0.2 have@0.25-0.45 my@1.0-1.2 brother's@1.3-1.9 plan@2.0-2.4",
                    .settled = "I have",
                    .guess = "my brother's plan"},
                {.heardTo = 3.0,
                    .reading = "I've@0.1-0.45 leave@0.5-0.9 my@1.0-1.2 brother's@1.3-1.9 plan@2.0-2.4 "
                               "we'll@2.5-2.9",
                    .settled = "",
                    .guess = "leave my brother's plan we'll"},
                {.heardTo = 3.5,
                    .reading = "I've@0.1-0.45 leave@0.5-0.9 my@1.0-1.2 brother's@1.3-1.9 plan@2.0-2.4 "
                               "we'll@2.5-2.9 move@3.0-3.4",
                    .settled = "leave my brother's plan we'll"},
                {.heardTo = 3.6,
                    .reading = "I've@0.1-0.45 leave@0.5-0.9 my@1.0-1.2 brother's@1.3-1.9 plan@2.0-2.4 "
                               "we'll@2.5-2.9 move@3.0-3.4",
                    .closes = true}},
            "I have leave my brother's plan we'll move", {{"I've", "I have"}},
            "I have leave my brother's plan we'll move"},
        // "woll", one reading's slip for the end of "she'll", stands for it while one reading
        // reads "she'll" over the settled "she"; where the next reads "she'll" too, the end of
        // "she'll" settles as that reading wrote it, not the slip.
        Case{"AContractionReadTwiceOverTheSettledBorderSettlesItsOwnEndNotOneReadingsSlip",
            {{.heardTo = 1.5, .reading = "all@0.1-0.3 right@0.35-0.6 she@0.7-0.9", .settled = ""},
                {.heardTo = 2.0,
                    .reading = "all@0.1-0.3 right@0.35-0.6 she@0.7-0.9 woll@1.0-1.3 st@1.8-2.0",
                    .settled = "all right she",
                    .guess = "woll st"},
                {.heardTo = 2.5,
                    .reading = "all@0.1-0.3 right@0.35-0.6 she'll@0.7-1.3 start@1.6-2.1 ha@2.3-2.5",
                    .settled = "",
                    .guess = "woll start ha",
                    .shownWhole = false},
                {.heardTo = 3.0,
                    .reading = "all@0.1-0.3 right@0.35-0.6 she'll@0.7-1.3 start@1.6-2.1 half@2.3-2.6 an@2.7-2.9",
                    .settled = "'ll start"},
                {.heardTo = 3.5,
                    .reading = "all@0.1-0.3 right@0.35-0.6 she'll@0.7-1.3 start@1.6-2.1 half@2.3-2.6 an@2.7-2.9 "
                               "hour@3.0-3.4"},
                {.heardTo = 3.6,
                    .reading = "all@0.1-0.3 right@0.35-0.6 she'll@0.7-1.3 start@1.6-2.1 half@2.3-2.6 an@2.7-2.9 "
                               "hour@3.0-3.4",
                    .closes = true}},
            "all right she'll start half an hour", {}},
        // The reading that settles "my team" heard on past "could" (cut off at the edge of the
        // reading before) but reads nothing after "team": a slip, so where the next two leave out
        // their opening ("build build"), "could" is still guessed and nothing settles before it.
        Case{"AWordLeftOutAfterAllAReadingReadWhereItHeardOnIsNotLost",
            {{.heardTo = 1.0, .reading = "my@0.1-0.3 team@0.4-0.6 could@0.7-0.95", .settled = ""},
                {.heardTo = 1.5, .reading = "my@0.1-0.3 team@0.4-0.6", .settled = "my team", .guess = ""},
                {.heardTo = 2.0, .reading = "build@1.1-1.4 build@1.5-1.9", .settled = ""},
                {.heardTo = 2.5, .reading = "build@1.1-1.4 build@1.5-1.9 my@2.0-2.3", .settled = ""},
                {.heardTo = 3.0,
                    .reading = "my@0.1-0.3 team@0.4-0.6 couldn't@0.7-1.0 build@1.1-1.4 build@1.5-1.9 my@2.0-2.3 "
                               "report@2.4-2.8"},
                {.heardTo = 3.5,
                    .reading = "my@0.1-0.3 team@0.4-0.6 couldn't@0.7-1.0 build@1.1-1.4 build@1.5-1.9 my@2.0-2.3 "
                               "report@2.4-2.8 today@2.9-3.3"},
                {.heardTo = 3.6,
                    .reading = "my@0.1-0.3 team@0.4-0.6 couldn't@0.7-1.0 build@1.1-1.4 build@1.5-1.9 my@2.0-2.3 "
                               "report@2.4-2.8 today@2.9-3.3",
                    .closes = true}},
            "my team couldn't build build my report today", {}},
        // "My" is no abbreviation of a settled "may" ("Mr." of "mister"): where a reading leaves
        // out "maybe", "be my" are not lost (that reading's "My", a letter off the settled "may",
        // doesn't show).
        Case{"AWordWithOnlyAYForAVowelIsNoAbbreviation",
            {{.heardTo = 1.5, .reading = "today@0.1-0.6 may@0.8-1.0 be@1.0-1.2", .settled = ""},
                {.heardTo = 2.0,
                    .reading = "today@0.1-0.6 may@0.8-1.0 far@1.05-1.3",
                    .settled = "today may",
                    .guess = "far"},
                {.heardTo = 2.5, .reading = "today@0.1-0.6 may@0.8-1.0 be@1.0-1.2 my@1.5-1.7", .guess = "be my"},
                {.heardTo = 3.0,
                    .reading = "today@0.1-0.6 My@1.5-1.7 team@1.9-2.2 need@2.3-2.6",
                    .settled = "",
                    .shownWhole = false},
                {.heardTo = 3.5,
                    .reading = "today@0.1-0.6 maybe@0.8-1.2 my@1.5-1.7 team@1.9-2.2 need@2.3-2.6 five@2.8-3.2"},
                {.heardTo = 4.0,
                    .reading = "today@0.1-0.6 maybe@0.8-1.2 my@1.5-1.7 team@1.9-2.2 need@2.3-2.6 five@2.8-3.2 "
                               "files@3.3-3.8"},
                {.heardTo = 4.1,
                    .reading = "today@0.1-0.6 maybe@0.8-1.2 my@1.5-1.7 team@1.9-2.2 need@2.3-2.6 five@2.8-3.2 "
                               "files@3.3-3.8",
                    .closes = true}},
            "today maybe my team need five files", {}},
        // "two hundred seventy five" goes on from a settled "two hundred and seventy" (the "five"
        // of it misheard by the reading that settled it): read so by the pass that closes the
        // window, it brings "five", not the whole number again.
        Case{"ANumberInWordsReadOnWithoutItsAndOverItsSettledWords",
            {{.heardTo = 1.5,
                 .reading = "bring@0.1-0.4 two@0.5-0.7 hundred@0.7-1.0 and@1.0-1.1 seventy@1.1-1.3 fiv@1.35-1.5",
                 .settled = ""},
                {.heardTo = 2.0,
                    .reading = "bring@0.1-0.4 two@0.5-0.7 hundred@0.7-1.0 and@1.0-1.1 seventy@1.1-1.3 fove@1.35-1.6 "
                               "train@1.7-2.0",
                    .settled = "bring two hundred and seventy",
                    .guess = "fove train"},
                {.heardTo = 2.5,
                    .reading = "bring@0.1-0.4 275@0.5-1.6 train@1.7-2.0 um@2.1-2.3",
                    .settled = "",
                    .guess = "five train um"},
                {.heardTo = 2.6,
                    .reading = "bring@0.1-0.4 two@0.5-0.7 hundred@0.7-1.0 seventy@1.1-1.3 five@1.35-1.6 "
                               "train@1.7-2.0 um@2.1-2.3 by@2.35-2.55",
                    .closes = true}},
            "bring two hundred and seventy five train um by", {{"275", "two hundred and seventy five"}}},
        // As above, where the slip reads a "to" of its own further on ("back to Tom"): that is not
        // the stand-in read after all.
        Case{"AStandInLeftOutByOneSlipIsKeptThoughTheSlipReadsTheWordFurtherOn",
            {{.heardTo = 1.0, .reading = "they@0.1-0.3 going@0.4-0.7"},
                {.heardTo = 1.5,
                    .reading = "they@0.1-0.3 going@0.4-0.7 to@0.75-0.9 se@1.3-1.5",
                    .settled = "they going",
                    .guess = "to se"},
                {.heardTo = 2.0,
                    .reading = "they@0.1-0.3 gonna@0.4-0.9 send@1.0-1.3 it@1.4-1.6 ba@1.8-2.0",
                    .settled = "",
                    .guess = "to send it ba"},
                {.heardTo = 2.5,
                    .reading = "they@0.1-0.3 send@1.0-1.3 it@1.4-1.6 back@1.65-1.9 to@2.0-2.1 Tom@2.2-2.5",
                    .settled = "",
                    .shownWhole = false},
                {.heardTo = 3.0,
                    .reading = "they@0.1-0.3 gonna@0.4-0.9 send@1.0-1.3 it@1.4-1.6 back@1.65-1.9 to@2.0-2.1 "
                               "Tom@2.2-2.5 to@2.6-2.7"},
                {.heardTo = 3.5,
                    .reading = "they@0.1-0.3 gonna@0.4-0.9 send@1.0-1.3 it@1.4-1.6 back@1.65-1.9 to@2.0-2.1 "
                               "Tom@2.2-2.5 today@2.6-3.0"},
                {.heardTo = 3.6,
                    .reading = "they@0.1-0.3 gonna@0.4-0.9 send@1.0-1.3 it@1.4-1.6 back@1.65-1.9 to@2.0-2.1 "
                               "Tom@2.2-2.5 today@2.6-3.0",
                    .closes = true}},
            "they going to send it back to Tom today", {{"gonna", "going to"}}},
        // An abbreviation ("Mr.") and the word written out wait for two readings alike, and "Mr."
        // over a settled "mister" is that word again.
        Case{"AnAbbreviationWaitsForTwoReadingsAlike",
            {{.heardTo = 1.6,
                 .reading = "please@0-0.3 call@0.35-0.6 mister@0.65-1.0 Kowalski@1.05-1.6",
                 .settled = "",
                 .guess = "please call mister Kowalski"},
                {.heardTo = 2.1,
                    .reading = "please@0-0.3 call@0.35-0.6 Mr.@0.65-1.0 Kowalski@1.05-1.6 today@1.7-2.1",
                    .settled = "please call",
                    .guess = "Mr. Kowalski today"},
                {.heardTo = 2.6,
                    .reading = "please@0-0.3 call@0.35-0.6 Mr.@0.65-1.0 Kowalski@1.05-1.6 today@1.7-2.1 at@2.2-2.6",
                    .settled = "Mr. Kowalski today",
                    .guess = "at"}},
            "please call mister Kowalski today at", {{"Mr.", "mister"}}, "please call Mr. Kowalski today at"},
        Case{"AnAbbreviationOverTheBorder",
            {{.heardTo = 1.2, .reading = "please@0-0.3 call@0.35-0.6 mister@0.65-1.0 Ko@1.05-1.2"},
                {.heardTo = 1.7,
                    .reading = "please@0-0.3 call@0.35-0.6 mister@0.65-1.0 Kowalski@1.05-1.7",
                    .settled = "please call mister",
                    .guess = "Kowalski"},
                {.heardTo = 2.2,
                    .reading = "please@0-0.3 call@0.35-0.6 Mr.@0.65-1.0 Kowalski@1.05-1.6 now@1.7-2.2",
                    .settled = "Kowalski",
                    .guess = "now"},
                {.heardTo = 2.7,
                    .reading = "please@0-0.3 call@0.35-0.6 Mr.@0.65-1.0 Kowalski@1.05-1.6 now@1.7-2.1 "
                               "please@2.2-2.7",
                    .settled = "now",
                    .guess = "please"}},
            "please call mister Kowalski now please", {{"Mr.", "mister"}}, "please call mister Kowalski now please"},
        // One pass mishears a name ("Mariah" for "Maria"): it shows until the next reading, and never
        // settles.
        Case{"ANameMisheardByOnePass",
            {{.heardTo = 1.5,
                 .reading = "send@0-0.3 it@0.35-0.5 to@0.55-0.7 Maria@0.75-1.5",
                 .settled = "",
                 .guess = "send it to Maria"},
                {.heardTo = 2.0,
                    .reading = "send@0-0.3 it@0.35-0.5 to@0.55-0.7 Mariah@0.75-1.2 today@1.3-2.0",
                    .settled = "send it to",
                    .guess = "Mariah today"},
                {.heardTo = 2.5,
                    .reading = "send@0-0.3 it@0.35-0.5 to@0.55-0.7 Maria@0.75-1.2 today@1.3-1.8 please@1.9-2.5",
                    .settled = "",
                    .guess = "Maria today please"},
                {.heardTo = 3.0,
                    .reading = "send@0-0.3 it@0.35-0.5 to@0.55-0.7 Maria@0.75-1.2 today@1.3-1.8 please@1.9-2.4 "
                               "Tom@2.5-3.0",
                    .settled = "Maria today please",
                    .guess = "Tom"}},
            "send it to Maria today please Tom", {}, "send it to Maria today please Tom"},
        // The guess is the latest reading's: a word one pass misheard ("blue" for "so") is gone with
        // the next reading, and the two readings after it settle what they read alike.
        Case{"TheGuessIsTheLatestReadings",
            {{.heardTo = 1.0, .reading = "okay@0-0.4 so@0.45-0.7 we@0.75-1.0", .settled = "", .guess = "okay so we"},
                {.heardTo = 1.5,
                    .reading = "okay@0-0.4 so@0.45-0.7 we@0.75-0.9 meet@1.0-1.5",
                    .settled = "okay so we",
                    .guess = "meet"},
                {.heardTo = 2.0,
                    .reading = "okay@0-0.4 so@0.45-0.7 we@0.75-0.9 meet@1.0-1.3 blue@1.35-1.6 we@1.65-2.0",
                    .settled = "meet",
                    .guess = "blue we"},
                {.heardTo = 2.5,
                    .reading = "okay@0-0.4 so@0.45-0.7 we@0.75-0.9 meet@1.0-1.3 so@1.35-1.6 we@1.65-1.9 "
                               "meet@2.0-2.5",
                    .settled = "",
                    .guess = "so we meet"},
                {.heardTo = 3.0,
                    .reading = "okay@0-0.4 so@0.45-0.7 we@0.75-0.9 meet@1.0-1.3 so@1.35-1.6 we@1.65-1.9 "
                               "meet@2.0-2.3 at@2.4-3.0",
                    .settled = "so we meet",
                    .guess = "at"}},
            "okay so we meet so we meet at", {}, "okay so we meet so we meet at"},
        // "cannot" and "can't we" are not one word run together ("gonna", "going to"): the "we" a
        // pass left out is read by the next and settles.
        Case{"AContractionAndTheWordAfterItAreNotOneWordRunTogether",
            {{.heardTo = 1.5, .reading = "I@0.1-0.2 meant@0.3-0.6 can@0.9-1.05 not@1.05-1.2 we@1.25-1.4"},
                {.heardTo = 2.0, .reading = "I@0.1-0.2 meant@0.3-0.6 cannot@0.9-1.2 wait@1.45-1.7 u@1.95-2.0"},
                {.heardTo = 2.5,
                    .reading = "I@0.1-0.2 meant@0.3-0.6 Can't@0.9-1.2 we@1.25-1.4 wait@1.45-1.7 until@1.8-2.1"},
                {.heardTo = 3.0,
                    .reading = "I@0.1-0.2 meant@0.3-0.6 can@0.9-1.05 not@1.05-1.2 we@1.25-1.4 wait@1.45-1.7 "
                               "until@1.8-2.1 March@2.2-2.6"},
                {.heardTo = 3.1,
                    .reading = "I@0.1-0.2 meant@0.3-0.6 can't@0.9-1.2 we@1.25-1.4 wait@1.45-1.7 until@1.8-2.1 "
                               "March@2.2-2.6",
                    .closes = true}},
            "I meant can't we wait until March", {{"can not", "can't"}, {"cannot", "can't"}}},
        // A word said twice at the window's opening ("the the"), then two passes leave out their
        // opening: which "the" they left out their times can't tell, so the first is kept.
        Case{"AWordSaidTwiceAtTheOpeningReadOnceByTwoPassesLeavingOutTheirOpening",
            {{.heardTo = 1.0, .reading = "The@0.1-0.3 the@0.35-0.5 meeti@0.8-1.0"},
                {.heardTo = 1.5, .reading = "the@0.2-0.4 meeting@0.55-0.9 moved@1.0-1.3", .settled = ""},
                {.heardTo = 2.0,
                    .reading = "the@0.2-0.4 meeting@0.55-0.9 moved@1.0-1.3 to@1.4-1.5 two@1.6-1.7",
                    .settled = ""},
                {.heardTo = 2.5,
                    .reading = "The@0.1-0.3 the@0.35-0.5 meeting@0.55-0.9 moved@1.0-1.3 to@1.4-1.5 two@1.6-1.8 "
                               "thirty@1.85-2.1"},
                {.heardTo = 2.6,
                    .reading = "The@0.1-0.3 the@0.35-0.5 meeting@0.55-0.9 moved@1.0-1.3 to@1.4-1.5 two@1.6-1.8 "
                               "thirty@1.85-2.1",
                    .closes = true}},
            "The the meeting moved to two thirty", {}, "The the meeting moved to two thirty"},
        // A window's first word read by one pass only, then left out by the two after it (their
        // opening): it is kept, and the words after it wait.
        Case{"AWindowsFirstWordOnePassReadLeftOutByTheTwoAfterIt",
            {{.heardTo = 1.0, .reading = "build@0.4-0.8 t@0.95-1.0"},
                {.heardTo = 1.5, .reading = "We@0.1-0.3 build@0.4-0.8 three@0.9-1.2 me@1.4-1.5"},
                {.heardTo = 2.0, .reading = "build@0.4-0.8 three@0.9-1.2 meeting@1.3-1.6", .settled = ""},
                {.heardTo = 2.5, .reading = "build@0.4-0.8 three@0.9-1.2 meeting@1.3-1.6 with@1.7-1.9", .settled = ""},
                {.heardTo = 3.0, .reading = "we@0.1-0.3 build@0.4-0.8 three@0.9-1.2 meeting@1.3-1.6 with@1.7-1.9"},
                {.heardTo = 3.2,
                    .reading = "we@0.1-0.3 build@0.4-0.8 three@0.9-1.2 meeting@1.3-1.6 with@1.7-1.9 "
                               "Oliver@2.0-2.6",
                    .closes = true}},
            "we build three meeting with Oliver"},
        // "want" settled, a pass leaves out "want to", the next reads "wanna" over the settled
        // "want": the words after it wait for a reading of the "to" it runs together.
        Case{"ALongerWordReadOverTheLastSettledOneHoldsTheWordsAfterIt",
            {{.heardTo = 1.2, .reading = "on@0.1-0.2 Sunday@0.3-0.7 want@0.8-0.9 t@1.15-1.2"},
                {.heardTo = 1.7,
                    .reading = "on@0.1-0.2 Sunday@0.3-0.7 want@0.8-0.9 to@0.95-1.1 gra@1.6-1.7",
                    .settled = "on Sunday want"},
                {.heardTo = 2.2, .reading = "on@0.1-0.2 Sunday@0.3-0.7 grab@1.3-1.6 lunch@1.65-1.9"},
                {.heardTo = 2.7,
                    .reading = "on@0.1-0.2 Sunday@0.3-0.7 wanna@0.8-1.2 grab@1.3-1.6 lunch@1.65-1.9 with@2.0-2.2 "
                               "F@2.65-2.7",
                    .settled = "",
                    .shownWhole = false},
                {.heardTo = 3.2,
                    .reading = "on@0.1-0.2 Sunday@0.3-0.7 want@0.8-0.9 to@0.95-1.1 grab@1.3-1.6 lunch@1.65-1.9 "
                               "with@2.0-2.2 Freya@2.3-2.7"},
                {.heardTo = 3.3,
                    .reading = "on@0.1-0.2 Sunday@0.3-0.7 want@0.8-0.9 to@0.95-1.1 grab@1.3-1.6 lunch@1.65-1.9 "
                               "with@2.0-2.2 Freya@2.3-2.7",
                    .closes = true}},
            "on Sunday want to grab lunch with Freya", {{"wanna", "want to"}}},
        // "will" misheard "woll" by one pass, then "you'll" read over the settled "you" by two:
        // the misheard word never stands for its rest.
        Case{"AWordOnlyOneReadingReadSoStandsForNoContractionOverTheBorder",
            {{.heardTo = 1.0, .reading = "Well@0.1-0.3 you@0.4-0.6 will@0.7-0.95"},
                {.heardTo = 1.5,
                    .reading = "Well@0.1-0.3 you@0.4-0.6 woll@0.7-0.9 finish@1.0-1.3",
                    .settled = "Well you"},
                {.heardTo = 2.0, .reading = "Well@0.1-0.3 you'll@0.4-0.9 finish@1.0-1.3 everything@1.4-1.8 w@1.95-2.0"},
                {.heardTo = 2.5,
                    .reading = "well@0.1-0.3 you'll@0.4-0.9 finish@1.0-1.3 every@1.4-1.6 thing@1.6-1.8 "
                               "with@2.0-2.3"},
                {.heardTo = 2.7,
                    .reading = "Well@0.1-0.3 you'll@0.4-0.9 finish@1.0-1.3 everything@1.4-1.8 with@2.0-2.3 "
                               "them@2.4-2.6",
                    .closes = true}},
            "Well you'll finish everything with them", {{"you will", "you'll"}, {"every thing", "everything"}}},
        // "fifty" settled where "fifty five" was said, then read "55": its rest shows in words and
        // settles once, after the next reading reads it so too.
        Case{"DigitsOverTheFirstWordOfTheirNumberShowTheRestInWords",
            {{.heardTo = 1.0, .reading = "until@0.1-0.4 fifty@0.5-0.7 fove@0.75-0.9"},
                {.heardTo = 1.5,
                    .reading = "until@0.1-0.4 fifty@0.5-0.7 paper@0.75-0.9 past@1.0-1.2",
                    .settled = "until fifty"},
                {.heardTo = 2.0,
                    .reading = "until@0.1-0.4 55@0.5-0.9 past@1.0-1.2 seven@1.3-1.6",
                    .settled = "",
                    .guess = "five past seven"},
                {.heardTo = 2.5, .reading = "until@0.1-0.4 55@0.5-0.9 past@1.0-1.2 seven@1.3-1.6 tonight@1.8-2.2"},
                {.heardTo = 2.6,
                    .reading = "until@0.1-0.4 fifty@0.5-0.7 five@0.75-0.9 past@1.0-1.2 seven@1.3-1.6 "
                               "tonight@1.8-2.2",
                    .closes = true}},
            "until fifty five past seven tonight", {{"55", "fifty five"}}, "until fifty five past seven tonight"},
        // "nineteen eighty" settled where "nineteen eighty eight" was said: a reading of the whole
        // year brings its last word.
        Case{"AYearReadWholeOverItsSettledStartBringsItsRest",
            {{.heardTo = 1.0, .reading = "in@0.1-0.2 nineteen@0.3-0.6 eighty@0.65-0.9"},
                {.heardTo = 1.5,
                    .reading = "in@0.1-0.2 nineteen@0.3-0.6 eighty@0.65-0.9 sung@0.95-1.1 she@1.2-1.3",
                    .settled = "in nineteen eighty"},
                {.heardTo = 2.0,
                    .reading = "in@0.1-0.2 nineteen@0.3-0.6 eighty@0.65-0.9 eight@0.95-1.1 she's@1.2-1.4 "
                               "late@1.5-1.7"},
                {.heardTo = 2.5, .reading = "in@0.1-0.2 1988@0.3-1.1 she's@1.2-1.4 late@1.5-1.7 again@1.8-2.1"},
                {.heardTo = 2.6,
                    .reading = "in@0.1-0.2 nineteen@0.3-0.6 eighty-eight@0.65-1.1 she's@1.2-1.4 late@1.5-1.7 "
                               "again@1.8-2.1",
                    .closes = true}},
            "in nineteen eighty eight she's late again", {{"1988", "nineteen eighty eight"}}},
        // "em" settled where "email" was said (a cut piece read alike by the pass after it): the
        // word read on over it brings the rest of its letters.
        Case{"AWordReadOnOverTheLastSettledOneBringsItsRest",
            {{.heardTo = 1.0, .reading = "some@0.1-0.4 where@0.45-0.7 em@0.9-1.0"},
                {.heardTo = 1.5,
                    .reading = "some@0.1-0.4 where@0.45-0.7 em@0.9-1.0 blue@1.0-1.2 c@1.4-1.5",
                    .settled = "some where em"},
                {.heardTo = 2.0,
                    .reading = "somewhere@0.1-0.7 email@0.9-1.2 check@1.3-1.6 this@1.7-1.8",
                    .settled = "",
                    .guess = "ail check this"},
                {.heardTo = 2.5, .reading = "somewhere@0.1-0.7 email@0.9-1.2 check@1.3-1.6 this@1.7-1.8 house@1.9-2.2"},
                {.heardTo = 2.6,
                    .reading = "somewhere@0.1-0.7 email@0.9-1.2 check@1.3-1.6 this@1.7-1.8 house@1.9-2.2",
                    .closes = true}},
            "somewhere email check this house"},
        // "its" read by two passes, the second adding "is" after it where the first read on ("its
        // very", then "its is very very"): "its" may be "it" misheard, so it waits.
        Case{"AWordAddedWhereTheReadingBeforeReadOnHoldsTheWordBeforeIt",
            {{.heardTo = 1.0, .reading = "yes@0.1-0.3 its@0.4-0.6 very@0.65-0.95"},
                {.heardTo = 1.5,
                    .reading = "yes@0.1-0.3 its@0.4-0.6 is@0.6-0.75 very@0.8-0.95 very@1.0-1.15 o@1.45-1.5",
                    .settled = "yes"},
                {.heardTo = 2.0,
                    .reading = "yes@0.1-0.3 it@0.4-0.5 is@0.55-0.75 very@0.8-0.95 very@1.0-1.15 old@1.3-1.6"},
                {.heardTo = 2.1,
                    .reading = "yes@0.1-0.3 it@0.4-0.5 is@0.55-0.75 very@0.8-0.95 very@1.0-1.15 old@1.3-1.6",
                    .closes = true}},
            "yes it is very very old", {{"its", "it is"}}, "yes it is very very old"},
        // "Tom's" over the settled "ticket" and the guessed "is" is no "ticket is" shortened: "is"
        // settles once, after "ticket", and the next reading's "ticket is" is no new words.
        Case{"AWordWithAnApostropheStandsForTwoOnlyWhereItBeginsAsTheFirst",
            {{.heardTo = 1.5, .reading = "Tom's@1.35-1.5 t@1.48-1.5"},
                {.heardTo = 2.0, .reading = "Tom's@0.9-0.9 ticket@1.24-1.78", .settled = "Tom's"},
                {.heardTo = 2.5, .reading = "Toms@1.16-1.16 ticket@1.16-1.16 is@1.79-2.35 thi@2.17-2.5"},
                {.heardTo = 3.0,
                    .reading = "Tom's@0.66-1.08 middle@1.53-1.53 is@1.63-1.98 this@2.15-2.3 afternoo@2.48-2.98"},
                {.heardTo = 3.5,
                    .reading = "Toms@0.74-1.01 ticket@0.99-1.71 is@1.48-2.1 this@1.71-1.71 afternoon.@2.42-2.42"},
                {.heardTo = 4.0, .reading = "Tom's@0.98-1.23 ticket@1.2-1.82 is@1.74-2.28 She@3.86-3.86"},
                {.heardTo = 4.5,
                    .reading = "Tom's@0.9-1.2 ticket@1.2-1.8 is@1.8-2.2 this@2.2-2.4 afternoon@2.4-3.0 she@3.6-3.9 "
                               "won't@4.0-4.4",
                    .closes = true}},
            "Tom's ticket is this afternoon she won't", {{"Toms", "Tom's"}}},
        twoMinutesOfDictation()),
    [](const auto& info) { return info.param.name; });

// Each pass reads one more word; every third one, from the second, writes the contractions out, the
// others keep them short: the settled text is the utterance once, in the order spoken.
TEST(LiveTextTracker, ManyPassesOverALongUtteranceNeitherRepeatNorDropAWord)
{
    const std::vector<std::string> shortForm = {"I'm", "sure", "we're", "late", "but", "it's", "fine", "and", "I'm",
        "glad", "you're", "here", "so", "let's", "go"};
    const std::vector<std::string> longForm = {"I am", "sure", "we are", "late", "but", "it is", "fine", "and", "I am",
        "glad", "you are", "here", "so", "let us", "go"};
    const SameSpeech same
        = {{"I am", "I'm"}, {"we are", "we're"}, {"it is", "it's"}, {"you are", "you're"}, {"let us", "let's"}};
    LiveTextTracker tracker;
    std::string whole;
    for (std::size_t n = 1; n <= shortForm.size(); ++n) {
        Words reading;
        for (std::size_t i = 0; i < n; ++i) {
            const auto words = split(n % 3 == 2 ? longForm[i] : shortForm[i]);
            const double each = 0.4 / static_cast<double>(words.size());
            for (std::size_t w = 0; w < words.size(); ++w) {
                const double start = 0.5 * static_cast<double>(i) + each * static_cast<double>(w);
                reading.push_back({words[w], start, start + each});
            }
        }
        append(whole, tracker.next(reading, 0.5 * static_cast<double>(n)).settled);
    }
    append(whole, tracker.settleAll());
    EXPECT_EQ(utf8(spoken(whole, same)),
        utf8(spoken("I'm sure we're late but it's fine and I'm glad you're here so let's go", same)))
        << whole;
}

} // namespace
