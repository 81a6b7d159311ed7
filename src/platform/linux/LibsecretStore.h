#pragma once

#include "platform/SecretStore.h"

namespace tamblor {

// The Secret Service (gnome-keyring, KWallet's bridge, KeePassXC) through libsecret. Items carry the
// attributes "service" and "account" and live in the default collection. Calls block on D-Bus, one
// at a time in the process. A read never asks the user to unlock the keyring: a locked one is a
// failure ("the keyring is locked"). After a failure the next call connects to the service anew,
// and a call whose connection was lost (the service restarted) tries once more on a new one.
class LibsecretStore final : public SecretStore {
public:
    std::expected<std::optional<std::string>, Failure> find(const std::string& service,
        const std::string& account) override;
    // One search for the service's items and one request for their secrets; the token ends a wait
    // for a service that doesn't answer ("no keyring service answers").
    std::map<std::string, Found> findEach(const std::string& service,
        const std::vector<std::string>& accounts,
        const CancellationToken& token = {}) override;
    std::expected<void, Failure> store(const std::string& service,
        const std::string& account,
        const std::string& label,
        const std::string& secret,
        const CancellationToken& token = {}) override;
    std::expected<void, Failure>
    remove(const std::string& service, const std::string& account, const CancellationToken& token = {}) override;
    // The session bus's signals: a collection's Locked property, the service's name changing owner.
    std::unique_ptr<Watch> watch(std::function<void()> changed) override;
};

} // namespace tamblor
