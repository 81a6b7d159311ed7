/*
 * Drives SIGTERM, SIGINT and a call from another thread into one pollable descriptor, from which
 * take() hands out a single reason and then nothing.
 */
#include "app/QuitRequests.h"

#include <gtest/gtest.h>

#include <poll.h>

#include <csignal>
#include <thread>

using namespace tamblor;

namespace {

bool readable(int fd)
{
    pollfd entry{fd, POLLIN, 0};
    // A zero timeout asks for the state now and never waits.
    return ::poll(&entry, 1, 0) == 1;
}

TEST(QuitRequestsTest, SignalsAndAnotherCopyReachTheLoopAsOneRequestEach)
{
    QuitRequests requests;
    EXPECT_FALSE(readable(requests.fd()));
    EXPECT_EQ(requests.take(), std::nullopt);

    // raise() returns only after the handler has run, so the descriptor can be checked straight
    // away.
    ASSERT_EQ(::raise(SIGTERM), 0); // handled: the test process lives on
    EXPECT_TRUE(readable(requests.fd()));
    EXPECT_EQ(requests.take(), QuitRequests::Reason::terminateSignal);
    EXPECT_FALSE(readable(requests.fd()));

    ASSERT_EQ(::raise(SIGINT), 0);
    ASSERT_EQ(::raise(SIGTERM), 0);
    EXPECT_EQ(requests.take(), QuitRequests::Reason::interruptSignal); // the first one counts
    EXPECT_EQ(requests.take(), std::nullopt);

    std::thread registry([&] { requests.requestFromAnotherCopy(); });
    registry.join();
    EXPECT_EQ(requests.take(), QuitRequests::Reason::anotherCopy);
    EXPECT_STREQ(QuitRequests::describe(QuitRequests::Reason::anotherCopy), "another copy is starting");
}

TEST(QuitRequestsTest, TheDefaultHandlersComeBackAfterwards)
{
    {
        // The inner scope destroys the object before the handler is looked up below.
        QuitRequests requests;
    }
    struct sigaction current {};
    // A null new action only reads the current one.
    ASSERT_EQ(::sigaction(SIGTERM, nullptr, &current), 0);
    EXPECT_EQ(current.sa_handler, SIG_DFL);
}

} // namespace
