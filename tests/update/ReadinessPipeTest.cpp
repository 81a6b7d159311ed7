// The started program's side of the readiness notice.
#include "update/ReadinessPipe.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <fcntl.h>
#include <unistd.h>

using namespace tamblor;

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

} // namespace
