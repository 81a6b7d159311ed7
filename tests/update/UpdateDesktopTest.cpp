// The real program started from a temporary install folder in the desktop session, as the new
// copy is after an update: it removes the old copy and announces the new version once.
#include "app/DesktopProgram.h"
#include "support/Files.h"
#include "TestPaths.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>

using namespace tamblor;
using namespace tamblor::testing;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

class UpdateDesktopTest : public DesktopProgramTest {
protected:
    // The built program (its start and both parts) and its speech tools in an install folder of the
    // given version, beside the hidden copy an update left, with "updateJustInstalled" stored.
    void prepare(const std::string& version, const std::string& justInstalled)
    {
        installModel(testModel("update-test", "Hello from the update."));
        const fs::path bin = installFolder / "bin";
        fs::create_directories(bin);
        for (const char* tool : {"tamblor", "tamblor-cli", "tamblor-desktop", "whisper-cli", "whisper-server"})
            fs::copy_file(fs::path(tamblor::testRuntimeDir()) / tool, bin / tool);
        Files::writeAtomically(
            installFolder / "bundle.json", R"({"id": "local.corvela.app", "version": ")" + version + "\"}\n");
        fs::create_directories(oldCopy / "bin");
        Files::writeAtomically(oldCopy / "bin" / "tamblor", "the old program");
        Files::writeAtomically(root / "state" / "tamblor" / "defaults.json",
            R"({"didShowWelcome": true, "updateJustInstalled": ")" + justInstalled + "\"}");
        // No update check may leave this machine while the test runs.
        Files::writeAtomically(configFile(), R"({"ui": {"checkForUpdates": false}})");
    }

    std::string defaults() const
    {
        return Files::readIfPresent(root / "state" / "tamblor" / "defaults.json").value_or("");
    }

    void quit(Program& tamblor) const
    {
        ::kill(tamblor.pid(), SIGTERM);
        ASSERT_TRUE(eventually([&] { return tamblor.status().has_value(); }, 20s));
        EXPECT_EQ(tamblor.status(), 0) << tamblor.output();
    }

    void SetUp() override
    {
        DesktopProgramTest::SetUp();
        installFolder = root / "apps" / "Tamblor";
        oldCopy = root / "apps" / ".Tamblor-old-0F1E2D3C";
    }

    fs::path installFolder;
    fs::path oldCopy;
};

TEST_F(UpdateDesktopTest, TheNewCopyRemovesTheOldOneAndAnnouncesItself)
{
    prepare("7.3", "7.3");
    Program tamblor(root, "tamblor", {}, installFolder / "bin" / "tamblor");
    ASSERT_TRUE(eventually([&] { return logged("Updated to Tamblor 7.3") > 0; }, 30s)) << log() << tamblor.output();
    EXPECT_TRUE(eventually([&] { return !viewableWindowsOf(tamblor.pid()).empty(); }, 5s)) << "no pill notice";
    ASSERT_TRUE(eventually([&] { return trayIconOwners().contains(tamblor.pid()); }, 20s)) << tamblor.output();
    EXPECT_TRUE(eventually([&] { return defaults().find("updateJustInstalled") == std::string::npos; }, 5s))
        << defaults();
    quit(tamblor);

    EXPECT_EQ(logged("[INFO] Updated to Tamblor 7.3"), 1u) << log();
    EXPECT_EQ(logged("[INFO] Removed .Tamblor-old-0F1E2D3C left by an update"), 1u) << log();
    EXPECT_FALSE(fs::exists(oldCopy));
    EXPECT_TRUE(fs::exists(installFolder / "bin" / "tamblor"));
}

TEST_F(UpdateDesktopTest, AnotherStoredVersionIsForgottenWithoutAWord)
{
    // The new copy never started, and the old one was started again.
    prepare("7.3", "7.4");
    Program tamblor(root, "tamblor", {}, installFolder / "bin" / "tamblor");
    ASSERT_TRUE(eventually([&] { return trayIconOwners().contains(tamblor.pid()); }, 20s)) << tamblor.output();
    EXPECT_TRUE(eventually([&] { return defaults().find("updateJustInstalled") == std::string::npos; }, 5s))
        << defaults();
    quit(tamblor);
    EXPECT_EQ(logged("Updated to Tamblor"), 0u) << log();
    EXPECT_FALSE(fs::exists(oldCopy));
}

} // namespace
