#include "recognition/RemoteWhisper.h"
#include "recognition/TranscriptionError.h"
#include "recognition/TranscriptionService.h"

#include "recognition/AsyncTestHelpers.h"
#include "recognition/SpeechFixture.h"

#include "input/AudioRecorder.h"
#include "standins/StandinServer.h"
#include "support/Files.h"
#include "support/HttpClient.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace tamblor;
using namespace tamblor::test;
using namespace std::chrono_literals;

namespace {

class TranscriptionServiceTest : public ::testing::Test, public SpeechFixture {
protected:
    FakeWhisperCli cli{root / "fake"};
    StandinServer remote;
    Env env;

    void SetUp() override
    {
        Files::writeAtomically(runtime->places.modelsDir / "ggml-small.en-q8_0.bin", "model");
        Files::writeAtomically(runtime->places.modelsDir / "ggml-small-q8_0.bin", "model");
        config.whisperBinary = cli.path();
        cli.answer(" Local words here.\n");
        env.values["GROQ_API_KEY"] = "gsk_testkey123456789";
        env.values["OPENAI_API_KEY"] = "sk-testkey123456789";
    }

    void serveRemote(StandinReply reply)
    {
        remote.route("POST", "/openai/v1/audio/transcriptions", reply);
        remote.route("POST", "/v1/audio/transcriptions", reply);
        remote.start();
        runtime->remote.groqBase = remote.baseUrl() + "/openai/v1/";
        runtime->remote.openaiBase = remote.baseUrl() + "/v1/";
    }

    TranscriptionService service() const { return TranscriptionService(config, env, *runtime); }

    JobOutcome<Transcript> transcribe(double seconds = 3, CancellationToken token = {})
    {
        TranscriptionService s = service();
        return finish(scheduler, s.transcribe(SpeechFixture::tone(seconds), std::nullopt, std::move(token)));
    }

    static std::string errorText(JobOutcome<Transcript>& outcome)
    {
        try {
            outcome.get();
        } catch (const Error& error) {
            return error.description();
        }
        return "no error";
    }
};

TEST_F(TranscriptionServiceTest, GroqRequestIsTheExactMultipartForm)
{
    serveRemote(StandinReply::with(200, R"({"text":" [music] Hello   (laughs)  there ","x_groq":{}})"));
    config.engine = "Groq";
    config.vocabulary = "Tamblor, Kubernetes";
    auto outcome = transcribe();
    EXPECT_EQ(outcome.get(), (Transcript{"Hello there", "en"}));
    ASSERT_EQ(remote.requestCount(), 1u);
    const StandinRequest request = remote.requests()[0];
    EXPECT_EQ(request.path, "/openai/v1/audio/transcriptions");
    EXPECT_EQ(request.header("Authorization"), "Bearer gsk_testkey123456789");
    const std::string contentType = request.header("Content-Type").value_or("");
    const std::string prefix = "multipart/form-data; boundary=";
    ASSERT_TRUE(contentType.starts_with(prefix));
    const std::string b = contentType.substr(prefix.size());
    EXPECT_TRUE(b.starts_with("corvela-"));
    const std::string wav = AudioRecorder::wavData(SpeechFixture::tone(3));
    auto part = [&](const std::string& name, const std::string& value) {
        return "--" + b + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value + "\r\n";
    };
    const std::string expected = part("model", "whisper-large-v3-turbo") + part("response_format", "json")
        + part("temperature", "0") + part("language", "en") + part("prompt", "Tamblor, Kubernetes") + "--" + b
        + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"audio.wav\"\r\n"
          "Content-Type: audio/wav\r\n\r\n"
        + wav + "\r\n--" + b + "--\r\n";
    EXPECT_TRUE(request.body == expected) << request.body.substr(0, 600);
    EXPECT_TRUE(leftoverAudio().empty());
}

TEST_F(TranscriptionServiceTest, LanguagePartAndAnswerLanguageByMode)
{
    serveRemote(StandinReply::with(200, R"({"text":"Hallo","language":"German"})"));
    config.engine = "openai";
    struct Case {
        const char* mode;
        const char* language;
        std::optional<std::string> sent;
        const char* format;
        const char* answer;
    };
    const Case cases[] = {
        {"english", "en", "en", "json", "en"},
        {"english", "Auto", std::nullopt, "json", "en"},
        {"english", "", std::nullopt, "json", "en"},
        {"german", "en", "de", "json", "de"},
        {"automatic", "en", std::nullopt, "verbose_json", "de"},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        config.languageMode = c.mode;
        config.language = c.language;
        EXPECT_EQ(transcribe().get().language, c.answer) << c.mode << "/" << c.language;
        const StandinRequest request = remote.requests().at(i);
        EXPECT_EQ(request.part("language"), c.sent) << c.mode << "/" << c.language;
        EXPECT_EQ(request.part("response_format"), c.format);
        EXPECT_EQ(request.part("model"), "whisper-1");
        EXPECT_FALSE(request.part("prompt").has_value());
    }
}

TEST_F(TranscriptionServiceTest, AnswersThatCannotBeRead)
{
    config.engine = "openai";
    config.fallbackToLocal = false;
    config.languageMode = "automatic";
    struct Case {
        const char* body;
        const char* outcome; // transcript language, or "error"
    };
    const Case cases[] = {
        {R"({"text":"Bonjour","language":"french"})", "en"},
        {R"({"text":"Hello"})", "en"},
        {R"({"text":"Hello","language":null})", "en"},
        {R"({"language":"english"})", "error"},
        {R"({"text":7})", "error"},
        {R"({"text":"x","language":5})", "error"},
        {"plain text", "error"},
    };
    std::string body;
    remote.route(
        "POST", "/v1/audio/transcriptions", [&body](const StandinRequest&) { return StandinReply::with(200, body); });
    remote.start();
    runtime->remote.openaiBase = remote.baseUrl() + "/v1/";
    for (const Case& c : cases) {
        body = c.body;
        auto outcome = transcribe();
        if (std::string(c.outcome) == "error") {
            EXPECT_THROW(outcome.get(), TranscriptionReplyError) << c.body;
        } else {
            EXPECT_EQ(outcome.get().language, c.outcome) << c.body;
        }
    }
}

TEST_F(TranscriptionServiceTest, MissingKeySendsNothing)
{
    serveRemote(StandinReply::with(200, R"({"text":"x"})"));
    env.values.erase("GROQ_API_KEY");
    config.engine = "groq";
    config.fallbackToLocal = false;
    auto outcome = transcribe();
    EXPECT_EQ(errorText(outcome), "No GROQ_API_KEY saved");
    EXPECT_EQ(remote.requestCount(), 0u);
    EXPECT_TRUE(leftoverAudio().empty());
}

// Why the key is missing, in the summary and in the failure: refused for what it holds (wherever
// it came from, the keyring away or not), kept back by the keyring with its reason, or not saved.
TEST_F(TranscriptionServiceTest, AMissingKeyIsToldWithItsOneReason)
{
    serveRemote(StandinReply::with(200, R"({"text":"x"})"));
    config.engine = "groq";
    config.fallbackToLocal = false;
    struct Case {
        const char* why;
        std::optional<std::string> value;
        bool keyringAway;
        const char* summary;
        const char* failure;
    };
    const Case cases[] = {
        {"refused, keyring away", "gsk-env\nX-Injected: 1", true,
            "Groq whisper-large-v3-turbo (key holds a control character!)",
            "GROQ_API_KEY holds a line break or another control character, so it isn't used: save the key again"},
        {"refused", "gsk-env\x01", false, "Groq whisper-large-v3-turbo (key holds a control character!)",
            "GROQ_API_KEY holds a line break or another control character, so it isn't used: save the key again"},
        {"kept back by a locked keyring", std::nullopt, true, "Groq whisper-large-v3-turbo (keyring unreadable!)",
            "Couldn't read GROQ_API_KEY from the keyring (the keyring is locked)"},
        {"not saved", std::nullopt, false, "Groq whisper-large-v3-turbo (no key!)", "No GROQ_API_KEY saved"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        env = Env{};
        if (c.value)
            env.values["GROQ_API_KEY"] = *c.value;
        if (c.keyringAway) {
            env.unreadableKeys = {"GROQ_API_KEY", "OPENAI_API_KEY"};
            env.keyringProblem = "the keyring is locked";
        }
        EXPECT_EQ(service().summary(), c.summary);
        auto outcome = transcribe();
        EXPECT_EQ(errorText(outcome), c.failure);
    }
    EXPECT_EQ(remote.requestCount(), 0u);
    EXPECT_TRUE(leftoverAudio().empty());
}

TEST_F(TranscriptionServiceTest, RemoteFailureFallsBackToLocalWhenAllowed)
{
    serveRemote(StandinReply::with(500, "boom"));
    config.engine = "GROQ";
    auto outcome = transcribe();
    EXPECT_EQ(outcome.get(), (Transcript{"Local words here.", "en"}));
    EXPECT_NE(
        logText().find("Remote transcription failed (groq HTTP 500: boom); falling back to local"), std::string::npos);
    EXPECT_EQ(cli.runs().size(), 1u);
    EXPECT_TRUE(leftoverAudio().empty());

    // Not allowed, no program, or only the German model: the remote error itself.
    config.fallbackToLocal = false;
    auto off = transcribe();
    EXPECT_EQ(errorText(off), "groq HTTP 500: boom");
    config.fallbackToLocal = true;
    std::filesystem::remove(runtime->places.modelsDir / "ggml-small.en-q8_0.bin");
    auto germanOnly = transcribe();
    EXPECT_EQ(errorText(germanOnly), "groq HTTP 500: boom");
    EXPECT_EQ(cli.runs().size(), 1u);
    EXPECT_TRUE(leftoverAudio().empty());
}

TEST_F(TranscriptionServiceTest, ErrorBodiesAreShortenedAndKeysRedacted)
{
    const std::string body
        = "{\"error\":\"Invalid key sk-testkey123456789 and sk-proj-abcdefghijklmnop\"}" + std::string(1000, 'x');
    serveRemote(StandinReply::with(401, body));
    config.engine = "openai";
    config.fallbackToLocal = false;
    auto outcome = transcribe();
    const std::string text = errorText(outcome);
    EXPECT_TRUE(text.starts_with("openai HTTP 401: {\"error\":\"Invalid key [redacted] and [redacted]\"}")) << text;
    EXPECT_EQ(text.find("sk-"), std::string::npos);
    EXPECT_LE(text.size(), std::string("openai HTTP 401: ").size() + 300);
}

TEST_F(TranscriptionServiceTest, AKeyStraddlingTheCutIsRedactedWholeInTheErrorAndTheLog)
{
    // The service echoes a key five bytes before the 300-byte cut: the caller's own, or another.
    const std::string filler = std::string(294, 'x') + " ";
    const std::string own = env.values["GROQ_API_KEY"];
    const std::string other = "gsk_Q7wE2rTy8uIo9pAsDfGh";
    remote.route("POST", "/openai/v1/audio/transcriptions", StandinReply::with(401, filler + own + " is not valid"));
    remote.route("POST", "/v1/audio/transcriptions", StandinReply::with(401, filler + other + " is not valid"));
    remote.start();
    runtime->remote.groqBase = remote.baseUrl() + "/openai/v1/";
    runtime->remote.openaiBase = remote.baseUrl() + "/v1/";

    for (const char* engine : {"groq", "openai"}) {
        config.engine = engine;
        config.fallbackToLocal = false;
        auto failed = transcribe();
        EXPECT_EQ(errorText(failed), std::string(engine) + " HTTP 401: " + filler + "[reda");
        config.fallbackToLocal = true; // the failure is logged, then the local engine answers
        EXPECT_EQ(transcribe().get().text, "Local words here.");
    }
    int logged = 0;
    std::istringstream log(logText());
    for (std::string line; std::getline(log, line);) {
        if (line.find("HTTP 401: " + filler) == std::string::npos)
            continue;
        ++logged;
        EXPECT_NE(line.find("Remote transcription failed ("), std::string::npos) << line;
        EXPECT_EQ(line.find("gsk_"), std::string::npos) << line;
    }
    EXPECT_EQ(logged, 2);
}

TEST_F(TranscriptionServiceTest, CancelledRemoteCallNeverFallsBack)
{
    serveRemote(StandinReply::with(200, R"({"text":"late"})").after(10s));
    config.engine = "groq";
    CancellationSource source;
    TranscriptionService s = service();
    auto outcome = launch(s.transcribe(SpeechFixture::tone(3), std::nullopt, source.token()));
    ASSERT_TRUE(pollUntil(scheduler, [&] { return remote.requestCount() == 1; }));
    source.cancel();
    ASSERT_TRUE(scheduler.waitUntil([&] { return outcome->done; }));
    EXPECT_THROW(outcome->get(), Cancelled);
    EXPECT_TRUE(cli.runs().empty());
    EXPECT_TRUE(leftoverAudio().empty());
}

TEST_F(TranscriptionServiceTest, RequestTimeoutGrowsWithTheRecording)
{
    RemoteWhisper remoteWhisper("groq", config, env, *runtime);
    const auto file = root / "long.wav";
    Files::writeAtomically(file, "");
    std::filesystem::resize_file(file, 44 + 600 * 32000);
    EXPECT_DOUBLE_EQ(remoteWhisper.timeoutFor(file), 330.0);
    std::filesystem::resize_file(file, 44 + 20 * 32000);
    EXPECT_DOUBLE_EQ(remoteWhisper.timeoutFor(file), 60.0);
}

TEST_F(TranscriptionServiceTest, LocalFailureAndCancellationLeaveNoAudio)
{
    cli.answer("", "error: failed to read audio file\n", 0);
    auto failed = transcribe();
    EXPECT_TRUE(errorText(failed).starts_with("whisper.cpp failed: exit 0: "));
    EXPECT_TRUE(leftoverAudio().empty());

    cli.sleeps(10);
    CancellationSource source;
    TranscriptionService s = service();
    auto cancelled = launch(s.transcribe(SpeechFixture::tone(3), std::nullopt, source.token()));
    ASSERT_TRUE(pollUntil(scheduler, [&] { return cli.runs().size() == 2; }));
    source.cancel();
    ASSERT_TRUE(scheduler.waitUntil([&] { return cancelled->done; }));
    EXPECT_THROW(cancelled->get(), Cancelled);
    EXPECT_TRUE(leftoverAudio().empty());
}

TEST_F(TranscriptionServiceTest, LongPausesAreShortenedAndLogged)
{
    auto samples = SpeechFixture::tone(2);
    samples.resize(samples.size() + 3 * 16000, 0.0f);
    const auto more = SpeechFixture::tone(2);
    samples.insert(samples.end(), more.begin(), more.end());
    TranscriptionService s = service();
    finish(scheduler, s.transcribe(samples, std::nullopt)).get();
    EXPECT_NE(logText().find("Shortened pauses: 7.0s → 5.0s"), std::string::npos);
    const auto sent = cli.runs().at(0).at(3); // the WAV handed over was removed afterwards
    EXPECT_FALSE(std::filesystem::exists(sent));

    const auto before = logText().size();
    finish(scheduler, s.transcribe(SpeechFixture::tone(3), std::nullopt)).get();
    EXPECT_EQ(logText().find("Shortened pauses", before), std::string::npos);
}

TEST_F(TranscriptionServiceTest, EarlyLanguageCheckOnlyWhenItCanHelp)
{
    struct Case {
        const char* engine;
        const char* mode;
        double seconds;
        bool started;
    };
    const Case cases[] = {
        {"local", "english", 6, false},
        {"local", "german", 6, false},
        {"groq", "automatic", 6, false},
        {"local", "automatic", 4.0, false},
        {"local", "automatic", 6, true},
    };
    cli.detects("de");
    for (const Case& c : cases) {
        config.engine = c.engine;
        config.languageMode = c.mode;
        std::vector<float> samples(8000, 0.0f); // quiet lead-in, trimmed away
        const auto speech = SpeechFixture::tone(c.seconds);
        samples.insert(samples.end(), speech.begin(), speech.end());
        const auto check = service().earlyLanguageCheck(samples);
        EXPECT_EQ(check.has_value(), c.started) << c.engine << " " << c.mode << " " << c.seconds;
        if (check) {
            ASSERT_TRUE(scheduler.waitUntil([&] { return check->isDone(); }));
            EXPECT_EQ(check->value(), std::optional<std::string>("de"));
            const auto runs = cli.runs();
            ASSERT_FALSE(runs.empty());
            EXPECT_EQ(runs.back().back(), "4000");
        }
    }
    EXPECT_TRUE(leftoverAudio().empty());
}

// Cancelling everything (Escape, quitting) ends a running early check: its whisper-cli run is
// ended, not waited for, and the check answers no language.
TEST_F(TranscriptionServiceTest, ACancelledEarlyCheckEndsItsRun)
{
    config.languageMode = "automatic";
    cli.detects("de");
    cli.sleeps(10);
    CancellationSource everything;
    const auto check = service().earlyLanguageCheck(SpeechFixture::tone(6), everything.token());
    ASSERT_TRUE(check.has_value());
    ASSERT_TRUE(pollUntil(scheduler, [&] { return cli.runs().size() == 1; }));
    everything.cancel();
    ASSERT_TRUE(scheduler.waitUntil([&] { return check->isDone(); }, 5s));
    ASSERT_TRUE(check->value().has_value());
    EXPECT_EQ(*check->value(), std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(cli.path()).parent_path() / "woke"));
}

TEST_F(TranscriptionServiceTest, SummaryAndWarmUpAddress)
{
    runtime->remote = {};
    struct Case {
        const char* engine;
        const char* mode;
        bool keys;
        const char* summary;
        std::optional<std::string> url;
    };
    const Case cases[] = {
        {"local", "english", true, "Local whisper.cpp · small.en-q8_0", std::nullopt},
        {"local", "automatic", true, "Local whisper.cpp · small.en-q8_0 · Automatic", std::nullopt},
        {"fast", "deutsch", true, "Local whisper.cpp · small.en-q8_0 · Deutsch", std::nullopt},
        {"Groq", "english", false, "Groq whisper-large-v3-turbo (no key!)", std::nullopt},
        {"groq", "english", true, "Groq whisper-large-v3-turbo", "https://api.groq.com/openai/v1/"},
        {"openai", "english", true, "OpenAI whisper-1", "https://api.openai.com/v1/"},
    };
    const Env withKeys = env;
    for (const Case& c : cases) {
        config.engine = c.engine;
        config.languageMode = c.mode;
        env = c.keys ? withKeys : Env{};
        EXPECT_EQ(service().summary(), c.summary);
        EXPECT_EQ(service().warmUpURL(), c.url) << c.engine;
    }
    // A model inside the bundled models folder is marked as built in.
    env = withKeys;
    config.engine = "local";
    config.languageMode = "english";
    std::filesystem::remove(runtime->places.modelsDir / "ggml-small.en-q8_0.bin");
    const auto bundled = root / "bundled";
    std::filesystem::create_directories(bundled);
    Files::writeAtomically(bundled / "ggml-base.en.bin", "m");
    runtime->places.bundledModelsDir = bundled;
    EXPECT_EQ(service().summary(), "Local whisper.cpp · base.en (built in)");
}

} // namespace
