// The tray application installed in a distribution's folders (tests/InstalledBuild.h), in the
// desktop session: it runs its speech server from its private folder and plays its sounds from its
// data folder.
#include "app/DesktopProgram.h"
#include "InstalledBuild.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

namespace tamblor::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using InstallLayoutDesktopTest = DesktopProgramTest;

TEST_F(InstallLayoutDesktopTest, InADistributionsFoldersTheTrayApplicationFindsItsServerAndSounds)
{
    const std::string made = test::OtherFoldersBuild::make();
    ASSERT_TRUE(made.ends_with("installed\n")) << made;
    const fs::path usr = root / "usr";
    fs::copy(test::OtherFoldersBuild::stage() / "usr", usr, fs::copy_options::recursive);
    const auto model = usr / "share" / "tamblor-data" / "tamblor" / "models" / "ggml-small.en-q8_0.bin";
    fs::create_directories(model.parent_path());
    fs::copy_file(testModel("install-layout", "Hello from the package."), model);
    // Only a sound this copy uploads itself can be in the sound server's cache.
    commandOutput("pactl remove-sample tamblor-tink 2>/dev/null");

    Program tamblor(root, "tamblor", {}, usr / "bin" / "tamblor");
    ASSERT_TRUE(eventually([&] { return trayIconOwners().contains(tamblor.pid()); }, 20s)) << tamblor.output();
    ASSERT_TRUE(eventually([&] { return logged("Local model warmed up") > 0; }, 90s)) << log();
    std::error_code error;
    EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(serverPid()) + "/exe", error),
        usr / "lib" / "tamblor" / "whisper-server");

    ASSERT_TRUE(eventually([&] { return logged("Keyboard monitor started") > 0; }, 20s)) << log();
    commandOutput("xdotool keydown Alt_R");
    EXPECT_TRUE(eventually([&] { return logged("Hotkey down") == 1; }, 10s)) << log();
    EXPECT_TRUE(eventually(
        [&] { return commandOutput("pactl list samples short").find("tamblor-tink") != std::string::npos; }, 10s))
        << log();
    commandOutput("xdotool keyup Alt_R");
    EXPECT_EQ(logged("Sounds:"), 0u) << log();
}

} // namespace
} // namespace tamblor::testing
