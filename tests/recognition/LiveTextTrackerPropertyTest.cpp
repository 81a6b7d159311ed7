// Live words over many simulated dictations, each behaviour of a real recogniser on its own and
// all together, at three wanders of the word times (minute-long ones at two), over each seed's
// generated sentences and over the held-out ones: the settled words are the start of the speech
// after every pass, and at the end the speech itself, no stretch twice and none lost.
#include "recognition/LiveTextTrackerSimulation.h"
#include "recognition/LiveTextTrackerVerdict.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace tamblor;
using tamblor::test::PassQuirks;
using tamblor::test::Speech;

namespace {

struct Behaviour {
    const char* name;
    PassQuirks quirks; // its wander is the test's
    double seconds = 16.0; // each dictation's length
    unsigned firstSeed = 1;
    unsigned seeds = 40;
    std::vector<double> wanders = {0.05, 0.15, 0.3};
    // The windows close after this long when the seed is even, after `longWindow` when it is odd.
    double shortWindow = 6.0;
    double longWindow = 12.0;
    Speech speech = Speech::generated;
    // Dictations that may end wrong at each wander: none here; the benchmark measures the rate over
    // a thousand of each and over seeds no rule was made to fit (docs/benchmarks.md).
    int atMostWrong = 0;
};

constexpr PassQuirks everything = test::everyQuirk();
// Every quirk of the first simulation, over its nine sentences: the seeds of the rows below were
// found with them.
constexpr PassQuirks firstSimulation = {.wanderSeconds = 0.1,
    .shiftSeconds = 0.3,
    .onePassEarly = true,
    .zeroLength = 0.1,
    .sharedTime = 0.2,
    .untimed = 0.1,
    .slip = 0.3,
    .openingDroppedTwice = true};

const std::vector<Behaviour>& behaviours()
{
    static const std::vector<Behaviour> all = [] {
        std::vector<Behaviour> rows;
        for (const test::QuirkKind& kind : test::quirkKinds())
            rows.push_back({kind.name, kind.quirks});
        // Minute-long dictations meet every quirk at once near the settled border far more often:
        // a slip, a re-spelling and lost times in the same few passes.
        rows.push_back({"EverythingOverAMinute", everything, 60.0, 101, 60, {0.1, 0.3}, 6.0, 25.0});
        rows.push_back(
            {"HeldOutSentencesWithEverything", everything, 16.0, 1, 40, {0.05, 0.15, 0.3}, 6.0, 12.0, Speech::heldOut});
        rows.push_back({"HeldOutSentencesWithEverythingOverAMinute", everything, 60.0, 101, 30, {0.1, 0.3}, 6.0, 25.0,
            Speech::heldOut});
        // Three minutes of speech, passes up to half a second early or late and slips of one pass:
        // numbers, contractions and words run together written one way and another over many windows.
        rows.push_back({"ThreeMinutesWithPassesHalfASecondOff", {.shiftSeconds = 0.5, .slip = 0.3}, 180.0, 201, 10,
            {0.3}, 6.0, 25.0});
        rows.push_back({"TheFirstNineSentencesWithEverything", firstSimulation, 16.0, 1, 40, {0.05, 0.15, 0.3}, 6.0,
            12.0, Speech::nineSentences});
        return rows;
    }();
    return all;
}

class LiveTextTrackerProperty : public ::testing::TestWithParam<std::size_t> {};

TEST_P(LiveTextTrackerProperty, SettledWordsAreTheSpeechNoStretchTwiceAndNoneLost)
{
    const Behaviour& behaviour = behaviours()[GetParam()];
    const unsigned seeds = behaviour.seeds;
    for (const double wander : behaviour.wanders) {
        PassQuirks quirks = behaviour.quirks;
        quirks.wanderSeconds = wander;
        int repeats = 0;
        int losses = 0;
        int wrong = 0;
        int notTheStart = 0;
        int faulty = 0;
        std::vector<std::string> examples;
        for (unsigned seed = behaviour.firstSeed; seed < behaviour.firstSeed + seeds; ++seed) {
            // Windows that close every few seconds, and longer ones whose settled words are not
            // all kept.
            const double window = seed % 2 == 0 ? behaviour.shortWindow : behaviour.longWindow;
            const test::Dictation dictation
                = test::simulatedDictation(behaviour.seconds, 0.5, window, seed, quirks, behaviour.speech);
            const test::DictationVerdict verdict = test::judged(dictation);
            repeats += verdict.repeats;
            losses += verdict.loses;
            wrong += verdict.wrong;
            notTheStart += verdict.firstFault.has_value();
            faulty += !verdict.isRight();
            if (!verdict.isRight() && examples.size() < 3) {
                examples.push_back("seed " + std::to_string(seed) + ": settled \"" + verdict.settled + "\" for \""
                    + dictation.speech + "\"" + (verdict.firstFault ? "; " + *verdict.firstFault : ""));
            }
        }
        std::string shown;
        for (const std::string& example : examples)
            shown += "\n  " + example;
        EXPECT_LE(faulty, behaviour.atMostWrong)
            << behaviour.name << ", times wandering by " << wander << " s: of " << seeds << " dictations " << repeats
            << " settled a stretch twice, " << losses << " lost one, " << wrong << " settled other words, "
            << notTheStart << " settled words that were not the start of the speech on "
            << "the way" << shown;
    }
}

// Minute-long dictations with every quirk at once that the tracker once ended wrong, each where a
// slip, a re-spelling, a filler or lost times met near the settled border: "let uss", "hmm" or a
// cut-off "fo" read into "15", "its is" for "it's", "Im" read "Is am", "we're" read "wi are"
// after settled words without times.
TEST(LiveTextTrackerProperty, DictationsWithEveryQuirkThatOnceEndedWrongEndRight)
{
    for (const unsigned seed : {108U, 120U, 157U, 158U, 162U, 192U, 222U, 276U, 368U, 499U, 587U, 608U, 644U, 690U,
             733U, 795U, 896U, 908U, 933U}) {
        const double window = seed % 2 == 0 ? 6.0 : 25.0;
        const test::Dictation dictation
            = test::simulatedDictation(60.0, 0.5, window, seed, firstSimulation, Speech::nineSentences);
        const test::DictationVerdict verdict = test::judged(dictation);
        EXPECT_TRUE(verdict.isRight()) << "seed " << seed << ": settled \"" << verdict.settled << "\" for \""
                                       << dictation.speech << "\""
                                       << (verdict.firstFault ? "; " + *verdict.firstFault : "");
    }
}

// Minute-long dictations over generated sentences that the tracker once ended wrong: a number said
// twice and read as one ("twenty four twenty four" after a settled "24"); a phrase read into the
// silence before the first words, settled or not yet ("Thank you for watching. ah in"); and with
// every quirk at once, an opening left out twice after words only one pass read, "gotta" over a
// settled "got", "Mr." over a settled "mister", "I'd" read "I would", "here" read "hear", "well"
// taken for "we are" run together, a word said twice at the border read once by passes leaving
// out their openings, "Bye." read where a filler only one pass read lay, "gotta", "doesn't" and
// "sixty-two" over a settled "got", "does" and "sixty", "two hundred two hundred" read as 202 and
// 100, a window's first word only one pass read left out by the two after it, "you woll" standing
// for "you'll", "to" of "want to" left out by a pass after "want" settled, "nineteen eighty
// eight" and "55" over a settled "nineteen eighty" and "fifty", "email" over a settled "e",
// "forty-five" over a settled "for", "Thanks for watching!" read by two passes over a "They" one
// pass misheard "thing", "six twenty six twenty" read as 6, 26 and 20, "meet meet" read once as
// "meat" by passes leaving out their opening, a word a pass left out ("every") kept before the
// guessed "to" that "wanna" over a settled "want" stood for, and settled with it, and the "a" a
// pass heard of "at" at its edge settled with the "a" after it, read by a pass that left "at" out,
// and a settled "gotta" or "gonna" that a pass misheard as two words ("hold to") and the passes
// after it read as two ("got to"), the "to" settled after it, and the second of a word said twice
// ("can't can't") that a pass left out as the first settled, then lost, and a "that'" cut off at
// its apostrophe agreeing with a "that" read whole by a pass's slip ("that iss"), a "whatev" cut
// off at the edge that the next pass cut into "what ever", which a pass then left out, "we've
// we've" read "we have" and then once, "we're we're" read "we are" and then "we're we are", "all
// right all right" settled once and its second copy read "alright" by the passes after one that
// misheard it, "Thanks for watching!" read before settled words whose last had no length; and
// over the held-out sentences, "password" taken for "pass" and a slip "far" run together, and "am"
// and a last "s" read as one "ams" where the "s" ended a little before the edge.
TEST(LiveTextTrackerProperty, GeneratedDictationsThatOnceEndedWrongEndRight)
{
    struct Rows {
        const char* name;
        PassQuirks quirks;
        std::vector<unsigned> seeds;
        Speech speech = Speech::generated;
    };
    const std::vector<Rows> rows = {
        {"words written otherwise", {.wanderSeconds = 0.3}, {19, 50, 62, 73, 134, 361, 538, 689, 825, 878}},
        {"a hallucinated opening read by one pass", {.wanderSeconds = 0.3, .hallucinatedOpening = {1, 1}}, {3583}},
        {"a hallucinated opening", {.wanderSeconds = 0.3, .hallucinatedOpening = {1, 3}},
            {14, 26, 29, 35, 64, 92, 124, 138, 326}},
        {"every quirk", test::everyQuirk(0.3),
            {9, 12, 18, 24, 29, 49, 75, 86, 92, 103, 218, 221, 226, 230, 250, 268, 280, 338, 358, 436, 472, 480, 499,
                511, 583, 658, 670, 740, 804, 828, 844, 881, 884, 924, 955, 962, 996, 1247, 2365, 2852, 3096, 3601,
                3844, 4850, 4912, 5305, 5577, 5961, 8123, 8134, 8136, 8180, 8234, 8376, 8501, 8642, 8888, 9192, 9210,
                9475, 9658, 9762, 9983}},
        {"every quirk, held-out sentences", test::everyQuirk(0.3), {1310, 2249, 3438, 6793, 7613, 7958},
            Speech::heldOut},
        {"every quirk, times wandering by 0.1 s", test::everyQuirk(0.1),
            {472, 881, 2852, 3096, 3601, 4850, 4912, 5305, 5577}},
    };
    for (const Rows& row : rows) {
        for (const unsigned seed : row.seeds) {
            const double window = seed % 2 == 0 ? 6.0 : 25.0;
            const test::Dictation dictation = test::simulatedDictation(60.0, 0.5, window, seed, row.quirks, row.speech);
            const test::DictationVerdict verdict = test::judged(dictation);
            EXPECT_TRUE(verdict.isRight())
                << row.name << ", seed " << seed << ": settled \"" << verdict.settled << "\" for \"" << dictation.speech
                << "\"" << (verdict.firstFault ? "; " + *verdict.firstFault : "");
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Dictations,
    LiveTextTrackerProperty,
    ::testing::Range<std::size_t>(0, behaviours().size()),
    [](const auto& info) { return std::string(behaviours()[info.param].name); });

} // namespace
