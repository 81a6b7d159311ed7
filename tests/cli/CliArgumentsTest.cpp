/*
 * Runs the command line inside a fixture that captures both output streams, the exit code and the
 * requests sent to a simulated provider. In the cases here, 0 means the mode ran, 1 that broken
 * settings or a missing display stopped it, and 2 that arguments were missing. Messages about a
 * problem belong on the standard error, and a run that stops early must not have sent a request.
 * Streams and requests build up over several runs in one test, so loops clear a stream before
 * comparing its whole text.
 */
#include "cli/CliFixture.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace tamblor::test {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

using CliArgumentsTest = CliFixture;

// What a broken settings file, or too few arguments, stop a mode with goes to the standard error:
// the standard output stays empty.
TEST_F(CliArgumentsTest, BrokenSettingsStopEveryWordBeforeItsUsageCheck)
{
    writeConfig(nlohmann::json::object());
    // Replaces the valid settings with JSON that breaks off after a key.
    writeFile(Paths::configFile(), "{ \"hotkey\": ");
    // Each word runs without arguments, so a usage check done first would give 2 for the words
    // that need some. Exit code 1 shows that the settings are read before that.
    for (const auto word : CLI::words()) {
        // Only the error stream is cleared per word; the check on the standard output after the
        // loop covers all of them at once.
        err.str("");
        EXPECT_EQ(run({std::string(word)}), 1) << word;
        const std::string said = errors();
        EXPECT_THAT(said, StartsWith("config.json: ")) << word;
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << word << ": " << said;
    }
    EXPECT_EQ(output(), "");
    EXPECT_EQ(provider.requestCount(), 0U);
}

TEST_F(CliArgumentsTest, TooFewArgumentsPrintTheWordsUsageLine)
{
    // A working provider is set up, so the zero requests at the end come from the argument check
    // and not from a lack of settings.
    useOpenRouter();
    struct Case {
        std::vector<std::string> arguments;
        std::string line;
    };
    const std::string clean = "usage: tamblor --clean [--provider <name>] [--app <name>] <dictation text>\n";
    const std::string edit = "usage: tamblor --edit [--provider <name>] <selected text> <instruction>\n";
    // "--draft" shares the usage line of "--clean".
    const std::vector<Case> cases = {
        {{"--transcribe"}, "usage: tamblor --transcribe <audio file> [more files…]\n"},
        {{"--live-test"}, "usage: tamblor --live-test <audio file> [locale]\n"},
        {{"--note-demo"}, "usage: tamblor --note-demo <note text>\n"},
        {{"--clean"}, clean},
        {{"--draft"}, clean},
        {{"--edit", "selected"}, edit},
        // Options alone leave no text: nothing may go to a paid provider.
        {{"--draft", "--to", "de"}, clean},
        {{"--clean", "--language", "de"}, clean},
        {{"--edit", "--to", "de"}, edit},
        // The common options come out first, so what is left is too little.
        {{"--clean", "--model", "some/model"}, clean},
        {{"--note-demo", "--app", "Slack"}, "usage: tamblor --note-demo <note text>\n"},
    };
    for (const auto& test : cases) {
        out.str("");
        err.str("");
        EXPECT_EQ(run(test.arguments), 2) << test.arguments[0];
        EXPECT_EQ(errors(), test.line) << test.arguments[0];
        // Only --app's line of what it chose goes to the standard output.
        EXPECT_EQ(output(), test.arguments.back() == "Slack" ? "App: Slack → style casual\n" : "") << test.arguments[0];
    }
    EXPECT_EQ(provider.requestCount(), 0U);
}

TEST_F(CliArgumentsTest, ModelOptionTakesItsValueAndAnOptionAtTheEndIsText)
{
    useOpenRouter();
    // The answers are queued in the order of the two runs below, and the request bodies are
    // numbered the same way.
    provider.answer("Hello there, friend of mine.");
    provider.answer("Hello there, friend of model.");
    EXPECT_EQ(run({"--clean", "--model", "other/model", "hello", "there", "friend", "of", "mine"}), 0);
    // With nothing after it, "--model" has no value to take, so it stays in the dictated text and
    // the configured test/model is used.
    EXPECT_EQ(run({"--clean", "hello", "there", "friend", "of", "--model"}), 0);
    ASSERT_EQ(provider.requestCount(), 2U);
    EXPECT_EQ(provider.body(0)["model"], "other/model");
    EXPECT_THAT(provider.body(0).dump(), HasSubstr("hello there friend of mine"));
    EXPECT_EQ(provider.body(1)["model"], "test/model");
    EXPECT_THAT(provider.body(1).dump(), HasSubstr("hello there friend of --model"));
    EXPECT_THAT(output(), HasSubstr("Cleaned via openrouter · other/model (0.00s):\nHello there, friend of mine.\n"));
    EXPECT_THAT(output(), HasSubstr("Cleaned via openrouter · test/model (0.00s):\nHello there, friend of model.\n"));
}

TEST_F(CliArgumentsTest, AppOptionPrintsItsLineBeforeTheReportAndModelShowsInIt)
{
    useOpenRouter();
    EXPECT_EQ(run({"--check", "--app", "Slack", "--model", "picked/model"}), 0);
    const auto printed = lines();
    // The report's 15 lines plus the one from --app, which moves each report line down by one.
    // Stopping here on a mismatch keeps the indexing below in range.
    ASSERT_EQ(printed.size(), 16U) << output();
    EXPECT_EQ(printed[0], "App: Slack → style casual");
    EXPECT_EQ(printed[1], "Config:        " + Paths::configFile().string());
    EXPECT_EQ(printed[8], "Cleanup:       openrouter · picked/model");
    // The report's styles line shows the configured default, not the one --app chose.
    EXPECT_THAT(printed[9], StartsWith("Styles:        default standard, per app on ("));
}

// Out-of-range numbers are pulled to the nearest allowed value: -4 and 1e-999 give 0, 1e999 the
// largest double. Anything that isn't entirely a plain decimal number gives no value, including
// inf, hexadecimal, surrounding blanks and a decimal comma. One plus sign is accepted, two are
// not.
TEST_F(CliArgumentsTest, NumbersAreReadLocaleFreeAndStrictly)
{
    struct Case {
        std::string text;
        std::optional<double> value;
    };
    const std::vector<Case> cases = {
        {"0.5", 0.5},
        {"3", 3.0},
        {"+2", 2.0},
        {"1e1", 10.0},
        {"-4", 0.0},
        {"1e999", std::numeric_limits<double>::max()},
        {"1e-999", 0.0},
        {"inf", std::nullopt},
        {"nan", std::nullopt},
        {"0x10", std::nullopt},
        {" 2", std::nullopt},
        {"2 ", std::nullopt},
        {"1,5", std::nullopt},
        {"abc", std::nullopt},
        {"", std::nullopt},
        {"++2", std::nullopt},
    };
    for (const auto& test : cases)
        EXPECT_EQ(CLI::readNumber(test.text), test.value) << test.text;
}

TEST_F(CliArgumentsTest, PillDemoWithoutADisplaySaysSo)
{
    EXPECT_EQ(run({"--pill-demo"}), 1);
    EXPECT_EQ(errors(), "--pill-demo needs a display: DISPLAY is not set\n");
    EXPECT_EQ(output(), "");
}

TEST_F(CliArgumentsTest, PillDemoArgumentsChooseLookPositionSecondsAndFolder)
{
    writeConfig({{"ui", {{"pillLook", "glass"}, {"pillPosition", "top"}}}});
    std::vector<PillDemoRequest> requests;
    // Stands in for the real demo and keeps each request. The request is taken by value, so it
    // lives in the coroutine's own frame; the returned 0 becomes the exit code.
    pillDemo = [&requests](PillDemoRequest request) -> Task<int> {
        requests.push_back(request);
        co_return 0;
    };
    const std::string folder = (home.home / "shots" / "deep").string();
    // Without arguments, look and position come from the settings above and the time is 2.5
    // seconds.
    EXPECT_EQ(run({"--pill-demo"}), 0);
    // "notch" sets the position and goes with the classic look. "abc" is no number, so the time
    // stays at 2.5.
    EXPECT_EQ(run({"--pill-demo", "notch", "abc"}), 0);
    // An unfamiliar look is passed on unchanged, "~" becomes the home folder, and the missing
    // folders are created.
    EXPECT_EQ(run({"--pill-demo", "sparkly", "0.5", "~/shots/deep"}), 0);
    EXPECT_EQ(output(), "");
    EXPECT_EQ(errors(), "");
    // Too long a time is not refused: it is cut to 60 seconds with a message, and the demo still
    // runs.
    EXPECT_EQ(run({"--pill-demo", "glass", "1e308"}), 0);
    EXPECT_EQ(errors(), "--pill-demo shows each state for at most 60 seconds\n");
    EXPECT_EQ(output(), "");
    ASSERT_EQ(requests.size(), 4U);
    EXPECT_EQ(requests[0].look, "glass");
    EXPECT_EQ(requests[0].position, "top");
    EXPECT_FALSE(requests[0].notch);
    EXPECT_EQ(requests[0].seconds, 2.5);
    EXPECT_FALSE(requests[0].folder);
    EXPECT_EQ(requests[1].look, "classic");
    EXPECT_TRUE(requests[1].notch);
    EXPECT_EQ(requests[1].position, "notch");
    EXPECT_EQ(requests[1].seconds, 2.5);
    EXPECT_EQ(requests[2].look, "sparkly");
    EXPECT_EQ(requests[2].seconds, 0.5);
    EXPECT_EQ(requests[2].folder, folder);
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    EXPECT_EQ(requests[3].seconds, 60.0);
}

// The broken dictionary doesn't stop the check: exit code 0 and the report's usual 15 lines, with
// no word of it on the standard output.
TEST_F(CliArgumentsTest, ADictionaryThatDoesNotDecodeIsLoggedAndIgnored)
{
    writeConfig(nlohmann::json::object());
    writeFile(Paths::configDir() / "dictionary.json", "{ not json");
    EXPECT_EQ(run({"--check"}), 0);
    EXPECT_EQ(lines().size(), 15U);
    EXPECT_THAT(output(), ::testing::Not(HasSubstr("dictionary")));
}

} // namespace
} // namespace tamblor::test
