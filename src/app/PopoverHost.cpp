/*
 * Runs the life of the tray panel's pop-up, which is built on the first opening and reused after
 * that. togglePanel() opens or closes it, and every close comes back through onClosed to
 * popoverDidClose(), which notes a press on the icon for the next toggle and posts the return of
 * the focus. Holds and posted work reach the host through m_self, a shared pointer whose target is
 * nulled when the host goes.
 */
#include "app/PopoverHost.h"

#include "app/HotkeyCapture.h"
#include "app/Popover.h"
#include "panel/PanelModel.h"
#include "support/MainThread.h"

#include <utility>

namespace tamblor {

PopoverHost::PopoverHost(PanelModel& model,
    Scheduler& scheduler,
    Workspace* workspace,
    HotkeyCapture& capture,
    PanelPageMakers makers,
    Hooks hooks)
    : m_model(model)
    , m_scheduler(scheduler)
    , m_workspace(workspace)
    , m_capture(capture)
    , m_makers(std::move(makers))
    , m_hooks(std::move(hooks))
    , m_self(std::make_shared<PopoverHost*>(this))
{
}

PopoverHost::~PopoverHost()
{
    *m_self = nullptr;
    // The pop-up is a member and outlives this body, so the callback that captures this is taken
    // off first.
    if (m_popover)
        m_popover->onClosed = nullptr;
}

bool PopoverHost::isShown() const
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    return m_popover && m_popover->isVisible();
}

void PopoverHost::close()
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    if (isShown())
        m_popover->close();
}

void PopoverHost::togglePanel()
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    if (isShown()) {
        m_popover->close();
        return;
    }
    // The mark is used up by the first activation after it, paired or not. An activation 120 ms
    // after the closing press is swallowed; one 800 ms after it opens the panel.
    if (m_closedByIconPress) {
        const bool paired = m_scheduler.now() - *m_closedByIconPress <= clickPairing;
        m_closedByIconPress.reset();
        if (paired)
            return; // this click already closed it
    }
    if (m_workspace) {
        const auto front = m_workspace->frontmostApplication();
        // When the program itself is in front, the application remembered earlier is kept.
        if (front && !m_workspace->isOwnApplication(*front))
            m_previousApp = front;
    }
    m_model.modify([](PanelModel::State& s) {
        s.showingModelPicker = false;
        s.showingAppStyles = false;
        s.showingEditGuide = false;
        s.showingHistory = false;
    });
    // Comes after m_previousApp is set and before the pop-up shows, so the panel appears with
    // current values.
    if (m_hooks.refreshPanel)
        m_hooks.refreshPanel();
    if (!m_popover) {
        m_popover = std::make_unique<Popover>(m_model, m_scheduler, m_makers);
        m_popover->onClosed = [this] { popoverDidClose(); };
        m_popover->swallowKeys = [this] { return m_capture.keepsKeys(); };
    }
    m_popover->open(m_hooks.iconGeometry ? m_hooks.iconGeometry() : std::nullopt);
    if (m_hooks.refreshCatalogIfStale)
        m_hooks.refreshCatalogIfStale();
}

void PopoverHost::popoverDidClose()
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    if (m_capture.isCapturing())
        m_capture.end(std::nullopt);
    // An Escape leaves no closing press, so the next click on the icon opens at once. With the
    // icon's place unknown, a press anywhere outside counts as one on the icon.
    if (m_popover && m_popover->closingPress()) {
        const auto icon = m_hooks.iconGeometry ? m_hooks.iconGeometry() : std::nullopt;
        if (!icon || !icon->isValid() || icon->contains(*m_popover->closingPress()))
            m_closedByIconPress = m_scheduler.now();
    }
    // Runs later from the scheduler, when the host may be gone: the weak pointer and the null
    // check both guard against that.
    m_scheduler.post([weak = std::weak_ptr<PopoverHost*>(m_self)] {
        const auto self = weak.lock();
        if (!self || !*self)
            return;
        PopoverHost& host = **self;
        if (!host.m_workspace || !host.m_previousApp || !host.m_hooks.activate)
            return;
        // Only while the program is still in front: a click into another application keeps it there.
        const auto front = host.m_workspace->frontmostApplication();
        if (front && host.m_workspace->isOwnApplication(*front))
            host.m_hooks.activate(*host.m_previousApp);
    });
}

PopoverHost::Hold PopoverHost::holdOpen()
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    if (!m_popover)
        return {};
    // Only the first hold switches the pop-up and only the last release switches it back, so holds
    // may overlap.
    if (m_holds++ == 0)
        m_popover->setTransient(false);
    return Hold(m_self);
}

PopoverHost::Hold::Hold(std::weak_ptr<PopoverHost*> host)
    : m_host(std::move(host))
{
}

// Empties the source, so that one hold is counted down once.
PopoverHost::Hold::Hold(Hold&& other) noexcept
    : m_host(std::exchange(other.m_host, {}))
{
}

PopoverHost::Hold& PopoverHost::Hold::operator=(Hold&& other) noexcept
{
    if (this != &other) {
        // Gives up the hold it already has before taking the other, or m_holds would never return
        // to 0.
        release();
        m_host = std::exchange(other.m_host, {});
    }
    return *this;
}

PopoverHost::Hold::~Hold()
{
    release();
}

void PopoverHost::Hold::release()
{
    // Cleared before use, so a second release does nothing; an empty hold ends here too.
    const auto host = std::exchange(m_host, {}).lock();
    if (!host || !*host)
        return;
    PopoverHost& self = **host;
    if (--self.m_holds == 0 && self.m_popover)
        self.m_popover->setTransient(true);
}

} // namespace tamblor
