/*
 * Exercises SoundAlike from the bottom up: edit distance, sound keys and the near-miss decision
 * come first, then the tokens a text is cut into, then fix, which swaps runs of tokens for target
 * texts. The fix tests pass in a WordList in place of a dictionary, so each one decides which
 * words count as real. A random comparison against a plain reference backs the hand-picked
 * distances.
 */
#include "text/SoundAlike.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

using namespace tamblor;

namespace {

// A real-word test over a fixed list that records what it was asked.
struct WordList {
    std::set<std::string> words;
    std::vector<std::string> asked;

    SoundAlike::RealWordTest test()
    {
        // The callable keeps a pointer to this WordList, so the list must outlive it. Each word is
        // noted before the lookup, so misses are recorded too.
        return [this](std::string_view word) {
            asked.emplace_back(word);
            return words.contains(std::string(word));
        };
    }
};

TEST(SoundAlike, EditDistanceCountsUserPerceivedCharacters)
{
    EXPECT_EQ(SoundAlike::editDistance("sunday", "saturday"), 3u);
    EXPECT_EQ(SoundAlike::editDistance("", "abc"), 3u);
    EXPECT_EQ(SoundAlike::editDistance("abc", ""), 3u);
    // Counted by code points this would be 2: e replaced by é, and the combining accent removed.
    EXPECT_EQ(SoundAlike::editDistance("cafe\u0301", "café"), 1u) << "e + accent is one character";
    EXPECT_EQ(SoundAlike::editDistance("cafe\u0301s", "cafe"), 2u);
    EXPECT_EQ(SoundAlike::editDistance("👍🏽x", "x"), 1u);
}

// Plain Levenshtein distance over bytes, as a reference for the banded computation.
std::size_t referenceDistance(const std::string& a, const std::string& b)
{
    // d[i][j] is the distance between the first i bytes of a and the first j bytes of b. Bytes
    // match characters here because the test words are plain ASCII.
    std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
    for (std::size_t i = 0; i <= a.size(); ++i) {
        for (std::size_t j = 0; j <= b.size(); ++j) {
            // Against an empty prefix the distance is the other prefix's length, which i + j gives
            // as one of them is 0.
            d[i][j] = i == 0 || j == 0
                ? i + j
                : std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
        }
    }
    return d[a.size()][b.size()];
}

TEST(SoundAlike, EditDistanceAgreesWithThePlainComputation)
{
    // The fixed seed makes a failing pair come back on the next run.
    std::mt19937 random(7);
    const auto word = [&] {
        // Lengths run from 0 to 11, so empty words take part too.
        std::string text(random() % 12, 'a');
        for (char& c : text) {
            c = "abcde"[random() % 5];
        }
        return text;
    };
    for (int i = 0; i < 2000; ++i) {
        const std::string a = word();
        const std::string b = word();
        ASSERT_EQ(SoundAlike::editDistance(a, b), referenceDistance(a, b)) << a << " / " << b;
    }
    const std::string longer(80, 'x');
    EXPECT_EQ(SoundAlike::editDistance(longer, longer + "yy"), 2u);
}

TEST(SoundAlike, SoundKeys)
{
    // The keys show the rules at work: vowels drop out except at the start (ocean gives osn), c
    // turns to s before e or y but to k before l (cycle gives skl), and a repeated sound counts
    // once even across a vowel (bab gives b).
    const std::pair<const char*, const char*> cases[] = {
        {"kubernetes", "kbrnts"},
        {"schmidt", "smdt"},
        {"phone", "fn"},
        {"quick", "kwk"},
        {"cycle", "skl"},
        {"xylophone", "kslfn"},
        {"bab", "b"},
        {"ocean", "osn"},
        {"ac", "ak"},
        {"", ""},
    };
    for (const auto& [word, key] : cases) {
        EXPECT_EQ(SoundAlike::soundKey(word), key) << word;
    }
}

TEST(SoundAlike, NearMisses)
{
    struct Case {
        const char* heard;
        const char* known;
        bool nearMiss;
    };
    // clavio and gitlab are both two edits from their known text (c to k and an added y; l to h
    // and a to u), yet only clavio passes: the edit count alone doesn't decide.
    const Case cases[] = {
        {"kubernetis", "Kubernetes", true},
        {"cuber netes", "Kubernetes", true},
        {"kub", "Kubernetes", false},
        {"abc", "abc", false}, // a known text needs 4 letters, even when identical
        {"Bjork", "Björk", true}, // equal folded letters
        {"clavio", "Klaviyo", true},
        {"tomato", "Kubernetes", false},
        {"gitlab", "github", false}, // different keys, two edits on a short word
        {"kubernetus", "Kubernetes", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SoundAlike::isNearMiss(c.heard, c.known), c.nearMiss) << c.heard << " / " << c.known;
    }
}

TEST(SoundAlike, TokensBlockDigitsSignsAndAbbreviations)
{
    const std::string text = "(kubernetis) e.g. kubernetis-2 rock&roll it's a@b \u00ABZoë\u00BB ...";
    const auto tokens = SoundAlike::tokenize(text);
    ASSERT_EQ(tokens.size(), 8u);
    EXPECT_EQ(tokens[0].text, "kubernetis");
    EXPECT_TRUE(tokens[0].leadingPunctuation);
    EXPECT_TRUE(tokens[0].trailingPunctuation);
    // The core offsets are bytes into the whole text, end excluded: here 1 and 11, which leaves
    // out both parentheses.
    EXPECT_EQ(text.substr(tokens[0].coreBegin, tokens[0].coreEnd - tokens[0].coreBegin), "kubernetis");
    EXPECT_TRUE(tokens[1].isBlocking()) << "e.g.";
    EXPECT_TRUE(tokens[2].isBlocking()) << "digit";
    EXPECT_TRUE(tokens[3].isBlocking()) << "& inside the letters";
    EXPECT_EQ(tokens[4].text, "it's");
    EXPECT_FALSE(tokens[4].leadingPunctuation);
    EXPECT_TRUE(tokens[5].isBlocking()) << "@";
    EXPECT_EQ(tokens[6].text, "Zoë");
    EXPECT_TRUE(tokens[7].isBlocking()) << "no letters";
    EXPECT_TRUE(tokens[7].leadingPunctuation && tokens[7].trailingPunctuation);
}

TEST(SoundAlike, FixesRunsThatAreNotRealWords)
{
    struct Case {
        const char* input;
        const char* expected;
    };
    // Only the letters are swapped: brackets, full stops, tabs and double spaces come through as
    // they were. A comma between two tokens keeps them from joining.
    const Case cases[] = {
        {"deploy it on cuber netes today", "deploy it on Kubernetes today"},
        {"on cuber netes.", "on Kubernetes."},
        {"on cuber-netes now", "on Kubernetes now"},
        {"cuber, netes", "cuber, netes"},
        {"(kubernetis) is up", "(Kubernetes) is up"},
        {"the Kubernetes cluster", "the Kubernetes cluster"},
        {"e.g. kubernetis-2 and kubernetis2", "e.g. kubernetis-2 and kubernetis2"},
        {"  two  spaces\tkubernetis\n", "  two  spaces\tKubernetes\n"},
        {"", ""},
    };
    // netes is listed as real and cuber isn't, so "cuber netes" may still be replaced: one unreal
    // word is enough.
    WordList realWords{{"deploy", "it", "on", "today", "netes", "the", "cluster", "is", "up"}, {}};
    for (const auto& c : cases) {
        EXPECT_EQ(SoundAlike::fix(c.input, {"Kubernetes"}, realWords.test()), c.expected) << c.input;
    }
}

TEST(SoundAlike, AccentsOnlyDifferenceIsFixedEvenForRealWords)
{
    WordList realWords{{"ask", "Bjork", "Bjo\u0308rk", "about", "it"}, {}};
    EXPECT_EQ(SoundAlike::fix("ask Bjork about it", {"Björk"}, realWords.test()), "ask Björk about it");
    // The same with the accent typed as a combining mark: it belongs to its letter.
    EXPECT_EQ(SoundAlike::fix("ask (Bjo\u0308rk) about it", {"Björk"}, realWords.test()), "ask (Björk) about it");
    EXPECT_EQ(SoundAlike::fix("ask Björk about it", {"Björk"}, realWords.test()), "ask Björk about it");
}

TEST(SoundAlike, RealWordsAreNeverReplaced)
{
    // Here cuber and netes are both real, so the same run stays as it is.
    WordList realWords{{"cuber", "netes", "clever", "cube"}, {}};
    EXPECT_EQ(SoundAlike::fix("cuber netes", {"Kubernetes"}, realWords.test()), "cuber netes");
    EXPECT_EQ(SoundAlike::fix("a clever cube", {"Klever"}, realWords.test()), "a clever cube");
}

TEST(SoundAlike, UnusableTargetsAreIgnored)
{
    WordList nothingIsReal;
    for (const std::vector<std::string>& targets : {std::vector<std::string>{}, {"K8s"}, {"Kub"}, {"C++ lang"}}) {
        EXPECT_EQ(SoundAlike::fix("kubs and kubernetis", targets, nothingIsReal.test()), "kubs and kubernetis");
    }
    // One list serves all four rounds, so this shows that no word was looked up in any of them.
    EXPECT_TRUE(nothingIsReal.asked.empty());
}

TEST(SoundAlike, TargetsAreTriedInListOrderAndAnExactOneStops)
{
    WordList nothingIsReal;
    // The second target must not turn the new "Kubernetes" back into "kubernetis".
    EXPECT_EQ(SoundAlike::fix("on kubernetis", {"Kubernetes", "kubernetis"}, nothingIsReal.test()), "on Kubernetes");
    EXPECT_EQ(SoundAlike::fix("on kubernetis", {"kubernetis", "Kubernetes"}, nothingIsReal.test()), "on kubernetis");
}

TEST(SoundAlike, ANewTargetListIsUsedAtOnce)
{
    WordList nothingIsReal;
    // The text stays the same while the targets change from call to call, so anything kept from an
    // earlier list would show in the result.
    const std::string text = "clavio on kubernetis";
    EXPECT_EQ(SoundAlike::fix(text, {"Kubernetes"}, nothingIsReal.test()), "clavio on Kubernetes");
    EXPECT_EQ(SoundAlike::fix(text, {"Klaviyo"}, nothingIsReal.test()), "Klaviyo on kubernetis");
    EXPECT_EQ(SoundAlike::fix(text, {"Klaviyo", "Kubernetes"}, nothingIsReal.test()), "Klaviyo on Kubernetes");
}

TEST(SoundAlike, LongerTargetsAreTriedFirst)
{
    WordList realWords{{"read", "the", "new", "times", "in", "york"}, {}};
    // York comes first in the list, but applied alone it would give "read the new York times".
    EXPECT_EQ(SoundAlike::fix("read the new yorc times", {"York", "New York Times"}, realWords.test()),
        "read the New York Times");
    EXPECT_EQ(SoundAlike::fix("in yorc", {"York", "New York Times"}, realWords.test()), "in York");
}

TEST(SoundAlike, OneMoreTokenThanTheTargetHasWords)
{
    WordList realWords{{"on", "cube", "er", "netes"}, {}};
    // "kuber ne tes" is three tokens for a one-word target: too many; "kuber netes" is two.
    EXPECT_EQ(SoundAlike::fix("on kuber netes", {"Kubernetes"}, realWords.test()), "on Kubernetes");
    EXPECT_EQ(SoundAlike::fix("on kuber ne tes", {"Kubernetes"}, realWords.test()), "on kuber ne tes");
    // "kubernete" is replaced by itself, one edit from the target, and the s stays behind.
    EXPECT_EQ(SoundAlike::fix("on kubernete s", {"Kubernetes"}, realWords.test()), "on Kubernetes s")
        << "a one-letter token never joins a longer run";
}

} // namespace
