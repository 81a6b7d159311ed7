// What text shaping costs on one dictation: a 200-rule personal dictionary, sound-alike fixes against a
// 500-word list and British spelling, applied to a 300-word dictation. Goal: under 2 ms together.
//
//     cmake --preset bench && cmake --build --preset bench --target shaping_bench && build/bench/bin/shaping_bench
#include "text/PersonalDictionary.h"
#include "text/SoundAlike.h"
#include "text/Spelling.h"

#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <unordered_set>
#include <vector>

using namespace tamblor;

namespace {

// Times three text shaping steps, each alone and then chained, on one input generated from a fixed
// seed. These words make up most of the dictation, supply the phrases for half of the dictionary
// rules, and form the set of real words that the sound-alike step asks about. The targets, the
// rules and the dictation are built together in one shared Fixture, which every benchmark fetches
// before its timed loop.
const std::vector<std::string> commonWords{
    "the",
    "a",
    "and",
    "to",
    "of",
    "in",
    "it",
    "is",
    "that",
    "we",
    "you",
    "for",
    "on",
    "with",
    "this",
    "will",
    "be",
    "can",
    "have",
    "not",
    "but",
    "our",
    "team",
    "project",
    "meeting",
    "tomorrow",
    "about",
    "please",
    "send",
    "deploy",
    "cluster",
    "server",
    "release",
    "review",
    "change",
    "update",
    "customer",
    "report",
    "favorite",
    "color",
    "center",
    "organize",
    "realize",
    "behavior",
    "analyze",
    "gray",
    "traveling",
    "program",
    "plan",
    "week",
    "today",
    "morning",
    "call",
    "note",
    "after",
    "before",
    "again",
    "quick",
    "check",
    "data",
    "issue",
    "fix",
    "build",
    "test",
    "new",
    "old",
    "good",
    "great",
    "thanks",
    "maybe",
    "should",
    "would",
    "could",
    "there",
    "their",
    "then",
    "than",
    "when",
    "what",
    "which",
    "while",
    "summarize",
    "prioritize",
    "neighbor",
    "theater",
    "modeling",
    "canceled",
    "defense",
    "catalog",
};

// Made-up names and terms such as a user keeps in the word list.
std::vector<std::string> makeTargets(std::mt19937& random)
{
    static const std::string consonants = "bcdfgklmnprstvz";
    static const std::string vowels = "aeiou";
    const auto syllable = [&] {
        std::string s(1, consonants[random() % consonants.size()]);
        s += vowels[random() % vowels.size()];
        if (random() % 2 == 0) {
            s += consonants[random() % consonants.size()];
        }
        return s;
    };
    const auto name = [&] {
        // Two or three syllables of two or three letters each, so a name has 4 to 9 letters.
        std::string word = syllable() + syllable() + (random() % 2 == 0 ? syllable() : std::string());
        // Works because a syllable starts with a lowercase ASCII consonant: 'k' (107) less 32 is
        // 'K' (75).
        word[0] = static_cast<char>(word[0] - ('a' - 'A'));
        return word;
    };
    std::vector<std::string> targets;
    for (int i = 0; i < 500; ++i) {
        // Every fifth entry is a two-word name, 100 of the 500.
        targets.push_back(i % 5 == 0 ? name() + " " + name() : name());
    }
    // The names that the misheard words in makeDictation stand for. Both overwrite single-word
    // entries, as neither 17 nor 42 is a multiple of 5, and the list stays at 500.
    targets[17] = "Kubernetes";
    targets[42] = "Klaviyo";
    return targets;
}

PersonalDictionary makeDictionary(std::mt19937& random)
{
    PersonalDictionary dictionary;
    for (int i = 0; i < 200; ++i) {
        // Half of the rules name phrases that occur in the dictation's vocabulary, half do not.
        std::string say = i % 2 == 0
            ? commonWords[random() % commonWords.size()] + " " + commonWords[random() % commonWords.size()]
            : "acme product " + std::to_string(i);
        // The ids are new on each run; the seed fixes only the phrases.
        dictionary.replacements.push_back({QUuid::createUuid(), std::move(say), "Replacement " + std::to_string(i)});
    }
    return dictionary;
}

std::string makeDictation(std::mt19937& random)
{
    std::string text;
    for (int i = 0; i < 300; ++i) {
        if (!text.empty()) {
            // The sentence end is tested first, so word 84, a multiple of both 12 and 7, gets a
            // full stop and not a comma.
            text += i % 12 == 0 ? ". " : (i % 7 == 0 ? ", " : " ");
        }
        // Happens at 5, 45, 85 and so on up to 285, so 8 times.
        if (i % 40 == 5) {
            text += "cuber netes";
            // The two halves count as two of the 300 words, so one more index is used up.
            ++i;
        } else if (i % 50 == 9) {
            // Happens at 9, 59, 109, 159, 209 and 259, so 6 times.
            text += "clavio";
        } else {
            text += commonWords[random() % commonWords.size()];
        }
    }
    return text + ".";
}

// The members are initialized in the order they are declared, and three of them draw from the same
// generator. The generator must therefore stay first, and swapping the others changes the
// generated text.
struct Fixture {
    std::mt19937 random{20261214};
    std::vector<std::string> targets = makeTargets(random);
    PersonalDictionary dictionary = makeDictionary(random);
    std::string dictation = makeDictation(random);
    std::unordered_set<std::string> realWords{commonWords.begin(), commonWords.end()};
    // Holds a pointer to this Fixture, so a copied or moved Fixture would still ask the old one's
    // realWords.
    SoundAlike::RealWordTest isRealWord
        = [this](std::string_view word) { return realWords.contains(std::string(word)); };
};

Fixture& fixture()
{
    // Built on the first call, which comes before the caller's timed loop, and then kept until the
    // program exits.
    static Fixture shared;
    return shared;
}

void DictionaryRules(benchmark::State& state)
{
    auto& f = fixture();
    for (auto _ : state) {
        benchmark::DoNotOptimize(f.dictionary.apply(f.dictation));
    }
}

std::size_t occurrences(const std::string& text, const std::string& word)
{
    std::size_t count = 0;
    // Moves on by one character after a match, so overlapping matches count too: "aa" occurs twice
    // in "aaa".
    for (auto at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
        ++count;
    }
    return count;
}

void SoundAlikeFixes(benchmark::State& state)
{
    auto& f = fixture();
    std::string fixed;
    for (auto _ : state) {
        fixed = SoundAlike::fix(f.dictation, f.targets, f.isRealWord);
        benchmark::DoNotOptimize(fixed);
    }
    // Shows beside the time whether the fixes took place: the dictation has 8 places for
    // Kubernetes and 6 for Klaviyo. The text counted is that of the last iteration.
    state.SetLabel(std::to_string(occurrences(fixed, "Kubernetes")) + " Kubernetes, "
        + std::to_string(occurrences(fixed, "Klaviyo")) + " Klaviyo");
}

// The same with a word list that changed since the last dictation (prepared afresh each time).
void SoundAlikeFixesNewWordList(benchmark::State& state)
{
    auto& f = fixture();
    // A copy, so the shared list stays as it is for the other benchmarks.
    auto targets = f.targets;
    int round = 0;
    for (auto _ : state) {
        // The last letter runs from a to z and starts over, so the list differs from that of the
        // iteration before, though it comes back after 26.
        targets.back() = "Zorblat" + std::string(1, static_cast<char>('a' + round++ % 26));
        benchmark::DoNotOptimize(SoundAlike::fix(f.dictation, targets, f.isRealWord));
    }
}

void BritishSpelling(benchmark::State& state)
{
    auto& f = fixture();
    for (auto _ : state) {
        benchmark::DoNotOptimize(Spelling::british(f.dictation, {}));
    }
}

// The three steps as a dictation goes through them.
void AllThreeTogether(benchmark::State& state)
{
    auto& f = fixture();
    for (auto _ : state) {
        // Each step takes the text the last one returned, so the sound-alike step sees the
        // dictionary's replacements here, unlike when it is timed alone.
        std::string text = f.dictionary.apply(f.dictation);
        text = SoundAlike::fix(text, f.targets, f.isRealWord);
        benchmark::DoNotOptimize(Spelling::british(text, {}));
    }
}

} // namespace

BENCHMARK(DictionaryRules)->Unit(benchmark::kMillisecond);
BENCHMARK(SoundAlikeFixes)->Unit(benchmark::kMillisecond);
BENCHMARK(SoundAlikeFixesNewWordList)->Unit(benchmark::kMillisecond);
BENCHMARK(BritishSpelling)->Unit(benchmark::kMillisecond);
BENCHMARK(AllThreeTogether)->Unit(benchmark::kMillisecond);
