// Where the pill window goes: the screen edge, the caret, or the notch.
#include "pill/PillPlacement.h"
#include "pill/PillWindow.h"
#include "pill/PillWindowController.h"
#include "support/Executor.h"
#include "text/TextCursor.h"

#include <cmath>

namespace tamblor {

// Writes the model only when the answer differs from what it holds, so a repeated call with
// nothing new leaves it untouched. No screen under the mouse counts as no notch.
void PillWindowController::updateNotch()
{
    // reposition() goes by the model's notch, not by m_position, so a notch left here would still
    // steer the pill after the setting changed.
    if (m_position != "notch") {
        if (m_model.notch())
            m_model.setNotch(std::nullopt);
        return;
    }
    const auto screen = PillPlacement::screenUnderMouse(m_screens);
    const std::optional<NotchGeometry> notch = screen ? PillPlacement::notchOf(*screen) : std::nullopt;
    if (notch != m_model.notch())
        m_model.setNotch(notch);
}

// Keeps one panel per notch geometry: a call with the same notch reuses it, while a different
// notch discards it and builds, places and presents a new one.
void PillWindowController::presentInNotch(const NotchGeometry& notch)
{
    const PillModel::Size canvas = PillPlacement::notchCanvas(notch);
    if (m_notchPanel && m_notchPanelFor != notch) {
        m_notchPanel->orderOut();
        // m_panel is a plain pointer to whichever window is current; it must move to m_window
        // before the reset below, or it would dangle.
        if (m_panel == m_notchPanel.get())
            m_panel = m_window.get();
        m_notchPanel.reset();
    }
    if (!m_notchPanel) {
        m_notchPanel = std::make_unique<PillWindow>(m_model, m_scheduler, m_icons, m_screens);
        m_notchPanel->setContentSize(canvas);
        std::optional<Screens::Screen> screen;
        // The geometry carries no screen, so the screen is found by comparing notches; the first
        // match wins, with the main screen as fallback.
        for (const Screens::Screen& candidate : m_screens.screens()) {
            if (PillPlacement::notchOf(candidate) == notch) {
                screen = candidate;
                break;
            }
        }
        if (!screen)
            screen = m_screens.mainScreen();
        if (screen) {
            const GlobalPoint origin = PillPlacement::notchOrigin(notch, canvas, screen->frame);
            const ScreenRect rect
                = PillPlacement::topLeftRect({origin.x, origin.y, canvas.width, canvas.height}, m_screens.flipHeight());
            m_notchPanel->placeAt(QPoint(int(std::lround(rect.x)), int(std::lround(rect.y))), false);
        }
        m_notchPanel->present(!m_screens.blendsTranslucentWindows());
        m_notchPanelFor = notch;
    }
    if (m_panel != m_notchPanel.get()) {
        m_panel->orderOut();
        m_panel = m_notchPanel.get();
    }
    m_shownInNotch = true;
}

// The model's notch is cleared even when no panel was built. Otherwise m_window becomes current
// again with m_size, but nothing here presents it.
void PillWindowController::leaveNotch()
{
    if (m_model.notch())
        m_model.setNotch(std::nullopt);
    if (!m_notchPanel)
        return;
    m_notchPanel->orderOut();
    if (m_panel == m_notchPanel.get()) {
        m_panel = m_window.get();
        m_panel->setContentSize(m_size);
    }
    m_notchPanel.reset();
    m_notchPanelFor.reset();
    m_shownInNotch = false;
}

// Tries the caret anchor first, then the model's notch, then the screen edge. Only the caret
// branch honours `animate`; a "cursor" position without an anchor falls through to the others.
void PillWindowController::reposition(bool animate)
{
    const PillModel::Size size = m_panel->contentSize();
    if (m_position == "cursor" && m_anchor) {
        // The caret's midpoint picks the screen, since the mouse may be on another one.
        auto screen = PillPlacement::screenContaining(m_screens, {m_anchor->midX(), m_anchor->midY()});
        if (!screen)
            screen = m_screens.mainScreen();
        if (screen) {
            placePanel(PillPlacement::origin(*m_anchor, size, screen->visibleFrame), animate);
            return;
        }
    }
    const auto screen = PillPlacement::screenUnderMouse(m_screens);
    if (!screen)
        return;
    if (const auto notch = m_model.notch())
        placePanel(PillPlacement::notchOrigin(*notch, size, screen->frame), false);
    else
        placePanel(PillPlacement::edgeOrigin(m_position, size, screen->visibleFrame), false);
}

void PillWindowController::placePanel(GlobalPoint origin, bool animate)
{
    const PillModel::Size size = m_panel->contentSize();
    const ScreenRect rect
        = PillPlacement::topLeftRect({origin.x, origin.y, size.width, size.height}, m_screens.flipHeight());
    // Rounds to the nearest pixel on either side of zero: -10.6 gives -11, where a bare cast would
    // give -10.
    m_panel->placeAt(QPoint(int(std::lround(rect.x)), int(std::lround(rect.y))), animate);
}

// The lookup races a 150 ms timer. An answer after 40 ms presents the pill at the caret and the
// timer then finds it visible; one after 300 ms finds it already shown and slides it over. The
// token makes an answer to an earlier lookup count for nothing.
void PillWindowController::findCursorThenPresent()
{
    const std::uint64_t token = ++m_cursorLookup;
    // Without this, the timer could present the pill at the previous lookup's caret.
    m_anchor.reset();
    // The answer may arrive after the controller is gone, so it holds this weak handle instead of
    // `this` and checks both the handle and the pointer inside.
    std::weak_ptr<PillWindowController*> self = m_self;
    Scheduler* scheduler = &m_scheduler;
    const auto answer = [self, token](std::optional<ScreenRect> caret) {
        const auto alive = self.lock();
        if (alive && *alive)
            (*alive)->caretAnswered(token, caret);
    };
    if (m_desktop && m_desktop->accessibility && m_desktop->background) {
        // The lookup asks another application: never on the main thread.
        m_desktop->background->execute([desktop = *m_desktop, scheduler, answer] {
            // Stays empty without permission, yet is still posted, so the pill need not wait for
            // the timer.
            std::optional<ScreenRect> caret;
            if (desktop.accessibility->isTrusted())
                caret = TextCursor::screenRect(desktop);
            scheduler->post([answer, caret] { answer(caret); });
        });
    } else {
        scheduler->post([answer] { answer(std::nullopt); });
    }
    m_scheduler.cancelTimer(m_cursorTimer);
    m_cursorTimer = m_scheduler.schedule(std::chrono::milliseconds(150), [this, token] {
        m_cursorTimer = 0;
        if (token == m_cursorLookup && !std::holds_alternative<PillModel::Hidden>(m_model.phase())
            && !m_panel->isVisible())
            present();
    });
}

// Runs for an empty caret too: a pill not yet visible is presented anyway, while a visible one
// stays where it is.
void PillWindowController::caretAnswered(std::uint64_t token, std::optional<ScreenRect> caret)
{
    if (token != m_cursorLookup || std::holds_alternative<PillModel::Hidden>(m_model.phase()))
        return;
    m_anchor.reset();
    if (caret)
        m_anchor = PillPlacement::cocoaRect(*caret, m_screens.flipHeight());
    if (!m_panel->isVisible())
        present();
    else if (m_anchor)
        reposition(true);
}

} // namespace tamblor
