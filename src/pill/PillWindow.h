#pragma once

#include "pill/PillAnimator.h"
#include "pill/PillLayout.h"
#include "pill/PillView.h"
#include "platform/Screens.h"
#include "support/Scheduler.h"

#include <QWidget>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tamblor {

class Icons;

// One pill window: a frameless top-level that never takes the keyboard focus or a click (clicks
// fall through to the window beneath), stays above other windows, on every desktop and out of
// taskbars and window switching (override-redirect on X11), painted by PillView. Its animations
// run on the Scheduler's clock, frame by frame, only while it is shown and something moves.
// Where nothing blends translucent windows, the window is shaped to the drawn surface and the
// surface drawn opaque, so corners never show black. While a glass look is drawn, the compositor
// is asked to blur what lies behind the surface's shape (where it offers that).
class PillWindow final : public QWidget {
public:
    static constexpr double glideSeconds = 0.2;

    PillWindow(PillModel& model, Scheduler& scheduler, Icons& icons, Screens& screens);
    ~PillWindow() override;

    void setContentSize(PillModel::Size size);
    PillModel::Size contentSize() const;

    // Moves the window's top left corner (desktop coordinates); `animate` glides there.
    void placeAt(QPoint topLeft, bool animate);
    // Shows the window above the others, without activating it.
    void present(bool opaque);
    void orderOut();
    bool isOpaque() const { return m_opaque; }

    // What is drawn now (tests and diagnostics).
    const PillLayout& currentLayout() const { return m_layout; }
    // What the pill shows, in words: its accessible description, which screen readers and other
    // assistive tools read (the window itself is painted). The live words while they show.
    static std::string spokenText(const PillModel& model);

protected:
    void paintEvent(QPaintEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    double now() const;
    void modelChanged();
    void refresh();
    void frame();
    void scheduleFrame();
    // Shapes the opaque window to what is drawn; true when the shape changed.
    bool updateMask();
    // Asks for blur behind the settled surface while it is glass, stops asking once it isn't;
    // tells the compositor only what changed.
    void updateBlur();
    // The blur the settled pill wants: its surface's shape in window pixels; none for the
    // classic look. The current request while hidden.
    std::optional<std::vector<WindowRect>> wantedBlur() const;

    PillModel& m_model;
    Scheduler& m_scheduler;
    Screens& m_screens;
    PillView m_view;
    PillAnimator m_animator;
    PillLayout m_layout;
    PillLayout m_from;
    int m_observer = 0;
    bool m_opaque = false;
    // The blur asked of the compositor now; none when not asked.
    std::optional<std::vector<WindowRect>> m_blur;
    bool m_refreshPosted = false;
    Scheduler::TimerId m_frameTimer = 0;
    PillAnimator::Track m_glideX;
    PillAnimator::Track m_glideY;
    bool m_gliding = false;
    bool m_wasMoving = false;
    Scheduler::TimePoint m_epoch;
    // Lets posted work notice that the window is gone.
    std::shared_ptr<PillWindow*> m_self;
};

} // namespace tamblor
