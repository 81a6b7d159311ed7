/*
 * Records each panel shown and answers it from the test's scripts. File panels finish at once with
 * what next() takes from the queue, while the application chooser suspends its caller on a shared
 * outcome. That outcome is completed either by answerChooser or by a cancellation posted to the
 * scheduler.
 */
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

Task<std::optional<DesktopEntry>> ScriptedFilePanels::chooseApp(AppPanel panel, CancellationToken token)
{
    token.throwIfCancelled();
    // Copied here because the panel itself is moved into m_openChooser below, where answerChooser
    // needs its application list.
    shown.emplace_back(panel);
    SharedOutcome<std::optional<DesktopEntry>> outcome(m_scheduler);
    m_openChooser.emplace(OpenChooser{std::move(panel), outcome});
    Scheduler* scheduler = &m_scheduler;
    CancellationRegistration registration = token.onCancel([scheduler, outcome]() mutable {
        scheduler->post([outcome]() mutable { outcome.fail(std::make_exception_ptr(Cancelled())); });
    });
    co_return co_await outcome.wait();
}

void ScriptedFilePanels::answerChooser()
{
    if (!chooserOpen())
        return;
    std::optional<std::string> id;
    if (!m_chooserScript.empty()) {
        id = m_chooserScript.front();
        m_chooserScript.pop_front();
    }
    std::optional<DesktopEntry> chosen;
    for (const DesktopEntry& app : m_openChooser->panel.applications)
        if (id && app.id == *id)
            chosen = app;
    // The chooser is cleared before its outcome is completed, so a new chooser opened in response
    // is not wiped out by the reset.
    auto outcome = m_openChooser->outcome;
    m_openChooser.reset();
    outcome.succeed(std::move(chosen));
}

void ScriptedFilePanels::script(std::vector<std::optional<std::filesystem::path>> answers)
{
    // Adds to the answers still waiting, whereas scriptChooser replaces them.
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
