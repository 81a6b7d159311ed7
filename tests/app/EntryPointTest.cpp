// The real program's argument dispatch and its start without a display.
#include "support/Files.h"
#include "TestPaths.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>

using namespace tamblor;

namespace {

struct ProgramRun {
    int status = -1;
    std::string output;
};

class EntryPointTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "tamblor-entry-XXXXXX").string();
        m_root = ::mkdtemp(pattern.data());
    }
    void TearDown() override { std::filesystem::remove_all(m_root); }

    // Runs the real program with nothing of our environment but a home folder (so no display) and
    // `environment` ("NAME=value …").
    ProgramRun run(const std::string& arguments = {},
        const std::string& environment = {},
        const std::string& program = tamblor::testRuntimeDir() + "/tamblor") const
    {
        const std::string command = "env -i PATH=/usr/bin:/bin HOME=" + (m_root / "home").string() + " " + environment
            + " " + program + " " + arguments + " 2>&1";
        ProgramRun result;
        FILE* pipe = ::popen(command.c_str(), "r");
        if (!pipe)
            return result;
        char buffer[4096];
        for (std::size_t count; (count = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
            result.output.append(buffer, count);
        const int status = ::pclose(pipe);
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return result;
    }

    std::filesystem::path logFile() const { return m_root / "home/.local/state/tamblor/Tamblor.log"; }

    std::filesystem::path m_root;
};

const std::string noDisplay = "Tamblor needs an X11 display (or Xwayland): DISPLAY is not set\n";

TEST_F(EntryPointTest, WithoutADisplayTheTrayApplicationSaysSoAndFails)
{
    const ProgramRun result = run();
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.output, noDisplay);
    const std::string log = Files::read(logFile());
    EXPECT_TRUE(log.ends_with(" [ERROR] No X display: DISPLAY is not set\n")) << log;
}

TEST_F(EntryPointTest, ModeWordsRunTheirModeAndOtherWordsStartTheTrayApplication)
{
    struct Row {
        const char* arguments;
        int status;
        std::string output;
    };
    for (const Row& row : {
             Row{"--draft", 2, "usage: Tamblor --clean [--provider <name>] [--app <name>] <dictation text>\n"},
             Row{"--transcribe", 2, "usage: Tamblor --transcribe <audio file> [more files…]\n"},
             Row{"--download-models nothing", 2, "Known models: small.en-q8_0, small-q8_0\n"},
             Row{"--pill-demo", 1, "--pill-demo needs a display: DISPLAY is not set\n"},
             Row{"--probe-popover", 1, "--probe-popover needs a display: DISPLAY is not set\n"},
             // Not a mode: the tray application (which needs a display here).
             Row{"--render-panel", 1, noDisplay},
             Row{"--transcibe", 1, noDisplay},
             Row{"--TRANSCRIBE", 1, noDisplay},
         }) {
        const ProgramRun result = run(row.arguments);
        EXPECT_EQ(result.status, row.status) << row.arguments;
        EXPECT_EQ(result.output, row.output) << row.arguments;
    }
    // With a folder, the preview images are drawn offscreen, without a display.
    const auto folder = m_root / "panel";
    const ProgramRun render = run("--render-panel " + folder.string());
    EXPECT_EQ(render.status, 0) << render.output;
    EXPECT_TRUE(render.output.ends_with((folder / "pill-notch-compare.png").string() + "\n")) << render.output;
}

// The dynamic loader's own record of the files it loads (LD_DEBUG=files) shows what a run loads.
TEST_F(EntryPointTest, ModesThatShowNothingLoadNoWidgetOrHttpLibraryAndTheTrayApplicationDoes)
{
    // A line "file=<name or path> [0];  needed by …" for each file loaded.
    const auto loaded = [](const ProgramRun& result, const std::string& file) {
        std::istringstream lines(result.output);
        for (std::string line; std::getline(lines, line);) {
            const auto at = line.find("file=");
            if (at != std::string::npos && line.find(file, at) < line.find(" [", at))
                return true;
        }
        return false;
    };
    struct Row {
        const char* arguments;
        int status;
    };
    for (const Row& row : {Row{"--check", 0}, Row{"--transcribe", 2}, Row{"--download-models nothing", 2}}) {
        const ProgramRun result = run(row.arguments, "LD_DEBUG=files");
        EXPECT_EQ(result.status, row.status) << row.arguments << result.output.substr(0, 4000);
        EXPECT_TRUE(loaded(result, "libQt6Core.so")) << row.arguments << ": no loader record";
        for (const char* library : {"libQt6Widgets.so", "libQt6Gui.so", "libQt6Svg.so", "tamblor-desktop.so"})
            EXPECT_FALSE(loaded(result, library)) << row.arguments << " loads " << library;
        // None of them makes a request: libcurl and the TLS library it needs stay unloaded.
        for (const char* library : {"libcurl.so", "libgnutls.so"})
            EXPECT_FALSE(loaded(result, library)) << row.arguments << " loads " << library;
    }
    // Without a display the tray application stops after its part is loaded.
    const ProgramRun tray = run("", "LD_DEBUG=files");
    EXPECT_EQ(tray.status, 1);
    EXPECT_NE(tray.output.find(noDisplay), std::string::npos) << tray.output.substr(0, 4000);
    for (const char* library : {"libQt6Widgets.so", "tamblor-desktop.so"})
        EXPECT_TRUE(loaded(tray, library)) << "the tray application doesn't load " << library;
}

// The tray application and the modes that show windows live in the desktop part beside the
// program: without it (or with a file there that isn't it) they end with one message, and the
// other modes still run.
TEST_F(EntryPointTest, WithoutItsDesktopPartTheProgramSaysSoAndTheOtherModesStillRun)
{
    namespace fs = std::filesystem;
    const fs::path bin = m_root / "bin";
    fs::create_directories(bin);
    fs::copy_file(fs::path(tamblor::testRuntimeDir()) / "tamblor", bin / "tamblor");
    const std::string program = (bin / "tamblor").string();
    const std::string part = (bin / "tamblor-desktop.so").string();

    struct Row {
        std::optional<std::string> contents; // what stands in the part's place
        std::string reason;
    };
    for (const Row& row : {
             Row{std::nullopt, part + ": cannot open shared object file: No such file or directory"},
             Row{"not a library", part + ": file too short"},
             Row{Files::read("/lib/x86_64-linux-gnu/libz.so.1"), part + ": undefined symbol: tamblor_desktop_main"},
         }) {
        fs::remove(part);
        if (row.contents)
            Files::writeAtomically(part, *row.contents);
        for (const std::string& arguments :
            {std::string(), "--render-panel " + (m_root / "panel").string(), std::string("--pill-demo")}) {
            const ProgramRun result = run(arguments, {}, program);
            EXPECT_EQ(result.status, 1) << arguments;
            EXPECT_EQ(result.output, "Tamblor can't load its desktop part: " + row.reason + "\n") << arguments;
        }
        const ProgramRun trial = run("--transcribe", {}, program);
        EXPECT_EQ(trial.status, 2);
        EXPECT_EQ(trial.output, "usage: Tamblor --transcribe <audio file> [more files…]\n");
    }
    const std::string log = Files::read(logFile());
    EXPECT_NE(log.find(" [ERROR] Tamblor can't load its desktop part: " + part + ": cannot open"), std::string::npos)
        << log;
}

// Started through a link (as from a folder on the PATH), the program finds its part beside the
// file the link points to.
TEST_F(EntryPointTest, StartedThroughALinkTheProgramFindsItsDesktopPart)
{
    const auto link = m_root / "tamblor";
    std::filesystem::create_symlink(std::filesystem::path(tamblor::testRuntimeDir()) / "tamblor", link);
    const ProgramRun result = run({}, {}, link.string());
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.output, noDisplay);
}

} // namespace
