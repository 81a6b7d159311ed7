#include "support/ProgramLayout.h"

#include <gtest/gtest.h>

using namespace tamblor;

namespace {

TEST(ProgramLayoutTest, TheRootLiesAboveTheStartsFolderAndAboveThePartsFolder)
{
    const struct {
        const char* executable;
        const char* root;
    } cases[] = {
        {"/opt/Tamblor/bin/tamblor", "/opt/Tamblor"},
        {"/opt/Tamblor/libexec/tamblor/tamblor-desktop", "/opt/Tamblor"},
        {"/usr/local/libexec/tamblor/whisper-server", "/usr/local"},
        {"/work/build/ci/bin/app_tests", "/work/build/ci"},
        // A folder named like the parts' folder elsewhere is no parts folder.
        {"/home/me/tamblor/bin/tamblor", "/home/me/tamblor"},
        {"/opt/lib/tamblor/tamblor-cli", "/opt/lib"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ProgramLayout::rootOf(c.executable), std::filesystem::path(c.root)) << c.executable;
    EXPECT_EQ(ProgramLayout::start(), std::filesystem::path("bin/tamblor"));
}

// A distribution's folders (GNUInstallDirs' LIBEXECDIR or BINDIR set otherwise), as deep as they come.
TEST(ProgramLayoutTest, TheRootLiesAboveOtherFoldersToo)
{
    const struct {
        const char* startFolder;
        const char* partsFolder;
        const char* executable;
        const char* root;
    } cases[] = {
        {"bin", "lib/tamblor", "/usr/lib/tamblor/tamblor-cli", "/usr"},
        {"bin", "lib/x86_64-linux-gnu/tamblor", "/usr/lib/x86_64-linux-gnu/tamblor/whisper-cli", "/usr"},
        {"bin", "lib/x86_64-linux-gnu/tamblor", "/opt/T/bin/tamblor", "/opt/T"},
        {"games/bin", "lib/tamblor", "/opt/T/games/bin/tamblor", "/opt/T"},
        {"bin/", "lib/tamblor/", "/opt/T/lib/tamblor/tamblor-desktop", "/opt/T"},
        // Only the whole folder counts: "lib/tamblor" doesn't end "x/tamblor".
        {"bin", "lib/x86_64-linux-gnu/tamblor", "/usr/lib/other/tamblor/tamblor-cli", "/usr/lib/other"},
        {"bin", "lib/tamblor", "/tamblor/tamblor-cli", "/"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ProgramLayout::rootOf(c.executable, c.startFolder, c.partsFolder), std::filesystem::path(c.root))
            << c.executable << " with " << c.startFolder << " and " << c.partsFolder;
    }
}

} // namespace
