// The real program in the headless desktop session: its icon in the tray, a clean quit on
// SIGTERM and SIGINT with the speech server loaded, and the hand-over to a second copy.
#include "app/DesktopProgram.h"
#include "support/Files.h"
#include "InstalledBuild.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

using namespace tamblor;
using namespace tamblor::testing;
using namespace std::chrono_literals;

namespace {

class ShellDesktopTest : public DesktopProgramTest {
protected:
    // The English model in place, so the start warms the local engine up and its server stays loaded.
    void installModel() const { DesktopProgramTest::installModel(testModel("shell-test", "Hello from the shell.")); }
};

// The parameter is the signal to send. WithParamInterface next to the fixture gives the TEST_P
// below both GetParam() and the desktop helpers.
class QuitSignals : public ShellDesktopTest, public ::testing::WithParamInterface<int> {};

TEST_P(QuitSignals, EndEverythingItStartedAndExitZero)
{
    installModel();
    Program tamblor(root, "tamblor");
    ASSERT_TRUE(eventually([&] { return trayIconOwners().contains(tamblor.pid()); }, 20s)) << tamblor.output();
    // The signal must not be sent before the model is loaded, or the test would say nothing about
    // ending a server that is in use.
    ASSERT_TRUE(eventually([&] { return log().find("Local model warmed up") != std::string::npos; }, 90s)) << log();
    const int server = serverPid();
    ASSERT_GT(server, 0);
    // Signal 0 delivers nothing; the call only tells whether the process exists.
    ASSERT_EQ(::kill(server, 0), 0);
    EXPECT_NE(log().find("[INFO] Tamblor starting\n"), std::string::npos);
    EXPECT_NE(log().find("[INFO] Keyboard monitor started, hotkey=right_option"), std::string::npos);

    ::kill(tamblor.pid(), GetParam());
    ASSERT_TRUE(eventually([&] { return tamblor.status().has_value(); }, 20s));
    // An exit status of 0 means the program handled the signal and ended by itself, rather than
    // being killed by it.
    EXPECT_EQ(tamblor.status(), 0) << tamblor.output();
    EXPECT_NE(log().find(GetParam() == SIGTERM ? "[INFO] Quitting (SIGTERM)" : "[INFO] Quitting (SIGINT)"),
        std::string::npos);
    EXPECT_EQ(childrenLeft(), std::vector<int>{});
    // This looks for the test's folder instead of parentage, so it can also find a helper that is
    // no longer a child.
    EXPECT_EQ(processesMentioning(root.string()), std::vector<int>{});
    EXPECT_FALSE(std::filesystem::exists(pidFile()));
    // The undefined behaviour sanitizer prints "runtime error" in its reports, so a build that has
    // it switched on fails here if it found something.
    EXPECT_EQ(tamblor.output().find("runtime error"), std::string::npos) << tamblor.output();
    EXPECT_FALSE(trayIconOwners().contains(tamblor.pid()));
}

INSTANTIATE_TEST_SUITE_P(Signals,
    QuitSignals,
    ::testing::Values(SIGTERM, SIGINT),
    [](const ::testing::TestParamInfo<int>& info) {
        // Names the cases /SIGTERM and /SIGINT, where the default would be /0 and /1.
        return std::string(info.param == SIGTERM ? "SIGTERM" : "SIGINT");
    });

TEST_F(ShellDesktopTest, ASecondStartMakesTheRunningCopyQuitCleanly)
{
    installModel();
    Program first(root, "first");
    ASSERT_TRUE(eventually([&] { return trayIconOwners().contains(first.pid()); }, 20s)) << first.output();
    // Both copies write to the log read here. Waiting before the second one starts makes sure that
    // this line comes from the first.
    ASSERT_TRUE(eventually([&] { return log().find("Local model warmed up") != std::string::npos; }, 90s)) << log();
    // Has to be read now: once the second copy is up, the server found may be its own.
    const int firstServer = serverPid();
    ASSERT_GT(firstServer, 0);

    Program second(root, "second");
    ASSERT_TRUE(eventually([&] { return first.status().has_value(); }, 20s));
    EXPECT_EQ(first.status(), 0) << first.output();
    EXPECT_NE(log().find("[INFO] Quitting (another copy is starting)"), std::string::npos) << log();
    // The first copy's server must be gone with it; a result other than 0 means there is no such
    // process to signal.
    EXPECT_NE(::kill(firstServer, 0), 0);
    EXPECT_EQ(log().find("force-quitting"), std::string::npos);

    ASSERT_TRUE(eventually([&] { return trayIconOwners().contains(second.pid()); }, 20s)) << second.output();
    EXPECT_FALSE(trayIconOwners().contains(first.pid()));
    ::kill(second.pid(), SIGTERM);
    ASSERT_TRUE(eventually([&] { return second.status().has_value(); }, 20s));
    EXPECT_EQ(second.status(), 0) << second.output();
    EXPECT_EQ(childrenLeft(), std::vector<int>{});
    EXPECT_EQ(processesMentioning(root.string()), std::vector<int>{});
}

// A word the program doesn't know, --help and --version start nothing: the running copy runs on.
TEST_F(ShellDesktopTest, AWordItDoesntKnowLeavesTheRunningCopyAlone)
{
    Program first(root, "first");
    ASSERT_TRUE(eventually([&] { return trayIconOwners().contains(first.pid()); }, 20s)) << first.output();
    // No model is installed in this test, so the tray icon and this line are what show that the
    // copy is up.
    ASSERT_TRUE(eventually([&] { return logged("Keyboard monitor started") > 0; }, 20s)) << log();
    struct Row {
        const char* word;
        int status;
    };
    // Words the program doesn't know end with status 2, the two it answers with 0.
    for (const Row& row : {Row{"--transcibe", 2}, Row{"-style", 2}, Row{"--help", 0}, Row{"--version", 0}}) {
        // Bounded: a program that started its tray application instead would run on.
        const std::string said
            = commandOutput("timeout 20 " + tamblor::testRuntimeDir() + "/tamblor " + row.word + " 2>&1; echo $?");
        // The shell prints the exit status as the last line, so the output has to end in "\n2\n"
        // or "\n0\n". The newline in front keeps a status such as 12 from passing as 2. A program
        // stopped by timeout gives 124 and fails as well.
        EXPECT_TRUE(said.ends_with("\n" + std::to_string(row.status) + "\n")) << row.word << ": " << said;
    }
    EXPECT_FALSE(first.status().has_value()) << first.output();
    EXPECT_EQ(logged("Quitting"), 0u) << log();
    // The one start is the first copy's own, so none of the four calls got as far as starting the
    // application.
    EXPECT_EQ(logged("Tamblor starting"), 1u) << log();
    EXPECT_TRUE(trayIconOwners().contains(first.pid()));
}

// Installed into a prefix and then moved as a whole, the tray application takes everything of its
// own from below its new root: the whisper server, the speech model shipped with it, its sounds;
// and launch at login, switched on before the move, starts it from there.
TEST_F(ShellDesktopTest, AMovedInstallRunsWithTheFilesBelowItsNewRoot)
{
    const auto prefix = root / "prefix";
    const std::string installed = test::installBuild(prefix);
    ASSERT_TRUE(installed.ends_with("installed\n")) << installed;
    const auto moved = root / "moved" / "Tamblor";
    std::filesystem::create_directories(moved.parent_path());
    // The rename leaves nothing at the old path, so a file looked up where it was installed would
    // not be found.
    std::filesystem::rename(prefix, moved);
    const auto model = moved / "share" / "tamblor" / "models" / "ggml-small.en-q8_0.bin";
    std::filesystem::create_directories(model.parent_path());
    std::filesystem::copy_file(testModel("shell-test", "Hello from the shell."), model);
    // Only a sound this copy uploads itself can be in the sound server's cache.
    commandOutput("pactl remove-sample tamblor-tink 2>/dev/null");
    // XDG_CONFIG_HOME, passed to the program below, points to this folder, so the entry is read
    // and rewritten here and not in the user's own autostart folder.
    const auto autostart = root / "xdg" / "autostart" / "tamblor.desktop";
    std::filesystem::create_directories(autostart.parent_path());
    const std::string before = (prefix / "bin" / "tamblor").string();
    Files::writeAtomically(autostart,
        "[Desktop Entry]\nType=Application\nName=Tamblor\nExec=\"" + before + "\"\nX-GNOME-Autostart-enabled=true\n");

    Program tamblor(root, "tamblor", {"XDG_CONFIG_HOME=" + (root / "xdg").string()}, moved / "bin" / "tamblor");
    ASSERT_TRUE(eventually([&] { return trayIconOwners().contains(tamblor.pid()); }, 20s)) << tamblor.output();
    const std::string entry = Files::read(autostart);
    // The newlines on both sides make this match a complete line. The Icon line checked next
    // wasn't in the entry written above, so it shows that the program wrote the entry anew.
    EXPECT_NE(entry.find("\nExec=\"" + (moved / "bin" / "tamblor").string() + "\"\n"), std::string::npos) << entry;
    EXPECT_NE(entry.find("\nIcon=tamblor\n"), std::string::npos) << entry;
    EXPECT_EQ(logged("Launch at login: the entry started " + before + "; it starts this copy now"), 1u) << log();
    ASSERT_TRUE(eventually([&] { return logged("Local model warmed up") > 0; }, 90s)) << log();
    const std::string server = "/proc/" + std::to_string(serverPid());
    std::error_code error;
    // /proc/<pid>/exe links to the binary that is running. With the error code passed in, a server
    // that has gone away gives an empty path and a failed check, not an exception.
    EXPECT_EQ(std::filesystem::read_symlink(server + "/exe", error), moved / "libexec" / "tamblor" / "whisper-server");
    std::string arguments = Files::read(server + "/cmdline");
    // The kernel ends each argument in cmdline with a NUL. Turned into spaces, these let the
    // search below match the model path as one whole argument, even if it is the last.
    std::replace(arguments.begin(), arguments.end(), '\0', ' ');
    EXPECT_NE(arguments.find(" " + model.string() + " "), std::string::npos) << arguments;

    // A key pressed before the monitor runs would go unseen.
    ASSERT_TRUE(eventually([&] { return logged("Keyboard monitor started") > 0; }, 20s)) << log();
    commandOutput("xdotool keydown Alt_R");
    EXPECT_TRUE(eventually([&] { return logged("Hotkey down") == 1; }, 10s)) << log();
    // The sample was removed before the start, so finding it again shows that this copy loaded the
    // sound from its own files.
    EXPECT_TRUE(eventually(
        [&] { return commandOutput("pactl list samples short").find("tamblor-tink") != std::string::npos; }, 10s))
        << log();
    commandOutput("xdotool keyup Alt_R");
    EXPECT_EQ(logged("Sounds:"), 0u) << log();
}

TEST_F(ShellDesktopTest, WithoutATrayItRunsOnAndShowsItsIconWhenOneStarts)
{
    // A display of our own, with no tray host until the test starts one.
    const auto displayFile = root / "display";
    // With -displayfd, Xvfb picks a free display number by itself and writes it to the given
    // descriptor. The child makes descriptor 3 the display file, which is how the number gets back
    // to the test. _exit(127) is reached only if Xvfb can't be started.
    const int xvfb = ::fork();
    if (xvfb == 0) {
        const int out = ::open(displayFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(out, 3);
        ::execlp("Xvfb", "Xvfb", "-displayfd", "3", "-screen", "0", "800x600x24", "-nolisten", "tcp",
            static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ASSERT_TRUE(eventually([&] { return !Files::readIfPresent(displayFile).value_or("").empty(); }, 10s));
    // atoi stops at the newline after the number: "99\n" becomes ":99".
    const std::string display = ":" + std::to_string(std::atoi(Files::read(displayFile).c_str()));
    const std::string displayEntry = "DISPLAY=" + display;
    int trayer = -1;
    {
        Program tamblor(root, "tamblor", {displayEntry});
        // The tray host may start only after this message; otherwise the program could find a tray
        // at once and the late arrival would go untested.
        ASSERT_TRUE(eventually([&] { return log().find("No system tray is running") != std::string::npos; }, 20s))
            << log() << tamblor.output();
        trayer = ::fork();
        if (trayer == 0) {
            ::setenv("DISPLAY", display.c_str(), 1);
            ::execlp("trayer", "trayer", "--edge", "top", "--align", "right", "--widthtype", "request", "--height",
                "32", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        EXPECT_TRUE(eventually([&] { return trayIconOwners(display).contains(tamblor.pid()); }, 20s));
        ::kill(tamblor.pid(), SIGTERM);
        ASSERT_TRUE(eventually([&] { return tamblor.status().has_value(); }, 20s));
        EXPECT_EQ(tamblor.status(), 0) << tamblor.output();
    }
    const std::string text = log();
    // Equal first and last positions mean a single occurrence; the wait above has already seen
    // that there is one.
    EXPECT_EQ(text.find("No system tray is running"), text.rfind("No system tray is running")); // logged once
    // trayer goes first because it is a client of the Xvfb display. Waiting for both leaves no
    // zombie processes behind.
    for (const int helper : {trayer, xvfb}) {
        ::kill(helper, SIGTERM);
        ::waitpid(helper, nullptr, 0);
    }
}

} // namespace
