#pragma once

#include "platform/SecretStore.h"

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tamblor {

// A secret store held in memory, for tests and previews. A failure can be armed per operation to
// reproduce a locked or broken keyring, and reads and writes can be held to reproduce a service
// that doesn't answer. Any thread may use it.
class MemorySecretStore final : public SecretStore {
public:
    struct Item {
        std::string label;
        std::string secret;
    };

    std::expected<std::optional<std::string>, Failure> find(const std::string& service,
        const std::string& account) override;
    // While reads are held, waits until they are let go or the token fires; the token's failure is
    // "no keyring service answers".
    std::map<std::string, Found> findEach(const std::string& service,
        const std::vector<std::string>& accounts,
        const CancellationToken& token = {}) override;
    // While writes are held, store() and remove() wait as findEach() does while reads are.
    std::expected<void, Failure> store(const std::string& service,
        const std::string& account,
        const std::string& label,
        const std::string& secret,
        const CancellationToken& token = {}) override;
    std::expected<void, Failure>
    remove(const std::string& service, const std::string& account, const CancellationToken& token = {}) override;
    // Told of every change of the armed read failure (a keyring locked or unlocked, its service
    // gone or back), on the thread that arms it; none after setWatchable(false).
    std::unique_ptr<Watch> watch(std::function<void()> changed) override;

    // Armed failures apply to every later call of that operation until cleared with nullopt.
    void failFind(std::optional<Failure> failure);
    void failStore(std::optional<Failure> failure);
    void failRemove(std::optional<Failure> failure);
    // Reads wait from now on until released (a service that takes no calls).
    void holdFinds(bool held);
    // How many reads are waiting now.
    std::size_t heldFinds() const;
    // Writes (store, remove) wait from now on until released.
    void holdWrites(bool held);
    // How many writes are waiting now.
    std::size_t heldWrites() const;
    // How many reads (findEach) began.
    std::size_t finds() const;
    // False: a store that can't tell of its changes (watch() gives none).
    void setWatchable(bool watchable);

    // Stored items by (service, account).
    std::map<std::pair<std::string, std::string>, Item> items() const;

private:
    struct Watchers;

    mutable std::mutex m_mutex;
    std::condition_variable m_released;
    std::map<std::pair<std::string, std::string>, Item> m_items;
    std::optional<Failure> m_findFailure;
    std::optional<Failure> m_storeFailure;
    std::optional<Failure> m_removeFailure;
    // Waits while `held` until it is let go or the token fires; false when the token fired.
    bool waitWhileHeld(std::unique_lock<std::mutex>& lock,
        const bool& held,
        std::size_t& waiting,
        const CancellationToken& token);

    bool m_held = false;
    std::size_t m_waiting = 0;
    bool m_writesHeld = false;
    std::size_t m_writesWaiting = 0;
    std::size_t m_finds = 0;
    bool m_watchable = true;
    std::shared_ptr<Watchers> m_watchers;
};

} // namespace tamblor
