// Every kind of store is saved by a child process that is killed in the middle of its writes; the
// store must then hold the whole old or the whole new file, and the next load must leave no temporary
// file behind.
#include "StoreKinds.h"

#include "settings/LogLines.h"
#include "settings/TestChild.h"
#include "settings/TestHome.h"
#include "support/Files.h"
#include "TestPaths.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <string_view>

namespace tamblor {
namespace {

using testing::TestChild;
using testing::TestHome;

const std::string writer = std::string(tamblor::testRuntimeDir()) + "/store_kill_writer";

// The temporary files anywhere in the folder (safety folders included) and beside the kind's file.
std::vector<std::string> temporaries(const std::filesystem::path& folder, const std::string& kind)
{
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (entry.path().filename().string().find(".tmp-") != std::string::npos)
            found.push_back(std::filesystem::relative(entry.path(), folder).string());
    }
    const auto beside = testing::StoreKinds::fileOf(kind, folder).parent_path();
    if (beside != folder) {
        for (const auto& entry : std::filesystem::directory_iterator(beside)) {
            if (entry.path().filename().string().find(".tmp-") != std::string::npos)
                found.push_back(entry.path().string());
        }
    }
    return found;
}

class StoreKillTest : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override
    {
        TestHome::get().reset();
        folder = TestHome::get().config;
        // The child logs nowhere: a log line written past the size limit would end it too early.
        noLog = TestHome::get().root / "no-log-folder";
        Files::writeAtomically(noLog, "");
    }

    TestChild start(int first, int stamp, std::optional<int> cut = std::nullopt)
    {
        std::vector<std::string> arguments
            = {writer, GetParam(), folder.string(), std::to_string(first), std::to_string(stamp)};
        if (cut)
            arguments.push_back(std::to_string(*cut));
        return TestChild(arguments, {{"XDG_STATE_HOME", (noLog / "state").string()}});
    }

    // Loads the store as the program would at its next start: the generation must be one of the two
    // the kill could leave, and nothing temporary may stay.
    void expectWholeAfterLoad(int old, int stamp)
    {
        const auto loaded = testing::StoreKinds::load(GetParam(), folder, stamp);
        ASSERT_TRUE(loaded) << "a file was torn";
        EXPECT_TRUE(*loaded == old || *loaded == old + 1) << *loaded << " after generation " << old;
        EXPECT_EQ(temporaries(folder, GetParam()), std::vector<std::string>{});
        generation = *loaded;
    }

    std::filesystem::path folder;
    std::filesystem::path noLog;
    int generation = 0;
};

TEST_P(StoreKillTest, AKilledSaveLeavesTheWholeOldOrNewFileAndTheNextLoadNoTemporaryFile)
{
    testing::StoreKinds::save(GetParam(), folder, 0, 0);
    int kills = 0;
    int stamp = 1000;

    // Killed at exact points of the write: before its first byte, and midway.
    for (const int cut : {0, 32 * 1024}) {
        TestChild child = start(generation + 1, stamp, cut);
        EXPECT_EQ(child.waitForExit(), 128 + SIGKILL) << "cut at " << cut;
        ++kills;
        EXPECT_FALSE(temporaries(folder, GetParam()).empty())
            << "the kill came outside the write (cut at " << cut << ")";
        expectWholeAfterLoad(generation, stamp + 500);
        stamp += 1000;
    }

    // Killed by another process while saving in a loop, wherever the save happens to be.
    for (const int saves : {1, 3}) {
        TestChild child = start(generation + 1, stamp);
        for (int i = 0; i < saves; ++i)
            ASSERT_EQ(child.readLine(), "saved " + std::to_string(generation + 1 + i));
        child.kill();
        ++kills;
        // A busy machine can let the child finish more saves before the kill lands: the store must
        // hold the last one it reported, or the one it was writing.
        int reported = generation + saves;
        while (const auto line = child.readLine()) {
            ASSERT_TRUE(line->starts_with("saved ")) << *line;
            reported = std::stoi(line->substr(std::string_view("saved ").size()));
        }
        expectWholeAfterLoad(reported, stamp + 500);
        stamp += 1000;
    }
    RecordProperty("kills", kills);
    std::printf("%s: %d kills\n", GetParam().c_str(), kills);
}

INSTANTIATE_TEST_SUITE_P(EveryStore,
    StoreKillTest,
    ::testing::ValuesIn(testing::StoreKinds::names()),
    [](const auto& info) { return info.param; });

} // namespace
} // namespace tamblor
