#include "support/UnheldFiles.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/file.h>
#include <unistd.h>
#include <vector>

using namespace tamblor;

namespace {

class UnheldFilesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/tamblor-unheld-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_folder = pattern;
    }
    void TearDown() override
    {
        for (const int fd : m_held)
            ::close(fd);
        std::filesystem::remove_all(m_folder);
    }

    std::filesystem::path make(const std::string& name)
    {
        const auto path = m_folder / name;
        std::ofstream(path) << "left";
        return path;
    }

    // As a live writer does: the file stays open and locked.
    void hold(const std::filesystem::path& path, int operation)
    {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::flock(fd, operation), 0);
        m_held.push_back(fd);
    }

    std::filesystem::path m_folder;
    std::vector<int> m_held;
};

bool isScratch(std::string_view name)
{
    return name.starts_with("scratch-");
}

TEST_F(UnheldFilesTest, TakesOnlyUnlockedRegularFilesOfThisUserThatTheNameRuleAccepts)
{
    struct Case {
        std::string name;
        bool removed;
    };
    const std::vector<Case> cases = {
        {"scratch-1", true}, {"scratch-2.wav", true}, {"other-1", false}, // the rule refuses the name
        {"scratch-shared", false}, // held with a shared lock
        {"scratch-exclusive", false}, // held with an exclusive lock
        {"scratch-link", false}, // a link, even to a file that could go
        {"scratch-folder", false},
        {"scratch-foreign", false}, // another user's (only where the test may give a file away)
    };
    const auto linkTarget = make("target");
    for (const Case& c : cases) {
        if (c.name == "scratch-link")
            std::filesystem::create_symlink(linkTarget, m_folder / c.name);
        else if (c.name == "scratch-folder")
            std::filesystem::create_directory(m_folder / c.name);
        else
            make(c.name);
    }
    hold(m_folder / "scratch-shared", LOCK_SH);
    hold(m_folder / "scratch-exclusive", LOCK_EX);
    const bool foreign = ::geteuid() == 0 && ::chown((m_folder / "scratch-foreign").c_str(), 4242, 4242) == 0;
    if (!foreign)
        std::filesystem::remove(m_folder / "scratch-foreign");

    EXPECT_EQ(Files::removeUnheldFiles(m_folder, isScratch), 2u);
    for (const Case& c : cases) {
        if (c.name == "scratch-foreign" && !foreign)
            continue;
        EXPECT_EQ(std::filesystem::exists(std::filesystem::symlink_status(m_folder / c.name)), !c.removed) << c.name;
    }
    EXPECT_TRUE(std::filesystem::exists(linkTarget));

    // A writer that is gone leaves its lock behind with it: the next sweep takes the file.
    ::close(m_held.front());
    m_held.erase(m_held.begin());
    EXPECT_EQ(Files::removeUnheldFiles(m_folder, isScratch), 1u);
    EXPECT_FALSE(std::filesystem::exists(m_folder / "scratch-shared"));
    EXPECT_TRUE(std::filesystem::exists(m_folder / "scratch-exclusive"));
}

TEST_F(UnheldFilesTest, AFolderThatIsMissingOrNoFolderRemovesNothing)
{
    EXPECT_EQ(Files::removeUnheldFiles(m_folder / "missing", isScratch), 0u);
    EXPECT_EQ(Files::removeUnheldFiles(make("scratch-file"), isScratch), 0u);
    EXPECT_TRUE(std::filesystem::exists(m_folder / "scratch-file"));
}

} // namespace
