// The compositor's blur behind the pill: asked for while a glass look is drawn, over the shape of
// the pill's surface, and stopped for the classic look, told only what changed. Simulated
// screens (which record what was asked) and real offscreen windows on the virtual clock.
#include "PillTestSupport.h"

#include "pill/PillWindow.h"
#include "pill/PillWindowController.h"
#include "platform/sim/SimScreens.h"
#include "support/VirtualScheduler.h"

#include <gtest/gtest.h>

#include <QRegion>

namespace tamblor {
namespace {

const PillModel::Phase hold = PillModel::Listening{RecordingMode::hold};
const PillModel::Phase done = PillModel::Message{"Done", false};
const PillModel::Phase longMessage = PillModel::Message{"Transcription failed: the service answered HTTP 500", true};

class PillBlurBehindTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { test::ensurePillApplication(); }

    PillBlurBehindTest() { pill = std::make_unique<PillWindowController>(scheduler, screens, std::nullopt); }

    void advance(double seconds)
    {
        scheduler.advance(std::chrono::duration_cast<Scheduler::Duration>(std::chrono::duration<double>(seconds)));
    }
    // Shows a phase and lets every posted refresh and animation frame run.
    void showAndSettle(const PillModel::Phase& phase)
    {
        pill->show(phase);
        advance(0.5);
    }
    std::optional<std::vector<WindowRect>> blurOf(const PillWindow& window) const
    {
        return screens.blurBehindRegion(window.winId());
    }
    std::optional<std::vector<WindowRect>> blur() const { return blurOf(pill->panel()); }

    VirtualScheduler scheduler;
    SimScreens screens{{SimScreens::plain({0, 0, 1440, 900}, 70, 25)}};
    std::unique_ptr<PillWindowController> pill;
};

QRegion regionOf(const std::vector<WindowRect>& rects)
{
    QRegion region;
    for (const WindowRect& rect : rects)
        region |= QRect(rect.x, rect.y, rect.width, rect.height);
    return region;
}

// Blur goes with the glass that is drawn: the glass looks where translucent windows blend, never
// the classic look, nor glass drawn as classic without a compositor, nor the notch.
TEST_F(PillBlurBehindTest, AskedForOnlyWhileAGlassLookIsDrawn)
{
    struct Case {
        std::string look;
        bool blends;
        bool notch;
        bool blurred;
    };
    const std::vector<Case> cases = {
        {"glass", true, false, true},
        {"clear", true, false, true},
        {"classic", true, false, false},
        {"glass", false, false, false},
        {"clear", false, false, false},
        {"glass", true, true, false},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.look + (row.blends ? " blended" : " unblended") + (row.notch ? " in the notch" : ""));
        SimScreens rowScreens{{row.notch ? SimScreens::notched({0, 0, 1440, 900}, 200, 32)
                                         : SimScreens::plain({0, 0, 1440, 900}, 70, 25)}};
        rowScreens.setBlendsTranslucentWindows(row.blends);
        PillWindowController rowPill(scheduler, rowScreens, std::nullopt);
        rowPill.model().setLook(row.look);
        rowPill.setPosition(row.notch ? "notch" : "bottom");
        rowPill.show(hold);
        advance(0.5);
        ASSERT_TRUE(rowPill.panel().isVisible());
        EXPECT_EQ(rowScreens.blurBehindRegion(rowPill.panel().winId()).has_value(), row.blurred);
        EXPECT_EQ(rowScreens.blurRequests(), row.blurred ? 1 : 0);
        rowPill.hide();
        advance(0.5);
    }
}

// The blurred region is the surface's rounded shape in window pixels: its bounding rectangle is
// the surface's, and the window's corners outside the shape stay unblurred.
TEST_F(PillBlurBehindTest, TheRegionIsTheSurfacesRoundedShape)
{
    pill->model().setLook("glass");
    for (const PillModel::Phase& phase :
        {done, longMessage, PillModel::Phase{PillModel::Compare{"Edited", "pencil", "before", "after"}}}) {
        showAndSettle(phase);
        const PillLayout& layout = pill->panel().currentLayout();
        ASSERT_TRUE(layout.surface);
        const QRect surface = layout.surface->rect.toAlignedRect();
        const auto rects = blur();
        ASSERT_TRUE(rects);
        ASSERT_FALSE(rects->empty());
        EXPECT_TRUE(test::isRoundedShapeOf(regionOf(*rects), surface));
    }
}

// Animation frames, level bars and hiding leave the request alone; a new shape, a new look or a
// compositor that went away each change it once.
TEST_F(PillBlurBehindTest, TheCompositorIsToldOnlyWhatChanged)
{
    pill->model().setLook("glass");
    showAndSettle(hold);
    ASSERT_TRUE(blur());
    EXPECT_EQ(screens.blurRequests(), 1);
    for (int i = 0; i < 30; ++i) {
        pill->model().push(0.1f * float(i % 8));
        advance(0.08);
    }
    EXPECT_EQ(screens.blurRequests(), 1);

    // A wider pill: the region follows once, settled on the new shape.
    const auto narrow = *blur();
    showAndSettle(longMessage);
    ASSERT_TRUE(blur());
    EXPECT_NE(regionOf(*blur()), regionOf(narrow));
    EXPECT_EQ(screens.blurRequests(), 2);

    // Hidden and shown again in the same shape: nothing to tell.
    pill->hide();
    advance(0.5);
    EXPECT_TRUE(blur());
    showAndSettle(longMessage);
    EXPECT_EQ(screens.blurRequests(), 2);

    // The classic look stops the request; glass asks again.
    pill->model().setLook("classic");
    advance(0.5);
    EXPECT_FALSE(blur());
    EXPECT_EQ(screens.blurRequests(), 3);
    pill->model().setLook("glass");
    advance(0.5);
    EXPECT_TRUE(blur());
    EXPECT_EQ(screens.blurRequests(), 4);

    // The compositing manager stopped: the next show draws classic, unblurred.
    pill->hide();
    screens.setBlendsTranslucentWindows(false);
    showAndSettle(done);
    EXPECT_FALSE(blur());
    EXPECT_EQ(screens.blurRequests(), 5);
}

} // namespace
} // namespace tamblor
