/*
 * Checks the report that --check prints, line by line, against keys, microphones and permissions
 * that the test sets through the fixture's members. A table drives the main test: each row
 * prepares the settings, files, keyring and sound sources, runs the mode, and compares all fifteen
 * lines it prints. The fixture's state carries over from row to row, so each pass sets it afresh
 * before the run. Two shorter tests cover a whisper-cli placed in the tools folder, and that a
 * check writes nothing and opens no microphone.
 */
#include "cli/CliFixture.h"

#include "settings/KeyStore.h"

#include <gmock/gmock.h>

namespace tamblor::test {
namespace {

using CliCheckTest = CliFixture;

// Source 3 is a monitor of an output, flagged by the last field, and the expected Inputs lines
// leave it out while keeping the order of the others. Source 1 is the one the tests name as the
// default.
const std::vector<AudioSource> machineSources = {
    {1, "alsa_input.pci-0000_00_1f.3.analog-stereo", "Built-in Audio Analog Stereo", "pci", "internal", false},
    {2, "bluez_input.AA_BB_CC_DD_EE_FF", "WH-1000XM4", "bluetooth", "headset", false},
    {3, "alsa_output.pci-0000_00_1f.3.analog-stereo.monitor", "Monitor of Built-in Audio", "pci", "", true},
    {4, "alsa_input.usb-Blue_Yeti-00.analog-stereo", "Yeti Stereo Microphone", "usb", "", false},
};

TEST_F(CliCheckTest, ReportsEverySettingWithItsFallbacks)
{
    // The name is more than a label: the loop looks for the word "downloaded" in it to decide
    // whether the model file exists, so rewording a name can change the row's setup.
    struct Case {
        std::string name;
        nlohmann::json config;
        bool envFile;
        bool keyInKeyring;
        std::vector<AudioSource> sources;
        bool accessible;
        bool keyEvents;
        std::vector<std::string> expected; // lines 2 to 15 (line 1 is the settings path)
    };
    // Both paths go into the expected lines once, before the loop resets the home, so the rows
    // match only while a reset keeps the same folders.
    const std::string models = Paths::modelsDir().string();
    const std::string env = Paths::envFile().string();
    // Lines are compared exactly, trailing spaces included: "fn " ends in a space where
    // "hyper+banana (INVALID)" has its note. The Inputs text split over two literals is one entry,
    // so a comma there would make fifteen entries of fourteen. Row two names a microphone that
    // isn't among the sources and expects source 1 instead; row three's "yeti" finds "Yeti Stereo
    // Microphone" despite the small letter.
    const std::vector<Case> cases = {
        {"defaults, nothing set up", nlohmann::json::object(), false, false, {}, false, false,
            {
                "Env file:      " + env + " (missing)",
                "Keyring:       no API keys",
                "Hotkey:        right_option ",
                "Transcription: Local whisper.cpp · small.en-q8_0",
                "whisper-cli:   NOT FOUND (run scripts/setup or set transcription.whisperBinary)",
                "Model:         " + models + "/ggml-small.en-q8_0.bin (NOT DOWNLOADED)",
                "Cleanup:       Off (no API key)",
                "Styles:        default standard, per app on (57 rules)",
                "OpenRouter:    no OPENROUTER_API_KEY",
                "Output:        paste, restoreClipboard=false",
                "Microphone:    system default (setting: auto)",
                "Inputs:        ",
                "Accessibility: not granted (this desktop session)",
                "Input Monitor: not granted (this desktop session)",
            }},
        {"key in the key file only, a missing microphone named",
            {{"hotkey", "hyper+banana"}, {"audio", {{"inputDevice", "Rode NT-USB"}}},
                {"cleanup", {{"appAware", false}, {"provider", "openrouter"}, {"model", "test/model"}}},
                {"output", {{"method", "type"}, {"restoreClipboard", true}}}},
            true, false, machineSources, true, true,
            {
                "Env file:      " + env + " ",
                "Keyring:       no API keys",
                "Hotkey:        hyper+banana (INVALID)",
                "Transcription: Local whisper.cpp · small.en-q8_0",
                "whisper-cli:   NOT FOUND (run scripts/setup or set transcription.whisperBinary)",
                "Model:         " + models + "/ggml-small.en-q8_0.bin (NOT DOWNLOADED)",
                "Cleanup:       openrouter · test/model",
                "Styles:        default standard, per app off",
                "OpenRouter:    key present",
                "Output:        type, restoreClipboard=true",
                "Microphone:    Built-in Audio Analog Stereo (setting: Rode NT-USB)",
                "Inputs:        Built-in Audio Analog Stereo [built-in], WH-1000XM4 [Bluetooth], Yeti Stereo "
                "Microphone",
                "Accessibility: granted (this desktop session)",
                "Input Monitor: granted (this desktop session)",
            }},
        {"key in the keyring, no app rules, the model downloaded",
            {{"hotkey", "fn"}, {"audio", {{"inputDevice", "yeti"}}},
                {"cleanup", {{"appStyles", nlohmann::json::object()}, {"style", "formal"}}}},
            false, true, machineSources, false, false,
            {
                "Env file:      " + env + " (missing)",
                "Keyring:       GROQ_API_KEY, OPENROUTER_API_KEY",
                "Hotkey:        fn ",
                "Transcription: Local whisper.cpp · small.en-q8_0",
                "whisper-cli:   NOT FOUND (run scripts/setup or set transcription.whisperBinary)",
                "Model:         " + models + "/ggml-small.en-q8_0.bin ",
                "Cleanup:       openrouter · meta-llama/llama-3.3-70b-instruct",
                "Styles:        default formal, per app on (0 rules)",
                "OpenRouter:    key present",
                "Output:        paste, restoreClipboard=false",
                "Microphone:    Yeti Stereo Microphone (setting: yeti)",
                "Inputs:        Built-in Audio Analog Stereo [built-in], WH-1000XM4 [Bluetooth], Yeti Stereo "
                "Microphone",
                "Accessibility: not granted (this desktop session)",
                "Input Monitor: not granted (this desktop session)",
            }},
    };
    for (const auto& test : cases) {
        // Row two writes an env file and row three expects it missing, so what a row leaves behind
        // has to go before the next one is set up.
        home.reset();
        out.str("");
        writeConfig(test.config);
        // The key written here starts with "sk-", as do the keyring values below, so one search at
        // the end of the row covers both.
        if (test.envFile)
            writeFile(Paths::envFile(), "OPENROUTER_API_KEY=sk-or-v1-fromthefile\n");
        // Each row stores or removes both names, whatever the row before did. Row two removes
        // names that row one has already removed, and that must still count as success.
        for (const auto name : {"OPENROUTER_API_KEY", "GROQ_API_KEY"}) {
            if (test.keyInKeyring)
                ASSERT_TRUE(secrets.store(std::string(KeyStore::service), name, name, "sk-secret-value"));
            else
                ASSERT_TRUE(secrets.remove(std::string(KeyStore::service), name));
        }
        if (test.name.find("downloaded") != std::string::npos)
            writeFile(Paths::modelsDir() / "ggml-small.en-q8_0.bin", "model");
        // A default id is given only when there are sources for it to point to.
        devices.setSources(test.sources, test.sources.empty() ? std::nullopt : std::optional<std::uint32_t>(1));
        accessible = test.accessible;
        keyEvents = test.keyEvents;

        // Words after --check are accepted and don't change the exit code.
        EXPECT_EQ(run({"--check", "ignored", "words"}), 0) << test.name;
        auto printed = lines();
        // Stops the test on a wrong count, because the next lines read and erase the first entry.
        ASSERT_EQ(printed.size(), 15U) << test.name << "\n" << output();
        EXPECT_EQ(printed[0], "Config:        " + Paths::configFile().string());
        printed.erase(printed.begin());
        EXPECT_EQ(printed, test.expected) << test.name;
        // Key values never show.
        EXPECT_EQ(output().find("sk-"), std::string::npos) << test.name;
    }
}

TEST_F(CliCheckTest, FindsTheWhisperToolBesideTheProgram)
{
    writeConfig(nlohmann::json::object());
    writeFile(toolsDir() / "whisper-cli", "#!/bin/sh\n");
    std::filesystem::permissions(toolsDir() / "whisper-cli", std::filesystem::perms::owner_all);
    EXPECT_EQ(run({"--check"}), 0);
    // Index 5 is the sixth line. Nothing follows the path when the tool is found.
    EXPECT_EQ(lines().at(5), "whisper-cli:   " + (toolsDir() / "whisper-cli").string());
}

TEST_F(CliCheckTest, ChangesNothingAndOpensNoMicrophone)
{
    writeConfig({{"hotkey", "right_option"}});
    // With sources present there is a microphone to open, so the zero counts below mean something.
    devices.setSources(machineSources, 1);
    // Taken after the settings are written, so that only the run itself could move it; even a
    // rewrite with the same text would count as a change.
    const auto before = std::filesystem::last_write_time(Paths::configFile());
    EXPECT_EQ(run({"--check"}), 0);
    EXPECT_EQ(microphone.openCount(), 0);
    EXPECT_EQ(microphone.permissionRequests(), 0);
    EXPECT_EQ(std::filesystem::last_write_time(Paths::configFile()), before);
    EXPECT_FALSE(std::filesystem::exists(Paths::configDir() / "dictionary.json"));
    EXPECT_TRUE(secrets.items().empty());
}

} // namespace
} // namespace tamblor::test
