/*
 * Checks the arithmetic that decides how large the pill is and where it goes: at a screen edge,
 * beside the caret or under a notch. Global coordinates have their origin at the bottom left with
 * y growing upwards, so an origin is the pill's lower left corner and "below" means a smaller y.
 * Screens are simulated, and only the size test needs the Qt application, for measuring text.
 */
#include "pill/PillPlacement.h"
#include "platform/sim/SimScreens.h"

#include "PillTestSupport.h"

#include <gtest/gtest.h>

namespace tamblor {
namespace {

using PillPlacement::origin;

TEST(PillPlacementTest, EdgesOfTheVisibleFrame)
{
    // A 1440 × 900 screen whose visible frame leaves out a 70-point dock and a 25-point bar.
    const GlobalRect visible{0, 70, 1440, 805};
    // Centred, x is (1440 - 260) / 2 = 590. At the bottom the pill sits 16 points above the
    // visible frame's lower edge, 70 + 16 = 86; at the top it ends 8 points below the upper edge,
    // 875 - 8 - 40 = 827.
    EXPECT_EQ(PillPlacement::edgeOrigin("bottom", {260, 40}, visible), (GlobalPoint{590, 86}));
    EXPECT_EQ(PillPlacement::edgeOrigin("top", {260, 40}, visible), (GlobalPoint{590, 827}));
    // Without a notch "notch" sits like "top"; an unknown word like "bottom".
    EXPECT_EQ(PillPlacement::edgeOrigin("notch", {260, 40}, visible), (GlobalPoint{590, 827}));
    EXPECT_EQ(PillPlacement::edgeOrigin("cursor", {420, 44}, visible), (GlobalPoint{510, 86}));
    // Each coordinate to the nearest whole point.
    EXPECT_EQ(PillPlacement::edgeOrigin("bottom", {261, 40}, {0.4, 70.3, 1440, 805}), (GlobalPoint{590, 86}));
}

TEST(PillPlacementTest, BesideTheCaret)
{
    const GlobalRect frame{0, 70, 1440, 805};
    struct Row {
        const char* what;
        GlobalRect caret;
        GlobalPoint expected;
    };
    // The caret's middle is 701, so a centred pill starts at 701 - 130 = 571, and below the caret
    // it starts at 500 - 2 - 40 = 458. Near the bottom that would give 58, under the frame's 70,
    // so it goes above: 100 + 18 + 2 = 120. In the last row 848 would reach past the frame's top
    // at 875, so y is held at 875 - 40 = 835.
    const Row rows[] = {
        {"below, centred, 2 points apart", {700, 500, 2, 18}, {571, 458}},
        {"flips above a caret near the bottom", {700, 100, 2, 18}, {571, 120}},
        {"at the far left: 4 points inside", {2, 500, 2, 18}, {4, 458}},
        {"at the far right: 4 points inside", {1438, 500, 2, 18}, {1176, 458}},
        {"never past the top", {700, 890, 2, 8}, {571, 835}},
    };
    for (const Row& row : rows)
        EXPECT_EQ(origin(row.caret, {260, 40}, frame), row.expected) << row.what;
}

TEST(PillPlacementTest, SizesByPhase)
{
    // A message is as wide as its text, measured in the pill's font.
    test::ensurePillApplication();
    PillModel model;
    struct Row {
        const char* what;
        std::function<void(PillModel&)> set;
        PillModel::Size size;
    };
    // A copied item widens the pill from 260 to 340 while listening, but not while a message
    // shows. Muting takes away the live layout, so the leftover words no longer make it 420 wide.
    const Row rows[] = {
        {"compare card",
            [](PillModel& m) {
                m.setPhase(PillModel::Compare{"t", "pencil", "a", "b"});
            },
            {380, 112}},
        {"live words",
            [](PillModel& m) {
                m.setPhase(PillModel::Listening{});
                m.setLiveWords({"hello"});
            },
            {420, 44}},
        {"listening with a copied item",
            [](PillModel& m) {
                m.setPhase(PillModel::Listening{});
                m.setCopiedCount(1);
            },
            {340, 40}},
        {"a message with copied items",
            [](PillModel& m) {
                m.setPhase(PillModel::Message{"Done", false});
                m.setCopiedCount(2);
            },
            {260, 40}},
        {"muted with live words",
            [](PillModel& m) {
                m.setPhase(PillModel::Listening{});
                m.setLiveWords({"hello"});
                m.setIsMuted(true);
            },
            {260, 40}},
    };
    for (const Row& row : rows) {
        // A new model for each row, so that copied counts, words or muting don't carry over into
        // the next.
        PillModel fresh;
        row.set(fresh);
        EXPECT_EQ(PillPlacement::pillSize(fresh), row.size) << row.what;
    }
}

TEST(PillPlacementTest, NotchBackdropAndCanvas)
{
    const NotchGeometry notch{720, 200, 32};
    // The width is the larger of the pill plus 24 and the notch plus 96: 284 against 296 here, 444
    // against 296 in the next line. The height is the pill's plus the notch's, 40 + 32 = 72.
    EXPECT_EQ(PillPlacement::notchBackdrop({260, 40}, notch), (PillModel::Size{296, 72}));
    EXPECT_EQ(PillPlacement::notchBackdrop({420, 44}, notch), (PillModel::Size{444, 76}));
    // The canvas has room for the largest phases: the width comes from the live words, 420 + 24,
    // and the height from the compare card, 112 + 32.
    EXPECT_EQ(PillPlacement::notchCanvas(notch), (PillModel::Size{444, 144}));
    // A wide notch sets the width for every phase.
    EXPECT_EQ(PillPlacement::notchCanvas({720, 400, 38}), (PillModel::Size{496, 150}));
    // Placed with its top edge at the top of the screen, centred on the notch.
    EXPECT_EQ(PillPlacement::notchOrigin(notch, {444, 144}, {0, 0, 1440, 900}), (GlobalPoint{498, 756}));
}

TEST(PillPlacementTest, NotchDetection)
{
    const GlobalRect frame{0, 0, 1440, 900};
    // The centre is that of the gap between the two auxiliary areas, here the middle of the
    // 1440-point screen.
    EXPECT_EQ(PillPlacement::notchOf(SimScreens::notched(frame, 200, 32)), (NotchGeometry{720, 200, 32}));
    // On a second screen the centre is in global coordinates.
    EXPECT_EQ(
        PillPlacement::notchOf(SimScreens::notched({1440, 0, 1440, 900}, 180, 30)), (NotchGeometry{2160, 180, 30}));
    struct Row {
        const char* what;
        Screens::Screen screen;
    };
    // Both screens start as a valid notch and lose one thing each, so a failure points to that
    // single condition.
    Screens::Screen noInset = SimScreens::notched(frame, 200, 32);
    noInset.topInset = 0;
    Screens::Screen oneArea = SimScreens::notched(frame, 200, 32);
    oneArea.auxiliaryTopRightArea.reset();
    const Row rows[] = {
        {"a plain screen", SimScreens::plain(frame, 70, 25)},
        {"a gap of exactly 20 points", SimScreens::notched(frame, 20, 32)},
        {"a gap of half the screen", SimScreens::notched(frame, 720, 32)},
        {"no top inset", noInset},
        {"one auxiliary area", oneArea},
    };
    for (const Row& row : rows)
        EXPECT_EQ(PillPlacement::notchOf(row.screen), std::nullopt) << row.what;
    // Both limits are exclusive: 20 and 720 are refused above, while 21 and 719 are accepted.
    EXPECT_TRUE(PillPlacement::notchOf(SimScreens::notched(frame, 21, 32)));
    EXPECT_TRUE(PillPlacement::notchOf(SimScreens::notched(frame, 719, 32)));
}

TEST(PillPlacementTest, FlipsBetweenTopLeftAndGlobalCoordinates)
{
    // A caret 18 high whose top is 100 below the top of a 900-high first screen.
    EXPECT_EQ(PillPlacement::cocoaRect({300, 100, 2, 18}, 900), (GlobalRect{300, 782, 2, 18}));
    // The flip is its own inverse: 900 - 100 - 18 = 782, and 900 - 782 - 18 = 100. The height has
    // to be subtracted because the corner that marks the position changes from top to bottom.
    EXPECT_EQ(PillPlacement::topLeftRect({300, 782, 2, 18}, 900), (ScreenRect{300, 100, 2, 18}));
    // No screens: H is 0.
    EXPECT_EQ(PillPlacement::cocoaRect({10, 20, 30, 40}, 0), (GlobalRect{10, -60, 30, 40}));
}

TEST(PillPlacementTest, ScreenUnderTheMouseElseTheMainScreen)
{
    SimScreens screens({SimScreens::plain({0, 0, 1440, 900}), SimScreens::plain({1440, 0, 1920, 1080})});
    screens.setMouseLocation({2000, 500});
    EXPECT_EQ(PillPlacement::screenUnderMouse(screens)->frame.x, 1440);
    // This point lies on neither screen. The main screen is moved to the second one first, so the
    // answer 1440 can't come from simply taking the first in the list.
    screens.setMouseLocation({-50, 500});
    screens.setMainScreen(1);
    EXPECT_EQ(PillPlacement::screenUnderMouse(screens)->frame.x, 1440);
    // With no screens there is no main screen to fall back on either, so the result is empty and
    // callers must check it.
    screens.setScreens({});
    EXPECT_EQ(PillPlacement::screenUnderMouse(screens), std::nullopt);
}

} // namespace
} // namespace tamblor
