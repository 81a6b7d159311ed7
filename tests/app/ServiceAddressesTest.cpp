/*
 * Checks how service addresses are built from environment variables, using a map in place of the
 * real environment. Each test builds the addresses through withEnvironment and compares them with
 * default-built hosts or with the expected text. An accepted variable changes its service's
 * address and is listed in the overrides; a rejected one leaves the public address and no entry.
 */
#include "app/ServiceAddresses.h"

#include <gtest/gtest.h>

#include <map>

using namespace tamblor;

namespace {

// Compares with a default-built ApiHosts, so the public addresses of these four hosts are not
// repeated here.
void expectPublic(const ApiHosts& hosts)
{
    const ApiHosts standard;
    EXPECT_EQ(hosts.openRouter, standard.openRouter);
    EXPECT_EQ(hosts.anthropic, standard.anthropic);
    EXPECT_EQ(hosts.openai, standard.openai);
    EXPECT_EQ(hosts.groq, standard.groq);
}

// A variable missing from the map reads as unset, while one with an empty value is passed on as an
// empty string, so the two cases can be tested apart.
ServiceAddresses withEnvironment(std::map<std::string, std::string> variables)
{
    return ServiceAddresses::from([&](const char* name) -> std::optional<std::string> {
        const auto found = variables.find(name);
        if (found == variables.end())
            return std::nullopt;
        return found->second;
    });
}

TEST(ServiceAddressesTest, ThePublicAddressesUnlessTheEnvironmentNamesOthers)
{
    const ServiceAddresses standard = withEnvironment({});
    expectPublic(standard.api);
    EXPECT_EQ(standard.speech.groqBase, "https://api.groq.com/openai/v1/");
    EXPECT_EQ(standard.speech.openaiBase, "https://api.openai.com/v1/");
    EXPECT_EQ(standard.models.base, ModelHost{}.base);
    EXPECT_TRUE(standard.overrides.empty());

    // The speech services' paths are those of the public services under the new base.
    const ServiceAddresses local = withEnvironment({{"TAMBLOR_GROQ_URL", "http://127.0.0.1:8080/"},
        {"TAMBLOR_OPENAI_URL", "http://127.0.0.1:8081"}, {"TAMBLOR_OPENROUTER_URL", "http://127.0.0.1:8082"},
        {"TAMBLOR_ANTHROPIC_URL", "https://anthropic.example"}, {"TAMBLOR_MODEL_HOST_URL", "http://127.0.0.1:8083"}});
    // The Groq value was given with a trailing slash, which is dropped here. The speech base then
    // joins the path with a single slash, the same as for the OpenAI value given without one.
    EXPECT_EQ(local.api.groq, "http://127.0.0.1:8080");
    EXPECT_EQ(local.speech.groqBase, "http://127.0.0.1:8080/openai/v1/");
    EXPECT_EQ(local.api.openai, "http://127.0.0.1:8081");
    EXPECT_EQ(local.speech.openaiBase, "http://127.0.0.1:8081/v1/");
    EXPECT_EQ(local.api.openRouter, "http://127.0.0.1:8082");
    EXPECT_EQ(local.api.anthropic, "https://anthropic.example");
    EXPECT_EQ(local.models.base, "http://127.0.0.1:8083");
    EXPECT_EQ(local.overrides.size(), 5u);
    // The overrides have an order of their own: OpenRouter comes first although the list above
    // starts with Groq.
    EXPECT_EQ(local.overrides[0], "TAMBLOR_OPENROUTER_URL=http://127.0.0.1:8082");
}

TEST(ServiceAddressesTest, ValuesThatAreNotWebAddressesAreIgnored)
{
    // Three ways to be rejected: an empty value, a scheme other than http or https, and a bare
    // host with no scheme.
    const ServiceAddresses addresses = withEnvironment({{"TAMBLOR_GROQ_URL", ""},
        {"TAMBLOR_OPENAI_URL", "file:///etc/passwd"}, {"TAMBLOR_MODEL_HOST_URL", "127.0.0.1"}});
    expectPublic(addresses.api);
    EXPECT_EQ(addresses.models.base, ModelHost{}.base);
    EXPECT_TRUE(addresses.overrides.empty());
}

} // namespace
