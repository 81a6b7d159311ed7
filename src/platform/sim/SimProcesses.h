#pragma once

#include "platform/Processes.h"

#include <map>
#include <vector>

namespace tamblor {

// A made-up process table for tests: processes are added and removed by hand, and forced quits are
// recorded (and remove the process).
class SimProcesses final : public Processes {
public:
    explicit SimProcesses(Identity self);

    Identity self() const override { return m_self; }
    std::optional<Identity> inspect(int pid) const override;
    void forceQuit(int pid) override;

    void add(Identity process) { m_table[process.pid] = std::move(process); }
    void remove(int pid) { m_table.erase(pid); }
    const std::vector<int>& forceQuits() const { return m_forceQuits; }

private:
    Identity m_self;
    std::map<int, Identity> m_table;
    std::vector<int> m_forceQuits;
};

} // namespace tamblor
