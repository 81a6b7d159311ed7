/*
 * Tests how the writing statistics are loaded and saved, with real files in the test home. The
 * constructor reads the file, the cases change the public current value in memory, and save()
 * writes it back. The failure cases check that neither the old file nor the statistics in memory
 * get lost.
 */
#include "settings/StatsStore.h"
#include "settings/IsoDate.h"
#include "settings/LogLines.h"
#include "settings/TestHome.h"
#include "support/Files.h"

#include <gtest/gtest.h>

namespace tamblor {
namespace {

using testing::LogLines;
using testing::TestHome;

class StatsStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestHome::get().reset();
        file = TestHome::get().config / "stats.json";
    }

    std::filesystem::path file;
    // A fixed time zone keeps the day keys independent of the machine: 10:00 UTC on 2 March is
    // always "2026-03-02".
    const Calendar calendar{"UTC", Calendar::Weekday::Monday};
};

TEST_F(StatsStoreTest, MissingFileGivesEmptyStatsAndSaveWritesIt)
{
    StatsStore store(file);
    EXPECT_TRUE(store.current.days.empty());
    store.current.record(5, 3.5, *IsoDate::parse("2026-03-02T10:00:00Z"), calendar);
    store.save();
    // A second store reads the file afresh, so this compares what is on disk with the memory of
    // the first.
    EXPECT_EQ(StatsStore(file).current, store.current);
}

TEST_F(StatsStoreTest, UnreadableFileIsCopiedAsideAndReplacedByTheNextSave)
{
    // This is valid JSON, yet it counts as unreadable because its content isn't the expected one.
    Files::writeAtomically(file, R"({"weeks":{}})");
    LogLines log;
    StatsStore store(file);
    EXPECT_TRUE(store.current.days.empty());
    EXPECT_EQ(Files::read(TestHome::get().config / "stats.unreadable.json"), R"({"weeks":{}})");
    EXPECT_EQ(log.containing("kept a copy as stats.unreadable.json").size(), 1u);
    // Loading only copies; the original stays until the next save.
    EXPECT_EQ(Files::read(file), R"({"weeks":{}})");

    store.current.recordDraft(*IsoDate::parse("2026-03-02T10:00:00Z"), calendar);
    store.save();
    EXPECT_EQ(WritingStats::decode(Files::read(file)).days.at("2026-03-02").drafts, 1);
}

TEST_F(StatsStoreTest, WithoutACopyTheUnreadableFileIsKept)
{
    Files::writeAtomically(file, "broken");
    // A folder with something in it stands where the copy should go, so the copy can't be made.
    std::filesystem::create_directories(TestHome::get().config / "stats.unreadable.json" / "inside");
    StatsStore store(file);
    store.current.recordDraft(*IsoDate::parse("2026-03-02T10:00:00Z"), calendar);
    LogLines log;
    store.save();
    EXPECT_EQ(Files::read(file), "broken");
    EXPECT_FALSE(log.containing("Couldn't save stats.json").empty());
}

TEST_F(StatsStoreTest, FailedSaveIsLoggedAndMemoryStays)
{
    StatsStore store(TestHome::get().config / "missing-folder-is-a-file" / "stats.json");
    // A plain file now takes the place of the parent folder, so the save can't create stats.json
    // below it.
    Files::writeAtomically(TestHome::get().config / "missing-folder-is-a-file", "");
    store.current.recordDraft(*IsoDate::parse("2026-03-02T10:00:00Z"), calendar);
    LogLines log;
    store.save();
    EXPECT_EQ(log.containing("Couldn't save stats.json: ").size(), 1u);
    EXPECT_EQ(store.current.days.size(), 1u);
}

} // namespace
} // namespace tamblor
