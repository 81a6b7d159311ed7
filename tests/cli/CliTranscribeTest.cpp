#include "cli/CliFixture.h"

#include "input/AudioRecorder.h"
#include "recognition/SpeechFixture.h"
#include "recognition/WhisperServer.h"

#include <gmock/gmock.h>

#include <unistd.h>

#include <regex>

namespace tamblor::test {
namespace {

using ::testing::HasSubstr;
using ::testing::MatchesRegex;

// British spelling changes three of these words (colour, centre, grey), so the output shows
// whether it was applied.
const char* englishPhrase = "The color of the center is gray.";

// Whisper servers that are children of this process.
std::vector<int> whisperChildren()
{
    std::vector<int> children;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        // In /proc a folder named by digits alone is a process; the other entries are skipped.
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream stat(entry.path() / "stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        // The stat line reads "812 (whisper-server) S 800 …". The name may itself hold spaces or
        // brackets, so the search is for the last bracket, and two characters further on come the
        // state and the parent's id. A process that ended since the listing gives no text and is
        // skipped.
        const auto close = text.rfind(')');
        if (close == std::string::npos || text.find("(whisper-") == std::string::npos)
            continue;
        std::istringstream rest(text.substr(close + 2));
        std::string state;
        int parent = 0;
        rest >> state >> parent;
        // A zombie has already ended and merely waits to be collected, so it doesn't count as left
        // running.
        if (parent == ::getpid() && state != "Z")
            children.push_back(std::stoi(name));
    }
    return children;
}

class CliTranscribeTest : public CliFixture {
protected:
    void SetUp() override
    {
        // Skipping in SetUp() keeps the test body from running; the tests need both programs.
        if (!std::filesystem::exists(realWhisperCli()) || !std::filesystem::exists(realWhisperServer()))
            GTEST_SKIP() << "whisper-cli / whisper-server not built (run scripts/setup)";
        const auto model = testModel("ggml-cli-en.bin", englishPhrase, "en");
        std::filesystem::create_directories(Paths::modelsDir());
        // copy_file throws if the target exists, so this relies on a models folder that doesn't
        // hold the file yet.
        std::filesystem::copy_file(model, Paths::modelsDir() / "ggml-small.en-q8_0.bin");
        // The extra values are merged into the cleanup section, so its provider and model stay as
        // useOpenRouter() set them.
        useOpenRouter({{"transcription", {{"whisperBinary", realWhisperCli().string()}, {"threads", 2}}},
            {"cleanup", {{"spelling", "british"}}}});
        speech = home.home / "speech.wav";
        writeFile(speech, AudioRecorder::wavData(SpeechFixture::tone(2.0)));
    }

    std::filesystem::path speech;
};

TEST_F(CliTranscribeTest, PrintsRawAndCleanedTextAndSkipsAFileItCannotRead)
{
    provider.answer("The color of the center is gray.", R"({"cost":0.0001})");
    // One unreadable file makes the status 1, but the file after it is still transcribed and
    // cleaned.
    EXPECT_EQ(run({"--transcribe", "~/missing.wav", "~/speech.wav"}), 1);
    // The file it can't read is named on the standard error.
    EXPECT_EQ(errors(), "Error: " + (home.home / "missing.wav").string() + ": No such file or directory\n");
    const auto printed = lines();
    ASSERT_EQ(printed.size(), 7U) << output();
    EXPECT_EQ(printed[0], "Audio: 2.0s · Local whisper.cpp · small.en-q8_0");
    EXPECT_EQ(printed[1], "");
    EXPECT_THAT(printed[2], MatchesRegex(R"(Raw \([0-9]+\.[0-9][0-9]s, en\):)"));
    EXPECT_EQ(printed[3], englishPhrase);
    EXPECT_EQ(printed[4], "");
    EXPECT_THAT(
        printed[5], MatchesRegex(R"(Cleaned via openrouter · test/model \([0-9]+\.[0-9][0-9]s, cost \$0\.000100\):)"));
    // British spelling after the cleanup.
    EXPECT_EQ(printed[6], "The colour of the centre is grey.");
    // A single request: the missing file never got as far as the cleanup.
    ASSERT_EQ(provider.requestCount(), 1U);
    EXPECT_THAT(provider.body(0).dump(), HasSubstr(englishPhrase));
    EXPECT_TRUE(whisperChildren().empty());
    EXPECT_FALSE(std::filesystem::exists(Paths::configDir() / WhisperServer::englishPidFileName));
}

TEST_F(CliTranscribeTest, CodeStyleKeepsTheSpellingAndNoCostMeansNoCostPart)
{
    // writeConfig() replaces the whole file, so the Whisper settings from SetUp() have to be given
    // again beside the new style.
    useOpenRouter({{"transcription", {{"whisperBinary", realWhisperCli().string()}, {"threads", 2}}},
        {"cleanup", {{"spelling", "british"}, {"style", "code"}}}});
    provider.answer("The color of the center is gray.");
    EXPECT_EQ(run({"--transcribe", speech.string()}), 0);
    const auto printed = lines();
    ASSERT_EQ(printed.size(), 7U) << output();
    EXPECT_THAT(printed[5], MatchesRegex(R"(Cleaned via openrouter · test/model \([0-9]+\.[0-9][0-9]s\):)"));
    // Spelling is still set to British, but the code style leaves the provider's words as they
    // came.
    EXPECT_EQ(printed[6], "The color of the center is gray.");
}

TEST_F(CliTranscribeTest, AGermanTranscriptKeepsItsSpelling)
{
    // The German setting uses the other model file, the one without ".en" in its name, so the test
    // has to supply it. The phrase holds "color" and "gray" on purpose: British spelling would
    // change both if it were applied to German.
    const auto german = testModel("ggml-cli-de.bin", "Die color ist gray.", "de");
    std::filesystem::copy_file(german, Paths::modelsDir() / "ggml-small-q8_0.bin");
    useOpenRouter(
        {{"transcription", {{"whisperBinary", realWhisperCli().string()}, {"threads", 2}, {"languageMode", "german"}}},
            {"cleanup", {{"spelling", "british"}}}});
    provider.answer("Die color ist gray.");
    EXPECT_EQ(run({"--transcribe", speech.string()}), 0);
    const auto printed = lines();
    ASSERT_EQ(printed.size(), 7U) << output();
    EXPECT_THAT(printed[2], MatchesRegex(R"(Raw \([0-9]+\.[0-9][0-9]s, de\):)"));
    EXPECT_EQ(printed[6], "Die color ist gray.");
}

TEST_F(CliTranscribeTest, WarmFirstAloneTranscribesNothingAndLeavesNoChild)
{
    // Without a file there is nothing to transcribe, which is no error, and the warmed server has
    // to be gone when the run returns.
    EXPECT_EQ(run({"--transcribe", "--warm-first"}), 0);
    EXPECT_EQ(output(), "");
    EXPECT_TRUE(whisperChildren().empty());
    EXPECT_FALSE(std::filesystem::exists(Paths::configDir() / WhisperServer::englishPidFileName));
    EXPECT_FALSE(std::filesystem::exists(Paths::configDir() / WhisperServer::multilingualPidFileName));
}

TEST_F(CliTranscribeTest, AServerRecordOfAnotherRunningCopyIsLeftAlone)
{
    // The record of a copy of the program that still runs (our parent stands in for it).
    const auto record = Paths::configDir() / WhisperServer::englishPidFileName;
    // The parent outlives the test, so the record names a live process throughout. The run must
    // leave its text unchanged, and still leave no Whisper child of its own.
    const std::string owned = std::to_string(::getppid()) + " " + std::to_string(::getppid());
    writeFile(record, owned);
    provider.answer("The color of the center is gray.");
    EXPECT_EQ(run({"--transcribe", "--warm-first", speech.string()}), 0);
    std::ifstream file(record);
    const std::string after((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_EQ(after, owned);
    EXPECT_TRUE(whisperChildren().empty());
}

} // namespace
} // namespace tamblor::test
