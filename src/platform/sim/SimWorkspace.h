#pragma once

#include "platform/Workspace.h"

#include <mutex>
#include <vector>

namespace tamblor {

// A desktop whose frontmost application the test sets.
class SimWorkspace final : public Workspace {
public:
    explicit SimWorkspace(std::int32_t ownPid = 4242)
        : m_ownPid(ownPid)
    {
    }

    std::optional<RunningApplication> frontmostApplication() override
    {
        std::lock_guard lock(m_mutex);
        return m_frontmost;
    }
    bool hasActiveWindow() override
    {
        std::lock_guard lock(m_mutex);
        return !m_desktopInFront;
    }
    bool isOwnApplication(const RunningApplication& application) const override { return application.pid == m_ownPid; }

    std::optional<std::string> frontmostPrimarySelection() override
    {
        std::lock_guard lock(m_mutex);
        return m_primary;
    }

    // Recorded; the application comes in front.
    bool activate(const RunningApplication& application) override
    {
        std::lock_guard lock(m_mutex);
        activated.push_back(application);
        m_frontmost = application;
        m_desktopInFront = false;
        return true;
    }
    bool open(const std::string& address) override
    {
        std::lock_guard lock(m_mutex);
        opened.push_back(address);
        return true;
    }
    bool reveal(const std::filesystem::path& file) override
    {
        std::lock_guard lock(m_mutex);
        revealed.push_back(file);
        return true;
    }
    // What was activated, opened and revealed, in order.
    std::vector<RunningApplication> activated;
    std::vector<std::string> opened;
    std::vector<std::filesystem::path> revealed;

    void setPrimarySelection(std::optional<std::string> text)
    {
        std::lock_guard lock(m_mutex);
        m_primary = std::move(text);
    }
    // Without an application, some window whose owner is unknown is active.
    void setFrontmost(std::optional<RunningApplication> application)
    {
        std::lock_guard lock(m_mutex);
        m_frontmost = std::move(application);
        m_desktopInFront = false;
    }
    // No window is active: the desktop was clicked, or every window is minimised.
    void showDesktop()
    {
        std::lock_guard lock(m_mutex);
        m_frontmost.reset();
        m_desktopInFront = true;
    }
    std::int32_t ownPid() const { return m_ownPid; }

private:
    std::mutex m_mutex;
    std::optional<RunningApplication> m_frontmost;
    std::optional<std::string> m_primary;
    bool m_desktopInFront = false;
    std::int32_t m_ownPid;
};

} // namespace tamblor
