#include "recognition/CoreLoad.h"
#include "recognition/LocalWhisper.h"

#include <gtest/gtest.h>

using namespace tamblor;

namespace {

TEST(CoreLoad, ReadsTheMinutesAverageAndTheTasksRunningNow)
{
    const CoreLoad quiet = CoreLoad::parse("0.52 0.58 0.59 3/1234 5678\n", 8);
    EXPECT_EQ(quiet.cores, 8);
    EXPECT_DOUBLE_EQ(quiet.load, 0.52);
    EXPECT_EQ(quiet.runnable, 3);
    EXPECT_DOUBLE_EQ(quiet.busy(), 2.0) << "two others running besides the reader";
    EXPECT_EQ(quiet.idleCores(), 6);

    const CoreLoad building = CoreLoad::parse("23.41 20.02 18.70 19/331 11865", 8);
    EXPECT_DOUBLE_EQ(building.busy(), 23.41);
    EXPECT_EQ(building.idleCores(), -16);

    const CoreLoad broken = CoreLoad::parse("", 0);
    EXPECT_EQ(broken.cores, 1);
    EXPECT_DOUBLE_EQ(broken.busy(), 0.0);
    EXPECT_DOUBLE_EQ(CoreLoad::parse("nan 1 1 4/100 1", 8).load, 0.0);
    EXPECT_EQ(CoreLoad::parse("1.0 1 1 4", 8).runnable, 0) << "no running/total field";

    const CoreLoad now = CoreLoad::now();
    EXPECT_GE(now.cores, 1);
    EXPECT_GE(now.runnable, 1) << "the reader itself runs";
}

TEST(LocalWhisperThreads, TheDefaultTakesTheCoresOthersLeaveIdle)
{
    struct Row {
        std::int64_t setting;
        int cores;
        double load;
        int runnable;
        int threads;
    };
    const Row rows[] = {
        {0, 8, 0.0, 1, 8}, // a quiet computer: every core
        {0, 8, 0.6, 1, 7},
        {0, 8, 2.2, 2, 5},
        {0, 8, 1.0, 6, 3}, // a build that has just started: the average doesn't show it yet
        {0, 8, 7.5, 1, 1}, // none idle: still one
        {0, 8, 30.0, 20, 1},
        {0, 16, 0.0, 1, 8}, // never more than 8
        {0, 2, 0.0, 1, 2},
        {0, 1, 0.0, 1, 1},
        {4, 8, 30.0, 20, 4}, // a setting is kept as it is
        {12, 8, 0.0, 1, 12},
    };
    for (const Row& row : rows) {
        const CoreLoad load{row.cores, row.load, row.runnable};
        EXPECT_EQ(LocalWhisper::threadsFor(row.setting, load), row.threads)
            << "setting " << row.setting << ", " << row.cores << " cores, load " << row.load << ", " << row.runnable
            << " running";
    }
    EXPECT_EQ(LocalWhisper::mostThreads(0, 8), 8);
    EXPECT_EQ(LocalWhisper::mostThreads(0, 32), 8);
    EXPECT_EQ(LocalWhisper::mostThreads(3, 32), 3);
}

} // namespace
