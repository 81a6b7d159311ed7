#include "support/Files.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace tamblor;

namespace {

class FilesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/tamblor-files-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_folder = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(m_folder); }

    std::size_t entries() const
    {
        return static_cast<std::size_t>(
            std::distance(std::filesystem::directory_iterator(m_folder), std::filesystem::directory_iterator()));
    }

    std::filesystem::path m_folder;
};

mode_t modeOf(const std::filesystem::path& path)
{
    struct stat info {};
    ::stat(path.c_str(), &info);
    return info.st_mode & 07777;
}

} // namespace

TEST_F(FilesTest, AtomicWriteReplacesTheFileAndKeepsThePrivateMode)
{
    const auto file = m_folder / "history.json";
    Files::writeAtomically(file, "old", Files::Access::Private);
    Files::writeAtomically(file, "new content", Files::Access::Private);
    EXPECT_EQ(Files::read(file), "new content");
    EXPECT_EQ(modeOf(file), 0600u);
    EXPECT_EQ(entries(), 1u); // no temporary file left beside it
}

TEST_F(FilesTest, AWriteThatFailsHalfwayLeavesTheOldFileAndNoTemporaryFile)
{
    const auto file = m_folder / "config.json";
    Files::writeAtomically(file, "{}\n");

    // A file-size limit makes the write fail after a few bytes, as a full disk would.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction previous {};
    ::sigaction(SIGXFSZ, &ignore, &previous);
    rlimit old{};
    ::getrlimit(RLIMIT_FSIZE, &old);
    rlimit small = old;
    small.rlim_cur = 16;
    ::setrlimit(RLIMIT_FSIZE, &small);
    EXPECT_THROW(Files::writeAtomically(file, std::string(4096, 'x')), FileError);
    ::setrlimit(RLIMIT_FSIZE, &old);
    ::sigaction(SIGXFSZ, &previous, nullptr);

    EXPECT_EQ(Files::read(file), "{}\n");
    EXPECT_EQ(entries(), 1u);
}

TEST_F(FilesTest, PrivateFoldersAreCreatedClosed)
{
    const auto folder = m_folder / "a" / "b";
    ASSERT_TRUE(Files::createDirectories(folder, Files::Access::Private));
    EXPECT_EQ(modeOf(m_folder / "a"), 0700u);
    EXPECT_EQ(modeOf(folder), 0700u);
}
