// The real program started from a temporary install folder in the desktop session, as the new
// copy is after an update: it removes the old copy and announces the new version once.
#include "app/DesktopProgram.h"
#include "support/Files.h"
#include "InstalledBuild.h"
#include "TestPaths.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <set>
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

// The pipes and sockets a process holds, by the kernel's names ("pipe:[123]", "socket:[456]"), from
// descriptor `from` on.
std::set<std::string> pipesAndSocketsOf(int pid, int from = 0)
{
    std::set<std::string> found;
    std::error_code gone;
    for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", gone)) {
        if (std::stoi(fd.path().filename().string()) < from)
            continue;
        const std::string target = fs::read_symlink(fd.path(), gone).string();
        if (target.starts_with("pipe:") || target.starts_with("socket:"))
            found.insert(target);
    }
    return found;
}

// Started by an update, the program says that it has started once its icon is up and it listens
// to the dictation key (the copy that started it quits then), and hands the pipe on to none of its
// children: they hold no pipe or socket of the program's.
TEST_F(UpdateDesktopTest, StartedByAnUpdateTheProgramSaysThatItHasStarted)
{
    ASSERT_NO_FATAL_FAILURE(prepare("7.3", "7.3"));
    HandedPipe readiness;
    Program tamblor(root, "tamblor", {"TAMBLOR_READY_FD=3"}, installFolder / "bin" / "tamblor", readiness.ends[1]);
    ::close(std::exchange(readiness.ends[1], -1));
    EXPECT_EQ(readUntilClosed(readiness.ends[0], 30s), "started\n") << tamblor.output();
    EXPECT_EQ(logged("[INFO] Keyboard monitor started"), 1u) << log();
    EXPECT_NE(tamblor.output().find("Tamblor is running: hold Right Alt to dictate."), std::string::npos)
        << tamblor.output();
    EXPECT_FALSE(tamblor.status().has_value()) << tamblor.output();
    ASSERT_TRUE(eventually([&] { return trayIconOwners().contains(tamblor.pid()); }, 20s)) << tamblor.output();
    // Its speech server, warmed up at the start, has neither the descriptor nor the variable.
    ASSERT_TRUE(eventually([&] { return serverPid() > 0; }, 60s)) << log();
    const fs::path server = "/proc/" + std::to_string(serverPid());
    EXPECT_EQ(Files::read(server / "environ").find("TAMBLOR_READY_FD"), std::string::npos);
    struct stat pipe {};
    ASSERT_EQ(::fstat(readiness.ends[0], &pipe), 0);
    const std::string ours = "pipe:[" + std::to_string(pipe.st_ino) + "]";
    EXPECT_FALSE(pipesAndSocketsOf(serverPid()).contains(ours));
    const std::set<std::string> program = pipesAndSocketsOf(tamblor.pid());
    EXPECT_FALSE(program.empty());
    for (const std::string& held : pipesAndSocketsOf(serverPid(), 3))
        EXPECT_FALSE(program.contains(held)) << "the server holds the program's " << held;
    quit(tamblor);
}

// A new copy that dies in its start after it has begun (here: while it waits for another running
// copy to quit) has said nothing, so the copy that started it goes back in place.
TEST_F(UpdateDesktopTest, ANewCopyThatDiesInItsStartHasSaidNothing)
{
    ASSERT_NO_FATAL_FAILURE(prepare("7.3", "7.3"));
    // A copy that runs but doesn't answer: the new one asks it to quit and gives it 3 s.
    Program stopped(root, "stopped", {}, installFolder / "bin" / "tamblor");
    ASSERT_TRUE(eventually([&] { return trayIconOwners().contains(stopped.pid()); }, 20s)) << stopped.output();
    ASSERT_EQ(::kill(stopped.pid(), SIGSTOP), 0);

    HandedPipe readiness;
    Program tamblor(root, "tamblor", {"TAMBLOR_READY_FD=3"}, installFolder / "bin" / "tamblor", readiness.ends[1]);
    ::close(std::exchange(readiness.ends[1], -1));
    ASSERT_TRUE(eventually([&] { return logged(": asking it to quit") > 0; }, 20s)) << log() << tamblor.output();
    ::kill(tamblor.pid(), SIGKILL);
    EXPECT_EQ(readUntilClosed(readiness.ends[0], 10s), "") << tamblor.output();
    EXPECT_TRUE(eventually([&] { return tamblor.status().has_value(); }, 10s));

    ::kill(stopped.pid(), SIGKILL);
    EXPECT_TRUE(eventually([&] { return stopped.status().has_value(); }, 10s));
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
