#include "cleanup/LLMCleaner.h"

#include "cleanup/CleanupFixture.h"

#include <gtest/gtest.h>

#include <clocale>
#include <locale>

using namespace tamblor;
using namespace tamblor::test;
using namespace std::chrono_literals;
using Result = LLMCleaner::Result;

namespace {

// GoogleTest builds a new fixture object for each test, so changes to config, env and the queued
// replies don't carry over. Within one test they do, which is why some tests set a field back
// between steps.
class CleanPipelineTest : public ::testing::Test, public CleanupFixture {
protected:
    // Starts the job without waiting for it, for tests that must move the clock, open a gate or
    // cancel while a request is under way. settle() then brings the outcome to its end.
    std::shared_ptr<JobOutcome<Result>> start(const std::string& text, CancellationToken token = {})
    {
        return launch(cleaner().clean(text, std::move(token)));
    }
    Result clean(const std::string& text) { return run(cleaner().clean(text)).get(); }

    // Answers that wait at a gate the test opens (or never opens).
    std::shared_ptr<StandinGate> holdNext(StandinReply reply)
    {
        auto gate = std::make_shared<StandinGate>();
        // The gate is shared by the reply and the test, so the test can open it later or look at
        // whether it was opened. Replies are used in the order they were queued: with two held
        // replies, the first request meets the first gate.
        standin.then(reply.heldBy(gate));
        return gate;
    }
};

// Three reasons not to ask a model: no text, cleanup switched off, no key in the environment. The
// sentence has eight words, because a short phrase would be tidied locally and lose its "um".
TEST_F(CleanPipelineTest, NothingToCleanComesBackUnchangedWithoutALogLine)
{
    const LogLines log;
    EXPECT_EQ(clean(""), Result::plain(""));
    config.enabled = false;
    EXPECT_EQ(clean("um so this is a long enough dictation"), Result::plain("um so this is a long enough dictation"));
    // Switched on again so that the missing key is the one reason left for the last check.
    config.enabled = true;
    env.values.clear();
    EXPECT_EQ(clean("um so this is a long enough dictation"), Result::plain("um so this is a long enough dictation"));
    EXPECT_EQ(standin.requestCount(), 0u);
    EXPECT_TRUE(log.lines().empty()) << log.all();
}

// The reply comes wrapped in the same transcript tags the request used, with blanks around them,
// and both are taken off before its length is judged: 45 characters, inside the 30 to 190 allowed
// for 100.
TEST_F(CleanPipelineTest, AcceptedReplyWithCostAndLogLine)
{
    const std::string text = words(100);
    standin.answer(
        "  <transcript>\nPlease send the quarterly report to the team.\n</transcript> ", R"({"cost":0.000123})");
    const LogLines log;
    EXPECT_EQ(clean(text), (Result{"Please send the quarterly report to the team.", 0.000123, false, std::nullopt}));
    const nlohmann::json body = standin.body(0);
    // Half a token per character plus 256, and a further 1024 that the groq calls in the next test
    // don't get: 50 + 256 + 1024 = 1330.
    EXPECT_EQ(body["max_tokens"], 100 / 2 + 256 + 1024);
    EXPECT_EQ(body["messages"][0]["content"], cleaner().systemPrompt());
    EXPECT_EQ(body["messages"][1]["content"], "<transcript>\n" + text + "\n</transcript>");
    EXPECT_EQ(
        log.containing("Cleanup via openrouter meta-llama/llama-3.3-70b-instruct in 0.00s (100 → 45 chars, $0.000123)")
            .size(),
        1u)
        << log.all();
}

// planClean decides without sending anything, so the numbers can be read directly. std::get throws
// if the plan is anything but a CleanCall, which also fails the test.
TEST_F(CleanPipelineTest, TokenLimitDeadlineAndHedgeGrowWithTheTranscript)
{
    config.provider = "groq";
    env.values["GROQ_API_KEY"] = "gsk_testkey0123456789";
    // Half the characters plus 256, up to 4096: 40 gives 276, 1000 gives 756, 7680 lands exactly
    // on the limit and 9000 would give 4756 but is held at it.
    const std::pair<std::size_t, int> cases[] = {{40, 276}, {1000, 756}, {7680, 4096}, {9000, 4096}};
    for (const auto& [count, tokens] : cases) {
        auto plan = cleaner().planClean(words(count));
        const auto& call = std::get<LLMCleaner::CleanCall>(plan);
        EXPECT_EQ(call.maxTokens, tokens) << count;
        // Ten seconds is the floor and long texts get more: 1000 characters give 1000 / 60 + 5,
        // about 21.7 s. The second request for the same text would go out after 1000 / 300 + 2,
        // about 5.3 s.
        EXPECT_DOUBLE_EQ(call.deadline, std::max(10.0, static_cast<double>(count) / 60.0 + 5.0)) << count;
        EXPECT_DOUBLE_EQ(*call.hedgeDelay, static_cast<double>(count) / 300.0 + 2.0) << count;
    }
    for (const double timeout :
        {std::numeric_limits<double>::infinity(), 1e300, std::numeric_limits<double>::quiet_NaN(), -5.0}) {
        config.timeoutSeconds = timeout;
        const auto call = std::get<LLMCleaner::CleanCall>(cleaner().planClean(words(60)));
        // 60 characters need at least 60 / 60 + 5 = 6 s, whatever the setting says. A NaN deadline
        // fails too, because both comparisons are false for it.
        EXPECT_TRUE(call.deadline >= 6.0 && call.deadline <= 1e9) << timeout << " gave " << call.deadline;
    }
    // A local Ollama server gets no second request, so the delay is empty.
    config.provider = "ollama";
    EXPECT_FALSE(std::get<LLMCleaner::CleanCall>(cleaner().planClean(words(60))).hedgeDelay);
}

// An infinite timeout has to be brought into a range the clock can hold. If the conversion
// overflowed, the deadline could lie in the past and end the call at once.
TEST_F(CleanPipelineTest, HugeTimeoutNeverFiresEarly)
{
    config.timeoutSeconds = std::numeric_limits<double>::infinity();
    auto gate = holdNext(StandinReply::with(200, LanguageModelStandin::chatBody(words(60))));
    auto outcome = start(words(60));
    // Waits in real time until the request is held at the gate. Moving the virtual clock earlier
    // would race with the worker that sends it.
    ASSERT_TRUE(gate->waitForWaiting(1));
    scheduler.advance(24h * 365);
    scheduler.runPending();
    EXPECT_FALSE(outcome->done);
    gate->release();
    ASSERT_TRUE(settle(outcome));
    EXPECT_EQ(outcome->get().text, words(60));
}

TEST_F(CleanPipelineTest, ARefusedKeyIsAnsweredAtOnceAndNotAskedTwice)
{
    // 120 characters: the second request would go out after 2.4 s.
    auto gate = holdNext(StandinReply::with(401, R"({"error":"bad key"})"));
    const LogLines log;
    auto outcome = start(words(120));
    ASSERT_TRUE(gate->waitForWaiting(1));
    // Well before the 2.4 s at which a second request is due, so the refusal arrives while the
    // first request is the only one.
    scheduler.advance(500ms);
    gate->release();
    ASSERT_TRUE(settle(outcome));
    EXPECT_EQ(outcome->get(), (Result{words(120), std::nullopt, false, "OpenRouter key not accepted"}));
    EXPECT_EQ(scheduler.timerCount(), 0u) << "the deadline and the second request are called off";
    // Passes both the 2.4 s for a second request and the 10 s deadline, so a timer left behind
    // would show up in the request count or the log.
    scheduler.advance(10s);
    EXPECT_EQ(standin.requestCount(), 1u);
    EXPECT_TRUE(log.containing("asking a second time").empty());
    EXPECT_EQ(
        log.containing(R"(Cleanup via openrouter failed: HTTP 401: {"error":"bad key"}; using raw transcript)").size(),
        1u)
        << log.all();
}

// 120 characters give a delay of 120 / 300 + 2 = 2.4 s. The test stops one millisecond short of
// it, sees one request, then takes the last step and sees two.
TEST_F(CleanPipelineTest, ASecondRequestAnswersWhenTheFirstHangs)
{
    auto first = holdNext(StandinReply::with(200, LanguageModelStandin::chatBody("First answer.")));
    standin.answer("The second answer, which is the one used.", R"({"cost":0.0002})");
    const LogLines log;
    auto outcome = start(words(120));
    ASSERT_TRUE(first->waitForWaiting(1));
    scheduler.advance(2399ms);
    EXPECT_EQ(standin.requestCount(), 1u);
    scheduler.advance(1ms);
    ASSERT_TRUE(settle(outcome));
    EXPECT_EQ(outcome->get(), (Result{"The second answer, which is the one used.", 0.0002, false, std::nullopt}));
    ASSERT_EQ(standin.requestCount(), 2u);
    // The second request repeats the first byte for byte, so either answer can be used.
    EXPECT_EQ(standin.requests()[0].body, standin.requests()[1].body);
    EXPECT_EQ(log.containing("Cleanup: no answer after 2.4s, asking a second time alongside").size(), 1u) << log.all();
    // The time counts from the start of the first request, not the second, and is exact because it
    // comes from the virtual clock.
    EXPECT_EQ(
        log.containing("Cleanup via openrouter meta-llama/llama-3.3-70b-instruct in 2.40s (120 → 41 chars, $0.000200)")
            .size(),
        1u)
        << log.all();
    // The first transfer was aborted, not left to finish: the pool is idle while its answer is still held.
    pool.waitForIdle();
    EXPECT_FALSE(first->isReleased());
}

TEST_F(CleanPipelineTest, AFirstFailureAfterTheSecondRequestWaitsForTheSecond)
{
    auto first = holdNext(StandinReply::with(500, "overloaded"));
    standin.answer("The second one answers this.");
    auto outcome = start(words(60)); // second request after 2.2 s
    ASSERT_TRUE(first->waitForWaiting(1));
    scheduler.advance(2200ms);
    // The second request must be out before the first one fails, since that order is what is
    // tested here. The clock step alone doesn't show that it has arrived.
    ASSERT_TRUE(standin.waitForRequests(2));
    first->release();
    ASSERT_TRUE(settle(outcome));
    EXPECT_EQ(outcome->get().text, "The second one answers this.");

    // Both fail: the first failure is the one reported.
    auto third = holdNext(StandinReply::with(429, "slow down"));
    auto fourth = holdNext(StandinReply::with(503, "down"));
    auto failing = start(words(60));
    ASSERT_TRUE(third->waitForWaiting(1));
    scheduler.advance(2200ms);
    ASSERT_TRUE(fourth->waitForWaiting(1));
    // The third's failure must reach the call before the fourth is let go: its transfer has
    // ended (only the fourth's holds a worker) and its result has been handed back.
    third->release();
    ASSERT_TRUE(scheduler.waitUntil([&] { return pool.outstanding() == 1; }));
    scheduler.runPending();
    fourth->release();
    ASSERT_TRUE(settle(failing));
    EXPECT_EQ(failing->get().problem, "OpenRouter busy (rate limit)");
}

// For 60 characters the computed 60 / 60 + 5 = 6 s is below the floor, so the deadline is 10 s.
// The second request, due after 2.2 s, goes out during the first step and hangs as well.
TEST_F(CleanPipelineTest, TheDeadlineGivesTheHeardText)
{
    auto first = holdNext(StandinReply::with(200, LanguageModelStandin::chatBody("late")));
    auto second = holdNext(StandinReply::with(200, LanguageModelStandin::chatBody("late")));
    const LogLines log;
    auto outcome = start(words(60));
    ASSERT_TRUE(first->waitForWaiting(1));
    scheduler.advance(9999ms);
    ASSERT_TRUE(second->waitForWaiting(1));
    EXPECT_FALSE(outcome->done);
    // The last millisecond up to 10 s. The result has the raw text and no cost, as no reply
    // arrived to report one.
    scheduler.advance(1ms);
    ASSERT_TRUE(settle(outcome));
    EXPECT_EQ(outcome->get(), (Result{words(60), std::nullopt, false, "OpenRouter took too long"}));
    EXPECT_EQ(log.containing("Cleanup via openrouter failed: AI cleanup timed out: no answer within 10 s; using raw "
                             "transcript")
                  .size(),
        1u)
        << log.all();
    // Returns only once no transfer holds a worker. With both gates still closed, that means the
    // transfers were aborted; if they weren't, the test would hang here rather than fail.
    pool.waitForIdle();
    EXPECT_FALSE(first->isReleased());
    EXPECT_EQ(scheduler.timerCount(), 0u);
}

// Unlike the deadline, a cancellation is the user's own choice: the result carries no problem text
// and nothing is logged.
TEST_F(CleanPipelineTest, EscapeGivesTheHeardTextSilentlyAndAbortsTheTransfer)
{
    auto gate = holdNext(StandinReply::with(200, LanguageModelStandin::chatBody("never")));
    CancellationSource escape;
    const LogLines log;
    auto outcome = start(words(60), escape.token());
    ASSERT_TRUE(gate->waitForWaiting(1));
    escape.cancel();
    ASSERT_TRUE(settle(outcome));
    EXPECT_EQ(outcome->get(), Result::plain(words(60)));
    EXPECT_TRUE(log.lines().empty()) << log.all();
    pool.waitForIdle();
    EXPECT_FALSE(gate->isReleased());
    EXPECT_EQ(scheduler.timerCount(), 0u);
    // A minute covers the 2.2 s for a second request and the 10 s deadline, so neither may still
    // act after the cancellation.
    scheduler.advance(60s);
    EXPECT_EQ(standin.requestCount(), 1u);
}

TEST_F(CleanPipelineTest, StoppedOllama)
{
    ClosedPort stopped;
    config.provider = "ollama";
    config.ollamaURL = stopped.baseUrl();
    const LogLines log;
    const Result result = clean(words(60));
    EXPECT_EQ(result, (Result{words(60), std::nullopt, false, "Ollama isn't running"}));
    // The check ends at "failed: " because the rest of the line describes the connection error,
    // whose wording isn't fixed here.
    EXPECT_EQ(log.containing("Cleanup via ollama failed: ").size(), 1u) << log.all();
}

// Each limit is tested from both sides, with one length that just fits and the next that doesn't.
// A reply outside the limits is dropped for the raw text, but its cost is still reported because
// the request was made.
TEST_F(CleanPipelineTest, PlausibilityBounds)
{
    struct Case {
        const char* style;
        bool forceModel;
        const char* outputLanguage;
        std::size_t replyLength;
        bool accepted;
    };
    // The upper limit depends on the style, which is matched in any case (PROMPT and prompt). The
    // lower one depends on forceModel and on translation: with forceModel one character is enough,
    // while the upper limit of 190 stays.
    const Case cases[] = {
        {"standard", false, "", 190, true}, // 1.5 × 100 + 40
        {"standard", false, "", 191, false},
        {"standard", false, "", 30, true}, // 0.3 × 100
        {"standard", false, "", 29, false},
        {"standard", true, "", 1, true}, // a correction partway through may shorten a lot
        {"standard", true, "", 191, false},
        {"PROMPT", false, "", 260, true}, // 1.8 × 100 + 80
        {"prompt", false, "", 261, false},
        {"standard", false, "German", 15, true}, // 0.15 × 100 when translating
        {"standard", false, "German", 14, false},
        {"standard", false, "", 0, false},
    };
    const std::string text = words(100);
    for (const Case& c : cases) {
        config.style = c.style;
        config.outputLanguage = c.outputLanguage;
        // Built inside the loop, after this row's style and language have been set in config.
        LLMCleaner value = cleaner();
        value.forceModel = c.forceModel;
        const std::string reply(c.replyLength, 'x');
        standin.answer(reply, R"({"cost":0.001})");
        const LogLines log;
        const Result result = run(value.clean(text)).get();
        const std::string label = std::string(c.style) + " " + std::to_string(c.replyLength);
        if (c.accepted) {
            // The third field is true when the reply is a translation. Here that follows from the
            // row's language, since a run of x can't be mistaken for the dictation.
            EXPECT_EQ(result, (Result{reply, 0.001, c.outputLanguage[0] != 0, std::nullopt})) << label;
        } else {
            EXPECT_EQ(result, (Result{text, 0.001, false, "AI reply didn't fit"})) << label;
            EXPECT_EQ(log.containing("Cleanup output rejected as implausible (100 → " + std::to_string(c.replyLength)
                             + " chars); using raw")
                          .size(),
                1u)
                << label;
        }
    }
}

TEST_F(CleanPipelineTest, CharactersAreUserPerceivedCharacters)
{
    // 50 emoji with skin tones (two code points each) and combining accents count as 50 characters each.
    std::string text;
    // Each round adds two characters as a reader sees them, an accented e and a space, but three
    // code points and four bytes. 25 rounds make 50 characters from 75 code points and 100 bytes,
    // and the trailing space is counted too.
    for (int i = 0; i < 25; ++i)
        text += "e\u0301 ";
    const auto call = std::get<LLMCleaner::CleanCall>(cleaner().planClean(text));
    EXPECT_EQ(call.count, 50u);
}

// The 35 characters would pass the length check for 60, which allows 18 to 130. The finish reason
// "length" is what rejects the reply, and its cost is kept.
TEST_F(CleanPipelineTest, AReplyCutOffAtTheTokenLimitIsNeverUsed)
{
    standin.then([](const StandinRequest&) {
        return StandinReply::with(
            200, LanguageModelStandin::chatBody("Please send the quarterly report to", R"({"cost":0.0003})", "length"));
    });
    const LogLines log;
    EXPECT_EQ(clean(words(60)), (Result{words(60), 0.0003, false, "AI reply didn't fit"}));
    EXPECT_EQ(log.containing("Cleanup reply cut off at the token limit (60 → 35 chars); using raw").size(), 1u)
        << log.all();
}

// The first reply differs from the dictation just in capitals and punctuation, so it counts as
// untranslated. The tidied text is still used and no problem is reported: the translated flag
// stays false and an error is logged.
TEST_F(CleanPipelineTest, UntranslatedReplies)
{
    config.outputLanguage = "German";
    const LogLines log;
    standin.answer("See you at the Station, tomorrow morning!");
    EXPECT_EQ(clean("see you at the station tomorrow morning"),
        (Result{"See you at the Station, tomorrow morning!", std::nullopt, false, std::nullopt}));
    EXPECT_EQ(log.containing("[ERROR] Cleanup returned the dictation untranslated").size(), 1u) << log.all();
    // One word repeated unchanged counts as translated (names, "OK").
    standin.answer("Okay");
    EXPECT_EQ(clean("okay"), (Result{"Okay", std::nullopt, true, std::nullopt}));
    // The prompt names the target language.
    EXPECT_NE(standin.body(1)["messages"][0]["content"].get<std::string>().find("clean, natural written German"),
        std::string::npos);
}

// Fillers are removed before the words are counted, so "uh um er hm ok then go" has three words,
// not seven. Up to three are tidied here and four go to the model. Tidying puts a capital at the
// start but adds no full stop.
TEST_F(CleanPipelineTest, ShortPhrasesAreTidiedLocally)
{
    struct Case {
        const char* language;
        const char* text;
        int words;
        const char* tidy; // empty: sent to the model
    };
    const Case cases[] = {
        {"en", "um, send it now.", 3, "Send it now."},
        {"en", "uh um er hm ok then go", 3, "Ok then go"},
        {"de", "äh, ja, gut.", 2, "Ja, gut."},
        {"de", "hm das passt", 2, "Das passt"},
        // "um" and "er" are German words: four words, which go to the model.
        {"de", "Er kommt um acht", 4, ""},
        {"en", "er comes at um eight", 3, "Comes at eight"},
    };
    for (const Case& c : cases) {
        LLMCleaner value = cleaner();
        value.language = c.language;
        // An answer is queued only for rows that should use it. One left over from a local row
        // would be handed to a later request.
        if (!*c.tidy)
            standin.answer("Model answer here.");
        const std::size_t before = standin.requestCount();
        const LogLines log;
        const Result result = run(value.clean(c.text)).get();
        if (*c.tidy) {
            EXPECT_EQ(result, Result::plain(c.tidy)) << c.text;
            EXPECT_EQ(standin.requestCount(), before) << c.text;
            EXPECT_EQ(
                log.containing("Short phrase (" + std::to_string(c.words) + " words): tidied locally, LLM skipped")
                    .size(),
                1u)
                << c.text << "\n"
                << log.all();
        } else {
            EXPECT_EQ(standin.requestCount(), before + 1) << c.text;
            EXPECT_EQ(result.text, "Model answer here.");
        }
    }
    // A translation, or a correction partway through, always goes to the model.
    LLMCleaner forced = cleaner();
    forced.forceModel = true;
    standin.answer("Fine.");
    EXPECT_EQ(run(forced.clean("um fine")).get().text, "Fine.");
    config.outputLanguage = "French";
    standin.answer("Bien.");
    EXPECT_EQ(run(cleaner().clean("fine")).get().text, "Bien.");
    config.minWords = 0;
    // Cleared so that minWords alone decides the last case. With French still set, "yes" would go
    // to the model as a translation and the check would prove nothing about minWords = 0.
    config.outputLanguage = "";
    standin.answer("Yes.");
    EXPECT_EQ(run(cleaner().clean("yes")).get().text, "Yes.");
}

// Text that already looks clean is given the style locally: casual lowers the first letter and
// drops the final full stop. "sure i will be there" has no capital, so the model is asked, and the
// log names that reason.
TEST_F(CleanPipelineTest, SkipWhenClean)
{
    config.skipWhenClean = true;
    config.style = "casual";
    const LogLines log;
    EXPECT_EQ(clean("Sounds good to me, see you at seven."), Result::plain("sounds good to me, see you at seven"));
    EXPECT_EQ(log.containing("Already clean (8 words): LLM skipped").size(), 1u) << log.all();
    standin.answer("Sure, I'll be there.");
    EXPECT_EQ(clean("sure i will be there").text, "Sure, I'll be there.");
    EXPECT_EQ(log.containing("Skip when clean: AI needed (no capital)").size(), 1u);
    // A custom prompt always goes to the model.
    config.customPrompt = "Reply in capitals.";
    standin.answer("SOUNDS GOOD TO ME.");
    EXPECT_EQ(clean("Sounds good to me, see you at seven.").text, "SOUNDS GOOD TO ME.");
    // Index 1, although this is the third call to clean(): the first was answered locally and sent
    // nothing.
    EXPECT_EQ(standin.body(1)["messages"][0]["content"], "Reply in capitals.");
}

TEST_F(CleanPipelineTest, OnDeviceModel)
{
    config.provider = "apple";
    onDevice.setAvailability(OnDeviceModel::Availability::available);
    vocabulary = "Kubernetes, Tamblor";
    LLMCleaner value = cleaner();
    // The kept phrases are searched for in an echoed list together with the vocabulary, so all
    // three items on the reply's last line are known.
    value.keepPhrases = {"my address"};
    // The model copied its term list into the reply: that line goes.
    onDevice.answer("We deploy to the cluster today.\nKubernetes, Tamblor, my address");
    EXPECT_EQ(
        run(value.clean("we deploy to the cluster today")).get(), Result::plain("We deploy to the cluster today."));
    const auto request = onDevice.requests().at(0);
    EXPECT_EQ(request.instructions, value.applePrompt());
    EXPECT_EQ(request.prompt, "Transcript: we deploy to the cluster today\nCleaned:");
    // The dictation has 30 characters, which gives 15 + 256 = 271, without the 1024 added for
    // OpenRouter.
    EXPECT_EQ(request.maxTokens, 30 / 2 + 256);

    // A correction partway through is tidied locally: the model is unreliable there.
    value.forceModel = true;
    const LogLines log;
    EXPECT_EQ(run(value.clean("um on tuesday, scratch that, wednesday")).get(),
        Result::plain("On tuesday, scratch that, wednesday"));
    EXPECT_EQ(
        log.containing("Correction partway through: not sent to Apple Intelligence (unreliable there); tidied locally")
            .size(),
        1u);
    EXPECT_EQ(onDevice.requests().size(), 1u);

    // With a custom prompt the model gets the cleanup prompt; no second request is ever made.
    value.forceModel = false;
    // A custom prompt takes the place of applePrompt() as the instructions, word for word.
    value.config.customPrompt = "Just fix it.";
    onDevice.answer("Fixed text for you.");
    EXPECT_EQ(run(value.clean("fixed text for you")).get().text, "Fixed text for you.");
    EXPECT_EQ(onDevice.requests().at(1).instructions, "Just fix it.");
    // The model's own message doesn't reach the result, which says only that cleanup failed.
    onDevice.fail("Guardrail violation");
    EXPECT_EQ(run(value.clean("something rude was said here")).get().problem, "AI cleanup failed");
    EXPECT_EQ(standin.requestCount(), 0u);
}

TEST_F(CleanPipelineTest, EchoedLists)
{
    // The padded and empty entries check that terms are trimmed and blanks ignored. An empty term
    // that took part could match an empty list item.
    const std::vector<std::string> terms{" Kubernetes ", "Tamblor", "", "Grafana", "Prometheus"};
    // A last line is removed when enough of its items, split at commas or semicolons, are known
    // terms in any case: three of four is enough, one of three isn't. A line the speaker really
    // said stays. If the list is the whole reply, an empty text is left.
    const std::tuple<const char*, const char*, const char*> cases[] = {
        {"Deploy it.\nKubernetes, Tamblor.", "deploy it", "Deploy it."},
        {"Deploy it.\nkubernetes; grafana; prometheus; helm", "deploy it", "Deploy it."},
        {"Deploy it.\nKubernetes, helm, argo", "deploy it", "Deploy it.\nKubernetes, helm, argo"}, // 1 of 3 known
        {"Kubernetes, Tamblor", "kubernetes, tamblor", "Kubernetes, Tamblor"}, // said by the speaker
        {"Kubernetes", "x", "Kubernetes"}, // a single item is no list
        {"Use Kubernetes, Tamblor, Grafana and more things", "x", "Use Kubernetes, Tamblor, Grafana and more things"},
        {"Kubernetes, Tamblor, Grafana, helm", "x", ""},
    };
    for (const auto& [reply, raw, expected] : cases)
        EXPECT_EQ(LLMCleaner::strippingEchoedList(reply, raw, terms), expected) << reply;
    // With no usable term the reply comes back untouched, outer blanks and line break included.
    EXPECT_EQ(LLMCleaner::strippingEchoedList(" a, b \n", "x", {" ", ""}), " a, b \n");
}

// German writes a decimal comma, so a number formatted through the global locale would turn
// $0.000125 into $0,000125, or put a comma into the JSON body. One identical clean is run under
// each locale and the results are compared.
TEST_F(CleanPipelineTest, BodiesPromptsAndLogLinesIgnoreTheUserLocale)
{
    const auto oneClean = [this] {
        LLMCleaner value = cleaner();
        value.appName = "Notes";
        standin.answer("Please send the quarterly report to the team.", R"({"cost":0.000125})");
        const LogLines log;
        run(value.clean(words(100))).get();
        std::vector<std::string> lines;
        // Keeps the bracket itself, which is why the expected line at the end starts with it. A
        // line without one would make substr throw.
        for (const std::string& line : log.lines())
            lines.push_back(line.substr(line.find(']'))); // without the time stamp
        return std::make_tuple(standin.requests().back().body,
            value.systemPrompt() + value.applePrompt() + value.editPrompt() + value.draftPrompt(), lines);
    };
    const auto plain = oneClean();
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr) << "scripts/setup generates de_DE.UTF-8";
    // setlocale covers the C functions and this covers C++ streams created from here on. Both are
    // global to the process.
    std::locale::global(std::locale("de_DE.UTF-8"));
    const auto german = oneClean();
    // Set back before the comparisons, so that neither a failed check nor a later test in this
    // process runs with German formatting.
    std::locale::global(std::locale::classic());
    std::setlocale(LC_ALL, "C");
    EXPECT_EQ(std::get<0>(german), std::get<0>(plain));
    EXPECT_EQ(std::get<1>(german), std::get<1>(plain));
    EXPECT_EQ(std::get<2>(german), std::get<2>(plain));
    // One line per run, and its 0.00s is stable because the virtual clock doesn't move during the
    // clean.
    ASSERT_EQ(std::get<2>(plain).size(), 1u);
    EXPECT_EQ(std::get<2>(plain)[0],
        "] Cleanup via openrouter meta-llama/llama-3.3-70b-instruct in 0.00s (100 → 45 chars, $0.000125)");
}

} // namespace
