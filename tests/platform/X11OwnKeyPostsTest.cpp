#include "platform/linux/X11OwnKeyPosts.h"

#include <gtest/gtest.h>

namespace tamblor {
namespace {

using namespace std::chrono_literals;

constexpr int xV = 55, xReturn = 36;
const Scheduler::TimePoint start{100s};

TEST(X11OwnKeyPostsTest, ClaimsEachNotedKeyEventOnceInEitherDirection)
{
    X11OwnKeyPosts posts;
    posts.note(xV, true, start);
    posts.note(xV, false, start);
    posts.note(xV, true, start);

    EXPECT_FALSE(posts.claim(xReturn, true, start + 1ms)); // another key
    EXPECT_TRUE(posts.claim(xV, false, start + 1ms));
    EXPECT_FALSE(posts.claim(xV, false, start + 1ms)); // a second release is the user's
    EXPECT_TRUE(posts.claim(xV, true, start + 1ms));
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

TEST(X11OwnKeyPostsTest, KeepsOnlyTheNewestNotesWhenNothingClaimsThem)
{
    // Posting with no tap running: the notes stay bounded and the oldest go first.
    X11OwnKeyPosts posts;
    posts.note(xReturn, true, start);
    for (std::size_t i = 0; i < X11OwnKeyPosts::capacity; ++i) {
        posts.note(xV, true, start);
    }
    EXPECT_FALSE(posts.claim(xReturn, true, start));
    for (std::size_t i = 0; i < X11OwnKeyPosts::capacity; ++i) {
        ASSERT_TRUE(posts.claim(xV, true, start)) << i;
    }
    EXPECT_FALSE(posts.claim(xV, true, start));
}

} // namespace
} // namespace tamblor
