#pragma once

#include "cli/CLI.h"

#include "platform/sim/MemorySecretStore.h"
#include "platform/sim/ScriptedOnDeviceModel.h"
#include "platform/sim/ScriptedSpeechAnalyzer.h"
#include "platform/sim/SimAudioDeviceQuery.h"
#include "platform/sim/SimAudioInput.h"
#include "settings/Paths.h"
#include "settings/TestHome.h"
#include "standins/LanguageModelStandin.h"
#include "support/VirtualScheduler.h"
#include "support/WorkerPool.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace tamblor::test {

// The command line in this process: a private home and settings folder, the virtual clock, a
// worker pool, simulated microphone, keyring and analyser, and one language-model stand-in that
// plays every provider.
class CliFixture : public ::testing::Test {
protected:
    using Pump = std::function<void(const std::function<bool()>&)>;

    CliFixture()
    {
        home.reset();
        onDevice.setAvailability(OnDeviceModel::Availability::unsupportedSystem);
        std::filesystem::create_directories(home.root / "bin");
        std::filesystem::create_directories(home.root / "tmp");
    }

    // A mode's last work on the pool (closing the microphone, say) may still run when it returns:
    // it ends before the simulated devices it uses go.
    ~CliFixture() override { pool.waitForIdle(); }

    const testing::TestHome& home = testing::TestHome::get();
    VirtualScheduler scheduler;
    WorkerPool pool{&scheduler, 3, "cli-test"};
    MemorySecretStore secrets;
    SimAudioInput microphone;
    SimAudioDeviceQuery devices;
    ScriptedSpeechAnalyzer analyzer;
    ScriptedOnDeviceModel onDevice;
    LanguageModelStandin provider;
    std::ostringstream out;
    std::ostringstream err;
    bool accessible = false;
    bool keyEvents = false;
    std::function<Task<int>(PillDemoRequest)> pillDemo;
    std::string modelHost = "http://127.0.0.1:9"; // nothing answers there
    std::string openRouter; // default: the provider stand-in
    std::filesystem::path toolsDir() const { return home.root / "bin"; }

    CliServices services()
    {
        return CliServices{
            .out = out,
            .err = err,
            .scheduler = scheduler,
            .pool = pool,
            .secrets = secrets,
            .microphone = microphone,
            .audioDevices = devices,
            .speechAnalyzer = analyzer,
            .onDeviceModel = onDevice,
            .places = SpeechPlaces{toolsDir(), std::nullopt, Paths::modelsDir(), home.root / "tmp", ""},
            .apiHosts
            = openRouter.empty() ? provider.hosts() : ApiHosts{openRouter, openRouter, openRouter, openRouter},
            .speechHosts = RemoteHosts{provider.baseUrl() + "/openai/v1/", provider.baseUrl() + "/v1/"},
            .modelHost = ModelHost{modelHost, "ggerganov"},
            .accessibilityEnabled = [this] { return accessible; },
            .keyEventsAvailable = [this] { return keyEvents; },
            .pillDemo = pillDemo,
            .noDisplayReason = "DISPLAY is not set",
        };
    }

    // Virtual time moves only while nothing real is under way: no worker busy and no posted work.
    Pump untilDone()
    {
        return [this](const std::function<bool()>& done) {
            while (!done()) {
                scheduler.waitUntil([&] { return done() || pool.outstanding() == 0; });
                scheduler.runPending();
                if (done())
                    break;
                if (pool.outstanding() == 0 && !scheduler.advanceToNextTimer()) {
                    // Only other threads can move on now (a child process, a stand-in).
                    const bool moved = scheduler.waitUntil(
                        [&] { return done() || pool.outstanding() > 0; }, std::chrono::seconds(30));
                    if (!moved) {
                        ADD_FAILURE() << "the mode never ended";
                        return;
                    }
                }
            }
        };
    }

    // The whole argument list after the program path.
    int run(std::vector<std::string> arguments, Pump pump = {})
    {
        arguments.insert(arguments.begin(), "tamblor");
        const CliServices context = services();
        return CLI::runToEnd(CLI::run(arguments, context), err, pump ? pump : untilDone());
    }

    int download(std::vector<std::string> names)
    {
        const CliServices context = services();
        return CLI::runToEnd(CLI::downloadModels(names, context), err, untilDone());
    }

    std::string output() const { return out.str(); }
    // What went to the standard error.
    std::string errors() const { return err.str(); }
    std::vector<std::string> lines() const
    {
        std::vector<std::string> result;
        std::istringstream stream(out.str());
        for (std::string line; std::getline(stream, line);)
            result.push_back(line);
        return result;
    }

    // The settings file: the defaults with these values merged in.
    static void writeConfig(const nlohmann::json& values)
    {
        std::filesystem::create_directories(Paths::configDir());
        std::ofstream(Paths::configFile()) << values.dump(2);
    }
    static void writeFile(const std::filesystem::path& path, const std::string& text)
    {
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }
    // An OpenRouter key in the key file and cleanup through OpenRouter.
    static void useOpenRouter(nlohmann::json extra = nlohmann::json::object())
    {
        writeFile(Paths::envFile(), "OPENROUTER_API_KEY=sk-or-v1-testkey0123456789abcdef\n");
        nlohmann::json config = {{"cleanup", {{"provider", "openrouter"}, {"model", "test/model"}}}};
        config.merge_patch(extra);
        writeConfig(config);
    }
};

} // namespace tamblor::test
