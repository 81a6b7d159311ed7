#pragma once

#include "Polling.h"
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
    const auto slice = [] {
        QEventLoop events; // up to 10 ms of events, without spinning
        QTimer::singleShot(10, &events, &QEventLoop::quit);
        events.exec();
    };
    return test::pollUntil(predicate, limit, slice, std::chrono::milliseconds(0));
}

inline void runEventsFor(std::chrono::milliseconds duration)
{
    runEventsUntil([] { return false; }, duration);
}

} // namespace tamblor::testing
