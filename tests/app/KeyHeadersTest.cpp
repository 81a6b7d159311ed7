// Every request that carries a key (transcription at Groq and OpenAI, cleanup at each provider,
// the notes model) against a stand-in that records the headers it got: a key with a line break in
// it never reaches the server, where it would have become a header line of its own.
#include "cleanup/ApiHosts.h"
#include "cleanup/CleanupRuntime.h"
#include "cleanup/LLMCleaner.h"
#include "notes/NoteAI.h"
#include "notes/NoteAction.h"
#include "platform/sim/ScriptedOnDeviceModel.h"
#include "recognition/AsyncTestHelpers.h"
#include "recognition/SpeechRuntime.h"
#include "recognition/TranscriptionError.h"
#include "recognition/TranscriptionService.h"
#include "recognition/WhisperServer.h"
#include "settings/LogLines.h"
#include "settings/TestHome.h"
#include "standins/StandinServer.h"
#include "support/VirtualScheduler.h"
#include "support/WorkerPool.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

using namespace tamblor;

namespace {

const std::string injected = "gsk-good\r\nX-Injected: yes";

class KeyHeadersTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        server.route("POST", "/.*", test::StandinReply::with(200, R"({"text": "heard"})"));
        server.start();
        hosts = ApiHosts{server.baseUrl(), server.baseUrl(), server.baseUrl(), server.baseUrl()};
        onDevice.setAvailability(OnDeviceModel::Availability::unsupportedSystem);
        places.tempDir = tamblor::testing::TestHome::get().root / "audio";
        std::filesystem::create_directories(places.tempDir);
    }

    // The description of what the job threw; "" when it ended without throwing.
    template <typename T>
    std::string failureOf(Task<T> task)
    {
        auto outcome = test::finish(scheduler, std::move(task));
        try {
            outcome.get();
        } catch (const Error& error) {
            return error.description();
        }
        return {};
    }

    std::string transcribe(const std::string& engine, const std::string& keyName)
    {
        Config::Transcription config;
        config.engine = engine;
        config.fallbackToLocal = false;
        SpeechRuntime runtime{scheduler, pool, *english, *multilingual, places,
            RemoteHosts{server.baseUrl() + "/openai/v1/", server.baseUrl() + "/v1/"}};
        TranscriptionService service(config, Env{{{keyName, injected}}}, runtime);
        return failureOf(service.transcribe(std::vector<float>(16000, 0.2f), std::nullopt));
    }

    std::string clean(const std::string& provider, const std::string& keyName)
    {
        Config::Cleanup config;
        config.enabled = true;
        config.provider = provider;
        CleanupRuntime runtime{scheduler, pool, onDevice, hosts};
        LLMCleaner cleaner(config, "", Env{{{keyName, injected}}}, runtime);
        cleaner.forceModel = true; // never the local shortcuts
        auto outcome = test::finish(scheduler, cleaner.clean("so um this is what i said today", {}));
        return outcome.get().text;
    }

    std::string takeNote()
    {
        const NoteAI ai(Config::NotesSettings{}, Env{{{"OPENROUTER_API_KEY", injected}}}, "american", hosts, pool);
        return failureOf(ai.run(NoteAction::builtIn().front(), "Buy milk on the way home.", "en", false, true));
    }

    const tamblor::testing::TestHome& home = tamblor::testing::TestHome::get();
    tamblor::testing::LogLines log;
    VirtualScheduler scheduler;
    WorkerPool pool{&scheduler, 2, "key-headers-test"};
    std::unique_ptr<WhisperServer> english = WhisperServer::makeEnglish(scheduler, pool);
    std::unique_ptr<WhisperServer> multilingual = WhisperServer::makeMultilingual(scheduler, pool);
    SpeechPlaces places;
    ScriptedOnDeviceModel onDevice;
    ApiHosts hosts;
    test::StandinServer server;
};

TEST_F(KeyHeadersTest, AKeyWithALineBreakIsRefusedBeforeAnyRequest)
{
    const std::string refusedGroq = Env::refusal("GROQ_API_KEY");
    EXPECT_EQ(transcribe("groq", "GROQ_API_KEY"), refusedGroq);
    EXPECT_EQ(transcribe("openai", "OPENAI_API_KEY"), Env::refusal("OPENAI_API_KEY"));
    for (const auto& [provider, keyName] :
        {std::pair{"openrouter", "OPENROUTER_API_KEY"}, std::pair{"openai", "OPENAI_API_KEY"},
            std::pair{"groq", "GROQ_API_KEY"}, std::pair{"anthropic", "ANTHROPIC_API_KEY"}}) {
        SCOPED_TRACE(provider);
        // Cleanup never fails a dictation: the heard text goes on, unchanged.
        EXPECT_EQ(clean(provider, keyName), "so um this is what i said today");
    }
    EXPECT_EQ(takeNote(), Env::refusal("OPENROUTER_API_KEY"));

    for (const test::StandinRequest& request : server.requests())
        EXPECT_FALSE(request.header("X-Injected")) << request.path << " got the injected header";
    EXPECT_EQ(server.requestCount(), 0u);
    EXPECT_EQ(log.all().find("X-Injected"), std::string::npos);
}

} // namespace
