/*
 * Starts from the default addresses and replaces those for which the lookup gives a usable value,
 * noting each replacement in overrides. The lookup is a parameter, so fromEnvironment() is only
 * from() applied to getenv.
 */
#include "app/ServiceAddresses.h"

#include <cstdlib>

namespace tamblor {

namespace {

bool isWebAddress(const std::string& value)
{
    return value.starts_with("https://") || value.starts_with("http://");
}

} // namespace

ServiceAddresses ServiceAddresses::from(const Lookup& environment)
{
    ServiceAddresses addresses;
    auto take = [&](const char* name, auto apply) {
        std::optional<std::string> value = environment(name);
        if (!value || !isWebAddress(*value))
            return;
        // Paths are appended to the base, so a value ending in ":8080//" is cut to ":8080", and
        // OpenAI's speech address then ends in ":8080/v1/".
        while (value->ends_with('/'))
            value->pop_back();
        apply(*value);
        addresses.overrides.push_back(std::string(name) + "=" + *value);
    };
    take("TAMBLOR_OPENROUTER_URL", [&](const std::string& base) { addresses.api.openRouter = base; });
    take("TAMBLOR_ANTHROPIC_URL", [&](const std::string& base) { addresses.api.anthropic = base; });
    // One variable moves two services: the api address stays bare, while the speech address
    // carries the version path and a closing slash.
    take("TAMBLOR_OPENAI_URL", [&](const std::string& base) {
        addresses.api.openai = base;
        addresses.speech.openaiBase = base + "/v1/";
    });
    take("TAMBLOR_GROQ_URL", [&](const std::string& base) {
        addresses.api.groq = base;
        addresses.speech.groqBase = base + "/openai/v1/";
    });
    take("TAMBLOR_MODEL_HOST_URL", [&](const std::string& base) { addresses.models.base = base; });
    return addresses;
}

ServiceAddresses ServiceAddresses::fromEnvironment()
{
    return from([](const char* name) -> std::optional<std::string> {
        // getenv gives null for an unset variable, and a std::string can't be built from null.
        const char* value = std::getenv(name);
        if (!value)
            return std::nullopt;
        return std::string(value);
    });
}

} // namespace tamblor
