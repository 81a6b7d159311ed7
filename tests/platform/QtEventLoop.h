#pragma once

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <chrono>
#include <functional>

namespace tamblor::testing {

// The Qt application of a test process that talks to the real desktop (D-Bus, X11, Qt timers).
template <typename Application = QCoreApplication>
void ensureQtApplication()
{
    static int argc = 1;
    static char name[] = "tamblor-tests";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance())
        new Application(argc, argv);
}

// Runs the Qt main loop until the predicate holds or the real-time limit passes: for tests
// that wait on other processes (the sound server, the X server, D-Bus peers).
inline bool runEventsUntil(const std::function<bool()>& predicate, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!predicate()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        QEventLoop slice; // up to 10 ms of events, without spinning
        QTimer::singleShot(10, &slice, &QEventLoop::quit);
        slice.exec();
    }
    return true;
}

inline void runEventsFor(std::chrono::milliseconds duration)
{
    runEventsUntil([] { return false; }, duration);
}

} // namespace tamblor::testing
