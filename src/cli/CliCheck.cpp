/*
 * Prints one labelled line per setting or permission, so that a user can see what the program
 * would work with on this machine. The settings, keys and clients come from the RunContext, the
 * rest from the platform services. File lookups and summaries happen directly in the coroutine,
 * while the two sound device queries go to the worker pool and are awaited. What is missing or
 * invalid shows in the text of its line and leaves the exit status at 0.
 */
#include "cli/CliRun.h"

#include "input/AudioDevices.h"
#include "input/Hotkey.h"
#include "recognition/LocalWhisper.h"
#include "settings/Paths.h"
#include "support/Executor.h"

#include <filesystem>

namespace tamblor::CLI {

namespace {

// A device as the report lists it: its name and how it is connected.
std::string deviceLabel(const AudioDevice& device)
{
    if (device.isBluetooth())
        return device.name + " [Bluetooth]";
    if (device.transport == AudioDevice::transportBuiltIn)
        return device.name + " [built-in]";
    return device.name;
}

} // namespace

// The settings and permissions report: fifteen lines, each value computed just before its line.
// It reads only: no setting, key, permission or device changes.
Task<int> check(std::shared_ptr<RunContext> context)
{
    // The shared_ptr parameter lives in the coroutine frame, so this reference stays valid across
    // both co_awaits below.
    RunContext& run = *context;
    const CliServices& services = run.services;
    std::error_code ignored;

    run.print("Config:        " + Paths::configFile().string());
    // With the error_code overload, a path that can't be examined counts as missing instead of
    // throwing and cutting the report short.
    const bool envExists = std::filesystem::exists(Paths::envFile(), ignored);
    run.print("Env file:      " + Paths::envFile().string() + " " + (envExists ? "" : "(missing)"));

    // The keyring was read for the keys just before the report began.
    std::string keyList;
    for (const auto& name : run.env.keyringKeys)
        keyList += (keyList.empty() ? "" : ", ") + name;
    run.print("Keyring:       " + (keyList.empty() ? std::string("no API keys") : keyList));

    const bool hotkeyValid = Hotkey::parse(run.config.hotkey).has_value();
    run.print("Hotkey:        " + run.config.hotkey + " " + (hotkeyValid ? "" : "(INVALID)"));

    run.print("Transcription: " + run.transcriptionService().summary());

    const LocalWhisper whisper(run.config.transcription, *run.speechRuntime);
    run.print("whisper-cli:   "
        + whisper.binaryPath().value_or("NOT FOUND (run scripts/setup or set transcription.whisperBinary)"));

    const std::string model
        = LocalWhisper::resolve(services.places, run.config.transcription.localModel, SpeechModel::english());
    // The path is printed either way, so a missing model's line still shows where the file was
    // looked for.
    const bool modelExists = std::filesystem::exists(model, ignored);
    run.print("Model:         " + model + " " + (modelExists ? "" : "(NOT DOWNLOADED)"));

    run.print("Cleanup:       " + run.cleaner->summary());

    const auto& cleanup = run.config.cleanup;
    run.print("Styles:        default " + cleanup.style + ", per app "
        + (cleanup.appAware ? "on (" + std::to_string(cleanup.appStyles.size()) + " rules)" : std::string("off")));

    run.print(
        std::string("OpenRouter:    ") + (run.env.key("OPENROUTER_API_KEY") ? "key present" : "no OPENROUTER_API_KEY"));

    run.print("Output:        " + run.config.output.method
        + ", restoreClipboard=" + (run.config.output.restoreClipboard ? "true" : "false"));

    // The pool jobs below get this pointer and their own copy of the setting, so they hold no
    // reference to the coroutine's locals.
    AudioDeviceQuery* query = &services.audioDevices;
    const std::string preference = run.config.audio.inputDevice;
    // Named first: g++ 12 frees a capturing lambda written inside a co_await expression twice.
    auto resolveDevice = [query, preference] { return AudioDevices::resolve(*query, preference); };
    const auto chosen = co_await services.pool.run(std::move(resolveDevice));
    // An empty result prints as "system default" with the setting beside it, so a preference that
    // found no device can be spotted.
    run.print(
        "Microphone:    " + (chosen ? chosen->name : std::string("system default")) + " (setting: " + preference + ")");

    auto listInputs = [query] { return AudioDevices::inputs(*query); };
    const auto inputs = co_await services.pool.run(std::move(listInputs));
    std::string inputList;
    for (const auto& device : inputs)
        inputList += (inputList.empty() ? "" : ", ") + deviceLabel(device);
    run.print("Inputs:        " + inputList);

    // Calling an empty std::function throws, so a check that wasn't supplied is tested for first
    // and reads as "not granted".
    const bool accessible = services.accessibilityEnabled && services.accessibilityEnabled();
    run.print(std::string("Accessibility: ") + (accessible ? "granted" : "not granted") + " (this desktop session)");
    const bool keyEvents = services.keyEventsAvailable && services.keyEventsAvailable();
    run.print(std::string("Input Monitor: ") + (keyEvents ? "granted" : "not granted") + " (this desktop session)");
    co_return 0;
}

} // namespace tamblor::CLI
