#pragma once

#include "platform/Processes.h"

namespace tamblor {

// Processes through /proc: owner from /proc/<pid>/status, program from /proc/<pid>/exe, start time
// from /proc/<pid>/stat. Another user's process gives no program path unless we may read it.
class ProcFsProcesses final : public Processes {
public:
    Identity self() const override;
    std::optional<Identity> inspect(int pid) const override;
    bool isPresent(int pid) const override;
    void forceQuit(int pid) override;
};

} // namespace tamblor
