#include "settings/KeyStore.h"

#include "settings/Env.h"
#include "settings/EnvFile.h"
#include "settings/Log.h"
#include "settings/Paths.h"
#include "support/Files.h"
#include "support/Text.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace tamblor {

namespace {

std::optional<std::map<std::string, std::string>> readEnvFile(const std::filesystem::path& file)
{
    const auto text = Files::readIfPresent(file);
    if (!text || !Env::isUtf8(*text))
        return std::nullopt;
    return Env::parse(*text);
}

} // namespace

KeyStore::KeychainError::KeychainError(std::int32_t status, const std::string& message)
    : Error("Keyring: " + (message.empty() ? fmt::format("error {}", status) : message))
    , m_status(status)
{
}

KeyStore::KeyStore(SecretStore& secrets)
    : KeyStore(secrets, Paths::envFile())
{
}

KeyStore::KeyStore(SecretStore& secrets, std::filesystem::path envFile)
    : m_secrets(secrets)
    , m_envFile(std::move(envFile))
{
}

namespace {

// What the keyring gave for one key: its text, nothing when absent or not UTF-8, or the keyring's
// failure (logged).
std::expected<std::optional<std::string>, SecretStore::Failure> checked(std::string_view name, SecretStore::Found found)
{
    if (!found) {
        const SecretStore::Failure& failure = found.error();
        Log::error(fmt::format("Couldn't read {} from the keyring ({})", name,
            failure.message.empty() ? fmt::format("error {}", failure.status) : failure.message));
        return found;
    }
    if (!*found || !Env::isUtf8(**found))
        return std::optional<std::string>();
    return found;
}

} // namespace

std::optional<std::string> KeyStore::get(std::string_view name)
{
    return checked(name, m_secrets.find(std::string(service), std::string(name))).value_or(std::nullopt);
}

std::map<std::string, std::string> KeyStore::all()
{
    return read().found;
}

KeyStore::Reading KeyStore::read()
{
    Reading reading;
    auto found = m_secrets.findEach(std::string(service), std::vector<std::string>(names.begin(), names.end()));
    for (const std::string_view name : names) {
        auto value = checked(name, std::move(found.at(std::string(name))));
        if (!value)
            reading.unreadable.emplace(name);
        else if (*value)
            reading.found[std::string(name)] = std::move(**value);
    }
    return reading;
}

void KeyStore::save(std::string_view name, const std::optional<std::string>& value)
{
    // Spaces, tabs and every kind of line break (NEL, LS and PS too) at both ends.
    const std::string_view trimmed = value ? Text::trimmed(*value) : std::string_view();
    const std::string account(name);
    const auto outcome = trimmed.empty()
        ? m_secrets.remove(std::string(service), account)
        : m_secrets.store(std::string(service), account, "Tamblor " + account, std::string(trimmed));
    if (!outcome)
        throw KeychainError(outcome.error().status, outcome.error().message);

    const auto parsed = readEnvFile(m_envFile);
    if (parsed && parsed->contains(account))
        EnvFile::set(m_envFile, name, std::nullopt);
    else
        Files::removeStaleTemporaries(m_envFile); // a key file write cut off by a crash may hold the key
}

std::vector<std::string> KeyStore::moveKeysFromEnvFile()
{
    std::vector<std::string> moved;
    const auto parsed = readEnvFile(m_envFile);
    if (!parsed)
        return moved;
    for (const std::string_view name : names) {
        const auto found = parsed->find(std::string(name));
        if (found == parsed->end())
            continue;
        const std::string value(Text::trimmedBlanks(found->second));
        if (value.empty())
            continue;
        try {
            save(name, value);
            moved.emplace_back(name);
        } catch (const Error& error) {
            Log::error(fmt::format("{} left in .env: {}", name, error.description()));
        }
    }
    if (!moved.empty())
        Log::info(fmt::format("Moved {} from .env to the keyring", fmt::join(moved, ", ")));
    return moved;
}

} // namespace tamblor
