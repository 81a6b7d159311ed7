#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tamblor {

// The user's secret store (the desktop keyring): one password item per account under a fixed service
// name. Operations are synchronous and may be called from any one thread at a time.
class SecretStore {
public:
    // The store's own failure: a status code and its reason in words (may be empty).
    struct Failure {
        std::int32_t status = 0;
        std::string message;

        bool operator==(const Failure&) const = default;
    };

    // What the store gives for one account: its secret, nothing when there is no such item, or
    // the failure of a store that can't tell (locked, or not running).
    using Found = std::expected<std::optional<std::string>, Failure>;

    virtual ~SecretStore() = default;

    // The secret stored for the account, nothing when there is no such item. A store that can't
    // tell (locked, or not running) fails.
    virtual std::expected<std::optional<std::string>, Failure> find(const std::string& service,
        const std::string& account)
        = 0;
    // What find() gives for each of the accounts, read together: a store that can ask for them all
    // at once overrides this (one search, not one per account).
    virtual std::map<std::string, Found> findEach(const std::string& service, const std::vector<std::string>& accounts)
    {
        std::map<std::string, Found> found;
        for (const std::string& account : accounts)
            found.emplace(account, find(service, account));
        return found;
    }
    // Stores or replaces the item; label is the name the keyring shows for it.
    virtual std::expected<void, Failure>
    store(const std::string& service, const std::string& account, const std::string& label, const std::string& secret)
        = 0;
    // Removes the item; a missing item is success.
    virtual std::expected<void, Failure> remove(const std::string& service, const std::string& account) = 0;
};

} // namespace tamblor
