// The readiness notice: the started program's side, and what the copy that waits takes for it.
#include "update/ReadinessPipe.h"

#include "support/VirtualScheduler.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

using namespace tamblor;
using namespace std::chrono_literals;

namespace {

// The descriptor the environment names is taken only when it is a pipe, marked close-on-exec; the
// variable leaves the environment whatever it named.
TEST(ReadinessPipeTest, TheNoticeEndIsTakenOnlyWhenItIsAPipe)
{
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    const std::string file
        = (std::filesystem::temp_directory_path() / ("tamblor-ready-" + std::to_string(::getpid()))).string();
    const int regular = ::open(file.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(regular, 0);
    struct Row {
        std::string value;
        int expected;
    };
    for (const Row& row : {
             Row{std::to_string(ends[1]), ends[1]},
             Row{std::to_string(regular), -1}, // a file of the user's
             Row{"1", -1},
             Row{std::to_string(ends[1]) + "x", -1},
             Row{"", -1},
         }) {
        ::setenv(ReadinessPipe::variable, row.value.c_str(), 1);
        EXPECT_EQ(ReadinessPipe::takeNoticeEnd(), row.expected) << row.value;
        EXPECT_EQ(std::getenv(ReadinessPipe::variable), nullptr) << row.value;
    }
    EXPECT_EQ(::fcntl(ends[1], F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);

    ReadinessPipe::notify(ends[1]);
    char line[16] = {};
    EXPECT_EQ(::read(ends[0], line, sizeof line), 8);
    EXPECT_EQ(std::string(line), "started\n");
    EXPECT_EQ(::read(ends[0], line, sizeof line), 0); // closed after the line
    ::close(ends[0]);
    ::close(regular);
    std::filesystem::remove(file);
}

// The copy that waited has gone: the notice goes nowhere, and this program runs on.
TEST(ReadinessPipeTest, ANoticeNobodyReadsLeavesTheProgramRunning)
{
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    ::close(ends[0]);
    ReadinessPipe::notify(ends[1]);
    EXPECT_EQ(::fcntl(ends[1], F_GETFD), -1); // closed all the same
}

Task<void> awaitNotice(std::shared_ptr<ReadinessPipe> pipe,
    VirtualScheduler* scheduler,
    std::optional<ReadinessPipe::Notice>* heard)
{
    *heard = co_await ReadinessPipe::next(std::move(pipe), nullptr, *scheduler, 30s, {});
}

// Only the whole line counts as the started program's word: a program that writes part of it and
// ends, or writes something else, has not started.
TEST(ReadinessPipeTest, OnlyTheWholeLineSaysThatTheProgramStarted)
{
    using Notice = ReadinessPipe::Notice;
    struct Row {
        const char* name;
        std::vector<std::string> writes; // one write each, in order
        bool closes; // the program's end of the pipe closes after them
        Notice expected;
    };
    for (const Row& row : {
             Row{"the line", {"started\n"}, false, Notice::ready},
             Row{"the line, then the end", {"started\n"}, true, Notice::ready},
             Row{"the line in pieces", {"s", "tar", "ted\n"}, false, Notice::ready},
             Row{"another line first", {"starting\n", "started\n"}, false, Notice::ready},
             Row{"its first letter, then the end", {"s"}, true, Notice::ended},
             Row{"the line without its break, then the end", {"started"}, true, Notice::ended},
             Row{"a longer line that ends like it, then the end", {"not started\n"}, true, Notice::ended},
             Row{"a line that runs on after it, then the end", {"startedstarted\n"}, true, Notice::ended},
             Row{"nothing, then the end", {}, true, Notice::ended},
             Row{"its first letter, then nothing more", {"s"}, false, Notice::timedOut},
         }) {
        SCOPED_TRACE(row.name);
        VirtualScheduler scheduler;
        const std::shared_ptr<ReadinessPipe> pipe = ReadinessPipe::make();
        std::optional<Notice> heard;
        awaitNotice(pipe, &scheduler, &heard).detach();
        for (const std::string& bytes : row.writes)
            ASSERT_EQ(::write(pipe->childEnd(), bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        if (row.closes)
            pipe->closeChildEnd();
        if (row.expected == Notice::timedOut) {
            scheduler.runPending();
            EXPECT_FALSE(heard.has_value());
            scheduler.advance(30s);
        }
        ASSERT_TRUE(scheduler.waitUntil([&] { return heard.has_value(); }));
        EXPECT_EQ(heard, row.expected);
    }
}

} // namespace
