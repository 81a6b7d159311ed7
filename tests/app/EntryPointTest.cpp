// The real program's argument dispatch and its start without a display.
#include "support/Files.h"
#include "TestPaths.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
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

    // Runs the real program with nothing of our environment but a home folder (so no display).
    ProgramRun run(const std::string& arguments = {}) const
    {
        const std::string command = "env -i PATH=/usr/bin:/bin HOME=" + (m_root / "home").string() + " "
            + tamblor::testRuntimeDir() + "/tamblor " + arguments + " 2>&1";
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

} // namespace
