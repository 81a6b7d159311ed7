// When a failed save of the history or the statistics is told, and in which words.
#include "app/SaveFailureNotice.h"

#include "pill/Icons.h"
#include "pill/PillPlacement.h"
#include "pill/PillTestSupport.h"
#include "pill/PillView.h"
#include "support/VirtualScheduler.h"

#include <gmock/gmock.h>

#include <string>
#include <vector>

using namespace tamblor;
using ::testing::ElementsAreArray;

namespace {

// Each row is replayed against a fresh notice. What counts is how each store stands when the turn
// ends, and a store already told stays quiet until a save of it succeeds.
TEST(SaveFailureNoticeTest, EachStoreIsToldOnceUntilItWritesAgainAndOneTurnIsOneMessage)
{
    const std::string history = "History couldn't be saved";
    const std::string stats = "Statistics couldn't be saved";
    const std::string both = "History and statistics not saved";
    // The saves of each turn of the main loop: H/S a failed save of the history/statistics, h/s
    // one that wrote. Turns are separated by spaces.
    struct Row {
        std::string turns;
        std::vector<std::string> told;
    };
    // In "HS h H" the first turn tells both, h makes the history tellable again, and H then tells
    // the history alone because the statistics failure is already told. In "Hh" the later success
    // cancels the failure before the turn ends, so nothing is told.
    const std::vector<Row> rows{
        {"hs hs", {}},
        {"HS", {both}},
        {"SH", {both}},
        {"HS HS HS", {both}},
        {"H", {history}},
        {"S", {stats}},
        {"H S", {history, stats}},
        {"HS h H", {both, history}},
        {"HS hs HS", {both, both}},
        {"HS s HS", {both, stats}},
        {"Hh", {}},
        {"HhH", {history}},
        {"H Sh", {history, stats}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.turns);
        VirtualScheduler scheduler;
        std::vector<std::string> told;
        SaveFailureNotice notice(scheduler, [&told](const std::string& text) { told.push_back(text); });
        for (const char save : row.turns) {
            switch (save) {
            case 'H':
            case 'h':
                notice.historyChanged(save == 'H');
                break;
            case 'S':
            case 's':
                notice.statisticsChanged(save == 'S');
                break;
            default:
                // A space ends the turn: advancing by zero runs what is due now without moving the
                // clock.
                scheduler.advance(std::chrono::milliseconds(0));
            }
        }
        // The last turn has no space after it, so it is ended here; without this a row such as
        // "HS" would tell nothing.
        scheduler.advance(std::chrono::milliseconds(0));
        EXPECT_THAT(told, ElementsAreArray(row.told));
    }
}

TEST(SaveFailureNoticeTest, NothingIsToldAfterTheNoticeIsGone)
{
    VirtualScheduler scheduler;
    std::vector<std::string> told;
    {
        SaveFailureNotice notice(scheduler, [&told](const std::string& text) { told.push_back(text); });
        // The failure is reported but its turn hasn't ended when the notice is destroyed. The
        // message still pending must go with it, leaving no timer behind in the scheduler, which
        // outlives the notice.
        notice.historyChanged(true);
    }
    scheduler.advance(std::chrono::milliseconds(0));
    EXPECT_TRUE(told.empty());
    EXPECT_EQ(scheduler.timerCount(), 0u);
}

// The pill has a fixed width: a message cut short there ("History and statistics couldn't be …")
// would hide what it says.
TEST(SaveFailureNoticeTest, EveryMessageShowsWholeOnThePill)
{
    test::ensurePillApplication();
    // The pair with neither store failed is left out, as there is nothing to tell then.
    for (const auto& [history, statistics] : {std::pair{true, false}, {false, true}, {true, true}}) {
        const std::string message = SaveFailureNotice::message(history, statistics);
        SCOPED_TRACE(message);
        PillModel model;
        model.setPhase(PillModel::Message{message, true});
        const PillModel::Size size = PillPlacement::pillSize(model);
        // The layout is made at the size the placement gives for this same model and with the
        // motion settled, so the texts are those of the pill at rest.
        const PillLayout layout
            = PillView(model, Icons::builtIn()).layout(QSizeF(size.width, size.height), PillMotion::settled(model));
        std::vector<std::string> texts;
        for (const auto& group : layout.groups) {
            for (const auto& item : group.items) {
                if (const auto* text = std::get_if<PillLayout::Text>(&item))
                    texts.push_back(text->text.toStdString());
            }
        }
        // The one text must equal the message exactly: a shortened text differs, and a second text
        // item fails too.
        EXPECT_THAT(texts, ElementsAreArray({message}));
    }
}

} // namespace
