/*
 * Keeps user defaults in one JSON object keyed by name, so a value set here is gone once the
 * object is.
 */
#include "platform/sim/MemoryUserDefaults.h"

namespace tamblor {

std::optional<nlohmann::ordered_json> MemoryUserDefaults::value(std::string_view key) const
{
    const auto found = m_values.find(std::string(key));
    if (found == m_values.end())
        return std::nullopt;
    return *found;
}

void MemoryUserDefaults::setValue(std::string_view key, nlohmann::ordered_json value)
{
    // The replace handler turns invalid UTF-8 into U+FFFD; the default one would make dump()
    // throw.
    m_values[std::string(key)]
        = nlohmann::ordered_json::parse(value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

void MemoryUserDefaults::removeValue(std::string_view key)
{
    m_values.erase(std::string(key));
}

} // namespace tamblor
