#pragma once

#include "cleanup/CleanupRuntime.h"
#include "cleanup/LLMCleaner.h"

#include "platform/sim/ScriptedOnDeviceModel.h"
#include "recognition/AsyncTestHelpers.h"
#include "settings/LogLines.h"
#include "settings/TestHome.h"
#include "standins/LanguageModelStandin.h"
#include "support/VirtualScheduler.h"
#include "support/WorkerPool.h"

#include <string>

namespace tamblor::test {

using LogLines = testing::LogLines;

// A cleanup runtime on a virtual clock: a worker pool, a scripted on-device model (unavailable,
// as on Linux, until a test makes it available) and one language-model stand-in that plays every
// cloud service, with the test's keys and settings.
class CleanupFixture {
public:
    CleanupFixture()
    {
        onDevice.setAvailability(OnDeviceModel::Availability::unsupportedSystem);
        env.values["OPENROUTER_API_KEY"] = "sk-or-v1-testkey0123456789abcdef";
        config.provider = "openrouter";
        config.ollamaURL = standin.baseUrl();
    }

    const testing::TestHome& home = testing::TestHome::get(); // before the first log line
    VirtualScheduler scheduler;
    WorkerPool pool{&scheduler, 3, "cleanup-test"};
    ScriptedOnDeviceModel onDevice;
    LanguageModelStandin standin;
    CleanupRuntime runtime{scheduler, pool, onDevice, standin.hosts()};
    Config::Cleanup config;
    Env env;
    std::string vocabulary;

    LLMCleaner cleaner() { return LLMCleaner(config, vocabulary, env, runtime); }

    // Runs a job to its end, letting the pool post back in real time.
    template <typename T>
    JobOutcome<T> run(Task<T> task)
    {
        return finish(scheduler, std::move(task));
    }

    // Waits (real time) until the job is done, running what the pool posts back.
    template <typename T>
    bool settle(const std::shared_ptr<JobOutcome<T>>& outcome)
    {
        return scheduler.waitUntil([&] { return outcome->done; });
    }

    // A transcript of exactly `count` characters, made of words.
    static std::string words(std::size_t count)
    {
        static const std::string source = "please send the quarterly report to the whole team before friday and "
                                          "remind everyone that the meeting moved to the large room upstairs ";
        std::string text;
        while (text.size() < count)
            text += source;
        text.resize(count);
        if (text.back() == ' ')
            text.back() = 's';
        return text;
    }
};

// The error text a job ended with ("no error" when it succeeded).
template <typename T>
std::string errorText(JobOutcome<T>& outcome)
{
    try {
        outcome.get();
    } catch (const std::exception& error) {
        return error.what();
    }
    return "no error";
}

} // namespace tamblor::test
