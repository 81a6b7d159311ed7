// The real program in the headless desktop session: its icon in the tray, a clean quit on
// SIGTERM and SIGINT with the speech server loaded, and the hand-over to a second copy.
#include "support/Files.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace tamblor;
using namespace std::chrono_literals;

namespace {

// Checks `done` every 50 ms until it holds or the limit passes (the program runs on its own).
bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (done())
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(50ms);
    }
}

std::string commandOutput(const std::string& command)
{
    std::string output;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        for (std::size_t count; (count = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
            output.append(buffer, count);
        ::pclose(pipe);
    }
    return output;
}

// The processes whose icons sit in the tray host (trayer) of the display now.
std::set<int> trayIconOwners(const std::string& display = {})
{
    const std::string prefix = display.empty() ? std::string() : "DISPLAY=" + display + " ";
    std::istringstream tree(commandOutput(prefix + "xwininfo -root -tree 2>/dev/null"));
    std::set<int> owners;
    std::optional<std::size_t> panelIndent;
    for (std::string line; std::getline(tree, line);) {
        const std::size_t indent = line.find_first_not_of(' ');
        if (indent == std::string::npos)
            continue;
        if (line.find("(\"panel\" \"trayer\")") != std::string::npos) {
            panelIndent = indent;
            continue;
        }
        if (panelIndent && indent <= *panelIndent && line.find("child") == std::string::npos)
            panelIndent.reset();
        if (!panelIndent || line.find("(\"tamblor\" \"Tamblor\")") == std::string::npos)
            continue;
        const std::string window = line.substr(indent, line.find(' ', indent) - indent);
        const std::string pid = commandOutput(prefix + "xprop -id " + window + " _NET_WM_PID 2>/dev/null");
        const auto equals = pid.find("= ");
        if (equals != std::string::npos)
            owners.insert(std::atoi(pid.c_str() + equals + 2));
    }
    return owners;
}

// Processes whose command line mentions the text (our temporary folder).
std::vector<int> processesMentioning(const std::string& text)
{
    std::vector<int> found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        auto cmdline = Files::readIfPresent(entry.path() / "cmdline").value_or("");
        std::replace(cmdline.begin(), cmdline.end(), '\0', ' ');
        if (cmdline.find(text) != std::string::npos)
            found.push_back(std::stoi(name));
    }
    return found;
}

// Our own children that are still there (with us as subreaper, the program's orphans too).
std::vector<int> childrenLeft()
{
    std::vector<int> found;
    const std::string self = std::to_string(::getpid());
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string status = Files::readIfPresent(entry.path() / "status").value_or("");
        const auto ppid = status.find("\nPPid:\t");
        if (ppid != std::string::npos && status.compare(ppid + 7, self.size() + 1, self + "\n") == 0)
            found.push_back(std::stoi(entry.path().filename()));
    }
    return found;
}

// A generated speech model that hears one phrase; made once per build.
std::filesystem::path testModel()
{
    const auto path = std::filesystem::path(TAMBLOR_BINARY_DIR) / "test-models" / "ggml-shell-test.bin";
    if (!std::filesystem::exists(path)) {
        std::filesystem::create_directories(path.parent_path());
        const auto partial = path.string() + "." + std::to_string(::getpid());
        const std::string command = "python3 '" TAMBLOR_SOURCE_DIR "/tests/fixtures/make_test_model.py' '" + partial
            + "' --phrase 'Hello from the shell.' --lang en";
        if (std::system(command.c_str()) == 0)
            std::filesystem::rename(partial, path);
    }
    return path;
}

// One run of the built program with its own settings folder and log.
class Program final {
public:
    Program(const std::filesystem::path& root, const std::string& name, std::vector<std::string> environment = {})
        : m_output(root / (name + ".out"))
    {
        m_pid = ::fork();
        if (m_pid == 0) {
            const int out = ::open(m_output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(out, STDOUT_FILENO);
            ::dup2(out, STDERR_FILENO);
            ::setenv("CORVELA_CONFIG_DIR", (root / "config").c_str(), 1);
            ::setenv("XDG_STATE_HOME", (root / "state").c_str(), 1);
            for (const std::string& entry : environment)
                ::putenv(const_cast<char*>(entry.c_str()));
            const std::string program = TAMBLOR_RUNTIME_DIR "/tamblor";
            ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
    }
    ~Program()
    {
        if (m_pid > 0 && !m_status) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    int pid() const { return m_pid; }
    // The exit status once it has ended (-1 after a signal); none while it runs.
    std::optional<int> status()
    {
        int raw = 0;
        if (!m_status && ::waitpid(m_pid, &raw, WNOHANG) == m_pid)
            m_status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        return m_status;
    }
    std::string output() const { return Files::readIfPresent(m_output).value_or(""); }

private:
    std::filesystem::path m_output;
    int m_pid = -1;
    std::optional<int> m_status;
};

class ShellDesktopTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ::prctl(PR_SET_CHILD_SUBREAPER, 1); }

    void SetUp() override
    {
        if (!std::getenv("TAMBLOR_TEST_DESKTOP"))
            GTEST_SKIP() << "needs the desktop session (tests/desktop/session)";
        std::string pattern = (std::filesystem::temp_directory_path() / "tamblor-shell-XXXXXX").string();
        root = ::mkdtemp(pattern.data());
        // A later launch: the welcome was shown before, so no alert takes the focus.
        std::filesystem::create_directories(root / "state" / "tamblor");
        Files::writeAtomically(root / "state" / "tamblor" / "defaults.json", "{\"didShowWelcome\": true}");
        std::filesystem::create_directories(root / "config" / "models");
    }
    void TearDown() override
    {
        if (!root.empty())
            std::filesystem::remove_all(root);
    }

    // The English model in place, so the start warms the local engine up and its server stays loaded.
    void installModel() const
    {
        std::filesystem::create_symlink(testModel(), root / "config" / "models" / "ggml-small.en-q8_0.bin");
    }
    std::string log() const { return Files::readIfPresent(root / "state" / "tamblor" / "Tamblor.log").value_or(""); }
    std::filesystem::path pidFile() const { return root / "config" / "whisper-server.pid"; }
    // The running server's process id from the pid file ("<server> <owner>").
    int serverPid() const { return std::atoi(Files::readIfPresent(pidFile()).value_or("0").c_str()); }

    std::filesystem::path root;
};

class QuitSignals : public ShellDesktopTest, public ::testing::WithParamInterface<int> {};

TEST_P(QuitSignals, EndEverythingItStartedAndExitZero)
{
    installModel();
    Program tamblor(root, "tamblor");
    ASSERT_TRUE(eventually([&] { return trayIconOwners().contains(tamblor.pid()); }, 20s)) << tamblor.output();
    ASSERT_TRUE(eventually([&] { return log().find("Local model warmed up") != std::string::npos; }, 90s)) << log();
    const int server = serverPid();
    ASSERT_GT(server, 0);
    ASSERT_EQ(::kill(server, 0), 0);
    EXPECT_NE(log().find("[INFO] Tamblor starting\n"), std::string::npos);
    EXPECT_NE(log().find("[INFO] Keyboard monitor started, hotkey=right_option"), std::string::npos);

    ::kill(tamblor.pid(), GetParam());
    ASSERT_TRUE(eventually([&] { return tamblor.status().has_value(); }, 20s));
    EXPECT_EQ(tamblor.status(), 0) << tamblor.output();
    EXPECT_NE(log().find(GetParam() == SIGTERM ? "[INFO] Quitting (SIGTERM)" : "[INFO] Quitting (SIGINT)"),
        std::string::npos);
    EXPECT_EQ(childrenLeft(), std::vector<int>{});
    EXPECT_EQ(processesMentioning(root.string()), std::vector<int>{});
    EXPECT_FALSE(std::filesystem::exists(pidFile()));
    EXPECT_EQ(tamblor.output().find("runtime error"), std::string::npos) << tamblor.output();
    EXPECT_FALSE(trayIconOwners().contains(tamblor.pid()));
}

INSTANTIATE_TEST_SUITE_P(Signals,
    QuitSignals,
    ::testing::Values(SIGTERM, SIGINT),
    [](const ::testing::TestParamInfo<int>& info) {
        return std::string(info.param == SIGTERM ? "SIGTERM" : "SIGINT");
    });

TEST_F(ShellDesktopTest, ASecondStartMakesTheRunningCopyQuitCleanly)
{
    installModel();
    Program first(root, "first");
    ASSERT_TRUE(eventually([&] { return trayIconOwners().contains(first.pid()); }, 20s)) << first.output();
    ASSERT_TRUE(eventually([&] { return log().find("Local model warmed up") != std::string::npos; }, 90s)) << log();
    const int firstServer = serverPid();
    ASSERT_GT(firstServer, 0);

    Program second(root, "second");
    ASSERT_TRUE(eventually([&] { return first.status().has_value(); }, 20s));
    EXPECT_EQ(first.status(), 0) << first.output();
    EXPECT_NE(log().find("[INFO] Quitting (another copy is starting)"), std::string::npos) << log();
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

TEST_F(ShellDesktopTest, WithoutATrayItRunsOnAndShowsItsIconWhenOneStarts)
{
    // A display of our own, with no tray host until the test starts one.
    const auto displayFile = root / "display";
    const int xvfb = ::fork();
    if (xvfb == 0) {
        const int out = ::open(displayFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(out, 3);
        ::execlp("Xvfb", "Xvfb", "-displayfd", "3", "-screen", "0", "800x600x24", "-nolisten", "tcp",
            static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ASSERT_TRUE(eventually([&] { return !Files::readIfPresent(displayFile).value_or("").empty(); }, 10s));
    const std::string display = ":" + std::to_string(std::atoi(Files::read(displayFile).c_str()));
    const std::string displayEntry = "DISPLAY=" + display;
    int trayer = -1;
    {
        Program tamblor(root, "tamblor", {displayEntry});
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
    EXPECT_EQ(text.find("No system tray is running"), text.rfind("No system tray is running")); // logged once
    for (const int helper : {trayer, xvfb}) {
        ::kill(helper, SIGTERM);
        ::waitpid(helper, nullptr, 0);
    }
}

} // namespace
