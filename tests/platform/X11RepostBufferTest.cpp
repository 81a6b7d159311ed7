/*
 * Drives X11RepostBuffer through two separate jobs, each with a fresh buffer. Expected reposts go
 * in through expect() and are consumed one by one by take(), or dropped by expire(); held keys go
 * in through hold() and add() and come out together from release(). The time points all derive
 * from one fixed start, so both limits are checked at their exact edge without sleeping.
 */
#include "platform/linux/X11RepostBuffer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tamblor {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;

constexpr int xA = 38, xX = 53, xSpace = 65;
const Scheduler::TimePoint start{100s};

TEST(X11RepostBufferTest, EachExpectedRepostIsRecognisedOnceUntilItExpires)
{
    X11RepostBuffer buffer;
    buffer.expect(xSpace, true, start);
    buffer.expect(xSpace, false, start);
    EXPECT_FALSE(buffer.take(xA, true));
    EXPECT_TRUE(buffer.take(xSpace, false));
    EXPECT_FALSE(buffer.take(xSpace, false)) << "a second release is the user's";
    // take() matches key code and direction together, so consuming the release leaves the press of
    // xSpace outstanding.
    EXPECT_TRUE(buffer.isExpecting());

    buffer.expire(start + X11RepostBuffer::expectLifetime);
    EXPECT_TRUE(buffer.isExpecting()) << "still within its lifetime";
    buffer.expire(start + X11RepostBuffer::expectLifetime + 1ms);
    EXPECT_FALSE(buffer.isExpecting());
    EXPECT_FALSE(buffer.take(xSpace, true));
}

TEST(X11RepostBufferTest, HeldKeysWaitWhileOneOfTheirPressesIsDownAndLeaveInOrder)
{
    X11RepostBuffer buffer;
    X11RepostBuffer::KeysDown down;
    down[xSpace] = true;
    buffer.hold({{xSpace, true, false}, {xSpace, false, false}}, start);
    buffer.add({{xX, true, true}, {xX, false, true}});
    EXPECT_TRUE(buffer.isHolding());
    EXPECT_TRUE(buffer.mustWait(down));
    down[xSpace] = false;
    down[xX] = true; // a release of a held key does not count, a press does
    EXPECT_TRUE(buffer.mustWait(down));
    down[xX] = false;
    EXPECT_FALSE(buffer.mustWait(down));

    // The limit itself is still in time. add() was given no time, so the wait counts from the
    // start passed to hold().
    EXPECT_FALSE(buffer.isOverdue(start + X11RepostBuffer::holdLimit));
    EXPECT_TRUE(buffer.isOverdue(start + X11RepostBuffer::holdLimit + 1ms));
    EXPECT_THAT(buffer.release(),
        ElementsAre(X11OutgoingKey{xSpace, true, false}, X11OutgoingKey{xSpace, false, false},
            X11OutgoingKey{xX, true, true}, X11OutgoingKey{xX, false, true}));
    EXPECT_FALSE(buffer.isHolding());
    EXPECT_FALSE(buffer.isOverdue(start + 1h));
}

} // namespace
} // namespace tamblor
