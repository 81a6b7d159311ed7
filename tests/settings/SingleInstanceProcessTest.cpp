/*
 * Tests the take-over between copies of the program with real processes, locks and sockets. A case
 * first starts a holder of the registration (the probe program, a script, a forked child or a
 * registry in this process) and then lets a newcomer take over, as a child process or here on the
 * virtual clock. Both sides meet in a folder below XDG_RUNTIME_DIR, which is emptied before each
 * case and inherited by the children. What happened is read from exit statuses and from the log,
 * so a holder has to be ready before its newcomer starts.
 */
#include "platform/linux/ProcFsProcesses.h"
#include "platform/linux/UnixInstanceRegistry.h"
#include "settings/InlineExecutor.h"
#include "settings/LogLines.h"
#include "settings/RunOnVirtualClock.h"
#include "settings/SingleInstance.h"
#include "settings/TestChild.h"
#include "settings/TestHome.h"
#include "support/VirtualScheduler.h"
#include "TestPaths.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <thread>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tamblor {
namespace {

using testing::LogLines;
using testing::TestHome;
using Child = testing::TestChild;

// The log names a copy by the path of its executable, so the expectations below reuse this string.
const std::string probe = std::string(tamblor::testRuntimeDir()) + "/single_instance_probe";

class SingleInstanceProcessTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // This comes first: the first call to get() also points HOME and the settings and state
        // variables into the test folder, and children started later inherit them.
        TestHome::get().reset();
        runtime = TestHome::get().root / "runtime";
        std::filesystem::remove_all(runtime);
        std::filesystem::create_directories(runtime);
        // A runtime folder has to be accessible to its owner only (mode 0700) under the XDG base
        // directory rules.
        std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
        ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    }

    // Takes over in this process on the virtual clock (three virtual seconds pass at once).
    void takeOverHere(UnixInstanceRegistry& registry)
    {
        ProcFsProcesses processes;
        testing::InlineExecutor executor(&scheduler);
        // A failure here means the take-over got stuck with no timer left. ASSERT_TRUE leaves only
        // this helper, so the calling case still runs its own checks.
        ASSERT_TRUE(
            testing::runOnVirtualClock(scheduler, SingleInstance::takeOver(scheduler, executor, registry, processes)));
    }

    std::filesystem::path runtime;
    VirtualScheduler scheduler;
};

TEST_F(SingleInstanceProcessTest, SecondLaunchMakesTheFirstQuit)
{
    Child first({probe, "1.0-first"});
    // The probe prints "ready" after its take-over has ended, so from here on the second copy is
    // sure to find a registered one.
    ASSERT_EQ(first.readLine(), "ready");
    LogLines log;
    Child second({probe, "1.0-second"});
    ASSERT_EQ(second.readLine(), "ready");

    EXPECT_EQ(first.waitForExit(), 0); // it quit politely, through its own main loop
    const auto asked = log.containing("Another Tamblor is running (1.0-first, ");
    // This must be an ASSERT, since the next check reads asked[0].
    ASSERT_EQ(asked.size(), 1u) << log.all();
    EXPECT_NE(asked[0].find(probe + ", pid " + std::to_string(first.pid()) + "): asking it to quit"), std::string::npos)
        << asked[0];
    EXPECT_TRUE(log.containing("didn't quit").empty()) << log.all();
    EXPECT_TRUE(second.isRunning());
    // The copies created this folder themselves; it must be closed to other users, as the lock and
    // the socket live in it. The mask drops special bits such as setgid from the comparison.
    EXPECT_EQ(std::filesystem::status(runtime / "tamblor").permissions() & std::filesystem::perms::all,
        std::filesystem::perms::owner_all);
}

// A copy that gives up its registration (for an update's new copy) is asked nothing: the next
// launch registers at once. Registered again, it is asked to quit as before.
TEST_F(SingleInstanceProcessTest, ACopyThatUnregisteredLeavesTheNextLaunchAloneAndCanRegisterAgain)
{
    UnixInstanceRegistry here(UnixInstanceRegistry::defaultFolder(), "1.0-here");
    // Atomic because this thread only sleeps while it waits below, so the handler has to run on
    // another one.
    std::atomic<int> asked = 0;
    here.setQuitHandler([&asked] { ++asked; });
    ASSERT_TRUE(here.tryRegister());
    here.unregister();

    LogLines log;
    {
        Child next({probe, "1.1-next"});
        ASSERT_EQ(next.readLine(), "ready");
        EXPECT_EQ(log.containing("asking it to quit").size(), 0u) << log.all();
        EXPECT_EQ(asked, 0);
        EXPECT_FALSE(here.tryRegister()); // the next one holds it
        ::kill(next.pid(), SIGKILL);
        // Waiting for the end matters: the kernel drops the killed copy's lock only when the
        // process is gone, and registering again would fail before that. SIGKILL is 9, so the
        // status is 137.
        EXPECT_EQ(next.waitForExit(), 128 + SIGKILL);
    }
    // The killed copy had no chance to tidy up, so this also shows that what it left in the folder
    // doesn't block a new registration.
    ASSERT_TRUE(here.tryRegister());
    Child last({probe, "1.2-last"});
    // Waits at most 500 x 10 ms = 5 s in real time, and stops as soon as the request arrives.
    for (int i = 0; i < 500 && asked == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(asked, 1);
    // The handler only counts and doesn't quit, so the registration is given up by hand to let the
    // newcomer finish.
    here.unregister();
    EXPECT_EQ(last.readLine(), "ready");
    // The newcomer says whom it asked once the answer is in, which may be after this copy's handler
    // ran; it has said so before it reports ready.
    EXPECT_EQ(log.containing("Another Tamblor is running (1.0-here, ").size(), 1u) << log.all();
}

TEST_F(SingleInstanceProcessTest, LaunchBesideAStoppedCopyForceQuitsItAndStarts)
{
    Child first({probe, "1.0-first"});
    ASSERT_EQ(first.readLine(), "ready");
    // A stopped process keeps its lock and its listening socket, and the kernel still accepts
    // connections for it, but it never answers. That is why the log shows "?" as its version
    // below.
    ASSERT_EQ(::kill(first.pid(), SIGSTOP), 0); // Ctrl+Z, a debugger, a frozen cgroup
    LogLines log;
    Child second({probe, "1.0-second"});

    // The limit only keeps a hang from stalling the suite; the copy needs about 3 s.
    EXPECT_EQ(second.readLine(), "ready") << log.all();
    // The probe's second line follows "ready" and tells how often its 10 ms timer ran during the
    // take-over.
    const auto ran = second.readLine();
    ASSERT_TRUE(ran);
    int passes = 0;
    EXPECT_EQ(std::sscanf(ran->c_str(), "main loop ran %d times while taking over", &passes), 1) << *ran;
    EXPECT_GT(passes, 0);
    // SIGKILL also ends a stopped process, which a polite request can't do.
    EXPECT_EQ(first.waitForExit(), 128 + SIGKILL);
    EXPECT_EQ(log.containing("Another Tamblor is running (?, " + probe + ", pid " + std::to_string(first.pid())
                     + "): asking it to quit")
                  .size(),
        1u)
        << log.all();
    EXPECT_EQ(
        log.containing("Tamblor pid " + std::to_string(first.pid()) + " didn't quit; force-quitting it").size(), 1u)
        << log.all();
    EXPECT_TRUE(second.isRunning());

    // The newcomer holds the registration now: a third launch makes it quit politely.
    Child third({probe, "1.0-third"});
    EXPECT_EQ(third.readLine(), "ready");
    EXPECT_EQ(second.waitForExit(), 0) << log.all();
}

TEST_F(SingleInstanceProcessTest, ProcessOfAnotherProgramIsAskedButNeverForceQuit)
{
    // A holder of the registry that is not this program and ignores the request.
    std::filesystem::create_directories(runtime / "tamblor");
    // The folder is made here because the script opens its files in it before any registry has
    // run.
    std::filesystem::permissions(runtime / "tamblor", std::filesystem::perms::owner_all);
    // The script takes the same lock and socket as a real copy and greets with version 9.9, so it
    // passes for one. It then reads the request, closes the connection and carries on, which leads
    // the take-over to its time limit.
    const std::string script = "import fcntl, os, socket, sys\n"
                               "d = sys.argv[1]\n"
                               "lock = open(os.path.join(d, 'instance.lock'), 'a')\n"
                               "fcntl.flock(lock, fcntl.LOCK_EX)\n"
                               "s = socket.socket(socket.AF_UNIX)\n"
                               "s.bind(os.path.join(d, 'instance.sock'))\n"
                               "s.listen()\n"
                               "print('ready', flush=True)\n"
                               "while True:\n"
                               "    c, _ = s.accept()\n"
                               "    c.sendall(b'tamblor 9.9\\n')\n"
                               "    c.recv(100)\n"
                               "    c.close()\n";
    // The program needs its full path, as TestChild doesn't search PATH. With -c, the folder
    // arrives in the script as sys.argv[1].
    Child foreign({"/usr/bin/python3", "-c", script, (runtime / "tamblor").string()});
    ASSERT_EQ(foreign.readLine(), "ready");

    LogLines log;
    UnixInstanceRegistry registry(UnixInstanceRegistry::defaultFolder(), "test");
    takeOverHere(registry);

    EXPECT_EQ(log.containing("Another Tamblor is running (9.9, ").size(), 1u) << log.all();
    // The holder's executable is the Python interpreter, not this test program, and that
    // difference is what spares it. The take-over still ends, without the registration.
    EXPECT_EQ(log.containing("Tamblor pid " + std::to_string(foreign.pid())
                     + " didn't quit, but it isn't this "
                       "program's process")
                  .size(),
        1u)
        << log.all();
    EXPECT_TRUE(log.containing("force-quitting").empty());
    EXPECT_TRUE(foreign.isRunning());
}

TEST_F(SingleInstanceProcessTest, ProcessOfAnotherUserIsNeitherAskedNorTouched)
{
    // Switching the child to user 65534 below is allowed only for root.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to start a process of another user";
    const auto folder = runtime / "tamblor";
    std::filesystem::create_directories(folder);
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
    // The child writes a byte here once it listens, so the parent doesn't start before the
    // registration is held.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // Only async-signal-safe calls from here on.
        const int lock = ::open((folder / "instance.lock").c_str(), O_RDWR | O_CREAT, 0600);
        ::flock(lock, LOCK_EX);
        const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string path = (folder / "instance.sock").string();
        // The copy includes the terminating zero, and the whole must fit into sun_path, which has
        // 108 bytes on Linux. The short folder names keep it below that.
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::chmod(path.c_str(), 0666);
        ::syscall(SYS_setgid, 65534);
        ::syscall(SYS_setuid, 65534);
        ::listen(listener, 4); // the peer's credentials are taken here: nobody's
        (void)!::write(ready[1], "r", 1);
        // Connections are accepted and closed at once, without a greeting, until the parent kills
        // this process. The loop never returns, so the child can't run on into the parent's
        // checks.
        for (;;) {
            const int client = ::accept(listener, nullptr, nullptr);
            if (client >= 0)
                ::close(client);
        }
    }
    ::close(ready[1]);
    char c = 0;
    // The parent has closed its own writing end, so a child that dies early gives 0 bytes here
    // instead of a wait without end.
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ::close(ready[0]);

    LogLines log;
    {
        UnixInstanceRegistry registry(UnixInstanceRegistry::defaultFolder(), "test");
        takeOverHere(registry);
    }

    EXPECT_TRUE(log.containing("Another Tamblor is running").empty()) << log.all();
    EXPECT_TRUE(log.containing("force-quitting").empty());
    int status = 0;
    // With WNOHANG, 0 means that the child exists and has not ended; its pid would mean that it
    // has.
    EXPECT_EQ(::waitpid(pid, &status, WNOHANG), 0); // still running
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
}

} // namespace
} // namespace tamblor
