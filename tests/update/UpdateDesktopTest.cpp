// The real program started from a temporary install folder in the desktop session, as the new
// copy is after an update: it removes the old copy and announces the new version once.
#include "app/DesktopProgram.h"
#include "support/Files.h"
#include "InstalledBuild.h"
#include "TestPaths.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace tamblor;
using namespace tamblor::testing;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

class UpdateDesktopTest : public DesktopProgramTest {
protected:
    // The built program installed into an install folder of the given version, beside the hidden
    // copy an update left, with "updateJustInstalled" stored.
    void prepare(const std::string& version, const std::string& justInstalled)
    {
        installModel(testModel("update-test", "Hello from the update."));
        const std::string installed = test::installBuild(installFolder);
        ASSERT_TRUE(installed.ends_with("installed\n")) << installed;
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

// What a program wrote into the readiness pipe until its end closed, "(still open)" appended when
// it was still open after `limit`.
std::string readUntilClosed(int fd, std::chrono::milliseconds limit)
{
    std::string said;
    const auto until = std::chrono::steady_clock::now() + limit;
    for (;;) {
        const auto left
            = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        pollfd entry{fd, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&entry, 1, static_cast<int>(left.count())) <= 0)
            return said + "(still open)";
        char bytes[256];
        const ssize_t count = ::read(fd, bytes, sizeof bytes);
        if (count <= 0)
            return said;
        said.append(bytes, static_cast<std::size_t>(count));
    }
}

// A pipe whose write end the program gets as its descriptor 3 and names in TAMBLOR_READY_FD, as
// an update starts the new copy.
struct HandedPipe {
    HandedPipe() { EXPECT_EQ(::pipe2(ends, O_CLOEXEC), 0); }
    ~HandedPipe()
    {
        ::close(ends[0]);
        ::close(ends[1]);
    }
    int ends[2] = {-1, -1};
};

TEST_F(UpdateDesktopTest, TheNewCopyRemovesTheOldOneAndAnnouncesItself)
{
    ASSERT_NO_FATAL_FAILURE(prepare("7.3", "7.3"));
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
    ASSERT_NO_FATAL_FAILURE(prepare("7.3", "7.4"));
    Program tamblor(root, "tamblor", {}, installFolder / "bin" / "tamblor");
    ASSERT_TRUE(eventually([&] { return trayIconOwners().contains(tamblor.pid()); }, 20s)) << tamblor.output();
    EXPECT_TRUE(eventually([&] { return defaults().find("updateJustInstalled") == std::string::npos; }, 5s))
        << defaults();
    quit(tamblor);
    EXPECT_EQ(logged("Updated to Tamblor"), 0u) << log();
    EXPECT_FALSE(fs::exists(oldCopy));
}

// Started by an update, the program says that it has started once it runs (the copy that started
// it quits then), and hands the pipe on to none of its children.
TEST_F(UpdateDesktopTest, StartedByAnUpdateTheProgramSaysThatItHasStarted)
{
    ASSERT_NO_FATAL_FAILURE(prepare("7.3", "7.3"));
    HandedPipe readiness;
    Program tamblor(root, "tamblor", {"TAMBLOR_READY_FD=3"}, installFolder / "bin" / "tamblor", readiness.ends[1]);
    ::close(std::exchange(readiness.ends[1], -1));
    EXPECT_EQ(readUntilClosed(readiness.ends[0], 30s), "started\n") << tamblor.output();
    EXPECT_FALSE(tamblor.status().has_value()) << tamblor.output();
    ASSERT_TRUE(eventually([&] { return trayIconOwners().contains(tamblor.pid()); }, 20s)) << tamblor.output();
    // Its speech server, warmed up at the start, has neither the descriptor nor the variable.
    ASSERT_TRUE(eventually([&] { return serverPid() > 0; }, 60s)) << log();
    const fs::path server = "/proc/" + std::to_string(serverPid());
    EXPECT_EQ(Files::read(server / "environ").find("TAMBLOR_READY_FD"), std::string::npos);
    struct stat pipe {};
    ASSERT_EQ(::fstat(readiness.ends[0], &pipe), 0);
    const std::string ours = "pipe:[" + std::to_string(pipe.st_ino) + "]";
    for (const auto& fd : fs::directory_iterator(server / "fd")) {
        std::error_code gone;
        EXPECT_NE(fs::read_symlink(fd.path(), gone).string(), ours) << fd.path();
    }
    quit(tamblor);
}

// A new copy that can't start (here: parts of two builds) ends without a word, so the copy that
// started it stays.
TEST_F(UpdateDesktopTest, AProgramOfTwoBuildsEndsWithoutSayingThatItHasStarted)
{
    ASSERT_NO_FATAL_FAILURE(prepare("7.3", "7.3"));
    const fs::path part = installFolder / "libexec" / "tamblor" / "tamblor-desktop";
    std::string bytes = Files::read(part);
    const auto at = bytes.find("tamblor build ");
    ASSERT_NE(at, std::string::npos);
    bytes[at + 14] = bytes[at + 14] == '0' ? '1' : '0';
    Files::writeAtomically(part, bytes);
    fs::permissions(part, static_cast<fs::perms>(0755));

    HandedPipe readiness;
    Program tamblor(root, "tamblor", {"TAMBLOR_READY_FD=3"}, installFolder / "bin" / "tamblor", readiness.ends[1]);
    ::close(std::exchange(readiness.ends[1], -1));
    EXPECT_EQ(readUntilClosed(readiness.ends[0], 30s), "") << tamblor.output();
    ASSERT_TRUE(eventually([&] { return tamblor.status().has_value(); }, 20s));
    EXPECT_EQ(tamblor.status(), 1);
    EXPECT_NE(tamblor.output().find(" is from another build than "), std::string::npos) << tamblor.output();
}

} // namespace
