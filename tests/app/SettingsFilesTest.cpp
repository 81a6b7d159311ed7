/*
 * Checks the text that stands for a settings file's present state, using real files in a fresh
 * temporary folder. The text joins size, modification time in nanoseconds and device:inode, or is
 * a dash when there is no file, so comparing two texts tells whether the file changed. The fixture
 * sets modification times by hand, which lets a test change one part of the text and hold the
 * others still.
 */
#include "app/SettingsFiles.h"

#include "support/Files.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdlib>

using namespace tamblor;

namespace {

class SettingsFilesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the final name over the six X's, so it needs this string's own writable
        // buffer.
        std::string pattern = (std::filesystem::temp_directory_path() / "tamblor-files-XXXXXX").string();
        root = ::mkdtemp(pattern.data());
        files.folder = root / "settings";
        std::filesystem::create_directories(files.folder);
    }
    void TearDown() override { std::filesystem::remove_all(root); }

    // Sets the modification time exactly, so a rewrite can keep size and time.
    static void setTime(const std::filesystem::path& file, long seconds)
    {
        const timespec times[2] = {{seconds, 0}, {seconds, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    }

    std::filesystem::path root;
    SettingsFiles files;
};

TEST_F(SettingsFilesTest, OneTextPerFileInOrderAndADashForAMissingOne)
{
    Files::writeAtomically(files.path(0), "{}");
    setTime(files.path(0), 1'700'000'000);
    struct stat info {};
    ASSERT_EQ(::stat(files.path(0).c_str(), &info), 0);
    const auto fingerprint = files.fingerprint();
    ASSERT_EQ(fingerprint.size(), 3u);
    // The 2 is the byte count of "{}", and 1,700,000,000 s become 1700000000000000000 ns.
    EXPECT_EQ(
        fingerprint[0], "2 1700000000000000000 " + std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino));
    EXPECT_EQ(fingerprint[1], "-");
    EXPECT_EQ(fingerprint[2], "-");
}

TEST_F(SettingsFilesTest, AReplacedTouchedOrResizedFileChangesItsText)
{
    const auto file = files.path(1);
    Files::writeAtomically(file, "A=1\n");
    setTime(file, 1'700'000'000);
    const std::string before = SettingsFiles::fingerprintOf(file);

    Files::writeAtomically(file, "B=2\n"); // same size and time, another file
    setTime(file, 1'700'000'000);
    const std::string replaced = SettingsFiles::fingerprintOf(file);
    // Both texts begin with "4 1700000000000000000", so only the device:inode part can tell the
    // files apart.
    EXPECT_NE(replaced, before);

    setTime(file, 1'700'000'001);
    const std::string touched = SettingsFiles::fingerprintOf(file);
    EXPECT_NE(touched, replaced);

    Files::append(file, "C=3\n");
    // With the time set back to the same second, the size, now 8 bytes instead of 4, makes the
    // difference.
    setTime(file, 1'700'000'001);
    EXPECT_NE(SettingsFiles::fingerprintOf(file), touched);
}

TEST_F(SettingsFilesTest, ALinkIsFollowedToItsFile)
{
    const auto target = root / "dotfiles" / "config.json";
    std::filesystem::create_directories(target.parent_path());
    Files::writeAtomically(target, "{\"hotkey\": \"right_option\"}");
    std::filesystem::create_symlink(target, files.path(0));
    EXPECT_EQ(SettingsFiles::fingerprintOf(files.path(0)), SettingsFiles::fingerprintOf(target));
    std::filesystem::remove(target);
    // A link whose target is gone counts as a missing file.
    EXPECT_EQ(SettingsFiles::fingerprintOf(files.path(0)), "-");
}

} // namespace
