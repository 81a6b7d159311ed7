#include "cli/CliFixture.h"

#include <gmock/gmock.h>

namespace tamblor::test {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

using CliTrialsTest = CliFixture;

// The text of the user message a provider received.
std::string userText(const nlohmann::json& body)
{
    std::string text;
    // Several user messages are joined with nothing between them. The content has to be a plain
    // string, as get throws on any other type.
    for (const auto& message : body["messages"]) {
        if (message["role"] == "user")
            text += message["content"].get<std::string>();
    }
    return text;
}

TEST_F(CliTrialsTest, CleanSaysWhetherTheTextWasTranslated)
{
    useOpenRouter();
    struct Case {
        std::vector<std::string> arguments;
        std::string answer;
        std::string header;
        std::string sent;
    };
    // --to may stand between the words or before them, and takes a code or a name; the words
    // around it are joined into one text. The header judges the answer itself: German text gives
    // "into German", an English answer to the same wish gives "NOT translated", and English as the
    // target for English words gives no remark.
    const std::vector<Case> cases = {
        {{"--clean", "hello", "there", "--to", "de", "my", "good", "friend"}, "Hallo mein guter Freund.",
            "Cleaned via openrouter · test/model (0.00s, into German):", "hello there my good friend"},
        {{"--clean", "--to", "German", "hello", "there", "my", "good", "friend"}, "Hello there, my good friend.",
            "Cleaned via openrouter · test/model (0.00s, NOT translated):", "hello there my good friend"},
        {{"--clean", "--to", "en", "hello", "there", "my", "good", "friend"}, "Hello there, my good friend.",
            "Cleaned via openrouter · test/model (0.00s):", "hello there my good friend"},
    };
    std::size_t index = 0;
    for (const auto& test : cases) {
        out.str("");
        provider.answer(test.answer);
        EXPECT_EQ(run(test.arguments), 0) << test.header;
        // The provider keeps the requests of earlier cases, so case 0 expects one in total, case 1
        // two, and so on.
        ASSERT_EQ(provider.requestCount(), index + 1) << test.header;
        EXPECT_THAT(userText(provider.body(index)), HasSubstr(test.sent)) << test.header;
        EXPECT_EQ(output(), test.header + "\n" + test.answer + "\n");
        ++index;
    }
}

TEST_F(CliTrialsTest, AFailedCleanupShowsTheHeardTextAndWhatThePillWouldSay)
{
    useOpenRouter();
    provider.then(StandinReply::with(500, R"({"error":"down"})"));
    // A failed cleanup isn't a failed run: the status stays 0 and the words come out as given,
    // "um" included.
    EXPECT_EQ(run({"--clean", "so", "um", "the", "meeting", "moved", "to", "thursday"}), 0);
    const auto printed = lines();
    ASSERT_EQ(printed.size(), 2U) << output();
    EXPECT_THAT(printed[0], StartsWith("Cleaned via openrouter · test/model (0.00s, pill: "));
    EXPECT_THAT(printed[0], ::testing::EndsWith(" · typed as heard):"));
    EXPECT_EQ(printed[1], "so um the meeting moved to thursday");
}

TEST_F(CliTrialsTest, PolishSendsTheFixedInstructionAndAFailedEditEndsWithOne)
{
    useOpenRouter();
    provider.answer("He and I went there yesterday.");
    // The first argument is the text to edit and the rest form the instruction. "Polish" alone is
    // replaced by a fixed instruction, which is why the request is searched for that wording.
    EXPECT_EQ(run({"--edit", "Me and him goes there yesterday.", "Polish"}), 0);
    ASSERT_EQ(provider.requestCount(), 1U);
    EXPECT_THAT(provider.body(0).dump(), HasSubstr("Make this read the way a native speaker would write it"));
    EXPECT_THAT(provider.body(0).dump(), HasSubstr("Me and him goes there yesterday."));
    auto printed = lines();
    ASSERT_EQ(printed.size(), 3U) << output();
    EXPECT_THAT(printed[0], StartsWith("Edit as standard ("));
    EXPECT_THAT(printed[1], StartsWith("Edited via openrouter · "));
    EXPECT_EQ(printed[2], "He and I went there yesterday.");

    out.str("");
    provider.then(StandinReply::with(500, R"({"error":"down"})"));
    // With no edited text to fall back on, the status is 1, unlike a failed --clean.
    EXPECT_EQ(run({"--edit", "some text", "make", "it", "formal"}), 1);
    printed = lines();
    ASSERT_EQ(printed.size(), 2U) << output();
    EXPECT_THAT(printed[0], StartsWith("Edit as "));
    EXPECT_THAT(printed[1], StartsWith("Edit failed: "));
}

TEST_F(CliTrialsTest, DraftThatReadsLikeAnEditGetsTheHintAndStillADraft)
{
    useOpenRouter();
    provider.answer("Dear [Name],\n\nShorter it is.");
    // These words ask for a change to existing text. The hint says what would happen with nothing
    // selected, and the draft is still requested and printed after it.
    EXPECT_EQ(run({"--draft", "make", "this", "shorter"}), 0);
    const auto printed = lines();
    ASSERT_GE(printed.size(), 3U) << output();
    EXPECT_EQ(printed[0], "(With nothing selected this would say \"Select text to edit first\")");
    EXPECT_THAT(printed[1], StartsWith("Draft as "));
    // The one gap is "[Name]", the placeholder in the scripted answer.
    EXPECT_THAT(printed[1], HasSubstr("(0.00s) · Written · 1 gap to fill:"));
    EXPECT_EQ(printed[2], "Dear [Name],");

    out.str("");
    provider.then(StandinReply::with(401, R"({"error":"no"})"));
    EXPECT_EQ(run({"--draft", "write", "a", "note", "to", "the", "team"}), 1);
    EXPECT_THAT(lines().back(), StartsWith("Draft failed: "));
}

TEST_F(CliTrialsTest, LanguageReachesTheCleanupAndTheDraftButNotTheEdit)
{
    useOpenRouter();
    provider.answer("Wir treffen uns morgen um neun am Bahnhof.");
    EXPECT_EQ(
        run({"--clean", "--language", "de", "wir", "treffen", "uns", "morgen", "um", "neun", "am", "bahnhof"}), 0);
    provider.answer("Hallo Team, wir treffen uns morgen um neun.");
    EXPECT_EQ(run({"--draft", "--language", "de", "schreib", "eine", "kurze", "Nachricht", "an", "das", "Team"}), 0);
    provider.answer("Dear team, we meet at nine.");
    EXPECT_EQ(run({"--edit", "--language", "de", "wir treffen uns um neun", "make", "it", "formal"}), 0);
    ASSERT_EQ(provider.requestCount(), 3U);
    // Bodies follow the order of the runs: cleanup, draft, edit. The first two name the language
    // in their prompts, each with its own sentence; the edit sends its German text without the
    // draft's sentence.
    EXPECT_THAT(provider.body(0).dump(), HasSubstr("The dictation is in German"));
    EXPECT_THAT(provider.body(1).dump(), HasSubstr("The request is in German"));
    EXPECT_THAT(provider.body(2).dump(), ::testing::Not(HasSubstr("The request is in German")));
    EXPECT_THAT(provider.body(2).dump(), HasSubstr("wir treffen uns um neun"));
}

TEST_F(CliTrialsTest, NoteDemoRunsTheActionsThenRefinesTheBusinessText)
{
    useOpenRouter({{"notes", {{"defaultAction", "business"}, {"model", "notes/model"}}}});
    int answer = 0;
    // Numbers the answers so that the output shows which request each text came from. The second
    // alone reports a cost, so the other headers must show zero.
    provider.setFallback([&answer](const StandinRequest&) {
        ++answer;
        return StandinReply::with(200,
            LanguageModelStandin::chatBody("Output " + std::to_string(answer),
                answer == 2 ? std::optional<std::string>(R"({"cost":0.000123})") : std::nullopt));
    });
    EXPECT_EQ(run({"--note-demo", "call", "the", "bank", "on", "friday"}), 0);
    // Seven requests but six printed texts: four for the actions, a fifth that makes the business
    // text again as a base without printing it, and two for the refinements.
    ASSERT_EQ(provider.requestCount(), 7U);
    EXPECT_THAT(provider.body(0).dump(), HasSubstr("call the bank on friday"));
    EXPECT_THAT(
        userText(provider.body(5)), HasSubstr("<text>\nOutput 5\n</text>\n\n<note>\ncall the bank on friday\n</note>"));
    // The second refinement starts from Output 5 again, not from Output 6, so the two don't build
    // on each other.
    EXPECT_THAT(userText(provider.body(6)), HasSubstr("<text>\nOutput 5\n</text>"));
    // Business appears twice because the default action runs first, followed by the fixed three:
    // Business, To-do and Dates & deadlines.
    EXPECT_EQ(output(),
        "\n===== Business (notes/model, 0.0s, $0.000000)\nOutput 1\n"
        "\n===== Business (notes/model, 0.0s, $0.000123)\nOutput 2\n"
        "\n===== To-do (notes/model, 0.0s, $0.000000)\nOutput 3\n"
        "\n===== Dates & deadlines (notes/model, 0.0s, $0.000000)\nOutput 4\n"
        "\n===== Business · Shorter ($0.000000)\nOutput 6\n"
        "\n===== Business · Add a friendly closing line ($0.000000)\nOutput 7\n");
}

TEST_F(CliTrialsTest, NoteDemoWithoutAKeyFailsEveryActionAndStops)
{
    // No key file is written, so each action fails before a request is sent. The settings define
    // no custom action called Mine, and the first action falls back to Structured.
    writeConfig({{"notes", {{"defaultAction", "custom:Mine"}}}});
    EXPECT_EQ(run({"--note-demo", "a", "note"}), 1);
    EXPECT_EQ(provider.requestCount(), 0U);
    const auto printed = lines();
    // Eight lines are four pairs of a blank line and a failure header, so the refinements were
    // never tried.
    ASSERT_EQ(printed.size(), 8U) << output();
    EXPECT_THAT(printed[1], StartsWith("===== Structured FAILED: "));
    EXPECT_THAT(printed[3], StartsWith("===== Business FAILED: "));
    EXPECT_THAT(printed[7], StartsWith("===== Dates & deadlines FAILED: "));
}

} // namespace
} // namespace tamblor::test
