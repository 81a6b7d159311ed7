#include "platform/UserDefaults.h"

#include "support/Json.h"

namespace tamblor {

namespace {

// The stored value read as T, or nothing when it is absent or of another type.
template <typename T>
std::optional<T> typed(const std::optional<nlohmann::ordered_json>& stored)
{
    if (!stored)
        return std::nullopt;
    try {
        return JsonReader(*stored).as<T>();
    } catch (const JsonError&) {
        return std::nullopt;
    }
}

} // namespace

std::optional<bool> UserDefaults::boolean(std::string_view key) const
{
    return typed<bool>(value(key));
}

std::optional<double> UserDefaults::number(std::string_view key) const
{
    return typed<double>(value(key));
}

std::optional<std::int64_t> UserDefaults::integer(std::string_view key) const
{
    return typed<std::int64_t>(value(key));
}

std::optional<std::string> UserDefaults::string(std::string_view key) const
{
    return typed<std::string>(value(key));
}

} // namespace tamblor
