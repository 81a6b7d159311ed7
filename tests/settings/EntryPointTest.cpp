#include "settings/Config.h"
#include "support/Files.h"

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

    // Runs the real program with nothing of our environment but a home folder.
    ProgramRun run(const std::string& arguments = {}) const
    {
        const std::string command = "env -i PATH=/usr/bin:/bin HOME=" + (m_root / "home").string() + " "
            + TAMBLOR_RUNTIME_DIR "/tamblor " + arguments + " 2>&1";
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

    std::filesystem::path configFile() const { return m_root / "home/.config/corvela/config.json"; }
    std::filesystem::path logFile() const { return m_root / "home/.local/state/tamblor/Tamblor.log"; }

    std::filesystem::path m_root;
};

TEST_F(EntryPointTest, FirstRunWritesTheTemplateLogsAndSaysWhere)
{
    const ProgramRun first = run();
    EXPECT_EQ(first.status, 0);
    EXPECT_EQ(first.output, "Settings: " + configFile().string() + "\nLog: " + logFile().string() + "\n");
    EXPECT_EQ(Files::read(configFile()), Config::defaultFileContents());
    const std::string log = Files::read(logFile());
    EXPECT_TRUE(log.ends_with(" [INFO] Tamblor starting\n")) << log;

    const ProgramRun second = run();
    EXPECT_EQ(second.status, 0);
    EXPECT_EQ(second.output, first.output);
}

TEST_F(EntryPointTest, BrokenSettingsAreReportedAndLeftAlone)
{
    std::filesystem::create_directories(configFile().parent_path());
    Files::writeAtomically(configFile(), "{\"ui\": {\"sounds\": 1}}");

    const ProgramRun result = run();
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.output.find("config.json: wrong type for \"ui.sounds\""), std::string::npos) << result.output;
    EXPECT_EQ(Files::read(configFile()), "{\"ui\": {\"sounds\": 1}}");
    const std::string log = Files::read(logFile());
    EXPECT_NE(
        log.find("[ERROR] Couldn't load config.json: config.json: wrong type for \"ui.sounds\"\n"), std::string::npos)
        << log;
}

} // namespace
