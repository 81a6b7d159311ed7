#pragma once

#include "platform/SecretStore.h"

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace tamblor {

// A secret store held in memory, for tests and previews. A failure can be armed per operation to
// reproduce a locked or broken keyring. Any thread may use it.
class MemorySecretStore final : public SecretStore {
public:
    struct Item {
        std::string label;
        std::string secret;
    };

    std::expected<std::optional<std::string>, Failure> find(const std::string& service,
        const std::string& account) override;
    std::expected<void, Failure> store(const std::string& service,
        const std::string& account,
        const std::string& label,
        const std::string& secret) override;
    std::expected<void, Failure> remove(const std::string& service, const std::string& account) override;

    // Armed failures apply to every later call of that operation until cleared with nullopt.
    void failFind(std::optional<Failure> failure);
    void failStore(std::optional<Failure> failure);
    void failRemove(std::optional<Failure> failure);

    // Stored items by (service, account).
    std::map<std::pair<std::string, std::string>, Item> items() const;

private:
    mutable std::mutex m_mutex;
    std::map<std::pair<std::string, std::string>, Item> m_items;
    std::optional<Failure> m_findFailure;
    std::optional<Failure> m_storeFailure;
    std::optional<Failure> m_removeFailure;
};

} // namespace tamblor
