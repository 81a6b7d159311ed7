/*
 * Implements one-shot cancellation on a state shared by sources and tokens. Callbacks register
 * under the state's mutex and get an id; cancel() flips the flag once, takes the whole callback
 * map and runs it with the mutex released. Registrations hold the state weakly, so they can
 * outlive it. A combined token has its own state, which callbacks registered on both parents
 * cancel.
 */
#include "support/Cancellation.h"

#include "support/Error.h"

#include <map>

namespace tamblor {

namespace detail {

struct CancellationState {
    std::mutex mutex;
    bool cancelled = false;
    std::uint64_t nextId = 1;
    std::map<std::uint64_t, std::function<void()>> callbacks;
    // Keeps parent registrations of a combined token alive.
    std::vector<CancellationRegistration> links;
    // The parents of a combined token: a parent that is itself a combined token (a temporary in
    // a chain of combined() calls) must live as long as its child, or nothing reaches the child.
    std::vector<std::shared_ptr<CancellationState>> parents;

    void cancel()
    {
        std::map<std::uint64_t, std::function<void()>> toRun;
        {
            std::lock_guard lock(mutex);
            if (cancelled)
                return;
            cancelled = true;
            // The callbacks are moved out so they run without the mutex: one that resets a
            // registration or queries the token locks this same non-recursive mutex and would
            // deadlock otherwise. They run in order of id, which is order of registration.
            toRun.swap(callbacks);
        }
        for (auto& [id, callback] : toRun)
            callback();
    }
};

} // namespace detail

CancellationRegistration::CancellationRegistration(std::weak_ptr<detail::CancellationState> state, std::uint64_t id)
    : m_state(std::move(state))
    , m_id(id)
{
}

CancellationRegistration::CancellationRegistration(CancellationRegistration&& other) noexcept
    : m_state(std::move(other.m_state))
    , m_id(other.m_id)
{
    // Zero marks a handle as empty, so the moved-from object's destructor unregisters nothing.
    other.m_id = 0;
}

CancellationRegistration& CancellationRegistration::operator=(CancellationRegistration&& other) noexcept
{
    if (this != &other) {
        reset();
        m_state = std::move(other.m_state);
        m_id = other.m_id;
        other.m_id = 0;
    }
    return *this;
}

CancellationRegistration::~CancellationRegistration()
{
    reset();
}

void CancellationRegistration::reset()
{
    if (m_id == 0)
        return;
    if (auto state = m_state.lock()) {
        std::lock_guard lock(state->mutex);
        // Once cancel() has taken the map this erases nothing, and reset() does not wait: the
        // callback may still run afterwards on the cancelling thread.
        state->callbacks.erase(m_id);
    }
    m_state.reset();
    m_id = 0;
}

bool CancellationToken::isCancelled() const
{
    if (!m_state)
        return false;
    std::lock_guard lock(m_state->mutex);
    return m_state->cancelled;
}

void CancellationToken::throwIfCancelled() const
{
    if (isCancelled())
        throw Cancelled();
}

CancellationRegistration CancellationToken::onCancel(std::function<void()> callback) const
{
    if (!m_state)
        return {};
    std::uint64_t id = 0;
    {
        std::lock_guard lock(m_state->mutex);
        if (!m_state->cancelled) {
            id = m_state->nextId++;
            m_state->callbacks.emplace(id, std::move(callback));
        }
    }
    // Ids start at 1, so 0 means the token had already fired. The callback was not moved from in
    // that case and runs here, after the lock is released.
    if (id == 0) {
        callback();
        return {};
    }
    return CancellationRegistration(m_state, id);
}

CancellationToken CancellationToken::combined(const CancellationToken& other) const
{
    if (!m_state)
        return other;
    if (!other.m_state)
        return *this;
    CancellationSource source;
    auto state = source.token().m_state;
    std::weak_ptr<detail::CancellationState> weak = state;
    // Captured weakly because the parents store this callback while the new state owns the
    // parents; a strong pointer would form a cycle that is never freed.
    auto forward = [weak] {
        if (auto s = weak.lock())
            s->cancel();
    };
    // If a parent has already fired, forward runs inside onCancel and the combined token starts
    // out cancelled. The second parent firing later changes nothing, since cancel() acts once.
    auto first = onCancel(forward);
    auto second = other.onCancel(forward);
    {
        std::lock_guard lock(state->mutex);
        state->links.push_back(std::move(first));
        state->links.push_back(std::move(second));
        state->parents.push_back(m_state);
        state->parents.push_back(other.m_state);
    }
    return CancellationToken(state);
}

CancellationSource::CancellationSource()
    : m_state(std::make_shared<detail::CancellationState>())
{
}

void CancellationSource::cancel()
{
    m_state->cancel();
}

bool CancellationSource::isCancelled() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->cancelled;
}

} // namespace tamblor
