#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace tamblor::test {

// Waits in real time until `done` holds, for at most `limit`: for tests that wait on other
// processes, threads or the X server (a virtual clock drives everything else). Between checks it
// runs `turn` when given (Qt's events, a scheduler's posted work, keys to send …) and pauses a few
// milliseconds, so it never spins. Checks once more at the limit. Main thread of the test.
inline bool pollUntil(const std::function<bool()>& done,
    std::chrono::milliseconds limit,
    const std::function<void()>& turn = {},
    std::chrono::milliseconds pause = std::chrono::milliseconds(5))
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (done())
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        if (turn)
            turn();
        std::this_thread::sleep_for(pause);
    }
}

} // namespace tamblor::test
