/*
 * Turns phase requests into model state, a size and a placed window. A show or hide first makes
 * earlier delayed hides void, then changes the model; a show goes on to measure the pill and
 * presents it only if it isn't up already. Live words go slower: setLive stores the target and a
 * repeating timer moves them into the model one at a time. m_panel points at the window in use,
 * the ordinary one or the notch one, and much of the code branches on which it is.
 */
#include "pill/PillWindowController.h"

#include "pill/Icons.h"
#include "pill/PillPlacement.h"
#include "pill/PillWindow.h"
#include "settings/Log.h"
#include "support/MainThread.h"
#include "support/Text.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace tamblor {

namespace {

Scheduler::Duration toDuration(double value)
{
    // Negated so that NaN, which fails every comparison, ends here along with zero and negative
    // values.
    if (!(value > 0))
        return Scheduler::Duration::zero();
    // A day is far beyond any display time; longer values would overflow the clock.
    return std::chrono::duration_cast<Scheduler::Duration>(std::chrono::duration<double>(std::min(value, 86400.0)));
}

// Splits at whitespace code points, keeping each word's bytes as they are. Runs of whitespace and
// both ends give no empty words: " a  b" becomes {"a", "b"}.
std::vector<std::string> words(const std::string& text)
{
    std::vector<std::string> out;
    std::string current;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const auto point = Text::decode(text, pos);
        const std::string_view piece = std::string_view(text).substr(pos, point.length);
        if (Text::isWhitespace(point.value)) {
            if (!current.empty())
                out.push_back(std::move(current));
            // A moved-from string has an unspecified value, so it is emptied before the next word.
            current.clear();
        } else {
            current += piece;
        }
        pos += point.length;
    }
    if (!current.empty())
        out.push_back(std::move(current));
    return out;
}

} // namespace

// The window keeps a reference to m_model and unobserves it when destroyed, so m_model has to stay
// declared before m_window.
PillWindowController::PillWindowController(Scheduler& scheduler,
    Screens& screens,
    std::optional<TextDesktop> desktop,
    Icons& icons)
    : m_scheduler(scheduler)
    , m_screens(screens)
    , m_desktop(std::move(desktop))
    , m_icons(icons)
    , m_window(std::make_unique<PillWindow>(m_model, scheduler, icons, screens))
    , m_panel(m_window.get())
    , m_self(std::make_shared<PillWindowController*>(this))
{
    m_window->setContentSize(m_size);
}

PillWindowController::PillWindowController(Scheduler& scheduler, Screens& screens, std::optional<TextDesktop> desktop)
    : PillWindowController(scheduler, screens, std::move(desktop), Icons::builtIn())
{
}

PillWindowController::~PillWindowController()
{
    *m_self = nullptr;
    // The timer callbacks capture a bare `this`, so none may be left to fire.
    for (const Scheduler::TimerId id : m_hides)
        m_scheduler.cancelTimer(id);
    m_scheduler.cancelTimer(m_revealTimer);
    m_scheduler.cancelTimer(m_previewTimer);
    m_scheduler.cancelTimer(m_cursorTimer);
}

void PillWindowController::setPosition(const std::string& position)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    if (position != m_position && position != "notch")
        leaveNotch();
    m_position = position;
}

void PillWindowController::nextGeneration()
{
    ++m_generation;
    for (const Scheduler::TimerId id : m_hides)
        m_scheduler.cancelTimer(id);
    m_hides.clear();
}

void PillWindowController::show(const PillModel::Phase& phase)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    nextGeneration();
    stopPreview();
    // A compositing manager may have started or stopped since the last show.
    m_model.hasGlassEffects = drawsGlass();
    // True only when listening starts from another phase; a change between two listening phases
    // keeps the words on screen. It compares with the old phase, so it must come before setPhase.
    bool fresh = false;
    if (!PillModel::isListening(phase)) {
        stopReveal();
    } else if (!PillModel::isListening(m_model.phase())) {
        fresh = true;
        m_model.resetForRecording();
    }
    m_model.setPhase(phase);
    if (fresh) {
        // The notch is settled first because resize() measures differently with one.
        updateNotch();
        resize();
        if (m_position == "cursor") {
            findCursorThenPresent();
            return;
        }
    } else {
        resize();
    }
    if (!m_model.notch()) {
        if (m_notchPanel) {
            leaveNotch();
            present();
        } else if (!m_panel->isVisible()) {
            present();
        }
        return;
    }
    // A notch window that is already showing needs no second present.
    if (!(m_shownInNotch && m_notchPanel))
        present();
}

void PillWindowController::hide()
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    nextGeneration();
    stopReveal();
    stopPreview();
    m_scheduler.cancelTimer(m_cursorTimer);
    m_cursorTimer = 0;
    // Set before the window is ordered out: its hideEvent settles the animator on the phase it
    // finds in the model.
    m_model.setPhase(PillModel::Hidden{});
    // The notch window isn't ordered out here; clearing the flag makes the next show in the notch
    // present it again.
    if (m_panel == m_notchPanel.get())
        m_shownInNotch = false;
    else
        m_panel->orderOut();
}

// Call it after show(), which cancels the hides scheduled before it.
void PillWindowController::scheduleHide(double seconds)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    scheduleHideItem(seconds, false);
}

void PillWindowController::scheduleHideItem(double after, bool onlyWhilePreviewing)
{
    const std::uint64_t generation = m_generation;
    // The id is known only once schedule() returns, so the callback shares a box that is filled
    // afterwards.
    auto id = std::make_shared<Scheduler::TimerId>(0);
    *id = m_scheduler.schedule(toDuration(after), [this, generation, onlyWhilePreviewing, id] {
        // This timer has fired, so its id goes before hide() cancels whatever is left in m_hides.
        std::erase(m_hides, *id);
        // A hide belongs to what was on screen when it was scheduled: once anything newer was
        // shown (or the pill hidden), it must not touch the pill.
        if (generation != m_generation || (onlyWhilePreviewing && !m_isPreviewing))
            return;
        hide();
    });
    m_hides.push_back(*id);
}

bool PillWindowController::drawsGlass() const
{
    return m_screens.blendsTranslucentWindows();
}

// Ignored while listening, so it neither disturbs a recording nor restarts a running preview.
void PillWindowController::preview(double seconds)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    if (PillModel::isListening(m_model.phase()))
        return;
    show(PillModel::Listening{RecordingMode::hold});
    // Set after show(), which ends any preview; the hide below also has to follow it, or the new
    // generation would cancel it.
    m_isPreviewing = true;
    m_previewTimer = m_scheduler.schedule(toDuration(previewTick), [this] { previewNext(); });
    scheduleHideItem(seconds, true);
}

void PillWindowController::previewNext()
{
    // The distribution leaves out its upper bound; the next float above 0.8 lets 0.8 itself come
    // up.
    std::uniform_real_distribution<float> level(0.05f, std::nextafter(0.8f, 1.0f));
    m_model.push(level(m_random));
    m_previewTimer = m_scheduler.schedule(toDuration(previewTick), [this] { previewNext(); });
}

void PillWindowController::stopPreview()
{
    m_isPreviewing = false;
    m_scheduler.cancelTimer(m_previewTimer);
    m_previewTimer = 0;
}

void PillWindowController::setLive(const std::string& settled, const std::string& guess)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    if (!PillModel::isListening(m_model.phase()))
        return;
    m_model.liveTarget = words(settled + " " + guess);
    const auto& target = m_model.liveTarget;
    // Keeps the number of words shown but takes their text from the new target: with 3 shown, a
    // target of 5 rewrites those 3 and leaves 2 to reveal, while a target of 2 cuts the row to 2.
    const std::size_t shown = std::min(m_model.liveWords().size(), target.size());
    const std::vector<std::string> head(target.begin(), target.begin() + std::ptrdiff_t(shown));
    if (head != m_model.liveWords())
        m_model.setLiveWords(head);
    if (m_model.liveWords().size() < target.size() && !m_revealing)
        startReveal();
    resize();
}

// 5 words waiting give 0.14 s, 10 give 0.07 s, and 20 would give 0.035 s but are held at 0.045 s.
// Zero counts as one, which avoids dividing by zero.
double PillWindowController::revealGap(std::size_t remaining)
{
    return std::clamp(0.7 / double(std::max<std::size_t>(remaining, 1)), 0.045, 0.14);
}

void PillWindowController::startReveal()
{
    m_revealing = true;
    m_revealTimer = m_scheduler.schedule(toDuration(revealTick), [this] {
        m_revealTimer = 0;
        revealNext();
        // revealNext() may have stopped the reveal, so the one-shot timer is armed again only if
        // it hasn't.
        if (m_revealing)
            startReveal();
    });
}

void PillWindowController::stopReveal()
{
    m_revealing = false;
    m_scheduler.cancelTimer(m_revealTimer);
    m_revealTimer = 0;
}

void PillWindowController::revealNext()
{
    const auto& target = m_model.liveTarget;
    const std::size_t shown = m_model.liveWords().size();
    if (!PillModel::isListening(m_model.phase()) || shown >= target.size()) {
        stopReveal();
        return;
    }
    const double gap = revealGap(target.size() - shown);
    const auto now = m_scheduler.now();
    // Too early: the reveal stays on and a later tick tries again. With 10 waiting, ticks at 0.03
    // and 0.06 s pass and the one at 0.09 s shows the word.
    if (m_lastReveal && std::chrono::duration<double>(now - *m_lastReveal).count() < gap)
        return;
    m_lastReveal = now;
    m_model.setLiveWords({target.begin(), target.begin() + std::ptrdiff_t(shown + 1)});
    if (shown == 0)
        resize();
}

void PillWindowController::resize()
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    const PillModel::Size size = PillPlacement::pillSize(m_model);
    if (const auto notch = m_model.notch()) {
        const PillModel::Size shape = PillPlacement::notchBackdrop(size, *notch);
        if (shape != m_model.notchShape())
            m_model.setNotchShape(shape);
        // In the notch the canvas depends on the notch alone; a phase's size changes only the
        // shape drawn inside it.
        m_size = PillPlacement::notchCanvas(*notch);
        return;
    }
    m_size = size;
    // While the notch window is still the panel, only m_size is updated; present() applies it to
    // the ordinary window.
    if (m_panel == m_notchPanel.get() || m_panel->contentSize() == size)
        return;
    m_panel->setContentSize(size);
    if (m_panel->isVisible())
        reposition(false);
}

void PillWindowController::present()
{
    if (const auto notch = m_model.notch()) {
        presentInNotch(*notch);
        return;
    }
    if (m_notchPanel) {
        m_notchPanel->orderOut();
        // Redirected before the reset below, so m_panel never points at a destroyed window.
        if (m_panel == m_notchPanel.get())
            m_panel = m_window.get();
        m_notchPanel.reset();
        m_notchPanelFor.reset();
        m_shownInNotch = false;
    }
    // One window serves every presentation: override-redirect keeps it on every desktop.
    m_panel->setContentSize(m_size);
    reposition(false);
    m_panel->present(!m_screens.blendsTranslucentWindows());
}

GlobalRect PillWindowController::frame() const
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    const QRect geometry = m_panel->geometry();
    return PillPlacement::cocoaRect(
        ScreenRect{double(geometry.x()), double(geometry.y()), double(geometry.width()), double(geometry.height())},
        m_screens.flipHeight());
}

// Describes the current panel; since hide() leaves the notch window up, "visible yes" can also
// appear with a hidden phase.
std::string PillWindowController::debugDescription() const
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    const GlobalRect rect = frame();
    return fmt::format("window at x {:.0f} y {:.0f}, {:.0f}\u00d7{:.0f}, visible {}, alpha {:.2f}, notch shape {}",
        rect.minX(), rect.minY(), rect.width, rect.height, m_panel->isVisible() ? "yes" : "no",
        m_panel->windowOpacity(), m_model.notch() ? "yes" : "no");
}

} // namespace tamblor
