/*
 * Uses the eventfd's counter as the signal: notify() adds one, and drain() reads the sum, which
 * sets it back to zero.
 */
#include "support/WakeSignal.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#include <sys/eventfd.h>
#include <unistd.h>

namespace tamblor {

WakeSignal::WakeSignal()
    : m_fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
    if (m_fd < 0) {
        throw WakeSignalError(std::string("Couldn't create a wake-up signal: ") + std::strerror(errno));
    }
}

WakeSignal::~WakeSignal()
{
    ::close(m_fd);
}

void WakeSignal::notify() const
{
    const std::uint64_t one = 1;
    // EAGAIN means the counter is saturated: a wake-up is pending anyway.
    [[maybe_unused]] const auto written = ::write(m_fd, &one, sizeof one);
}

bool WakeSignal::drain() const
{
    std::uint64_t count = 0;
    // After three notifications one read gives 3 and the answer is true; the next read fails at
    // once, as the descriptor doesn't block, and the answer is false.
    return ::read(m_fd, &count, sizeof count) == static_cast<ssize_t>(sizeof count) && count > 0;
}

} // namespace tamblor
