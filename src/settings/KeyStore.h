#pragma once

#include "platform/SecretStore.h"
#include "support/Cancellation.h"
#include "support/Error.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tamblor {

// The provider keys: kept in the system keyring (service "Tamblor API keys", account = key name),
// moved there from the key file (.env) when the user typed them into it. Key values are never logged.
class KeyStore final {
public:
    static constexpr std::string_view service = "Tamblor API keys";
    static constexpr std::array<std::string_view, 4> names
        = {"OPENROUTER_API_KEY", "OPENAI_API_KEY", "GROQ_API_KEY", "ANTHROPIC_API_KEY"};

    // A keyring write or delete that failed.
    class KeychainError final : public Error {
    public:
        KeychainError(std::int32_t status, const std::string& message);
        std::int32_t status() const { return m_status; }

    private:
        std::int32_t m_status;
    };

    explicit KeyStore(SecretStore& secrets);
    KeyStore(SecretStore& secrets, std::filesystem::path envFile);

    const std::filesystem::path& envFile() const { return m_envFile; }

    // The key's text from the keyring; nothing when absent (a read failure is logged).
    std::optional<std::string> get(std::string_view name);
    // Every name of `names` that get() finds (each read failure is logged).
    std::map<std::string, std::string> all();

    // What the keyring gave for every name of `names`: the keys found, and the names it couldn't
    // be asked for (locked, or not running), which may well be saved, with the keyring's reason in
    // words ("the keyring is locked"; "error N" when it gives none).
    struct Reading {
        std::map<std::string, std::string> found;
        std::set<std::string> unreadable;
        std::string problem;
    };
    // Logs nothing: the caller says what the failure means to it. When the token fires, a keyring
    // that is still waited for counts as not answering.
    Reading read(const CancellationToken& token = {});
    // Stores (non-blank value, trimmed) or deletes (blank or absent) the keyring item, then removes the
    // name from the key file so that it cannot override the keyring. Throws KeychainError, FileError.
    // The token ends a wait for a keyring that doesn't answer (a KeychainError then).
    void save(std::string_view name, const std::optional<std::string>& value, const CancellationToken& token = {});
    // Moves every provider key of the key file into the keyring; returns the names moved, in the order
    // of `names`. A key that cannot be moved stays in the file and is logged.
    std::vector<std::string> moveKeysFromEnvFile(const CancellationToken& token = {});

private:
    SecretStore& m_secrets;
    std::filesystem::path m_envFile;
};

} // namespace tamblor
