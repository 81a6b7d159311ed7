#include "platform/linux/ProcFsProcesses.h"
#include "platform/linux/UnixInstanceRegistry.h"
#include "settings/TestHome.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tamblor {
namespace {

using testing::TestHome;

TEST(ProcFsProcesses, TellsOwnerProgramAndStartTime)
{
    ProcFsProcesses processes;
    const auto self = processes.self();
    EXPECT_EQ(self.pid, ::getpid());
    EXPECT_EQ(self.uid, ::getuid());
    EXPECT_EQ(std::filesystem::path(self.executable).filename(), "platform_system_tests");
    EXPECT_GT(self.startTime, 0u);

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::pause();
        ::_exit(0);
    }
    const auto running = processes.inspect(child);
    ASSERT_TRUE(running);
    EXPECT_EQ(running->executable, self.executable);
    EXPECT_GE(running->startTime, self.startTime);
    processes.forceQuit(child);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(processes.inspect(child), std::nullopt);
    EXPECT_EQ(processes.inspect(0), std::nullopt);
}

TEST(ProcFsProcesses, ZombieCountsAsGone)
{
    ProcFsProcesses processes;
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        ::_exit(0);
    for (int i = 0; i < 2000 && processes.inspect(child); ++i)
        ::usleep(1000); // a real child process ending: nothing virtual to drive
    EXPECT_EQ(processes.inspect(child), std::nullopt);
    // Ended but not reaped: something of it is still there (a killed copy's other threads may still
    // hold its files at this point); once reaped, nothing is.
    EXPECT_TRUE(processes.isPresent(child));
    ::waitpid(child, nullptr, 0);
    EXPECT_FALSE(processes.isPresent(child));
}

class UnixInstanceRegistryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestHome::get().reset();
        folder = TestHome::get().root / "runtime-registry";
        std::filesystem::remove_all(folder);
    }

    std::filesystem::path folder;
};

TEST_F(UnixInstanceRegistryTest, OneRegistrationAtATimeAndQuitRequestsReachTheHolder)
{
    std::atomic<int> quits = 0;
    {
        UnixInstanceRegistry holder(folder, "1.5");
        ASSERT_TRUE(holder.isAvailable());
        struct stat info {};
        ASSERT_EQ(::stat(folder.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0700u);
        holder.setQuitHandler([&] { ++quits; });
        ASSERT_TRUE(holder.tryRegister());

        UnixInstanceRegistry newcomer(folder, "2.0");
        EXPECT_FALSE(newcomer.tryRegister());
        // The holder is this very process: the registry never asks itself.
        EXPECT_EQ(newcomer.askRegisteredToQuit(), std::nullopt);
        EXPECT_EQ(quits, 0);
    }
    UnixInstanceRegistry later(folder, "3.0");
    EXPECT_TRUE(later.tryRegister()); // the holder's end freed the registration
}

TEST_F(UnixInstanceRegistryTest, AskingACopyThatNeverAcceptsNeverBlocks)
{
    UnixInstanceRegistry newcomer(folder, "2.0");
    ASSERT_TRUE(newcomer.isAvailable());
    // A holder that listens and then stops for good, as one stopped with Ctrl+Z does.
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = (folder / "instance.sock").string();
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t holder = ::fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        // Only async-signal-safe calls from here on.
        const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
        ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listener, 1);
        (void)!::write(ready[1], "r", 1);
        ::raise(SIGSTOP);
        ::_exit(0);
    }
    ::close(ready[1]);
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ::close(ready[0]);

    // Reached, though it never says who it is; every later ask finds its queue full and returns at
    // once (a blocking connect would wait there for ever).
    const auto first = newcomer.askRegisteredToQuit();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->pid, holder);
    EXPECT_EQ(first->version, "?");
    for (int i = 0; i < 5; ++i)
        (void)newcomer.askRegisteredToQuit();

    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
}

TEST_F(UnixInstanceRegistryTest, ForeignFolderIsRefused)
{
    std::filesystem::create_directories(folder);
    std::filesystem::permissions(folder,
        std::filesystem::perms::owner_all | std::filesystem::perms::group_read | std::filesystem::perms::group_exec);
    EXPECT_FALSE(UnixInstanceRegistry(folder, "1").isAvailable());
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(TestHome::get().root / "elsewhere");
    std::filesystem::create_directory_symlink(TestHome::get().root / "elsewhere", folder);
    EXPECT_FALSE(UnixInstanceRegistry(folder, "1").isAvailable());
    EXPECT_FALSE(UnixInstanceRegistry({}, "1").isAvailable());
}

} // namespace
} // namespace tamblor
