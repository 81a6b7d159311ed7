#include "app/ScriptedFilePanels.h"

#include "support/Scheduler.h"

namespace tamblor::testing {

Task<std::optional<std::filesystem::path>> ScriptedFilePanels::save(SavePanel panel, CancellationToken token)
{
    token.throwIfCancelled();
    shown.emplace_back(std::move(panel));
    co_return next();
}

Task<std::optional<std::filesystem::path>> ScriptedFilePanels::open(OpenPanel panel, CancellationToken token)
{
    token.throwIfCancelled();
    shown.emplace_back(std::move(panel));
    co_return next();
}

void ScriptedFilePanels::script(std::vector<std::optional<std::filesystem::path>> answers)
{
    m_script.insert(m_script.end(), answers.begin(), answers.end());
}

std::optional<std::filesystem::path> ScriptedFilePanels::next()
{
    if (m_script.empty())
        return std::nullopt;
    auto answer = m_script.front();
    m_script.pop_front();
    return answer;
}

} // namespace tamblor::testing
