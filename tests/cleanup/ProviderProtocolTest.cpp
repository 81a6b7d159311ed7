#include "cleanup/ProviderClient.h"

#include "cleanup/CleanupFixture.h"
#include "support/HttpClient.h"
#include "support/Json.h"

#include <gtest/gtest.h>

#include <set>

using namespace tamblor;
using namespace tamblor::test;
using Provider = LLMCleaner::Provider;
using Json = nlohmann::json;

namespace {

const std::map<std::string, std::string> keys{
    {"OPENROUTER_API_KEY", "sk-or-v1-0123456789abcdef0123456789"},
    {"ANTHROPIC_API_KEY", "sk-ant-api03-0123456789abcdef"},
    {"OPENAI_API_KEY", "sk-proj-0123456789abcdef"},
    {"GROQ_API_KEY", "gsk_0123456789abcdef0123"},
};

class ProviderProtocolTest : public ::testing::Test, public CleanupFixture {
protected:
    void SetUp() override { env.values = keys; }

    JobOutcome<LLMCleaner::Reply> complete(Provider provider,
        const std::string& model = "m",
        const std::string& system = "S",
        const std::string& user = "U")
    {
        const ProviderClient client(runtime, config, env);
        return run(client.complete(provider, model, system, user, 300, 10));
    }

    std::set<std::string> keysOf(const Json& body)
    {
        std::set<std::string> names;
        for (const auto& [name, value] : body.items())
            names.insert(name);
        return names;
    }
};

TEST_F(ProviderProtocolTest, RequestsPerProviderModelAndRouting)
{
    config.ollamaURL = standin.baseUrl() + "/";
    struct Case {
        Provider provider;
        const char* model;
        const char* sort;
        const char* path;
        std::vector<std::pair<std::string, std::string>> headers; // also: no other authentication header
        std::set<std::string> fields;
        const char* tokenField;
        int tokens;
        std::optional<Json> routing;
        bool temperature;
    };
    const std::set<std::string> openRouterFields{"model", "messages", "temperature", "max_tokens", "reasoning"};
    const std::set<std::string> chatFields{"model", "messages", "temperature", "max_tokens"};
    const auto bearer
        = [](const char* name) { return std::make_pair(std::string("Authorization"), "Bearer " + keys.at(name)); };
    const Case cases[] = {
        {Provider::openrouter, "meta-llama/llama-3.3-70b-instruct", "", "/api/v1/chat/completions",
            {bearer("OPENROUTER_API_KEY")}, openRouterFields, "max_tokens", 1324, std::nullopt, true},
        {Provider::openrouter, "x-ai/grok-4", "price", "/api/v1/chat/completions", {bearer("OPENROUTER_API_KEY")},
            {"model", "messages", "temperature", "max_tokens", "reasoning", "provider"}, "max_tokens", 1324,
            Json{{"sort", "price"}}, true},
        {Provider::openrouter, "x-ai/grok-4", "throughput", "/api/v1/chat/completions", {bearer("OPENROUTER_API_KEY")},
            {"model", "messages", "temperature", "max_tokens", "reasoning", "provider"}, "max_tokens", 1324,
            Json{{"sort", "throughput"}}, true},
        {Provider::openrouter, "x-ai/grok-4", "latency", "/api/v1/chat/completions", {bearer("OPENROUTER_API_KEY")},
            {"model", "messages", "temperature", "max_tokens", "reasoning", "provider"}, "max_tokens", 1324,
            Json{{"sort", "latency"}}, true},
        {Provider::openrouter, "x-ai/grok-4", "cheapest", "/api/v1/chat/completions", {bearer("OPENROUTER_API_KEY")},
            openRouterFields, "max_tokens", 1324, std::nullopt, true},
        {Provider::anthropic, "claude-haiku-4-5", "price", "/v1/messages",
            {{"x-api-key", keys.at("ANTHROPIC_API_KEY")}, {"anthropic-version", "2023-06-01"}},
            {"model", "max_tokens", "system", "messages"}, "max_tokens", 300, std::nullopt, false},
        {Provider::openai, "gpt-4.1-mini", "price", "/v1/chat/completions", {bearer("OPENAI_API_KEY")},
            {"model", "messages", "temperature", "max_completion_tokens"}, "max_completion_tokens", 300, std::nullopt,
            true},
        {Provider::openai, "o4-mini", "", "/v1/chat/completions", {bearer("OPENAI_API_KEY")},
            {"model", "messages", "max_completion_tokens"}, "max_completion_tokens", 300, std::nullopt, false},
        {Provider::openai, "gpt-5-nano", "", "/v1/chat/completions", {bearer("OPENAI_API_KEY")},
            {"model", "messages", "max_completion_tokens"}, "max_completion_tokens", 300, std::nullopt, false},
        {Provider::openai, "gpt-4o", "", "/v1/chat/completions", {bearer("OPENAI_API_KEY")},
            {"model", "messages", "temperature", "max_completion_tokens"}, "max_completion_tokens", 300, std::nullopt,
            true},
        {Provider::groq, "llama-3.3-70b-versatile", "price", "/openai/v1/chat/completions", {bearer("GROQ_API_KEY")},
            chatFields, "max_tokens", 300, std::nullopt, true},
        {Provider::ollama, "llama3.2", "price", "/v1/chat/completions", {}, chatFields, "max_tokens", 300, std::nullopt,
            true},
    };
    const LogLines lines;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        const std::string label = std::string(LLMCleaner::name(c.provider)) + " " + c.model + " " + c.sort;
        config.openrouterSort = c.sort;
        standin.answer("Reply " + std::to_string(i));
        auto outcome = complete(c.provider, c.model, "System text", "User text");
        EXPECT_EQ(outcome.get().text, "Reply " + std::to_string(i)) << label;

        const StandinRequest request = standin.requests().at(i);
        EXPECT_EQ(request.method, "POST") << label;
        EXPECT_EQ(request.path, c.path) << label;
        EXPECT_EQ(request.header("Content-Type"), "application/json") << label;
        for (const auto& [name, value] : c.headers) {
            EXPECT_EQ(request.header(name), value) << label << " " << name;
        }
        if (c.provider != Provider::anthropic) {
            EXPECT_FALSE(request.header("x-api-key")) << label;
        }
        if (c.provider == Provider::anthropic || c.provider == Provider::ollama) {
            EXPECT_FALSE(request.header("Authorization")) << label;
        }

        const Json body = standin.body(i);
        EXPECT_EQ(keysOf(body), c.fields) << label;
        EXPECT_EQ(body["model"], c.model) << label;
        EXPECT_TRUE(body[c.tokenField].is_number_integer()) << label;
        EXPECT_EQ(body[c.tokenField], c.tokens) << label;
        if (c.temperature) {
            EXPECT_TRUE(body["temperature"].is_number_integer()) << label;
            EXPECT_NE(request.body.find("\"temperature\":0"), std::string::npos) << label;
        }
        if (c.routing) {
            EXPECT_EQ(body["provider"], *c.routing) << label;
        }
        if (c.provider == Provider::openrouter) {
            EXPECT_EQ(body["reasoning"], (Json{{"enabled", false}})) << label;
        }
        if (c.provider == Provider::anthropic) {
            EXPECT_EQ(body["system"], "System text");
            EXPECT_EQ(body["messages"], Json::parse(R"([{"role":"user","content":"User text"}])"));
        } else {
            EXPECT_EQ(body["messages"],
                Json::parse(R"([{"role":"system","content":"System text"},{"role":"user","content":"User text"}])"))
                << label;
        }
    }
    for (const auto& [name, key] : keys) {
        EXPECT_EQ(lines.all().find(key.substr(0, 12)), std::string::npos) << name << " in the log";
    }
}

TEST_F(ProviderProtocolTest, OpenRouter400IsAskedOnceMoreWithoutReasoning)
{
    standin.then(StandinReply::with(400, R"({"error":"reasoning not supported"})"));
    standin.answer("Fine");
    EXPECT_EQ(complete(Provider::openrouter).get().text, "Fine");
    ASSERT_EQ(standin.requestCount(), 2u);
    Json first = standin.body(0);
    first.erase("reasoning");
    EXPECT_EQ(standin.body(1), first);

    standin.then(StandinReply::with(400, R"({"error":"first"})"));
    standin.then(StandinReply::with(400, R"({"error":"second"})"));
    auto outcome = complete(Provider::openrouter);
    EXPECT_EQ(errorText(outcome), R"(HTTP 400: {"error":"second"})");
    EXPECT_EQ(standin.requestCount(), 4u);

    // Other providers and other statuses are not asked twice.
    standin.then(StandinReply::with(400, "bad"));
    auto groq = complete(Provider::groq);
    EXPECT_EQ(errorText(groq), "HTTP 400: bad");
    standin.then(StandinReply::with(401, "no"));
    auto refused = complete(Provider::openrouter);
    EXPECT_EQ(errorText(refused), "HTTP 401: no");
    EXPECT_EQ(standin.requestCount(), 6u);
}

TEST_F(ProviderProtocolTest, OnlyStatus200IsAnAnswer)
{
    standin.then(StandinReply::with(201, LanguageModelStandin::chatBody("created")));
    auto created = complete(Provider::groq);
    EXPECT_EQ(errorText(created), "HTTP 201: " + LanguageModelStandin::chatBody("created"));

    // A redirect is never followed: the key would go to another host.
    LanguageModelStandin elsewhere;
    elsewhere.answer("stolen");
    standin.then(StandinReply::with(302).header("Location", elsewhere.baseUrl() + "/v1/chat/completions"));
    auto redirected = complete(Provider::openai);
    EXPECT_EQ(errorText(redirected), "HTTP 302: ");
    EXPECT_EQ(elsewhere.requestCount(), 0u);
}

TEST_F(ProviderProtocolTest, RepliesWithoutTheExpectedFieldsGiveEmptyText)
{
    const char* bodies[] = {
        "[1,2,3]",
        "{}",
        R"({"choices":[]})",
        R"({"choices":[{"message":{"content":null}}]})",
        R"({"choices":[{"message":"text"}]})",
        R"({"choices":{"message":{"content":"x"}}})",
    };
    for (const char* body : bodies) {
        standin.then(StandinReply::with(200, body));
        auto outcome = complete(Provider::groq);
        EXPECT_EQ(outcome.get(), LLMCleaner::Reply{}) << body;
    }
    standin.then(StandinReply::with(200, "<html>busy</html>"));
    auto notJson = complete(Provider::groq);
    EXPECT_THROW(notJson.get(), JsonSyntaxError);
}

TEST_F(ProviderProtocolTest, AnthropicJoinsOnlyTheTextBlocks)
{
    standin.then(StandinReply::with(200,
        R"({"content":[{"type":"thinking","thinking":"hmm"},{"type":"text","text":"Hello "},)"
        R"({"type":"tool_use","text":"no"},{"type":"text","text":"there."}],"stop_reason":"end_turn"})"));
    EXPECT_EQ(complete(Provider::anthropic).get(), (LLMCleaner::Reply{"Hello there.", std::nullopt, false}));
    standin.then(StandinReply::with(200, LanguageModelStandin::messagesBody("Cut", "max_tokens")));
    EXPECT_TRUE(complete(Provider::anthropic).get().cutOff);
    standin.answerCutOff("Cut");
    EXPECT_TRUE(complete(Provider::openai).get().cutOff);
}

TEST_F(ProviderProtocolTest, OpenRouterCost)
{
    const std::pair<const char*, std::optional<double>> cases[] = {
        {R"({"cost":0})", 0.0},
        {R"({"cost":0.000123,"prompt_tokens":10})", 0.000123},
        {R"({"cost":"0.5"})", std::nullopt},
        {R"({"cost":null})", std::nullopt},
        {R"({"cost":1e999})", std::nullopt}, // not a finite number: absent, and the text still counts
        {R"({"cost":-1e400})", std::nullopt},
        {R"({"total":1e999,"cost":0.25})", 0.25},
        {R"("free")", std::nullopt},
    };
    for (const auto& [usage, cost] : cases) {
        standin.answer("Text", usage);
        auto outcome = complete(Provider::openrouter);
        const LLMCleaner::Reply reply = outcome.get();
        EXPECT_EQ(reply.text, "Text") << usage;
        EXPECT_EQ(reply.cost, cost) << usage;
    }
    standin.answer("Text", R"({"cost":0.5})");
    EXPECT_EQ(complete(Provider::groq).get().cost, std::nullopt) << "only OpenRouter reports a cost";
}

TEST_F(ProviderProtocolTest, ErrorBodiesAreRedactedThenCutAt300Bytes)
{
    // A multi-byte character across the cut shows as one replacement character.
    const std::string cutInside = std::string(299, 'a') + "é and more";
    standin.then(StandinReply::with(500, cutInside));
    auto outcome = complete(Provider::groq);
    EXPECT_EQ(errorText(outcome), "HTTP 500: " + std::string(299, 'a') + "\uFFFD");

    // The key itself, and key-like tokens, never reach the error text; redaction comes before
    // the cut, so a key straddling byte 300 leaves no part of itself behind.
    const std::string key = keys.at("GROQ_API_KEY");
    standin.then(StandinReply::with(401, R"({"error":"Invalid API Key )" + key + R"(","also":"sk-abcdefghijklmnop"})"));
    auto refused = complete(Provider::groq);
    const std::string text = errorText(refused);
    EXPECT_EQ(text.find("gsk_0123"), std::string::npos) << text;
    EXPECT_EQ(text.find("sk-abcdefgh"), std::string::npos) << text;
    EXPECT_NE(text.find("[redacted]"), std::string::npos) << text;

    standin.then(StandinReply::with(403, std::string(290, 'x') + key));
    auto straddling = complete(Provider::groq);
    const std::string cut = errorText(straddling);
    EXPECT_EQ(cut.find("gsk_"), std::string::npos) << cut;
    EXPECT_EQ(cut, "HTTP 403: " + std::string(290, 'x') + "[redacted]");
}

TEST_F(ProviderProtocolTest, InvalidUtf8GoesOutAsReplacementCharacters)
{
    standin.answer("ok");
    const std::string broken = "caf\xC3 \xFF ok";
    EXPECT_EQ(complete(Provider::groq, "m", "system " + broken, "user " + broken).get().text, "ok");
    const Json body = standin.body(0);
    EXPECT_EQ(body["messages"][0]["content"], "system caf\uFFFD \uFFFD ok");
    EXPECT_EQ(body["messages"][1]["content"], "user caf\uFFFD \uFFFD ok");
    // A reply with invalid bytes is read, not refused.
    standin.then(StandinReply::with(200,
        "{\"choices\":[{\"message\":{\"content\":\"fa\xE7"
        "ade\"}}]}"));
    EXPECT_EQ(complete(Provider::groq).get().text, "fa\uFFFDade");
}

TEST_F(ProviderProtocolTest, RepliesAreCappedAt4MB)
{
    standin.then(
        StandinReply::with(200, LanguageModelStandin::chatBody(std::string(ProviderClient::maxReplyBytes, 'a'))));
    auto outcome = complete(Provider::openrouter);
    try {
        outcome.get();
        ADD_FAILURE() << "a reply over the cap was read";
    } catch (const HttpError& error) {
        EXPECT_EQ(error.kind(), HttpError::Kind::tooLarge);
        EXPECT_EQ(LLMCleaner::problem(error, Provider::openrouter), "AI cleanup failed");
    }
}

TEST_F(ProviderProtocolTest, OllamaAddressesThatMayNotBeUsedAreRefusedBeforeSending)
{
    const std::pair<const char*, const char*> cases[] = {
        {"http://192.0.2.7:11434", "Refusing an unencrypted connection to 192.0.2.7"},
        {"HTTP://ollama.example.com/", "Refusing an unencrypted connection to ollama.example.com"},
        {"http://[::1", "Not a valid address"},
        {"", "Not a valid address"},
    };
    for (const auto& [url, reason] : cases) {
        config.ollamaURL = url;
        const LogLines log;
        auto outcome = complete(Provider::ollama);
        try {
            outcome.get();
            ADD_FAILURE() << url;
        } catch (const HttpError& error) {
            EXPECT_EQ(error.kind(), HttpError::Kind::insecure) << url;
            EXPECT_EQ(LLMCleaner::problem(error, Provider::ollama), "Ollama isn't running");
        }
        const auto lines = log.containing("Ollama request not sent: ");
        ASSERT_EQ(lines.size(), 1u) << url;
        EXPECT_NE(lines[0].find(reason), std::string::npos) << lines[0];
    }
    EXPECT_EQ(standin.requestCount(), 0u);
    config.ollamaURL = "https://127.0.0.1:1"; // https may go anywhere: it is sent (and fails to connect)
    auto secure = complete(Provider::ollama);
    EXPECT_THROW(secure.get(), HttpError);
}

TEST_F(ProviderProtocolTest, TransportFailures)
{
    standin.then(StandinReply::with(200, LanguageModelStandin::chatBody("half an answer")).dropAfter(10));
    auto dropped = complete(Provider::groq);
    try {
        dropped.get();
        ADD_FAILURE();
    } catch (const HttpError& error) {
        EXPECT_EQ(LLMCleaner::problem(error, Provider::groq), "No internet");
        EXPECT_EQ(LLMCleaner::problem(error, Provider::ollama), "Ollama isn't running");
    }
    ClosedPort stopped;
    config.ollamaURL = stopped.baseUrl();
    auto refused = complete(Provider::ollama);
    try {
        refused.get();
        ADD_FAILURE();
    } catch (const HttpError& error) {
        EXPECT_EQ(error.kind(), HttpError::Kind::notConnected);
        EXPECT_EQ(LLMCleaner::problem(error, Provider::ollama), "Ollama isn't running");
        EXPECT_EQ(LLMCleaner::problem(error, Provider::openai), "No internet");
    }
}

TEST_F(ProviderProtocolTest, ProblemTexts)
{
    using Kind = HttpError::Kind;
    struct Case {
        std::function<void()> raise;
        Provider provider;
        const char* text;
    };
    const auto http = [](long status) { return [status] { throw LLMCleaner::HTTPError(status, "x"); }; };
    const auto network = [](Kind kind) { return [kind] { throw HttpError(kind, "x"); }; };
    const Case cases[] = {
        {[] { throw LLMCleaner::NoAnswer(10); }, Provider::openrouter, "OpenRouter took too long"},
        {http(401), Provider::anthropic, "Anthropic key not accepted"},
        {http(403), Provider::openai, "OpenAI key not accepted"},
        {http(402), Provider::openrouter, "OpenRouter credit used up"},
        {http(429), Provider::groq, "Groq busy (rate limit)"},
        {http(500), Provider::groq, "Groq is having problems"},
        {http(599), Provider::ollama, "Ollama is having problems"},
        {http(404), Provider::ollama, "Ollama error 404"},
        {http(302), Provider::openai, "OpenAI error 302"},
        {http(0), Provider::openai, "OpenAI error 0"},
        {network(Kind::timedOut), Provider::ollama, "Ollama took too long"},
        {network(Kind::timedOut), Provider::anthropic, "Anthropic took too long"},
        {network(Kind::notConnected), Provider::anthropic, "No internet"},
        {network(Kind::connectionLost), Provider::groq, "No internet"},
        {network(Kind::insecure), Provider::groq, "AI cleanup failed"},
        {network(Kind::other), Provider::ollama, "Ollama isn't running"},
        {network(Kind::tooLarge), Provider::ollama, "Ollama isn't running"},
        {[] { throw LLMCleaner::EditError(LLMCleaner::EditError::Kind::cutOff); }, Provider::groq,
            "AI reply didn't fit"},
        {[] { throw LLMCleaner::EditError(LLMCleaner::EditError::Kind::empty); }, Provider::groq, "AI cleanup failed"},
        {[] { throw JsonSyntaxError("x"); }, Provider::apple, "AI cleanup failed"},
        {[] { throw 42; }, Provider::apple, "AI cleanup failed"},
    };
    for (const Case& c : cases) {
        std::exception_ptr error;
        try {
            c.raise();
        } catch (...) {
            error = std::current_exception();
        }
        EXPECT_EQ(LLMCleaner::problem(error, c.provider), c.text);
    }
}

TEST_F(ProviderProtocolTest, ErrorDescriptions)
{
    EXPECT_EQ(LLMCleaner::HTTPError(401, "nope").description(), "HTTP 401: nope");
    const std::pair<double, const char*> seconds[]
        = {{10, "10"}, {12.5, "13"}, {12.4, "12"}, {2.5, "3"}, {1e9, "1000000000"}};
    for (const auto& [value, text] : seconds) {
        EXPECT_EQ(LLMCleaner::NoAnswer(value).description(),
            std::string("AI cleanup timed out: no answer within ") + text + " s");
    }
    EXPECT_EQ(
        LLMCleaner::EditError(LLMCleaner::EditError::Kind::noProvider).description(), "No AI provider for editing");
    EXPECT_EQ(LLMCleaner::EditError(LLMCleaner::EditError::Kind::empty).description(), "The AI returned nothing");
    EXPECT_EQ(LLMCleaner::EditError(LLMCleaner::EditError::Kind::cutOff).description(), "The AI reply was cut off");
}

TEST_F(ProviderProtocolTest, OnDeviceModelGetsThePromptsAndLimit)
{
    onDevice.setAvailability(OnDeviceModel::Availability::available);
    onDevice.answer("Cleaned on device.");
    EXPECT_EQ(complete(Provider::apple, "Apple Intelligence", "Rules", "Transcript: x\nCleaned:").get().text,
        "Cleaned on device.");
    ASSERT_EQ(onDevice.requests().size(), 1u);
    EXPECT_EQ(onDevice.requests()[0].instructions, "Rules");
    EXPECT_EQ(onDevice.requests()[0].prompt, "Transcript: x\nCleaned:");
    EXPECT_EQ(onDevice.requests()[0].maxTokens, 300);
    onDevice.fail("The model refused");
    auto failed = complete(Provider::apple);
    EXPECT_EQ(errorText(failed), "The model refused");
    EXPECT_EQ(standin.requestCount(), 0u);
}

} // namespace
