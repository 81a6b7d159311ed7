#pragma once

#include "support/Cancellation.h"

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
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

    // Watching the store for changes while it lives.
    class Watch {
    public:
        virtual ~Watch() = default;
    };

    virtual ~SecretStore() = default;

    // The secret stored for the account, nothing when there is no such item. A store that can't
    // tell (locked, or not running) fails.
    virtual std::expected<std::optional<std::string>, Failure> find(const std::string& service,
        const std::string& account)
        = 0;
    // What find() gives for each of the accounts, read together: a store that can ask for them all
    // at once overrides this (one search, not one per account). When the token fires, a store that
    // is still waiting for its service stops waiting and fails.
    virtual std::map<std::string, Found>
    findEach(const std::string& service, const std::vector<std::string>& accounts, const CancellationToken& token = {})
    {
        (void)token;
        std::map<std::string, Found> found;
        for (const std::string& account : accounts)
            found.emplace(account, find(service, account));
        return found;
    }
    // Stores or replaces the item; label is the name the keyring shows for it. The token ends a
    // wait for a service that doesn't answer, as for findEach().
    virtual std::expected<void, Failure> store(const std::string& service,
        const std::string& account,
        const std::string& label,
        const std::string& secret,
        const CancellationToken& token = {})
        = 0;
    // Removes the item; a missing item is success.
    virtual std::expected<void, Failure>
    remove(const std::string& service, const std::string& account, const CancellationToken& token = {}) = 0;

    // Calls `changed` on the main thread whenever the store may answer otherwise than before (its
    // items locked or unlocked, its service started or gone), as long as the watch lives. Made on
    // the main thread. A store that can't tell gives none.
    virtual std::unique_ptr<Watch> watch(std::function<void()> changed)
    {
        (void)changed;
        return nullptr;
    }
};

} // namespace tamblor
