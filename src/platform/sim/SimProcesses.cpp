/*
 * Looks processes up by pid in a table that holds the program itself from the start; a forced quit
 * is recorded even for a pid not in the table.
 */
#include "platform/sim/SimProcesses.h"

namespace tamblor {

SimProcesses::SimProcesses(Identity self)
    : m_self(std::move(self))
{
    m_table[m_self.pid] = m_self;
}

std::optional<Processes::Identity> SimProcesses::inspect(int pid) const
{
    const auto found = m_table.find(pid);
    if (found == m_table.end())
        return std::nullopt;
    return found->second;
}

void SimProcesses::forceQuit(int pid)
{
    m_forceQuits.push_back(pid);
    m_table.erase(pid);
}

} // namespace tamblor
