// The program's own time around one cleanup request for a 300-word dictation: the local decisions
// (word count, the clean-text test), the system prompt and user message, the request body, reading
// the provider's reply, and the checks of the reply. The network is not part of it. Goal: well
// under 2 ms.
//
//     cmake --preset bench && cmake --build --preset bench --target cleanup_bench && build/bench/bin/cleanup_bench
#include "cleanup/LLMCleaner.h"
#include "cleanup/ProviderClient.h"

#include "platform/sim/ScriptedOnDeviceModel.h"
#include "support/Text.h"
#include "support/VirtualScheduler.h"
#include "support/WorkerPool.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

using namespace tamblor;

namespace {

// About 300 words of plain speech with a filler, so the clean-text test sends it to the model.
std::string dictation()
{
    const std::string sentence = "so um we should move the quarterly review to next thursday because half of the "
                                 "team is travelling and the numbers from the new region will only arrive on "
                                 "wednesday evening and ";
    std::string text;
    while (text.size() < 1700)
        text += sentence;
    return text + "that is the plan";
}

struct Setup {
    Setup()
    {
        // The log lines of the benchmark go to a folder of their own, not the user's log.
        const auto folder = std::filesystem::temp_directory_path() / "tamblor-cleanup-bench";
        std::filesystem::create_directories(folder);
        ::setenv("XDG_STATE_HOME", folder.c_str(), 1);
        config.provider = "openrouter";
        config.openrouterSort = "price";
        config.skipWhenClean = true;
        config.aboutMe = "Sam Lee, product manager in Cork";
        env.values["OPENROUTER_API_KEY"] = "sk-or-v1-bench";
    }
    VirtualScheduler scheduler;
    WorkerPool pool{&scheduler, 1, "bench"};
    ScriptedOnDeviceModel onDevice;
    CleanupRuntime runtime{scheduler, pool, onDevice, ApiHosts{}};
    Config::Cleanup config;
    Env env;
};

void ownTimeAroundOneRequest(benchmark::State& state)
{
    Setup setup;
    LLMCleaner cleaner(setup.config, "Tamblor, Kubernetes, Grafana, Sam Lee", setup.env, setup.runtime);
    cleaner.appName = "Slack";
    cleaner.scratchPhrases = {"scratch that"};
    cleaner.keepPhrases = {"my address", "my signature"};
    const std::string text = dictation();
    const ProviderClient client(setup.runtime, setup.config, setup.env);
    // The provider's answer: the text cleaned to a similar length.
    std::string cleaned = text;
    cleaned[0] = 'S';
    const std::string replyBody = nlohmann::json{{"id", "gen-1"},
        {"choices", {{{"message", {{"role", "assistant"}, {"content", cleaned}}}, {"finish_reason", "stop"}}}},
        {"usage",
            {{"prompt_tokens", 900}, {"completion_tokens", 420},
                {"cost", 0.000412}}}}.dump();
    for (auto _ : state) {
        const auto plan = cleaner.planClean(text);
        const auto& call = std::get<LLMCleaner::CleanCall>(plan);
        const HttpRequest request = client.request(call.provider,
            client.body(call.provider, call.model, call.system, call.user, call.maxTokens), call.deadline);
        benchmark::DoNotOptimize(request.body.data());
        LLMCleaner::Reply reply = ProviderClient::readReply(call.provider, ProviderClient::parseReply(replyBody));
        const LLMCleaner::Result result = cleaner.acceptReply(text, call, std::move(reply), 1.2);
        benchmark::DoNotOptimize(result.text.data());
    }
    state.counters["words"] = LLMCleaner::wordCount(text, "en");
    state.counters["characters"] = static_cast<double>(Text::graphemeCount(text));
}
BENCHMARK(ownTimeAroundOneRequest)->Unit(benchmark::kMicrosecond);

} // namespace
