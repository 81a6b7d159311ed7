#pragma once

#include "panel/PanelPages.h"
#include "platform/Workspace.h"
#include "support/Scheduler.h"

#include <QRect>

#include <functional>
#include <memory>
#include <optional>

namespace tamblor {

class HotkeyCapture;
class PanelModel;
class Popover;

// Opens and closes the panel's pop-up from the tray icon. Opening remembers the application the
// user came from, puts the panel back on its tab column, refreshes it and shows the pop-up under
// the icon; closing cancels a key capture and, when the program is still in front, hands the
// focus back to that application. A click on the icon while the pop-up is open only closes it:
// the press outside closes it first, and the icon's activation that follows is not an opening.
// Main thread only.
class PopoverHost final {
public:
    struct Hooks {
        // The tray icon's rectangle in global coordinates; none when the tray doesn't say.
        std::function<std::optional<QRect>()> iconGeometry;
        // Copies the application's state into the model.
        std::function<void()> refreshPanel;
        // Fetches the model catalogue when it is stale and a key is there (after every opening).
        std::function<void()> refreshCatalogIfStale;
        // Brings an application's window to the front.
        std::function<void(const RunningApplication&)> activate;
    };

    // The icon's activation that follows the press closing the pop-up comes within this time.
    static constexpr Scheduler::Duration clickPairing = std::chrono::milliseconds(500);

    PopoverHost(PanelModel& model,
        Scheduler& scheduler,
        Workspace* workspace,
        HotkeyCapture& capture,
        PanelPageMakers makers,
        Hooks hooks);
    ~PopoverHost();
    PopoverHost(const PopoverHost&) = delete;
    PopoverHost& operator=(const PopoverHost&) = delete;

    // Opens the pop-up, or closes it when it is shown.
    void togglePanel();
    // After every close of the pop-up.
    void popoverDidClose();
    bool isShown() const;
    // Closes it when it is shown (a panel action that leaves the panel).
    void close();

    // Keeps the pop-up open while the panel shows a window of its own (the application chooser):
    // it is a pop-up again, where it was, once the last hold is gone. Holding before the first
    // opening does nothing.
    class Hold final {
    public:
        Hold() = default;
        explicit Hold(std::weak_ptr<PopoverHost*> host);
        Hold(Hold&& other) noexcept;
        Hold& operator=(Hold&& other) noexcept;
        ~Hold();

    private:
        void release();
        std::weak_ptr<PopoverHost*> m_host;
    };
    Hold holdOpen();

    // Made on the first opening; null before.
    Popover* popover() const { return m_popover.get(); }
    const std::optional<RunningApplication>& previousApp() const { return m_previousApp; }

private:
    PanelModel& m_model;
    Scheduler& m_scheduler;
    Workspace* m_workspace;
    HotkeyCapture& m_capture;
    PanelPageMakers m_makers;
    Hooks m_hooks;
    std::unique_ptr<Popover> m_popover;
    std::optional<RunningApplication> m_previousApp;
    // When a press outside, on the icon (or anywhere when the icon's place is unknown), closed it.
    std::optional<Scheduler::TimePoint> m_closedByIconPress;
    int m_holds = 0;
    std::shared_ptr<PopoverHost*> m_self;
};

} // namespace tamblor
