#pragma once

#include "support/Cancellation.h"

#include <memory>
#include <mutex>

namespace tamblor {

class ChildProcess;

// Kills a child's process group on the thread that cancels, the moment it does, rather than when
// the thread that waits for the child next looks: at key-up the final transcription starts at
// once and must not share the cores with a live pass. Let go (release or destroy) before the
// child is reaped, so a late cancel never signals a reused pid.
class KillOnCancel final {
public:
    KillOnCancel(ChildProcess& child, const CancellationToken& cancel);
    ~KillOnCancel();
    KillOnCancel(const KillOnCancel&) = delete;
    KillOnCancel& operator=(const KillOnCancel&) = delete;

    // From here on a cancel leaves the child alone. Waits for a kill under way.
    void release();

private:
    struct Target {
        std::mutex mutex;
        ChildProcess* child = nullptr;
    };
    std::shared_ptr<Target> m_target;
    CancellationRegistration m_registration;
};

} // namespace tamblor
