#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace tamblor {

namespace detail {
struct CancellationState;
}

// A handle on a cancellation callback; unregisters it when destroyed or reset.
class CancellationRegistration final {
public:
    CancellationRegistration() = default;
    CancellationRegistration(std::weak_ptr<detail::CancellationState> state, std::uint64_t id);
    CancellationRegistration(CancellationRegistration&& other) noexcept;
    CancellationRegistration& operator=(CancellationRegistration&& other) noexcept;
    CancellationRegistration(const CancellationRegistration&) = delete;
    CancellationRegistration& operator=(const CancellationRegistration&) = delete;
    ~CancellationRegistration();

    void reset();

private:
    std::weak_ptr<detail::CancellationState> m_state;
    std::uint64_t m_id = 0;
};

// Read side of a cancellation: cheap to copy, may be checked from any thread.
// A default-constructed token can never be cancelled.
class CancellationToken final {
public:
    CancellationToken() = default;

    bool isCancelled() const;
    bool canBeCancelled() const { return m_state != nullptr; }
    // Throws Cancelled when the token has fired.
    void throwIfCancelled() const;

    // Runs callback once when the token fires (at once, on this thread, when it already has).
    // Callbacks run on the thread that calls cancel(); keep them short and thread-safe.
    [[nodiscard]] CancellationRegistration onCancel(std::function<void()> callback) const;

    // A token that fires when either this one or other fires.
    CancellationToken combined(const CancellationToken& other) const;

private:
    friend class CancellationSource;
    explicit CancellationToken(std::shared_ptr<detail::CancellationState> state)
        : m_state(std::move(state))
    {
    }
    std::shared_ptr<detail::CancellationState> m_state;
};

// Write side: owned by whoever may cancel the work.
class CancellationSource final {
public:
    CancellationSource();

    CancellationToken token() const { return CancellationToken(m_state); }
    void cancel();
    bool isCancelled() const;

private:
    std::shared_ptr<detail::CancellationState> m_state;
};

} // namespace tamblor
