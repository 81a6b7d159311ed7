#include "support/ProgramLayout.h"

#include <gtest/gtest.h>

using namespace tamblor;

namespace {

TEST(ProgramLayoutTest, TheRootLiesAboveTheStartsFolderAndTwoAboveThePartsFolder)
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
}

} // namespace
