// The pill's own pixels, painted offscreen at 1 and 2 device pixels per point.
#include "PillTestSupport.h"

#include "pill/Icons.h"
#include "pill/PillPlacement.h"
#include "pill/PillStyle.h"
#include "pill/PillView.h"

#include <QPainter>

#include <gtest/gtest.h>

namespace tamblor {
namespace {

// Tests change the shared model and then ask snapshot() and layout() about it. Both build a new
// PillView from the model as it stands and size it with PillPlacement::pillSize, so a rectangle
// taken from the layout can be looked up in the image. Layout values are in points and image
// positions in device pixels; at() and hueCount() convert between them with scale().
class PillImageTest : public ::testing::TestWithParam<double> {
protected:
    // Runs once before the suite's first test, since measuring and painting text needs a running
    // Qt application.
    static void SetUpTestSuite() { test::ensurePillApplication(); }

    double scale() const { return GetParam(); }

    QImage snapshot(bool opaque = false) const
    {
        const PillModel::Size size = PillPlacement::pillSize(model);
        return PillView(model, Icons::builtIn()).snapshot(QSizeF(size.width, size.height), scale(), opaque);
    }

    // Uses the settled motion, so the rectangles are those of the resting pill and not of a frame
    // halfway through an animation.
    PillLayout layout() const
    {
        const PillModel::Size size = PillPlacement::pillSize(model);
        return PillView(model, Icons::builtIn()).layout(QSizeF(size.width, size.height), PillMotion::settled(model));
    }

    // The device pixel at a point.
    QColor at(const QImage& image, QPointF point) const
    {
        // The conversion cuts off the fraction: the point 0.5 is pixel 0 at scale 1 and pixel 1 at
        // scale 2.
        return image.pixelColor(int(point.x() * scale()), int(point.y() * scale()));
    }

    // How many device pixels inside the rectangle (points) have the reference's hue.
    int hueCount(const QImage& image, const QRectF& rect, const QColor& reference) const
    {
        int count = 0;
        // A QRect made from two corners includes both of them, so a 24-point square at the origin
        // covers pixels 0 to 24 at scale 1, one more than a 24-pixel image has. The bounds check
        // in the loop drops that extra row and column.
        const QRect pixels(
            QPointF(rect.topLeft() * scale()).toPoint(), QPointF(rect.bottomRight() * scale()).toPoint());
        for (int y = pixels.top(); y <= pixels.bottom(); ++y) {
            for (int x = pixels.left(); x <= pixels.right(); ++x) {
                if (image.rect().contains(x, y) && test::sameHue(image.pixelColor(x, y), reference))
                    ++count;
            }
        }
        return count;
    }

    PillModel model;
};

INSTANTIATE_TEST_SUITE_P(Scales, PillImageTest, ::testing::Values(1.0, 2.0));

// One row of the phase table: set brings a fresh model into the state, and iconHue is the colour
// expected of the first symbol in the layout's first group.
struct PhaseCase {
    const char* name;
    std::function<void(PillModel&)> set;
    QColor iconHue;
};

std::vector<PhaseCase> phases()
{
    return {
        {"hold", [](PillModel& m) { m.setPhase(PillModel::Listening{RecordingMode::hold}); }, PillStyle::red()},
        {"hands-free", [](PillModel& m) { m.setPhase(PillModel::Listening{RecordingMode::handsFree}); },
            PillStyle::cyan()},
        {"note",
            [](PillModel& m) {
                m.setPhase(PillModel::Listening{RecordingMode::hold});
                m.setIsNote(true);
            },
            PillStyle::yellow()},
        {"edit",
            [](PillModel& m) {
                m.setPhase(PillModel::Listening{RecordingMode::hold});
                m.setIsEdit(true);
            },
            PillStyle::purple()},
        {"live",
            [](PillModel& m) {
                m.setPhase(PillModel::Listening{RecordingMode::hold});
                m.setLiveWords({"hello", "there"});
            },
            PillStyle::red()},
        {"transcribing", [](PillModel& m) { m.setPhase(PillModel::Transcribing{}); }, PillStyle::red()},
        {"error",
            [](PillModel& m) {
                m.setPhase(PillModel::Message{"Failed", true});
            },
            PillStyle::orange()},
        {"notice",
            [](PillModel& m) {
                m.setPhase(PillModel::Notice{"Note saved", "note.text"});
            },
            PillStyle::green()},
        {"card",
            [](PillModel& m) {
                m.setPhase(PillModel::Compare{"Edited", "pencil", "before", "after"});
            },
            PillStyle::green()},
    };
}

TEST_P(PillImageTest, EveryPhaseDrawsItsSurfaceIconAndTransparentCorners)
{
    for (const PhaseCase& phase : phases()) {
        // The fixture's model lives through the whole loop, so each case is set up on a fresh
        // model and copied over. Without this the note flag of one case would still be set in the
        // next. Only these four values are copied; a case that sets something else needs its own
        // line here.
        PillModel fresh;
        phase.set(fresh);
        model.setPhase(fresh.phase());
        model.setIsNote(fresh.isNote());
        model.setIsEdit(fresh.isEdit());
        model.setLiveWords(fresh.liveWords());
        const QImage image = snapshot();
        const PillModel::Size size = PillPlacement::pillSize(model);
        EXPECT_EQ(image.size(), QSize(int(size.width * scale()), int(size.height * scale()))) << phase.name;
        EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0) << phase.name;
        EXPECT_EQ(image.pixelColor(image.width() - 1, image.height() - 1).alpha(), 0) << phase.name;
        // Kept in a local because icon below is a reference into its first group.
        const PillLayout laid = layout();
        ASSERT_TRUE(laid.surface) << phase.name;
        const QRectF surface = laid.surface->rect;
        // The surface's own corner stays clear: it is rounded.
        EXPECT_LT(at(image, surface.topLeft() + QPointF(0.5, 0.5)).alpha(), 40) << phase.name;
        // Inside, away from the content: black at 0.84.
        const QColor fill = at(image, QPointF(surface.center().x(), surface.top() + 3));
        // The tolerance allows for alpha being stored in 8 bits: 0.84 is about 214 of 255, and 210
        // to 219 pass.
        EXPECT_NEAR(fill.alphaF(), 0.84, 0.02) << phase.name;
        EXPECT_EQ(fill.red(), 0) << phase.name;
        // The icon in its colour.
        const auto& icon = std::get<PillLayout::Symbol>(
            *std::find_if(laid.groups.front().items.begin(), laid.groups.front().items.end(),
                [](const auto& item) { return std::holds_alternative<PillLayout::Symbol>(item); }));
        EXPECT_GT(hueCount(image, icon.rect, phase.iconHue), 3) << phase.name;
    }
}

TEST_P(PillImageTest, BarsAreThreePointsWhenSilentAndEighteenAtFullLevel)
{
    // Seven pushes fill half of the fourteen levels. New levels enter at the back, so the first
    // seven bars stay silent and the last seven are full, which gives both extremes in one image.
    model.setPhase(PillModel::Listening{RecordingMode::hold});
    for (int i = 0; i < 7; ++i)
        model.push(1.0f);
    const QImage image = snapshot();
    std::vector<QRectF> bars;
    const PillLayout laid = layout();
    for (const auto& item : laid.groups.front().items) {
        if (const auto* capsule = std::get_if<PillLayout::Capsule>(&item))
            bars.push_back(capsule->rect);
    }
    // Stops the test here when the count is wrong, so that front() and back() below are not called
    // on an empty list.
    ASSERT_EQ(bars.size(), 14u);
    // Count the red rows down the middle of the first (silent) and the last (full) bar.
    const auto redRows = [&](const QRectF& bar) {
        int rows = 0;
        const int x = int(bar.center().x() * scale());
        for (int y = 0; y < image.height(); ++y) {
            if (test::sameHue(image.pixelColor(x, y), PillStyle::red()) && image.pixelColor(x, y).alpha() > 128)
                ++rows;
        }
        return rows;
    };
    // The tolerance is one device pixel at either scale: 2 to 4 rows at scale 1, and 5 to 7 at
    // scale 2.
    EXPECT_NEAR(redRows(bars.front()), 3 * scale(), 1);
    EXPECT_NEAR(redRows(bars.back()), 18 * scale(), 1);
}

TEST_P(PillImageTest, TheTimeTurnsOrangeAt271Seconds)
{
    model.setPhase(PillModel::Listening{RecordingMode::hold});
    // The model's limit is 300 seconds by default, so 270 leaves 30 and 271 leaves 29. The two
    // values sit on either side of the colour change.
    model.setElapsed(270);
    // Asks for the layout again on each call, so the rectangle follows the new time. It reaches
    // from 10 points above the first text's baseline to 2 below. Without a text item the empty
    // rectangle covers a single pixel, so the count above 10 expected at 271 seconds would fail.
    const auto timeRect = [&] {
        const PillLayout laid = layout();
        for (const auto& item : laid.groups.front().items) {
            if (const auto* text = std::get_if<PillLayout::Text>(&item))
                return QRectF(text->baseline.x(), text->baseline.y() - 10, text->width, 12);
        }
        return QRectF();
    };
    EXPECT_EQ(hueCount(snapshot(), timeRect(), PillStyle::orange()), 0);
    model.setElapsed(271);
    EXPECT_GT(hueCount(snapshot(), timeRect(), PillStyle::orange()), 10);
}

TEST_P(PillImageTest, WithoutGlassEffectsEveryLookIsTheClassicSurface)
{
    model.setPhase(PillModel::Listening{RecordingMode::handsFree});
    model.setLiveWords({"some", "words"});
    // Taken before setLook is called, so this is the default look, which the loop then compares
    // pixel by pixel with two known names, an empty one and an unknown one.
    const QImage classic = snapshot();
    for (const char* look : {"glass", "clear", "", "sparkly"}) {
        model.setLook(look);
        EXPECT_EQ(snapshot(), classic) << look;
    }
    // With glass effects "glass" and "clear" differ from it.
    model.hasGlassEffects = true;
    model.setLook("clear");
    EXPECT_NE(snapshot(), classic);
}

TEST_P(PillImageTest, OpaqueWhereNothingBlends)
{
    model.setPhase(PillModel::Message{"Done", false});
    const QImage image = snapshot(true);
    const QRectF surface = layout().surface->rect;
    // The same spot has an alpha of about 0.84 in an ordinary snapshot. The corner checked next
    // must stay clear, so opaque applies to the surface and not to the whole image.
    EXPECT_EQ(at(image, QPointF(surface.center().x(), surface.top() + 3)).alpha(), 255);
    EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0);
}

TEST_P(PillImageTest, NotchBackdropOnlyWhileVisible)
{
    // The numbers fit together: the notch's centre, 222, is the middle of the 444-point canvas,
    // and a backdrop 296 wide and 72 high around it reaches from x 74 to 370 and from y 0 to 72.
    // The points probed below lie just inside or outside those edges.
    model.setNotch(NotchGeometry{222, 200, 32});
    model.setNotchShape({296, 72});
    // This view is kept across the phase change, so the second snapshot also checks that it paints
    // the model's current state and not the one it was built with.
    const PillView view(model, Icons::builtIn());
    const QImage hidden = view.snapshot(QSizeF(444, 144), scale());
    QImage blank(hidden.size(), QImage::Format_ARGB32_Premultiplied);
    blank.setDevicePixelRatio(scale());
    // A new QImage holds undefined pixels, so it must be filled before it can stand for an empty
    // picture.
    blank.fill(Qt::transparent);
    EXPECT_EQ(hidden, blank);
    model.setPhase(PillModel::Listening{RecordingMode::hold});
    const QImage shown = view.snapshot(QSizeF(444, 144), scale());
    // Comparing with a QColor includes its alpha, so the backdrop has to be fully opaque black
    // here, unlike the pill's translucent surface.
    EXPECT_EQ(at(shown, QPointF(222, 10)), QColor(Qt::black));
    // Square top corners, rounded bottom corners, nothing outside the backdrop.
    EXPECT_EQ(at(shown, QPointF(74.5, 0.5)).alpha(), 255);
    EXPECT_LT(at(shown, QPointF(74.5, 71.5)).alpha(), 40);
    EXPECT_EQ(at(shown, QPointF(70, 10)).alpha(), 0);
    EXPECT_EQ(at(shown, QPointF(222, 100)).alpha(), 0);
}

TEST_P(PillImageTest, EveryListedSymbolDraws)
{
    Icons& icons = Icons::builtIn();
    for (const auto& [symbol, file] : icons.files()) {
        QImage image(int(24 * scale()), int(24 * scale()), QImage::Format_ARGB32_Premultiplied);
        // Set before the painter is opened, so that drawing is in points and the 24-point square
        // fills the image at both scales.
        image.setDevicePixelRatio(scale());
        image.fill(Qt::transparent);
        QPainter painter(&image);
        icons.draw(painter, symbol, QRectF(0, 0, 24, 24), PillStyle::green());
        // Painting is finished before the pixels are read; the painter would otherwise stay active
        // on the image until the end of the loop body.
        painter.end();
        // A symbol that paints nothing counts 0, so a missing or empty icon fails under its own
        // name.
        EXPECT_GT(hueCount(image, QRectF(0, 0, 24, 24), PillStyle::green()), 10) << symbol;
    }
}

} // namespace
} // namespace tamblor
