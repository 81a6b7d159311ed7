/*
 * Carries out what the panel and the menu ask for outside the program's own windows: permission
 * links, files opened through the workspace, and the login entry. What the panel opens closes the
 * pop-up first, then goes to the workspace, a detached process, the pool or an alert. Login
 * changes run through setLaunchAtLogin(), which logs a failure and returns its reason, so each
 * caller decides how to show it.
 */
#include "app/LinkActions.h"

#include "app/PrivacyLinks.h"
#include "notes/Inbox.h"
#include "platform/LoginItem.h"
#include "platform/Workspace.h"
#include "settings/Log.h"
#include "settings/Paths.h"
#include "support/Executor.h"
#include "support/KeyFreeEnvironment.h"
#include "support/MainThread.h"
#include "support/Task.h"

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace tamblor {

LinkActions::LinkActions(Services services)
    : m_services(std::move(services))
{
}

void LinkActions::close()
{
    if (closePopover)
        closePopover();
}

void LinkActions::openPrivacyLink(const std::string& anchor)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    const auto action = PrivacyLinks::action(anchor);
    if (!action) {
        Log::error("Unknown permission link: " + anchor);
        return;
    }
    switch (*action) {
    case PrivacyLinks::Action::switchOnAccessibility: {
        if (!m_services.switchOnAccessibility)
            return;
        // The lambda captures nothing and gets all it needs as parameters, because these live in
        // the coroutine's frame, while captures would go with the lambda at the end of this case.
        // The pool is only referred to, so it must outlive the job.
        auto switchOn = [](std::function<bool()> job, Executor& pool, CancellationToken token) -> Task<void> {
            const bool on = co_await pool.run(std::move(job), std::move(token));
            Log::info(on ? "Desktop accessibility is on" : "Desktop accessibility couldn't be switched on");
        };
        switchOn(m_services.switchOnAccessibility, m_services.pool, m_services.token).detach();
        return;
    }
    case PrivacyLinks::Action::soundSettings: {
        const auto command = PrivacyLinks::installedSoundSettings();
        if (!command) {
            Log::error("No sound settings program is installed");
            return;
        }
        // The first element is the program and the rest are its arguments: {"a", "b", "c"} starts
        // a with b and c. The list must not be empty.
        const std::vector<std::string> arguments(command->begin() + 1, command->end());
        if (!KeyFreeEnvironment::startDetached(command->front(), arguments))
            Log::error("Couldn't start " + command->front());
        return;
    }
    case PrivacyLinks::Action::explainKeyEvents:
        m_services.showAlert(PrivacyLinks::keyEventsExplanation());
        return;
    }
}

void LinkActions::openPrivacy(const std::string& anchor)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    close();
    openPrivacyLink(anchor);
}

void LinkActions::openSettingsFile()
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    close();
    const std::filesystem::path file = Paths::configFile();
    std::error_code error;
    // With an error code, exists() doesn't throw but returns false, so a file that can't be looked
    // up is treated as missing.
    if (!std::filesystem::exists(file, error)) {
        // Loading writes the template when the file is missing.
        try {
            m_services.loadSettings();
        } catch (const std::exception&) {
        }
    }
    Workspace* workspace = m_services.workspace;
    if (!workspace)
        return;
    // When open() returns false, reveal() is tried, so the user can still get to the file.
    if (!workspace->open(file.string()))
        workspace->reveal(file);
}

void LinkActions::openLog()
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    close();
    const std::filesystem::path file = Paths::logFile();
    std::error_code error;
    if (!std::filesystem::exists(file, error)) {
        Log::error("No log file to open yet");
        return;
    }
    if (m_services.workspace)
        m_services.workspace->open(file.string());
}

void LinkActions::revealNotesFile()
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    close();
    if (m_services.workspace)
        m_services.workspace->reveal(Inbox::noteFile());
}

std::optional<std::string> LinkActions::setLaunchAtLogin(bool on)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    std::optional<std::string> failed;
    if (!m_services.loginItem) {
        failed = "Starting at login isn't available on this desktop.";
    } else {
        try {
            // Asked before registerItem(), since registering switches such an entry on again and
            // the answer would be lost. Switching off skips the question.
            const bool switchedOff = on && m_services.loginItem->isSwitchedOffByDesktop();
            if (on)
                m_services.loginItem->registerItem();
            else
                m_services.loginItem->unregisterItem();
            if (switchedOff)
                Log::info("Launch at login: the entry that the desktop's startup settings had switched off is on "
                          "again");
        } catch (const LoginItem::LoginItemError& failure) {
            failed = failure.description();
        }
    }
    if (failed)
        Log::error("Launch at login: " + *failed);
    // These run after a failure too, so that the panel and the menu can show the state that really
    // holds.
    if (refreshPanel)
        refreshPanel();
    if (scheduleMenuUpdate)
        scheduleMenuUpdate();
    return failed;
}

void LinkActions::followThisCopy()
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    if (!m_services.loginItem)
        return;
    try {
        // No value means there is nothing to report; an empty string means the entry started no
        // program.
        if (const auto earlier = m_services.loginItem->followThisProgram())
            Log::info("Launch at login: the entry started " + (earlier->empty() ? "no program" : *earlier)
                + "; it starts this copy now");
    } catch (const LoginItem::LoginItemError& failure) {
        Log::error("Launch at login: " + failure.description());
    }
}

void LinkActions::toggleLogin()
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    // Without a login item this gives true, so setLaunchAtLogin() returns its reason and the alert
    // appears instead of nothing happening.
    const bool on = !(m_services.loginItem && m_services.loginItem->isRegistered());
    if (const auto failed = setLaunchAtLogin(on))
        m_services.showAlert(Alert{"Couldn't change Launch at Login",
            *failed + "\n\nMake sure Tamblor can write to your desktop's autostart folder and try again.", {}, 0});
}

} // namespace tamblor
