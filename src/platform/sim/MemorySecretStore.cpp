/*
 * A secret store kept in a map in memory, whose failures, delays and change notices can be staged
 * from outside. findEach, store and remove first pass waitWhileHeld, which parks them on
 * m_released until the hold is lifted or their token is cancelled. m_mutex guards the items, the
 * staged failures and the counters. The watchers live in a shared object with a mutex of its own,
 * and they are told when failFind changes the staged failure.
 */
#include "platform/sim/MemorySecretStore.h"

namespace tamblor {

// Held by shared pointer, apart from the store, so that a Watch can outlive it. Ids only count up,
// so a Watch can't remove another one's callback.
struct MemorySecretStore::Watchers {
    std::mutex mutex;
    std::uint64_t next = 1;
    std::map<std::uint64_t, std::function<void()>> changed;
};

namespace {

class MemoryWatch final : public SecretStore::Watch {
public:
    explicit MemoryWatch(std::function<void()> forget)
        : m_forget(std::move(forget))
    {
    }
    // Ending the watch is what destruction does; a copy would end it twice, hence no copying.
    ~MemoryWatch() override { m_forget(); }
    MemoryWatch(const MemoryWatch&) = delete;
    MemoryWatch& operator=(const MemoryWatch&) = delete;

private:
    std::function<void()> m_forget;
};

} // namespace

std::expected<std::optional<std::string>, SecretStore::Failure> MemorySecretStore::find(const std::string& service,
    const std::string& account)
{
    // A missing item is a success with an empty optional; only a staged failure is an error.
    std::lock_guard lock(m_mutex);
    if (m_findFailure)
        return std::unexpected(*m_findFailure);
    const auto found = m_items.find({service, account});
    if (found == m_items.end())
        return std::optional<std::string>{};
    return std::optional<std::string>{found->second.secret};
}

namespace {

SecretStore::Failure notAnswering()
{
    return SecretStore::Failure{-1, "no keyring service answers"};
}

} // namespace

// True when the call may go on, false when it was cancelled while still held; if the hold is
// lifted too, going on wins. The lock must be held on entry and is held again on return. held and
// waiting refer to members, so held is read afresh at each wake-up.
bool MemorySecretStore::waitWhileHeld(std::unique_lock<std::mutex>& lock,
    const bool& held,
    std::size_t& waiting,
    const CancellationToken& token)
{
    if (!held)
        return true;
    // The token's callback may run on any thread (at once, when it has fired): it only wakes the
    // wait below.
    lock.unlock();
    // Registered with the lock released, since a token that has already fired runs the callback
    // inside this call, and the callback locks m_mutex. Taking that lock also keeps a notice from
    // slipping in between the check and the sleep of the wait.
    const CancellationRegistration wake = token.onCancel([this] {
        std::lock_guard woken(m_mutex);
        m_released.notify_all();
    });
    lock.lock();
    ++waiting;
    // The condition is tested before sleeping, so a release or cancellation that came while the
    // lock was open isn't missed.
    m_released.wait(lock, [&] { return !held || token.isCancelled(); });
    --waiting;
    return !held || !token.isCancelled();
}

std::map<std::string, SecretStore::Found> MemorySecretStore::findEach(const std::string& service,
    const std::vector<std::string>& accounts,
    const CancellationToken& token)
{
    {
        std::unique_lock lock(m_mutex);
        // Counts calls, not accounts: one call for three accounts adds one, even if it is
        // cancelled later.
        ++m_finds;
        if (!waitWhileHeld(lock, m_held, m_waiting, token)) {
            std::map<std::string, Found> failed;
            for (const std::string& account : accounts)
                failed.emplace(account, std::unexpected(notAnswering()));
            return failed;
        }
    }
    // The lock is released by now because find takes it for each account.
    std::map<std::string, Found> found;
    for (const std::string& account : accounts)
        found.emplace(account, find(service, account));
    return found;
}

std::expected<void, SecretStore::Failure> MemorySecretStore::store(const std::string& service,
    const std::string& account,
    const std::string& label,
    const std::string& secret,
    const CancellationToken& token)
{
    std::unique_lock lock(m_mutex);
    if (!waitWhileHeld(lock, m_writesHeld, m_writesWaiting, token))
        return std::unexpected(notAnswering());
    // Checked after the wait, so a failure staged while the write was held still applies to it.
    if (m_storeFailure)
        return std::unexpected(*m_storeFailure);
    m_items[{service, account}] = Item{label, secret};
    return {};
}

std::expected<void, SecretStore::Failure>
MemorySecretStore::remove(const std::string& service, const std::string& account, const CancellationToken& token)
{
    std::unique_lock lock(m_mutex);
    if (!waitWhileHeld(lock, m_writesHeld, m_writesWaiting, token))
        return std::unexpected(notAnswering());
    if (m_removeFailure)
        return std::unexpected(*m_removeFailure);
    // Removing an item that isn't there also succeeds.
    m_items.erase({service, account});
    return {};
}

std::unique_ptr<SecretStore::Watch> MemorySecretStore::watch(std::function<void()> changed)
{
    std::shared_ptr<Watchers> watchers;
    {
        std::lock_guard lock(m_mutex);
        if (!m_watchable)
            return nullptr;
        if (!m_watchers)
            m_watchers = std::make_shared<Watchers>();
        watchers = m_watchers;
    }
    std::uint64_t id = 0;
    {
        std::lock_guard lock(watchers->mutex);
        id = watchers->next++;
        watchers->changed.emplace(id, std::move(changed));
    }
    // A weak reference, so a Watch destroyed after its set of watchers is gone does nothing.
    std::weak_ptr<Watchers> weak = watchers;
    return std::make_unique<MemoryWatch>([weak, id] {
        if (const auto live = weak.lock()) {
            std::lock_guard lock(live->mutex);
            live->changed.erase(id);
        }
    });
}

void MemorySecretStore::failFind(std::optional<Failure> failure)
{
    std::shared_ptr<Watchers> watchers;
    {
        std::lock_guard lock(m_mutex);
        // Staging the same failure again is no change and tells nobody.
        if (m_findFailure == failure)
            return;
        m_findFailure = std::move(failure);
        watchers = m_watchers;
    }
    if (!watchers)
        return;
    std::map<std::uint64_t, std::function<void()>> toTell;
    {
        std::lock_guard lock(watchers->mutex);
        // Copied so that the callbacks run with neither mutex held and may use the store, or start
        // and end watches, themselves. A watch ended during the round can still be called from the
        // copy.
        toTell = watchers->changed;
    }
    for (auto& [id, changed] : toTell)
        changed();
}

void MemorySecretStore::failStore(std::optional<Failure> failure)
{
    std::lock_guard lock(m_mutex);
    m_storeFailure = std::move(failure);
}

void MemorySecretStore::failRemove(std::optional<Failure> failure)
{
    std::lock_guard lock(m_mutex);
    m_removeFailure = std::move(failure);
}

void MemorySecretStore::holdFinds(bool held)
{
    std::lock_guard lock(m_mutex);
    m_held = held;
    // Held finds and writes sleep on the same condition variable, so all are woken and each checks
    // its own hold.
    m_released.notify_all();
}

// The calls parked at this moment; the number falls again as they go on, whereas finds() only
// grows.
std::size_t MemorySecretStore::heldFinds() const
{
    std::lock_guard lock(m_mutex);
    return m_waiting;
}

void MemorySecretStore::holdWrites(bool held)
{
    std::lock_guard lock(m_mutex);
    m_writesHeld = held;
    m_released.notify_all();
}

std::size_t MemorySecretStore::heldWrites() const
{
    std::lock_guard lock(m_mutex);
    return m_writesWaiting;
}

std::size_t MemorySecretStore::finds() const
{
    std::lock_guard lock(m_mutex);
    return m_finds;
}

void MemorySecretStore::setWatchable(bool watchable)
{
    std::lock_guard lock(m_mutex);
    m_watchable = watchable;
    // Drops the whole set, so watches given out before stay silent, even after watching is allowed
    // again and a new set is made.
    if (!watchable)
        m_watchers.reset();
}

std::map<std::pair<std::string, std::string>, MemorySecretStore::Item> MemorySecretStore::items() const
{
    std::lock_guard lock(m_mutex);
    return m_items;
}

} // namespace tamblor
