#pragma once

#include "support/WakeSignal.h"

#include <optional>

namespace tamblor {

// Brings the requests to quit that come from outside the main loop into it: SIGTERM, SIGINT and
// another copy of the program asking this one to quit (on the instance registry's thread). The
// signal handlers only wake fd(); the main loop watches fd() and calls take(). One per process.
class QuitRequests final {
public:
    enum class Reason { terminateSignal, interruptSignal, anotherCopy };

    // Installs the handlers for SIGTERM and SIGINT.
    QuitRequests();
    // Puts the default handlers back.
    ~QuitRequests();
    QuitRequests(const QuitRequests&) = delete;
    QuitRequests& operator=(const QuitRequests&) = delete;

    // Readable while a request waits.
    int fd() const { return m_wake.fd(); }
    // The first request that came since the last call, or none.
    std::optional<Reason> take();
    // From any thread.
    void requestFromAnotherCopy();

    // "SIGTERM", "SIGINT", "another copy is starting".
    static const char* describe(Reason reason);

private:
    WakeSignal m_wake;
};

} // namespace tamblor
