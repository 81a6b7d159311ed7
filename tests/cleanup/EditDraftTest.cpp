#include "cleanup/LLMCleaner.h"

#include "cleanup/CleanupFixture.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

using namespace tamblor;
using namespace tamblor::test;
using namespace std::chrono_literals;
using Result = LLMCleaner::Result;
using EditError = LLMCleaner::EditError;

namespace {

// GoogleTest builds a new object for each test, so scripted replies, settings and the request
// count start afresh, and body(0) is the test's own first request. SetUp runs after the
// CleanupFixture constructor and so replaces its provider.
class EditDraftTest : public ::testing::Test, public CleanupFixture {
protected:
    void SetUp() override
    {
        config.provider = "groq"; // its "max_tokens" is the limit itself
        env.values["GROQ_API_KEY"] = "gsk_testkey0123456789";
    }
};

TEST_F(EditDraftTest, Unwrapping)
{
    struct Case {
        std::string reply;
        std::optional<std::string> selection;
        std::string text;
    };
    // No selection stands for a draft, where wrapper tags and fences go even when nested. With a
    // selection, whatever the selection itself contains stays: a js fence survives when the
    // selected text was fenced, and goes when it was the bare "let a = 1;". After an opening
    // fence, the single word "python" is dropped as a language tag, but "a fenced note" has
    // spaces, so that block is left whole.
    const Case cases[] = {
        {"  <edited>\nShorter text.  \n</edited>\n", std::nullopt, "Shorter text."},
        {"line one \t\nline two  ", std::nullopt, "line one\nline two"},
        {"<selection><text>Hi</text></selection>", std::nullopt, "Hi"},
        {"```python\nprint(1)\n```", std::nullopt, "print(1)"},
        {"```\nplain\n```", std::nullopt, "plain"},
        {"```a fenced note\nwith lines\n```", std::nullopt, "a fenced note\nwith lines"},
        {"``````", std::nullopt, "``````"}, // 6 characters: not a fence around anything
        {"```x```", std::nullopt, "x"},
        {"<edited></edited>", std::nullopt, ""},
        // Edits keep what the selection itself contains: an SVG's text elements, a fenced block.
        {"<svg><text x=\"1\">Hello</text></svg>", "<svg><text x=\"1\">Hi</text></svg>",
            "<svg><text x=\"1\">Hello</text></svg>"},
        {"<edited><svg><text>Hello</text></svg></edited>", "<svg><text>Hi</text></svg>",
            "<svg><text>Hello</text></svg>"},
        {"```js\nlet a = 2;\n```", "```js\nlet a = 1;\n```", "```js\nlet a = 2;\n```"},
        {"```js\nlet a = 2;\n```", "let a = 1;", "let a = 2;"},
        {"Use <selection> tags.", "Use <selection> tags, please.", "Use <selection> tags."},
    };
    for (const Case& c : cases) {
        // The optional string is turned into an optional view by hand. The view points into the
        // table row, which outlives the call.
        const auto selection = c.selection ? std::optional<std::string_view>(*c.selection) : std::nullopt;
        EXPECT_EQ(LLMCleaner::stripEditWrapping(c.reply, selection), c.text) << c.reply;
    }
}

TEST_F(EditDraftTest, SummaryAndUnchangedTest)
{
    // The percentage is the change in length relative to the old text, rounded: 200 to 201 is 0.5%
    // and shows as 1%, while 300 to 301 is 0.33%, rounds to 0 and reads "same length". An empty
    // old text has no percentage, so the label stands alone. In the last row 2 characters become
    // 4; counted in bytes it would be 2 to 8, or +300%.
    const std::tuple<std::string, std::string, std::string> summaries[] = {
        {std::string(100, 'a'), std::string(112, 'a'), "Edited · +12%"},
        {std::string(100, 'a'), std::string(88, 'a'), "Edited · \u221212%"},
        {std::string(100, 'a'), std::string(100, 'a'), "Edited · same length"},
        {std::string(200, 'a'), std::string(201, 'a'), "Edited · +1%"}, // 0.5 rounds away from zero
        {std::string(200, 'a'), std::string(199, 'a'), "Edited · \u22121%"},
        {std::string(300, 'a'), std::string(301, 'a'), "Edited · same length"}, {"", "anything", "Edited"},
        {"ab", "\u00e9\u00e9\u00e9\u00e9", "Edited · +100%"}, // characters, not bytes
    };
    for (const auto& [before, after, summary] : summaries)
        EXPECT_EQ(LLMCleaner::editSummary(before, after, "Edited"), summary) << before.size() << "→" << after.size();

    // Runs of spaces and tabs count as one space and the ends are trimmed, but a line break inside
    // the text is a real change.
    const std::tuple<const char*, const char*, bool> texts[] = {
        {"Hello  world.\n", "Hello world.", true},
        {"\tHello \t world. ", "Hello world.", true},
        {"Hello\nworld.", "Hello world.", false},
        {"Hello world!", "Hello world.", false},
    };
    for (const auto& [a, b, unchanged] : texts)
        EXPECT_EQ(LLMCleaner::isUnchanged(a, b), unchanged) << a;
}

TEST_F(EditDraftTest, EditRequestAndResult)
{
    config.style = "code";
    LLMCleaner value = cleaner();
    value.appName = "Konsole";
    standin.answer("```\ngit push origin main\n```", std::nullopt);
    const LogLines log;
    const Result result = run(value.edit("git psh origin main", "fix the typo")).get();
    EXPECT_EQ(result, Result::plain("git push origin main"));
    const nlohmann::json body = standin.body(0);
    EXPECT_EQ(body["messages"][0]["content"], value.editPrompt());
    EXPECT_EQ(body["messages"][1]["content"],
        "<selection>\ngit psh origin main\n</selection>\n\n<instruction>\nfix the typo\n</instruction>");
    // The time is 0.00s because nothing advances the virtual clock during the run.
    EXPECT_EQ(log.containing("Edit via groq llama-3.3-70b-versatile in 0.00s (19 → 20 chars)").size(), 1u) << log.all();
}

TEST_F(EditDraftTest, DeadlinesAndTokenLimits)
{
    struct Case {
        bool draft;
        double timeout;
        std::size_t count;
        double deadline;
        int tokens;
    };
    // The edit rows fit a token limit of count + 512, capped at 8192: 100 gives 612, 7680 reaches
    // the cap exactly, and 10000 stays at it. Their deadline fits the largest of the configured
    // timeout, 15 s and 5 s + count / 40: 7680 gives 5 + 192 = 197, and 10000 gives 255, so the
    // cap on tokens doesn't shorten the wait. A NaN timeout falls back to the other two. Drafts
    // have a fixed limit and wait at least 20 s.
    const Case cases[] = {
        {false, 10, 100, 15, 612},
        {false, 10, 10000, 255, 8192},
        {false, 30, 100, 30, 612},
        {false, 10, 7680, 197, 8192},
        {false, std::numeric_limits<double>::quiet_NaN(), 100, 15, 612},
        {true, 30, 50, 30, 2048},
        {true, 10, 50, 20, 2048},
    };
    for (const Case& c : cases) {
        config.timeoutSeconds = c.timeout;
        auto gate = std::make_shared<StandinGate>();
        standin.then(StandinReply::with(200, LanguageModelStandin::chatBody("never used")).heldBy(gate));
        // Requests add up over the rows, so the count before the launch is the index of this row's
        // request.
        const std::size_t index = standin.requestCount();
        const std::string text = words(c.count);
        auto outcome = c.draft ? launch(cleaner().draft(text)) : launch(cleaner().edit(text, "shorter"));
        ASSERT_TRUE(gate->waitForWaiting(1));
        EXPECT_EQ(standin.body(index)["max_tokens"], c.tokens) << c.count;
        // Stopping 1 ms early and then stepping over the deadline pins it from both sides, so a
        // job that ends too soon fails as well as one that ends too late.
        scheduler.advance(
            std::chrono::duration_cast<Scheduler::Duration>(std::chrono::duration<double>(c.deadline)) - 1ms);
        scheduler.runPending();
        EXPECT_FALSE(outcome->done) << c.count << " ended before " << c.deadline << " s";
        scheduler.advance(1ms);
        ASSERT_TRUE(settle(outcome));
        EXPECT_EQ(errorText(*outcome), fmt::format("AI cleanup timed out: no answer within {} s", c.deadline));
        // Lets the held reply go, so that it doesn't stay blocked while the next row runs.
        gate->release();
    }
}

TEST_F(EditDraftTest, EditFailures)
{
    standin.answer("<edited>\n</edited>");
    auto empty = run(cleaner().edit("Some text here.", "improve"));
    EXPECT_EQ(errorText(empty), "The AI returned nothing");

    // A reply cut at the token limit would replace the whole selection with its beginning.
    standin.answerCutOff("The first half of the");
    auto cut = run(cleaner().edit(words(400), "translate to German"));
    // The error is caught by its type here because errorText() would give only the message, and
    // the kind and the short problem text matter too.
    try {
        cut.get();
        ADD_FAILURE() << "a cut-off reply was used";
    } catch (const EditError& error) {
        EXPECT_EQ(error.kind(), EditError::Kind::cutOff);
        EXPECT_EQ(error.description(), "The AI reply was cut off");
        EXPECT_EQ(LLMCleaner::problem(error, LLMCleaner::Provider::groq), "AI reply didn't fit");
    }
    standin.answerCutOff("Dear Sam, the");
    auto cutDraft = run(cleaner().draft("an email to Sam about Friday"));
    EXPECT_EQ(errorText(cutDraft), "The AI reply was cut off");

    standin.then(StandinReply::with(429, "slow down"));
    auto busy = run(cleaner().edit("Some text.", "shorter"));
    EXPECT_EQ(errorText(busy), "HTTP 429: slow down");

    // Removes the OpenRouter key of the fixture as well as the Groq key from SetUp, which leaves
    // no cloud service to choose.
    env.values.clear();
    auto none = run(cleaner().edit("Some text.", "shorter"));
    EXPECT_EQ(errorText(none), "No AI provider for editing");
    auto noneDraft = run(cleaner().draft("a note"));
    EXPECT_EQ(errorText(noneDraft), "No AI provider for editing");
    // The empty, the two cut-off and the busy replies make four requests. The two jobs without a
    // provider fail before sending anything, and the 429 isn't tried again.
    EXPECT_EQ(standin.requestCount(), 4u);
}

TEST_F(EditDraftTest, EditingAnSvgKeepsItsTextElements)
{
    const std::string selection = R"(<svg width="80"><text x="4" y="20">Helo</text></svg>)";
    standin.answer(R"(<svg width="80"><text x="4" y="20">Hello</text></svg>)");
    EXPECT_EQ(run(cleaner().edit(selection, "fix the spelling")).get().text,
        R"(<svg width="80"><text x="4" y="20">Hello</text></svg>)");
}

TEST_F(EditDraftTest, Draft)
{
    config.provider = "openrouter";
    config.style = "casual";
    LLMCleaner value = cleaner();
    value.appName = "Signal";
    standin.answer("<request>\nrunning late, there in 10\n</request>", R"({"cost":0.00004})");
    const LogLines log;
    EXPECT_EQ(run(value.draft("tell her I'm running late, there in ten")).get(),
        (Result{"running late, there in 10", 0.00004, false, std::nullopt}));
    const nlohmann::json body = standin.body(0);
    EXPECT_EQ(body["messages"][0]["content"], value.draftPrompt());
    EXPECT_EQ(body["messages"][1]["content"], "<request>\ntell her I'm running late, there in ten\n</request>");
    // Through OpenRouter the draft limit of 2048 gets 1024 tokens on top, unlike the Groq rows
    // above, where the limit is sent as it is.
    EXPECT_EQ(body["max_tokens"], 2048 + 1024);
    EXPECT_EQ(log.containing("Draft via openrouter meta-llama/llama-3.3-70b-instruct in 0.00s (39 → 25 chars, "
                             "$0.000040)")
                  .size(),
        1u)
        << log.all();
    // Drafts unwrap as before: a fence around a draft goes.
    standin.answer("```\nSee you at 7\n```");
    EXPECT_EQ(run(value.draft("see you at seven")).get().text, "See you at 7");
}

TEST_F(EditDraftTest, EditsRunWhileCleanupIsOffThroughTheEditSettings)
{
    config.enabled = false;
    config.provider = "auto";
    env.values["OPENROUTER_API_KEY"] = "sk-or-v1-0123456789abcdef";
    config.editModel = " openai/gpt-6-luna ";
    // Built by hand because cleaner() would pass on the plain settings, in which cleanup is off.
    // The spaces around the model name are gone by the time it is sent.
    const LLMCleaner value(LLMCleaner::editSettings(config, env), "", env, runtime);
    standin.answer("Better text here.");
    EXPECT_EQ(run(value.edit("Good text here.", "improve")).get().text, "Better text here.");
    EXPECT_EQ(standin.requests()[0].path, "/api/v1/chat/completions");
    EXPECT_EQ(standin.body(0)["model"], "openai/gpt-6-luna");
}

} // namespace
