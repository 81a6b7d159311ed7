// Spare key codes lent to characters the layout lacks, run after run, with the keyboard map's
// change done or refused: a run meets only the lendings the server really made.
#include "platform/linux/X11SpareKeys.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tamblor {
namespace {

using namespace std::chrono_literals;
using Clock = X11SpareKeys::Clock;

constexpr unsigned long alpha = 0x10003B1; // α
constexpr unsigned long beta = 0x10003B2; // β
constexpr unsigned long gamma = 0x10003B3; // γ
constexpr unsigned long omega = 0x10003C9; // ω

// One typing run: the codes free as it starts, the characters it lends codes to (in order; a
// character already bound is typed with its code), and whether the map's change went through.
struct TypingRun {
    std::chrono::milliseconds at;
    std::vector<unsigned char> free;
    std::vector<unsigned long> characters;
    bool bound = true;
};

struct Case {
    const char* name;
    std::vector<TypingRun> runs;
    // Then, in a run 5 s later with no free code: the code each character is still bound to.
    std::map<unsigned long, std::optional<unsigned char>> after;
};

void play(X11SpareKeys& keys, const TypingRun& run)
{
    const Clock::time_point now = Clock::time_point{} + run.at;
    keys.startRun(run.free);
    for (const unsigned long character : run.characters) {
        if (keys.boundTo(character, now))
            continue;
        ASSERT_TRUE(keys.lend(character, now).has_value());
    }
    keys.bound(run.bound);
    if (!run.bound)
        return;
    for (const unsigned long character : run.characters)
        keys.used(*keys.boundTo(character, now), now);
}

TEST(X11SpareKeys, ARunMeetsOnlyTheLendingsTheServerMade)
{
    const std::vector<Case> cases{
        {"bound: the next run types with the code again", {{0ms, {200}, {alpha}}}, {{alpha, 200}}},
        {"refused on a free code: nothing is bound to it", {{0ms, {200}, {omega}, false}}, {{omega, std::nullopt}}},
        // "ωω" typed right after "αα" while the user held a modifier: the code still gives α.
        {"refused on a code lent to another character: it still gives that one",
            {{0ms, {200}, {alpha}}, {3000ms, {}, {omega}, false}}, {{alpha, 200}, {omega, std::nullopt}}},
        {"refused while two characters trade codes: each keeps its old one",
            {{0ms, {200, 201}, {alpha, beta}}, {3000ms, {}, {gamma, alpha}, false}},
            {{alpha, 200}, {beta, 201}, {gamma, std::nullopt}}},
        {"refused, then bound in the next run",
            {{0ms, {200}, {alpha}}, {3000ms, {}, {omega}, false}, {3500ms, {}, {omega}}},
            {{alpha, std::nullopt}, {omega, 200}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        X11SpareKeys keys(2000ms);
        for (const TypingRun& run : c.runs)
            play(keys, run);
        keys.startRun({});
        const Clock::time_point later = Clock::time_point{} + 5000ms;
        for (const auto& [character, code] : c.after)
            EXPECT_EQ(keys.boundTo(character, later), code) << std::hex << character;
    }
}

// A code found empty on the server is free again, whatever was lent to it.
TEST(X11SpareKeys, ACodeClearedBySomeoneElseIsFreeAgain)
{
    X11SpareKeys keys(2000ms);
    play(keys, {0ms, {200}, {alpha}});
    EXPECT_TRUE(keys.stillLent(200, false));
    EXPECT_FALSE(keys.stillLent(200, true));
    keys.startRun({});
    EXPECT_EQ(keys.boundTo(alpha, Clock::time_point{} + 100ms), std::nullopt);
}

} // namespace
} // namespace tamblor
