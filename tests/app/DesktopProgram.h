#pragma once

#include "CommandOutput.h"
#include "TestPaths.h"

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
// This process's children that still run (with it as subreaper, a program's orphans too).
std::vector<int> childrenLeft();
// A generated speech model that hears `phrase` in any audio, made once per build; `width` makes
// its work heavier (a larger model takes longer to transcribe).
std::filesystem::path testModel(const std::string& name, const std::string& phrase, int width = 0);

// One run of the built program (or of `executable`) with the settings folder and state folder
// under `root`, its output in root/<name>.out, and `handOver` (when given) as its descriptor 3.
// Asked to quit (SIGTERM) if it still runs when the object goes, and killed if it hasn't ended 10 s
// later.
class Program final {
public:
    Program(const std::filesystem::path& root,
        const std::string& name,
        std::vector<std::string> environment = {},
        std::filesystem::path executable = tamblor::testRuntimeDir() + "/tamblor",
        int handOver = -1);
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

using test::commandOutput;

// A left click of the real pointer (xdotool) at a place on the root window.
void pointerClick(int x, int y);

// What a test reads of one named widget of the program's windows on screen (or of its tray icon).
struct WidgetPlace {
    int x = 0, y = 0, width = 0, height = 0; // absolute, on the root window
    std::string checked; // "1", "0", or "-" for a widget that can't be checked
    std::string text;
    bool focused = false; // it has the keyboard focus
    int centerX() const { return x + width / 2; }
    int centerY() const { return y + height / 2; }
};

// The named widgets of the program's windows on screen, as the program writes them after each
// repaint to the file TAMBLOR_DEBUG_WIDGET_PLACES names (Qt keeps the pop-up out of the AT-SPI tree).
class WidgetPlaces final {
public:
    explicit WidgetPlaces(std::filesystem::path file);

    // The entry that gives the program the file.
    std::string environment() const { return "TAMBLOR_DEBUG_WIDGET_PLACES=" + m_file.string(); }
    // The first widget of that name (and that text, when one is given) with a size.
    std::optional<WidgetPlace> find(const std::string& name, const std::string& text = {}) const;
    std::string dump() const;

private:
    std::filesystem::path m_file;
};

// One of the program's windows in the X tree, with its absolute place on the root window.
struct ProgramWindow {
    std::string id;
    int x = 0, y = 0, width = 0, height = 0;
    int centerX() const { return x + width / 2; }
    int centerY() const { return y + height / 2; }
};
// The program's windows: its tray icon (a window inside trayer's panel) or its top-level ones.
std::vector<ProgramWindow> programWindows(bool inTray);
// The program's tray icon: a window of the program inside trayer's panel.
std::optional<WidgetPlace> trayIcon();
// Whether the program's pop-up (360 × 560) is on screen.
bool popoverShown(int pid);

// A desktop program test with openbox managing the session's windows for each test.
class WindowManagedProgramTest : public DesktopProgramTest {
protected:
    void SetUp() override;
    void TearDown() override;

private:
    pid_t m_openbox = -1;
};

} // namespace tamblor::testing
