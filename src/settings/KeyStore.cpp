/*
 * Keeps the provider keys in a SecretStore and takes them out of the key file once the keyring has
 * them. read() asks for all names in one call and returns found and failed ones apart, while get()
 * and all() log the failures. save() changes the keyring first and the key file second, and
 * moveKeysFromEnvFile() sends each key through save().
 */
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

// A missing file or one that isn't UTF-8 gives nullopt; a readable file without entries gives an
// empty map.
std::optional<std::map<std::string, std::string>> readEnvFile(const std::filesystem::path& file)
{
    const auto text = Files::readIfPresent(file);
    if (!text || !Env::isUtf8(*text))
        return std::nullopt;
    return Env::parse(*text);
}

} // namespace

// The status stands in for an empty message: status 5 then reads "Keyring: error 5".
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

std::string reasonOf(const SecretStore::Failure& failure)
{
    return failure.message.empty() ? fmt::format("error {}", failure.status) : failure.message;
}

void logUnreadable(std::string_view name, const std::string& reason)
{
    Log::error(fmt::format("Couldn't read {} from the keyring ({})", name, reason));
}

// What the keyring gave for one key: its text, nothing when absent or not UTF-8, or the keyring's
// failure.
SecretStore::Found checked(SecretStore::Found found)
{
    // Found has two layers: the outer one fails when the keyring couldn't answer, the inner one is
    // empty when the key is absent. Text that isn't UTF-8 becomes absent, so it isn't reported as
    // a keyring failure.
    if (!found)
        return found;
    if (!*found || !Env::isUtf8(**found))
        return std::optional<std::string>();
    return found;
}

} // namespace

std::optional<std::string> KeyStore::get(std::string_view name)
{
    const SecretStore::Found found = checked(m_secrets.find(std::string(service), std::string(name)));
    if (!found) {
        logUnreadable(name, reasonOf(found.error()));
        // The caller can't tell this from an absent key; only the log line shows the difference.
        return std::nullopt;
    }
    return *found;
}

std::map<std::string, std::string> KeyStore::all()
{
    Reading reading = read();
    for (const std::string_view name : names) {
        if (reading.unreadable.contains(std::string(name)))
            logUnreadable(name, reading.problem);
    }
    // The move is needed because found is a member of a local, which a plain return would copy.
    return std::move(reading.found);
}

KeyStore::Reading KeyStore::read(const CancellationToken& token)
{
    Reading reading;
    auto found = m_secrets.findEach(std::string(service), std::vector<std::string>(names.begin(), names.end()), token);
    for (const std::string_view name : names) {
        const auto entry = found.find(std::string(name));
        // A name that is left out of the answer counts as absent, not as unreadable.
        SecretStore::Found value = entry == found.end() ? SecretStore::Found(std::optional<std::string>())
                                                        : checked(std::move(entry->second));
        if (!value) {
            reading.unreadable.emplace(name);
            // The first failure's reason is kept and then stands for every unreadable key.
            if (reading.problem.empty())
                reading.problem = reasonOf(value.error());
        } else if (*value) {
            reading.found[std::string(name)] = std::move(**value);
        }
    }
    return reading;
}

void KeyStore::save(std::string_view name, const std::optional<std::string>& value, const CancellationToken& token)
{
    // Spaces, tabs and every kind of line break (NEL, LS and PS too) at both ends.
    const std::string_view trimmed = value ? Text::trimmed(*value) : std::string_view();
    const std::string account(name);
    // A missing value and one that is blank after trimming both remove the key, so an empty key is
    // never stored.
    const auto outcome = trimmed.empty()
        ? m_secrets.remove(std::string(service), account, token)
        : m_secrets.store(std::string(service), account, "Tamblor " + account, std::string(trimmed), token);
    // Throwing before the key file is touched matters when a key is being moved: its line there
    // may be the only copy.
    if (!outcome)
        throw KeychainError(outcome.error().status, outcome.error().message);

    const auto parsed = readEnvFile(m_envFile);
    // A line left in the key file would override the keyring, or bring back a key just removed.
    // EnvFile::set clears leftover temporary files itself, so only the other branch has to.
    if (parsed && parsed->contains(account))
        EnvFile::set(m_envFile, name, std::nullopt);
    else
        Files::removeStaleTemporaries(m_envFile); // a key file write cut off by a crash may hold the key
}

std::vector<std::string> KeyStore::moveKeysFromEnvFile(const CancellationToken& token)
{
    std::vector<std::string> moved;
    const auto parsed = readEnvFile(m_envFile);
    if (!parsed)
        return moved;
    // The loop works from the entries parsed before it. save() rewrites the file in between but
    // takes out only the lines of the key it was given.
    for (const std::string_view name : names) {
        const auto found = parsed->find(std::string(name));
        if (found == parsed->end())
            continue;
        const std::string value(Text::trimmedBlanks(found->second));
        // Without this check, "NAME=" in the file would delete the key from the keyring, because
        // save() treats an empty value as a removal.
        if (value.empty())
            continue;
        // Each key is tried on its own, so one failure doesn't stop the others from moving.
        try {
            save(name, value, token);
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
