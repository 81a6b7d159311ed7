#pragma once

#include "pill/PillModel.h"
#include "pill/PillPresenter.h"
#include "platform/Accessibility.h"
#include "platform/Screens.h"
#include "support/Scheduler.h"
#include "text/TextDesktop.h"

#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace tamblor {

class Icons;
class PillWindow;

// Owns the pill's windows and its model: shows a phase, hides it now or after a delay, sizes the
// window for the phase, places it (bottom or top of the screen under the mouse, beside the text
// caret, or hanging from a notch), paces live words onto the screen and runs the settings
// preview. Everything runs on the main thread and its timers on the Scheduler; only the caret
// lookup runs on the accessibility thread (the desktop's background executor).
class PillWindowController final : public PillPresenter {
public:
    static constexpr double revealTick = 0.03;
    static constexpr double previewTick = 0.08;
    static constexpr double cursorFallback = 0.15;

    // `desktop` answers the caret lookup for "cursor"; without one the pill goes to the bottom.
    PillWindowController(Scheduler& scheduler, Screens& screens, std::optional<TextDesktop> desktop, Icons& icons);
    PillWindowController(Scheduler& scheduler, Screens& screens, std::optional<TextDesktop> desktop);
    ~PillWindowController() override;
    PillWindowController(const PillWindowController&) = delete;
    PillWindowController& operator=(const PillWindowController&) = delete;

    PillModel& model() override { return m_model; }
    std::string position() const override { return m_position; }
    void setPosition(const std::string& position) override;
    void show(const PillModel::Phase& phase) override;
    void hide() override;
    void scheduleHide(double seconds) override;
    void setLive(const std::string& settled, const std::string& guess) override;
    void resize() override;
    void preview(double seconds) override;
    std::string debugDescription() const override;
    bool drawsGlass() const override;

    // The window that is the pill now (the notch window while in the notch).
    PillWindow& panel() const { return *m_panel; }
    // The current panel's frame in global coordinates.
    GlobalRect frame() const;
    // Content size for the current phase; the notch canvas while in the notch.
    PillModel::Size size() const { return m_size; }
    bool isPreviewing() const { return m_isPreviewing; }
    std::optional<GlobalRect> anchor() const { return m_anchor; }
    bool hasNotchPanel() const { return m_notchPanel != nullptr; }
    bool isShownInNotch() const { return m_shownInNotch; }

    // The pause before the next live word with this many waiting: 0.7 s shared among them,
    // between 0.045 and 0.14 s.
    static double revealGap(std::size_t remaining);

private:
    void present();
    void revealNext();
    void startReveal();
    void stopReveal();
    void previewNext();
    void stopPreview();
    // Every show and hide starts a new generation: a delayed hide acts only in its own.
    void nextGeneration();
    void scheduleHideItem(double seconds, bool onlyWhilePreviewing);

    // Placement.
    void updateNotch();
    void presentInNotch(const NotchGeometry& notch);
    void leaveNotch();
    void reposition(bool animate);
    void placePanel(GlobalPoint origin, bool animate);
    void findCursorThenPresent();
    void caretAnswered(std::uint64_t token, std::optional<ScreenRect> caret);

    Scheduler& m_scheduler;
    Screens& m_screens;
    std::optional<TextDesktop> m_desktop;
    Icons& m_icons;
    PillModel m_model;

    Scheduler::TimerId m_revealTimer = 0;
    bool m_revealing = false;
    std::optional<Scheduler::TimePoint> m_lastReveal;
    Scheduler::TimerId m_previewTimer = 0;
    bool m_isPreviewing = false;
    std::mt19937 m_random{std::random_device{}()};

    PillModel::Size m_size{260, 40};
    std::unique_ptr<PillWindow> m_window;
    PillWindow* m_panel = nullptr;
    std::vector<Scheduler::TimerId> m_hides;
    std::uint64_t m_generation = 0;
    std::unique_ptr<PillWindow> m_notchPanel;
    std::optional<NotchGeometry> m_notchPanelFor;
    bool m_shownInNotch = false;

    std::string m_position = "bottom";
    std::optional<GlobalRect> m_anchor;
    std::uint64_t m_cursorLookup = 0;
    Scheduler::TimerId m_cursorTimer = 0;
    // Lets answers from the accessibility thread notice that the controller is gone.
    std::shared_ptr<PillWindowController*> m_self;
};

} // namespace tamblor
