/*
 * Checks the record of key events the program posts itself, which lets it tell them from the
 * user's when they come back. Each post is noted with its key, direction and time, and a later
 * claim with the same key and direction uses up one note. Notes expire after a lifetime and are
 * bounded in number, so a lost event can't swallow a later key of the user's. The same notes and
 * claims also decide which keys count as held by the program.
 */
#include "platform/linux/X11OwnKeyPosts.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace tamblor {
namespace {

using namespace std::chrono_literals;

constexpr int xV = 55, xReturn = 36;
// Every call takes its time as an argument, so expiry is tested by adding to this fixed point,
// without waiting.
const Scheduler::TimePoint start{100s};

TEST(X11OwnKeyPostsTest, ClaimsEachNotedKeyEventOnceInEitherDirection)
{
    X11OwnKeyPosts posts;
    posts.note(xV, true, start);
    posts.note(xV, false, start);
    posts.note(xV, true, start);

    EXPECT_FALSE(posts.claim(xReturn, true, start + 1ms)); // another key
    // The release is claimed while an earlier press is still unclaimed: the two directions don't
    // wait for each other.
    EXPECT_TRUE(posts.claim(xV, false, start + 1ms));
    EXPECT_FALSE(posts.claim(xV, false, start + 1ms)); // a second release is the user's
    EXPECT_TRUE(posts.claim(xV, true, start + 1ms));
    // Two presses noted at the same instant stay two notes, so a second claim succeeds and only
    // the third fails.
    EXPECT_TRUE(posts.claim(xV, true, start + 1ms));
    EXPECT_FALSE(posts.claim(xV, true, start + 1ms));
}

TEST(X11OwnKeyPostsTest, ANoteForAnEventThatNeverCameCannotHideTheUsersLaterKey)
{
    struct Case {
        const char* name;
        Scheduler::Duration userKeyAfter;
        bool claimed;
    };
    // The limit is inclusive: a note exactly one lifetime old still matches, and one 1ms older
    // doesn't.
    const Case cases[] = {
        {"our own event, late but alive", X11OwnKeyPosts::lifetime, true},
        {"the user's key after the note expired", X11OwnKeyPosts::lifetime + 1ms, false},
        {"the user's key long after", 1h, false},
    };
    for (const auto& c : cases) {
        X11OwnKeyPosts posts;
        posts.note(xReturn, true, start);
        EXPECT_EQ(posts.claim(xReturn, true, start + c.userKeyAfter), c.claimed) << c.name;
    }
}

// The keys the program holds itself (the Control of its Ctrl+V) are not the user's modifiers: from
// the moment their press is noted until their release has come back, or could no longer come.
TEST(X11OwnKeyPostsTest, HoldsAKeyFromItsPressUntilItsReleaseCameBack)
{
    constexpr int xControl = 37;
    struct Case {
        const char* name;
        std::function<void(X11OwnKeyPosts&)> steps;
        bool holds;
    };
    const std::vector<Case> cases{
        {"nothing posted", [](X11OwnKeyPosts&) {}, false},
        {"pressed", [](X11OwnKeyPosts& p) { p.note(xControl, true, start); }, true},
        {"pressed, its press come back",
            [](X11OwnKeyPosts& p) {
                p.note(xControl, true, start);
                p.claim(xControl, true, start);
            },
            true},
        {"pressed long ago and never let go", [](X11OwnKeyPosts& p) { p.note(xControl, true, start - 1h); }, true},
        {"released, the release on its way",
            [](X11OwnKeyPosts& p) {
                p.note(xControl, true, start);
                p.note(xControl, false, start);
            },
            true},
        {"released, the release come back",
            [](X11OwnKeyPosts& p) {
                p.note(xControl, true, start);
                p.note(xControl, false, start);
                p.claim(xControl, true, start);
                p.claim(xControl, false, start);
            },
            false},
        {"released, the release lost",
            [](X11OwnKeyPosts& p) {
                // Both notes are two lifetimes old at the time of asking, so the release can no
                // longer come and the key counts as let go. A press with no release noted stays
                // held, however old.
                p.note(xControl, true, start - 2 * X11OwnKeyPosts::lifetime);
                p.note(xControl, false, start - 2 * X11OwnKeyPosts::lifetime);
            },
            false},
        {"released and pressed again",
            [](X11OwnKeyPosts& p) {
                p.note(xControl, true, start);
                p.note(xControl, false, start);
                // Only the release is claimed; the first press's note is still outstanding when
                // the key is pressed again.
                p.claim(xControl, false, start);
                p.note(xControl, true, start);
            },
            true},
        {"another key pressed", [](X11OwnKeyPosts& p) { p.note(xV, true, start); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        X11OwnKeyPosts posts;
        c.steps(posts);
        EXPECT_EQ(posts.holds(xControl, start), c.holds);
        // The whole set, indexed by key code, must agree with the single-key question.
        EXPECT_EQ(posts.held(start)[xControl], c.holds);
    }
}

TEST(X11OwnKeyPostsTest, KeepsOnlyTheNewestNotesWhenNothingClaimsThem)
{
    // Posting with no tap running: the notes stay bounded and the oldest go first.
    X11OwnKeyPosts posts;
    posts.note(xReturn, true, start);
    // One note plus a full capacity of others is one too many, so exactly the first must go.
    for (std::size_t i = 0; i < X11OwnKeyPosts::capacity; ++i) {
        posts.note(xV, true, start);
    }
    // All notes carry the same time, so this one was pushed out, not expired.
    EXPECT_FALSE(posts.claim(xReturn, true, start));
    for (std::size_t i = 0; i < X11OwnKeyPosts::capacity; ++i) {
        ASSERT_TRUE(posts.claim(xV, true, start)) << i;
    }
    EXPECT_FALSE(posts.claim(xV, true, start));
}

} // namespace
} // namespace tamblor
