/*
 * Checks how the cleanup settings, the environment's API keys and the state of the on-device model
 * together decide which provider an LLMCleaner uses, which model it names and what its summary
 * says. The tests mostly walk tables: a row is written into the fixture's config, env and
 * onDevice, a cleaner is built over them, and its answers are compared. Those members are shared
 * by the rows of one test, so a value a row doesn't overwrite stays from the row before. Other
 * tests cover on-device reasons and prewarming, warm-up addresses, the written language and the
 * settings derived for edits.
 */
#include "cleanup/AppleModel.h"
#include "cleanup/LLMCleaner.h"

#include "cleanup/CleanupFixture.h"
#include "platform/linux/UnavailableOnDeviceModel.h"

#include <gtest/gtest.h>

using namespace tamblor;
using namespace tamblor::test;
using Availability = OnDeviceModel::Availability;
using Provider = LLMCleaner::Provider;

namespace {

class ProviderChoiceTest : public ::testing::Test, public CleanupFixture {
protected:
    // Drops whatever keys the fixture put in the environment, so only keys a test sets itself can
    // lead to a provider.
    void SetUp() override { env.values.clear(); }
};

// The auto rows together pin a ranking: OpenRouter before Anthropic, Anthropic before Groq, Groq
// before OpenAI, whatever order the keys are listed in. With no key the on-device model is taken
// if it is available; otherwise cleanup is off.
TEST_F(ProviderChoiceTest, ProviderModelAndSummary)
{
    // Besides being a state, this value marks the rows that run against the real Linux model
    // instead of the simulated one.
    const Availability linux = Availability::unsupportedSystem;
    const Availability ready = Availability::available;
    struct Case {
        const char* setting;
        std::vector<const char*> keys;
        Availability onDevice;
        // No value means cleanup stays off; the summary then gives the reason.
        std::optional<Provider> provider;
        std::string model; // empty: none
        std::string summary;
        // The last three members have defaults, so a row spells them out only when it tests a
        // model setting, a sort or the master switch.
        const char* modelSetting = "";
        const char* sort = "";
        bool enabled = true;
    };
    // Setting words match in any letter case, but blanks count: " openrouter" is no known word, so
    // it is treated as auto and reaches OpenRouter through its key. "none", "off" and an empty
    // setting stay off even with a key and a ready device. Sort words are exact: "price" adds
    // "cheapest" to the summary, "Price" adds nothing.
    const Case cases[] = {
        {"auto", {"OPENAI_API_KEY", "GROQ_API_KEY"}, linux, Provider::groq, "llama-3.3-70b-versatile",
            "groq · llama-3.3-70b-versatile"},
        {"auto", {"OPENAI_API_KEY"}, linux, Provider::openai, "gpt-4.1-mini", "openai · gpt-4.1-mini"},
        {"auto", {"ANTHROPIC_API_KEY", "GROQ_API_KEY"}, linux, Provider::anthropic, "claude-haiku-4-5",
            "anthropic · claude-haiku-4-5"},
        {"auto", {"GROQ_API_KEY", "OPENROUTER_API_KEY", "ANTHROPIC_API_KEY"}, linux, Provider::openrouter,
            "meta-llama/llama-3.3-70b-instruct", "openrouter · meta-llama/llama-3.3-70b-instruct"},
        {"auto", {}, ready, Provider::apple, "Apple Intelligence", "Apple Intelligence · on this computer"},
        {"auto", {}, linux, std::nullopt, "", "Off (no API key)"},
        {"Auto", {"OLLAMA_HOST"}, linux, std::nullopt, "", "Off (no API key)"}, // never chosen on its own
        {"ClAuDe", {"ANTHROPIC_API_KEY"}, linux, Provider::anthropic, "claude-haiku-4-5",
            "anthropic · claude-haiku-4-5"},
        {"ollama", {}, linux, Provider::ollama, "llama3.2", "ollama · llama3.2"},
        {"ollama", {}, linux, Provider::ollama, " mistral ", "ollama ·  mistral ", " mistral "}, // not trimmed
        {"apple", {}, ready, Provider::apple, "Apple Intelligence", "Apple Intelligence · on this computer", "gpt-4o"},
        {"apple", {}, linux, std::nullopt, "", "Off (Apple Intelligence isn't available on Linux)"},
        {"apple", {}, Availability::modelNotReady, std::nullopt, "",
            "Off (Apple Intelligence is still downloading its model)"},
        {"openrouter", {}, linux, std::nullopt, "", "Off (no OPENROUTER_API_KEY)"},
        {"groq", {}, linux, std::nullopt, "", "Off (no API key)"},
        {"none", {"OPENROUTER_API_KEY"}, ready, std::nullopt, "", "Off (no API key)"},
        {"off", {"OPENROUTER_API_KEY"}, ready, std::nullopt, "", "Off (no API key)"},
        {"", {"OPENROUTER_API_KEY"}, ready, std::nullopt, "", "Off (no API key)"},
        {" openrouter", {"OPENROUTER_API_KEY"}, linux, Provider::openrouter, "meta-llama/llama-3.3-70b-instruct",
            "openrouter · meta-llama/llama-3.3-70b-instruct"}, // an unknown word means automatic
        {"auto", {"OPENROUTER_API_KEY"}, ready, std::nullopt, "", "Off", "", "", false},
        {"openrouter", {"OPENROUTER_API_KEY"}, linux, Provider::openrouter, "x-ai/grok-4",
            "openrouter · x-ai/grok-4 · cheapest", "x-ai/grok-4", "price"},
        {"openrouter", {"OPENROUTER_API_KEY"}, linux, Provider::openrouter, "meta-llama/llama-3.3-70b-instruct",
            "openrouter · meta-llama/llama-3.3-70b-instruct · fastest", "", "throughput"},
        {"openrouter", {"OPENROUTER_API_KEY"}, linux, Provider::openrouter, "meta-llama/llama-3.3-70b-instruct",
            "openrouter · meta-llama/llama-3.3-70b-instruct · lowest latency", "", "latency"},
        {"openrouter", {"OPENROUTER_API_KEY"}, linux, Provider::openrouter, "meta-llama/llama-3.3-70b-instruct",
            "openrouter · meta-llama/llama-3.3-70b-instruct", "", "Price"},
    };
    UnavailableOnDeviceModel linuxModel;
    for (const Case& c : cases) {
        // Fresh settings for each row, so a model, sort or switch from the previous row can't leak
        // into this one.
        config = Config::Cleanup();
        config.provider = c.setting;
        config.model = c.modelSetting;
        config.openrouterSort = c.sort;
        config.enabled = c.enabled;
        env.values.clear();
        for (const char* key : c.keys)
            env.values[key] = std::string("key-for-") + key;
        // "linux" is the real Linux implementation; every other state the simulation's.
        onDevice.setAvailability(c.onDevice);
        // The cast gives both branches of the conditional the same base reference type; the two
        // implementations have no direct conversion to each other.
        CleanupRuntime machine{
            scheduler, pool, c.onDevice == linux ? static_cast<OnDeviceModel&>(linuxModel) : onDevice, {}};
        const LLMCleaner value(config, "", env, machine);
        // Names the row in a failure message, since the assertions sit in one loop and share their
        // line numbers.
        const std::string label = std::string(c.setting) + " / " + c.summary;
        EXPECT_EQ(value.provider(), c.provider) << label;
        // A missing model reads as the empty string, which is how the rows without a provider
        // spell it.
        EXPECT_EQ(value.model().value_or(""), c.model) << label;
        EXPECT_EQ(value.summary(), c.summary) << label;
    }
}

// A key made of spaces or tabs counts like no key at all. The summary names the variable, the
// wording the table above expects for the setting "openrouter", not for "auto".
TEST_F(ProviderChoiceTest, KeysOfOnlyBlanksAreMissing)
{
    for (const char* blank : {"", "   ", "\t \t"}) {
        env.values["OPENROUTER_API_KEY"] = blank;
        EXPECT_EQ(cleaner().provider(), std::nullopt) << "[" << blank << "]";
        EXPECT_EQ(cleaner().summary(), "Off (no OPENROUTER_API_KEY)");
    }
}

// The real Linux model refuses in the same words wherever it is asked: the reason and the error of
// an attempted completion are identical.
TEST_F(ProviderChoiceTest, LinuxHasNoOnDeviceModel)
{
    UnavailableOnDeviceModel model;
    EXPECT_EQ(AppleModel::unavailableReason(model), "Apple Intelligence isn't available on Linux");
    AppleModel::prewarm(model); // does nothing
    CleanupRuntime linuxRuntime{scheduler, pool, model, {}};
    auto outcome = run(AppleModel::complete(linuxRuntime, "system", "user", 100));
    EXPECT_EQ(errorText(outcome), "Apple Intelligence isn't available on Linux");
    // Under auto the Apple reason is not shown: with neither a key nor a device, the summary
    // speaks of the missing key.
    config.provider = "auto";
    EXPECT_EQ(LLMCleaner(config, "", env, linuxRuntime).summary(), "Off (no API key)");
}

// Each state has its own reason text, and available has none. For unsupportedSystem the text
// depends on the implementation: the simulation says "(simulated)", while the Linux model in the
// test above names Linux.
TEST_F(ProviderChoiceTest, OnDeviceReasonsAndPrewarm)
{
    const std::pair<Availability, std::optional<std::string>> cases[] = {
        {Availability::available, std::nullopt},
        {Availability::unsupportedSystem, "On-device model not supported (simulated)"},
        {Availability::deviceNotEligible, "This computer doesn't support Apple Intelligence"},
        {Availability::notEnabled, "Turn on Apple Intelligence in System Settings"},
        {Availability::modelNotReady, "Apple Intelligence is still downloading its model"},
        {Availability::otherReason, "Apple Intelligence isn't available"},
    };
    // A running total, because the simulation's counter goes on across rows. The available row
    // raises it to 1 and the five rows after it must leave it there.
    int expectedPrewarms = 0;
    for (const auto& [availability, reason] : cases) {
        onDevice.setAvailability(availability);
        EXPECT_EQ(AppleModel::unavailableReason(onDevice), reason);
        AppleModel::prewarm(onDevice);
        // No reason means the model is usable, the one state in which prewarm may reach it.
        if (!reason)
            ++expectedPrewarms;
        EXPECT_EQ(onDevice.prewarmCount(), expectedPrewarms);
    }
}

TEST_F(ProviderChoiceTest, WarmUpAddressesAreTheRequestHostsOverHttps)
{
    // Default hosts give the public addresses expected below, with https and the path up to the
    // API version.
    CleanupRuntime real{scheduler, pool, onDevice, ApiHosts{}};
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"openrouter", "https://openrouter.ai/api/v1/"},
        {"anthropic", "https://api.anthropic.com/v1/"},
        {"openai", "https://api.openai.com/v1/"},
        {"groq", "https://api.groq.com/openai/v1/"},
        {"ollama", std::nullopt},
        {"apple", std::nullopt},
        {"none", std::nullopt},
    };
    // With every key present, each named provider is really chosen, so a missing address can't
    // come from a missing key.
    for (const char* key : {"OPENROUTER_API_KEY", "ANTHROPIC_API_KEY", "OPENAI_API_KEY", "GROQ_API_KEY"})
        env.values[key] = "k";
    // Makes "apple" a working choice too: its missing address then means there is no host to warm
    // up, not that cleanup is off. Ollama has none either.
    onDevice.setAvailability(Availability::available);
    for (const auto& [setting, url] : cases) {
        config.provider = setting;
        EXPECT_EQ(LLMCleaner(config, "", env, real).warmUpURL(), url) << setting;
    }
}

// An empty setting and "same" keep the spoken language. A language may be named in English or in
// its own words, so "German" and "deutsch" both give "de"; a name that isn't recognised gives
// "other" instead of falling back to the spoken language.
TEST_F(ProviderChoiceTest, WrittenLanguage)
{
    const std::tuple<const char*, const char*, const char*> cases[] = {
        {"", "de", "de"},
        {"same", "en", "en"},
        {"English", "en", "en"}, // naming the spoken language: no translation
        {"German", "en", "de"},
        {"deutsch", "en", "de"},
        {"Klingon", "en", "other"},
    };
    for (const auto& [setting, spoken, written] : cases) {
        config.outputLanguage = setting;
        LLMCleaner value = cleaner();
        // Set after construction, so the answer has to be worked out from the current language
        // when asked.
        value.language = spoken;
        EXPECT_EQ(value.writtenLanguage(), written) << setting << "/" << spoken;
    }
}

// The edit model replaces the cleanup model only if the provider works out to OpenRouter, and auto
// is then pinned to "openrouter". In the first row the blanks around the name are trimmed off. In
// the last row only blanks remain, which counts as no edit model, so provider and model stay as
// they were even though the OpenRouter key is there.
TEST_F(ProviderChoiceTest, EditSettings)
{
    struct Case {
        const char* provider;
        const char* key;
        const char* editModel;
        const char* expectedProvider;
        const char* expectedModel;
    };
    const Case cases[] = {
        {"auto", "OPENROUTER_API_KEY", "  openai/gpt-6-luna\t", "openrouter", "openai/gpt-6-luna"},
        {"openrouter", "OPENROUTER_API_KEY", "x-ai/grok-4", "openrouter", "x-ai/grok-4"},
        {"anthropic", "ANTHROPIC_API_KEY", "openai/gpt-6-luna", "anthropic", "claude-x"}, // only through OpenRouter
        {"auto", "GROQ_API_KEY", "openai/gpt-6-luna", "auto", "claude-x"},
        {"auto", "OPENROUTER_API_KEY", " \t ", "auto", "claude-x"},
    };
    for (const Case& c : cases) {
        Config::Cleanup settings;
        // Cleanup is switched off on purpose: the derived settings must come back enabled
        // regardless.
        settings.enabled = false;
        settings.provider = c.provider;
        // A model that differs from every edit model in the table, so the result shows which of
        // the two was taken.
        settings.model = "claude-x";
        settings.editModel = c.editModel;
        Env keys;
        keys.values[c.key] = "k";
        const Config::Cleanup edit = LLMCleaner::editSettings(settings, keys);
        EXPECT_TRUE(edit.enabled) << "edits run while cleanup is off";
        EXPECT_EQ(edit.provider, c.expectedProvider) << c.provider << "/" << c.editModel;
        EXPECT_EQ(edit.model, c.expectedModel) << c.provider << "/" << c.editModel;
    }
}

} // namespace
