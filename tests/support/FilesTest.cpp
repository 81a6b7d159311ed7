/*
 * Tests the file helpers on a real folder under /tmp: atomic replacement, access modes, refusal to
 * overwrite, and the removal of temporary files that a dead write left behind. Each test gets a
 * fresh folder, and counting its entries shows whether a temporary file remained. Failures are
 * provoked with a limit on file size, and writes in progress are imitated with a lock on the
 * temporary file.
 */
#include "support/Files.h"
#include "support/FileSizeLimit.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace tamblor;

namespace {

class FilesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/tamblor-files-XXXXXX";
        // mkdtemp replaces the X characters in the array itself, so the pattern must be writable
        // and the folder's name is read from it afterwards.
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_folder = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(m_folder); }

    // Counts the folder's direct entries, hidden ones included, which is how a leftover temporary
    // file is noticed.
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
    // Drops the file type bits and keeps the permissions with the setuid, setgid and sticky bits.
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

    {
        // The write fails after a few bytes, as on a full disk.
        const tamblor::testing::FileSizeLimit limit(16);
        // 4096 bytes can't fit under a limit of 16. The limit holds for the whole process, so the
        // block ends it before the checks that follow.
        EXPECT_THROW(Files::writeAtomically(file, std::string(4096, 'x')), FileError);
    }

    EXPECT_EQ(Files::read(file), "{}\n");
    EXPECT_EQ(entries(), 1u);
}

TEST_F(FilesTest, PrivateFoldersAreCreatedClosed)
{
    const auto folder = m_folder / "a" / "b";
    ASSERT_TRUE(Files::createDirectories(folder, Files::Access::Private));
    // The folder in between must be closed as well, not only the last one.
    EXPECT_EQ(modeOf(m_folder / "a"), 0700u);
    EXPECT_EQ(modeOf(folder), 0700u);
}

TEST_F(FilesTest, ReplacedFilesKeepTheirModeAndPrivateFilesAreAlways0600)
{
    // Normal access keeps the mode the file already had; Private sets 0600 even if the file was
    // open to others.
    const struct {
        mode_t before;
        Files::Access access;
        mode_t after;
    } cases[] = {
        {0600, Files::Access::Normal, 0600}, // config.json the user closed
        {0640, Files::Access::Normal, 0640},
        {0644, Files::Access::Normal, 0644},
        {0644, Files::Access::Private, 0600},
        {0666, Files::Access::Private, 0600},
    };
    const auto file = m_folder / "config.json";
    for (const auto& c : cases) {
        Files::writeAtomically(file, "old");
        // The mode is set explicitly, so neither the umask nor the previous row decides what the
        // file starts with.
        ASSERT_EQ(::chmod(file.c_str(), c.before), 0);
        Files::writeAtomically(file, "new", c.access);
        EXPECT_EQ(modeOf(file), c.after) << std::oct << c.before;
        EXPECT_EQ(Files::read(file), "new");
    }
}

TEST_F(FilesTest, AWriteThatMustNotReplaceFailsOnAnExistingFileAndLeavesIt)
{
    const auto file = m_folder / "config.json";
    // Nothing exists yet, so IfExists::Fail lets this first write through.
    Files::writeAtomically(file, "fresh", Files::Access::Private, Files::IfExists::Fail);
    EXPECT_EQ(Files::read(file), "fresh");
    EXPECT_EQ(modeOf(file), 0600u);
    EXPECT_THROW(Files::writeAtomically(file, "second", Files::Access::Normal, Files::IfExists::Fail), FileError);
    // Source and destination are the same file, so the destination surely exists; the copy must
    // fail without emptying it.
    EXPECT_THROW(Files::copy(file, file, Files::Access::Normal, Files::IfExists::Fail), FileError);
    EXPECT_EQ(Files::read(file), "fresh");
    EXPECT_EQ(entries(), 1u);
}

TEST_F(FilesTest, SweepRemovesOnlyThisFilesStaleTemporaries)
{
    const auto file = m_folder / "history.json";
    Files::writeAtomically(file, "[]");
    const auto make = [&](const std::string& name) {
        const auto path = m_folder / name;
        std::FILE* out = std::fopen(path.c_str(), "w");
        std::fputs("torn", out);
        std::fclose(out);
        return path;
    };
    // The form that is swept: a dot, the file's name, ".tmp-" and ten lower-case letters or
    // digits.
    const auto stale = make(".history.json.tmp-0a1b2c3d4e");
    // Each name breaks that form in one way: another file's name, capitals, nine characters, an
    // added ending, no leading dot, eleven characters.
    const std::filesystem::path kept[] = {
        make(".stats.json.tmp-0a1b2c3d4e"), // another store's
        make(".history.json.tmp-0A1B2C3D4E"), // not our naming
        make(".history.json.tmp-0a1b2c3d4"),
        make(".history.json.tmp-0a1b2c3d4e.bak"),
        make("history.json.tmp-0a1b2c3d4e"),
        make(".history.json.tmp-0a1b2c3d4e5"),
    };
    // A write in progress holds its temporary file locked.
    const auto writing = make(".history.json.tmp-zzzzzzzzzz");
    // A flock belongs to the open file, not to the process, so the sweep meets this lock even
    // though it runs in the same process.
    const int held = ::open(writing.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    // Our name, but no regular file of ours: a link to someone's file and a folder.
    const auto target = make("elsewhere");
    // Both names fit the form exactly, so only the kind of entry can save them from the sweep.
    std::filesystem::create_symlink(target, m_folder / ".history.json.tmp-link000000");
    std::filesystem::create_directory(m_folder / ".history.json.tmp-folder0000");

    // Only `stale` counts: the locked file, the link and the folder are passed over.
    EXPECT_EQ(Files::removeStaleTemporaries(file), 1u);
    EXPECT_FALSE(std::filesystem::exists(stale));
    for (const auto& path : kept)
        EXPECT_TRUE(std::filesystem::exists(path)) << path;
    EXPECT_TRUE(std::filesystem::exists(writing));
    EXPECT_TRUE(std::filesystem::exists(target));
    EXPECT_TRUE(std::filesystem::is_symlink(m_folder / ".history.json.tmp-link000000"));
    EXPECT_TRUE(std::filesystem::is_directory(m_folder / ".history.json.tmp-folder0000"));
    EXPECT_EQ(Files::read(file), "[]");

    ::close(held); // the write is over (its process died): the next sweep takes it
    // Closing the descriptor released the lock, so the file that was spared before is now the one
    // removed.
    EXPECT_EQ(Files::removeStaleTemporaries(file), 1u);
    EXPECT_FALSE(std::filesystem::exists(writing));
    // A folder that doesn't exist means nothing to sweep, not an error.
    EXPECT_EQ(Files::removeStaleTemporaries(m_folder / "missing-folder" / "x.json"), 0u);
}
