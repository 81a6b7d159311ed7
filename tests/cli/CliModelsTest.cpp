/*
 * Checks two things the command line does with models: --models prints OpenRouter's price list,
 * and a download puts local Whisper models in the models folder. The list tests point openRouter
 * at a catalogue server, while downloads go to the address in modelHost. The fixture's services()
 * reads both addresses when run() or download() is called, so a test has to set them before that.
 * The tests then compare the exit status and the captured streams; a test that runs the command
 * twice empties out in between, because the stream keeps what earlier runs printed.
 */
#include "cli/CliFixture.h"

#include "standins/CatalogStandin.h"
#include "standins/StandinServer.h"

#include <gmock/gmock.h>

namespace tamblor::test {
namespace {

using ::testing::HasSubstr;

using CliModelsTest = CliFixture;

// Prices are strings in dollars per token, so "0.000015" has to come out as $15.00 in the
// per-million column.
nlohmann::json
entry(const std::string& id, const std::string& name, const std::string& prompt, const std::string& completion)
{
    return {{"id", id}, {"name", name},
        {"architecture", {{"modality", "text->text"}, {"input_modalities", {"text"}}, {"output_modalities", {"text"}}}},
        {"pricing", {{"prompt", prompt}, {"completion", completion}}}};
}

// Rebuilds a printed line: columns of 48, 9 and 9 characters with a space after each. Text wider
// than its column is neither cut nor padded, so a 60-character id pushes the rest of its row to
// the right.
std::string row(const std::string& id, const std::string& in, const std::string& outPrice, const std::string& cost)
{
    auto padded = [](std::string text, std::size_t width) {
        return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
    };
    return padded(id, 48) + " " + padded(in, 9) + " " + padded(outPrice, 9) + " " + cost;
}

class CliModelListTest : public CliFixture {
protected:
    CliModelListTest()
    {
        const std::string longId = "vendor/" + std::string(53, 'x'); // 60 characters
        const nlohmann::json list = {{"data",
            {
                entry("acme/pricey", "Acme: Pricey", "0.000015", "0.00006"),
                entry("acme/free-one", "Acme: Free One", "0", "0"),
                entry("tiny/nearly-free", "Tiny: Whisper Cheap", "0.00000000004", "0.00000000004"),
                entry(longId, "Long: Name", "0.0000001", "0.0000004"),
                entry("other/free-two", "Other: Free Two", "0", "0"),
                entry("bolt/mid", "Bolt: Mid", "0.000000075", "0.0000003"),
            }}};
        catalog.answerModels(StandinReply::with(200, list.dump()));
        openRouter = catalog.baseUrl();
        writeConfig(nlohmann::json::object());
    }

    CatalogStandin catalog{generateCatalog(3)};
    const std::string longId = "vendor/" + std::string(53, 'x');
    const std::string header = row("MODEL ID", "IN /1M", "OUT /1M", "PER 1K DICTATIONS");
    const std::string footer = " models. Set one with \"cleanup\": { \"provider\": \"openrouter\", \"model\": \"<id>\" "
                               "} or from the menu bar.";
};

TEST_F(CliModelListTest, ListsCheapestFirstWithWholeIds)
{
    EXPECT_EQ(run({"--models"}), 0);
    // The three rows with a clear price have output at four times the input price, and their last
    // column equals 830 input tokens a dictation: 0.000015 × 830 × 1000 = $12.450, and 0.000000075
    // gives $0.062. The nearly free model rounds to $0 per million yet shows $0.000, since "free"
    // is kept for prices of exactly zero.
    EXPECT_EQ(lines(),
        (std::vector<std::string>{
            header,
            row("acme/free-one", "$0", "$0", "free"),
            row("other/free-two", "$0", "$0", "free"),
            row("tiny/nearly-free", "$0", "$0", "$0.000"),
            row("bolt/mid", "$0.075", "$0.30", "$0.062"),
            row(longId, "$0.10", "$0.40", "$0.083"),
            row("acme/pricey", "$15.00", "$60.00", "$12.450"),
            "",
            "6" + footer,
        }));
    // The id the footer asks to copy is whole, even past the column.
    EXPECT_THAT(output(), HasSubstr(longId + " $0.10"));
    // No key goes with the request.
    ASSERT_FALSE(catalog.requests().empty());
    EXPECT_FALSE(catalog.requests().back().header("Authorization"));
}

TEST_F(CliModelListTest, FilterMatchesIdsAndNamesIgnoringCase)
{
    // The word stands in this model's name and not in its id, so the match proves that names are
    // searched too.
    EXPECT_EQ(run({"--models", "WHISPER"}), 0);
    EXPECT_EQ(
        lines(), (std::vector<std::string>{header, row("tiny/nearly-free", "$0", "$0", "$0.000"), "", "1" + footer}));
    out.str("");
    // A filter without a match is no error: the header and a count of 0 still appear, with status
    // 0.
    EXPECT_EQ(run({"--models", "nothing-like-it"}), 0);
    EXPECT_EQ(lines(), (std::vector<std::string>{header, "", "0" + footer}));
}

TEST_F(CliModelListTest, AnUnreadableListIsReported)
{
    // The first body isn't JSON; the second is valid JSON without the "data" array.
    for (const auto& reply : {StandinReply::with(200, "<html>"), StandinReply::with(200, R"({"nodata":[]})")}) {
        out.str("");
        catalog.answerModels(reply);
        EXPECT_EQ(run({"--models"}), 1);
        EXPECT_EQ(output(), "Couldn't load the OpenRouter model list\n");
    }
    out.str("");
    // Nothing listens on this port, so the connection itself fails, with the same message and
    // status as an unreadable body.
    ClosedPort closed;
    openRouter = closed.baseUrl();
    EXPECT_EQ(run({"--models"}), 1);
    EXPECT_EQ(output(), "Couldn't load the OpenRouter model list\n");
}

TEST_F(CliModelsTest, DownloadNamesNoKnownModel)
{
    EXPECT_EQ(download({"large", "tiny"}), 2);
    EXPECT_EQ(errors(), "Known models: small.en-q8_0, small-q8_0\n");
    EXPECT_EQ(output(), "");
}

TEST_F(CliModelsTest, AModelAlreadyThereIsReadyAtOnce)
{
    writeFile(Paths::modelsDir() / "ggml-small-q8_0.bin", "model");
    // One known name is enough for the run to go ahead, and the unknown one is passed over without
    // a word. modelHost still points where nothing answers, so the file on disk must have been
    // accepted without a request.
    EXPECT_EQ(download({"small-q8_0", "unknown"}), 0);
    EXPECT_EQ(
        output(), "ggml-small-q8_0.bin: ready at " + (Paths::modelsDir() / "ggml-small-q8_0.bin").string() + "\n");
}

TEST_F(CliModelsTest, ADamagedDownloadShowsProgressThenItsFailure)
{
    StandinServer host;
    // The body arrives whole, so progress reaches 100%, but it isn't the real model: the run must
    // fail after the last byte and leave no file under the final name.
    const std::string body(300'000, '\0');
    host.route("GET", "/ggerganov/whisper.cpp/resolve/main/ggml-small.en-q8_0.bin",
        [body](const StandinRequest&) { return StandinReply::with(200, body).type("application/octet-stream"); });
    host.start();
    modelHost = host.baseUrl();
    EXPECT_EQ(download({"small.en-q8_0"}), 1);
    const auto printed = lines();
    // Stops the test here if there are fewer than two lines, as size() - 2 below would wrap
    // around.
    ASSERT_GE(printed.size(), 2U) << output();
    EXPECT_EQ(printed[printed.size() - 2], "ggml-small.en-q8_0.bin: 100%");
    EXPECT_THAT(printed.back(), ::testing::StartsWith("ggml-small.en-q8_0.bin: "));
    EXPECT_THAT(printed.back(), ::testing::Not(HasSubstr("ready at")));
    // Progress may not print the same line twice in a row. The last line, the failure, is left
    // out.
    for (std::size_t i = 1; i + 1 < printed.size(); ++i)
        EXPECT_NE(printed[i], printed[i - 1]);
    EXPECT_FALSE(std::filesystem::exists(Paths::modelsDir() / "ggml-small.en-q8_0.bin"));
}

} // namespace
} // namespace tamblor::test
