#pragma once

#include <gtest/gtest.h>

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tamblor::testing {

// Checks `done` every 20 ms until it holds or the limit passes (another program is waited for).
bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit);

// The processes whose icons sit in the tray host (trayer) of the display (the session's when empty).
std::set<int> trayIconOwners(const std::string& display = {});
// The program's own top-level windows that are on screen now (the tray icon sits in the tray's).
std::vector<std::string> viewableWindowsOf(int pid);
// Processes whose command line mentions the text (a test's temporary folder).
std::vector<int> processesMentioning(const std::string& text);
// This process's children that are still there (with it as subreaper, a program's orphans too).
std::vector<int> childrenLeft();
// A generated speech model that hears `phrase` in any audio, made once per build; `width` makes
// its work heavier (a larger model takes longer to transcribe).
std::filesystem::path testModel(const std::string& name, const std::string& phrase, int width = 0);

// One run of the built program (or of `executable`) with the settings folder and state folder
// under `root`, its output in root/<name>.out. Asked to quit (SIGTERM) if it still runs when the
// object goes, and killed if it hasn't ended 10 s later.
class Program final {
public:
    Program(const std::filesystem::path& root,
        const std::string& name,
        std::vector<std::string> environment = {},
        std::filesystem::path executable = TAMBLOR_RUNTIME_DIR "/tamblor");
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    int pid() const { return m_pid; }
    // The exit status once it has ended (-1 after a signal); none while it runs.
    std::optional<int> status();
    std::string output() const;

private:
    std::filesystem::path m_output;
    int m_pid = -1;
    std::optional<int> m_status;
};

// A test of the built program in the desktop session (skipped outside it), with a settings folder
// and state folder of its own under `root` for a later launch: the welcome was shown before, so
// no alert takes the focus. Every process the program leaves behind becomes this process's child.
class DesktopProgramTest : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    void SetUp() override;
    void TearDown() override;

    // The model as the English speech model (a link to it).
    void installModel(const std::filesystem::path& model) const;
    std::string log() const;
    // The lines of the log that contain `text`.
    std::size_t logged(const std::string& text) const;
    std::filesystem::path configFile() const { return root / "config" / "config.json"; }
    std::filesystem::path pidFile() const { return root / "config" / "whisper-server.pid"; }
    // The running server's process id from the pid file ("<server> <owner>").
    int serverPid() const;

    std::filesystem::path root;
};

// What a shell command prints on its standard output.
std::string commandOutput(const std::string& command);

// A desktop program test with openbox managing the session's windows for each test.
class WindowManagedProgramTest : public DesktopProgramTest {
protected:
    void SetUp() override;
    void TearDown() override;

private:
    pid_t m_openbox = -1;
};

} // namespace tamblor::testing
