/*
 * Checks how spoken command phrases are recognised in dictated text. PhraseMatcher turns a phrase
 * into a regular expression body that forgives small variations; ScratchCommand looks for a phrase
 * at the start, at the end or after other words, and SendCommand looks at the end. The detect
 * calls return the text left over together with a flag, and hand back the text unchanged when
 * nothing matched.
 */
#include "text/PhraseMatcher.h"
#include "text/ScratchCommand.h"
#include "text/SendCommand.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace tamblor;

namespace {

const std::vector<std::string> scratchPhrases{"scratch that"};
const std::vector<std::string> sendPhrases{"send message", "press enter"};
const std::vector<std::string> notePhrases{"note to self"};

TEST(PhraseMatcher, BodyForgivesArticlesPluralsAndThisOrThat)
{
    // Case, double spaces and punctuation of the phrase are dropped. Each word may have an article
    // before it and a plural s after it, but "that" becomes "that or this" without a plural, and
    // "myself" also accepts "self".
    EXPECT_EQ(PhraseMatcher::body("Scratch  that!"),
        "(?:(?:the|a|an|my)\\s+)?scratchs?[\\s,.-]+(?:(?:the|a|an|my)\\s+)?(?:that|this)");
    EXPECT_EQ(PhraseMatcher::body("note to myself"),
        "(?:(?:the|a|an|my)\\s+)?notes?[\\s,.-]+(?:(?:the|a|an|my)\\s+)?tos?[\\s,.-]+"
        "(?:(?:the|a|an|my)\\s+)?(?:my)?self");
    // A phrase without a single word has no body at all, rather than an empty one that would match
    // everywhere.
    EXPECT_FALSE(PhraseMatcher::body(""));
    EXPECT_FALSE(PhraseMatcher::body(" ?! -- "));
}

TEST(ScratchCommand, DetectAtStart)
{
    using Detection = ScratchCommand::Detection;
    struct Case {
        const char* text;
        const std::vector<std::string>* phrases;
        bool requireBreak;
        Detection expected;
    };
    const Case cases[] = {
        {"Scratch that.", &scratchPhrases, true, {"", true}},
        {"Um, okay, scratch this. Meet at five", &scratchPhrases, true, {"Meet at five", true}},
        {"scratch that, then write more", &scratchPhrases, true, {"then write more", true}},
        {"Scratch that idea please", &scratchPhrases, true, {"Scratch that idea please", false}},
        {"Scratch that idea please", &scratchPhrases, false, {"idea please", true}},
        {"\u201CNote to self: buy milk", &notePhrases, false, {"buy milk", true}},
        {"Notes to myself - call Bob", &notePhrases, false, {"call Bob", true}},
        {"Ähm, so well note to self", &notePhrases, false, {"", true}},
        {"I said note to self", &notePhrases, false, {"I said note to self", false}},
        {"note to selfish people", &notePhrases, false, {"note to selfish people", false}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ScratchCommand::detectAtStart(c.text, *c.phrases, c.requireBreak), c.expected) << c.text;
    }
}

TEST(ScratchCommand, EndsWithAndOccursMidway)
{
    struct Case {
        const char* text;
        bool endsWith;
        bool midway;
    };
    // Both need words before the phrase, and the dots in "... scratch that" are not words. A
    // closing "please" still counts as the end, while "idea" after the phrase leaves only the
    // midway match.
    const Case cases[] = {
        {"Scratch that.", false, false},
        {"Hello there scratch that", true, true},
        {"Hello there, scratch this please!", true, true},
        {"scratch that, hello", false, false},
        {"hello, scratch that idea", false, true},
        {"hello, scratch thatch", false, false},
        {"... scratch that", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ScratchCommand::endsWith(c.text, scratchPhrases), c.endsWith) << c.text;
        EXPECT_EQ(ScratchCommand::occursMidway(c.text, scratchPhrases), c.midway) << c.text;
    }
}

TEST(ScratchCommand, LaterPhrasesAndLaterMatchesStillCount)
{
    // The first phrase stands alone at the end; the next one has words before it.
    EXPECT_TRUE(ScratchCommand::endsWith("Scratch that.", {"scratch that", "that"}));
    // The first occurrence opens the text; the second has words before it.
    EXPECT_TRUE(ScratchCommand::occursMidway("scratch that and then scratch this", scratchPhrases));
    // "scratch that" opens the text and doesn't count, so the search has to go on to "hello",
    // which has words before it.
    EXPECT_TRUE(ScratchCommand::occursMidway("scratch that, hello", {"scratch that", "hello"}));
}

TEST(ScratchCommand, PhrasesWithoutWordsMatchNothing)
{
    const std::vector<std::string> none;
    // The texts below contain these very characters, so matching a phrase literally would show up
    // as a hit.
    const std::vector<std::string> punctuation{"...", " - "};
    for (const auto* phrases : {&none, &punctuation}) {
        EXPECT_FALSE(ScratchCommand::detectAtStart("... scratch that", *phrases, false).scratch);
        EXPECT_FALSE(ScratchCommand::endsWith("hello ...", *phrases));
        EXPECT_FALSE(ScratchCommand::occursMidway("hello - there", *phrases));
        EXPECT_FALSE(SendCommand::detect("hello ...", *phrases).send);
    }
}

TEST(SendCommand, DetectsAPhraseAtTheEnd)
{
    using Detection = SendCommand::Detection;
    // Separators before the phrase go with it: "line two -" followed by a tab leaves "line two",
    // while the line break inside the text stays. "please", "now" and "thank you" may follow the
    // phrase, "to Bob" may not, and "Resend" doesn't count as "send".
    const std::pair<const char*, Detection> cases[] = {
        {"I will be there soon, send message please.", {"I will be there soon", true}},
        {"send message", {"", true}},
        {"Press the enters now", {"", true}},
        {"ok; press enter, thank you!", {"ok", true}},
        {"Resend message", {"Resend message", false}},
        {"send message to Bob", {"send message to Bob", false}},
        {"Line one\nline two -\tsend the messages", {"Line one\nline two", true}},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(SendCommand::detect(text, sendPhrases), expected) << text;
    }
}

} // namespace
