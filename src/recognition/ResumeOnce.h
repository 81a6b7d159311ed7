#pragma once

#include <atomic>

namespace tamblor {

// The one-shot guard with which two racing tasks agree which of them finishes a shared wait:
// the first claim() answers true, every later one false, from any thread.
class ResumeOnce final {
public:
    bool claim() { return !m_done.exchange(true, std::memory_order_acq_rel); }

private:
    std::atomic<bool> m_done{false};
};

} // namespace tamblor
