/*
 * Checks the pill's state on its own, without painting or a window. The tests cover the starting
 * values, the sliding row of levels, the answers worked out from several settings (showsLive,
 * isClear, usesChip), the comparison of phases and the notices to observers. Each test builds its
 * own models, so none depends on another having run.
 */
#include "pill/PillModel.h"

#include <gtest/gtest.h>

namespace tamblor {
namespace {

TEST(PillModelTest, AFreshModelIsHiddenWithQuietLevels)
{
    PillModel model;
    EXPECT_EQ(model.phase(), PillModel::Phase{PillModel::Hidden{}});
    for (const float level : model.levels()) {
        EXPECT_EQ(level, 0.0f);
    }
    EXPECT_EQ(model.levels().size(), 14u);
    EXPECT_EQ(model.limit(), 300);
    EXPECT_EQ(model.look(), "classic");
    EXPECT_FALSE(model.showsLive());
    EXPECT_FALSE(model.isClear());
    EXPECT_FALSE(model.usesChip());
}

TEST(PillModelTest, PushKeepsTheLastFourteenLevels)
{
    PillModel model;
    model.push(0.5f);
    EXPECT_EQ(model.levels().back(), 0.5f);
    // Stops one short of the end, because the last level is the one just pushed.
    for (std::size_t i = 0; i + 1 < model.levels().size(); ++i) {
        EXPECT_EQ(model.levels()[i], 0.0f);
    }
    // Of the twenty pushes the last fourteen remain, i from 7 to 20. The oldest level left is
    // therefore 7/20 and the newest 20/20, and the earlier 0.5 is gone.
    for (int i = 1; i <= 20; ++i) {
        model.push(static_cast<float>(i) / 20);
    }
    EXPECT_EQ(model.levels().front(), 7.0f / 20);
    EXPECT_EQ(model.levels().back(), 1.0f);
}

TEST(PillModelTest, LiveLayoutOnlyWhileListeningUnmutedWithWords)
{
    PillModel model;
    // The words are set while the model is still hidden and must outlast the phase change. Muting
    // only hides them: they are not set again after it.
    model.setLiveWords({"hello"});
    model.setPhase(PillModel::Listening{RecordingMode::handsFree});
    EXPECT_TRUE(model.showsLive());
    model.setIsMuted(true);
    EXPECT_FALSE(model.showsLive()) << "muted";
    model.setIsMuted(false);
    model.setPhase(PillModel::Transcribing{});
    EXPECT_FALSE(model.showsLive()) << "words left over while transcribing";
}

TEST(PillModelTest, ClearAndChipNeedGlassEffectsAndNoNotch)
{
    struct Row {
        std::string look;
        bool glass;
        bool notch;
        bool clear;
        bool chip;
    };
    // Starting from the first row, a notch or missing glass effects turns both answers off, while
    // "glass" keeps the chip but is not clear.
    const Row rows[] = {
        {"clear", true, false, true, true},
        {"clear", true, true, false, false},
        {"glass", true, false, false, true},
        {"classic", true, false, false, false},
        {"clear", false, false, false, false},
        {"glass", false, false, false, false},
    };
    for (const Row& row : rows) {
        PillModel model;
        model.hasGlassEffects = row.glass;
        model.setLook(row.look);
        if (row.notch) {
            model.setNotch(NotchGeometry{700, 200, 32});
        }
        EXPECT_EQ(model.isClear(), row.clear) << row.look << " glass " << row.glass << " notch " << row.notch;
        EXPECT_EQ(model.usesChip(), row.chip) << row.look << " glass " << row.glass << " notch " << row.notch;
    }
}

TEST(PillModelTest, PhasesCompareByCaseAndValues)
{
    using P = PillModel::Phase;
    EXPECT_NE(P{PillModel::Listening{RecordingMode::hold}}, P{PillModel::Listening{RecordingMode::handsFree}});
    // Held as a Phase, so that the whole variant is compared: first which case it holds, then that
    // case's values, here the text and the error flag.
    const P errorA = PillModel::Message{"A", true};
    EXPECT_NE(P(PillModel::Message{"A", false}), errorA);
    EXPECT_EQ(P(PillModel::Message{"A", true}), errorA);
    EXPECT_NE(P{PillModel::Hidden{}}, P{PillModel::Transcribing{}});
}

TEST(PillModelTest, ObserversHearChangesButNotRepeatsOfTheSameValue)
{
    PillModel model;
    int calls = 0;
    const int id = model.observe([&] { ++calls; });
    model.setPhase(PillModel::Transcribing{});
    model.setPhase(PillModel::Transcribing{});
    model.setCopiedCount(2);
    model.push(0.1f);
    // The first phase change, the copied count and the pushed level make three calls; setting the
    // same phase again adds none.
    EXPECT_EQ(calls, 3);
    // This is a plain field written directly, without a setter that could tell the observers.
    model.liveTarget = {"not", "observed"};
    EXPECT_EQ(calls, 3);
    model.unobserve(id);
    model.setIsNote(true);
    EXPECT_EQ(calls, 3);
}

} // namespace
} // namespace tamblor
