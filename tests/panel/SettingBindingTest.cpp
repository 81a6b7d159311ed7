// The one binding every settings control uses, and the card that owns its dividers.
#include "ViewTestSupport.h"

#include "panel/FakePanelActions.h"
#include "panel/PanelModel.h"
#include "panel/kit/MenuPicker.h"
#include "panel/kit/Switch.h"
#include "panel/settings/SettingBinding.h"
#include "panel/settings/SettingsCard.h"
#include "support/VirtualScheduler.h"

#include <QMenu>

#include <gtest/gtest.h>

namespace tamblor {
namespace {

// Checks how controls are tied to the PanelModel and how a card hides rows. A bound control shows
// the model's value and turns a user's action into a request to the shell; it doesn't keep the new
// value itself, so a test writes the model as the shell would and then refreshes. The card and
// day-count tests use tables of states with the rows or options they must give.
class SettingBindingTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { test::ensureViewApplication(); }

    VirtualScheduler scheduler;
    PanelModel model{scheduler};
    FakePanelActions shell;
};

TEST_F(SettingBindingTest, ASwitchSendsOnePatchAndShowsTheModelUntilItIsRefreshed)
{
    Switch control;
    // The path is joined with a dot to name the control, so {"ui", "sounds"} gives ui.sounds, the
    // same key the patch carries.
    SettingBinding::bind(control, model, &PanelModel::State::sounds, {"ui", "sounds"});
    EXPECT_EQ(control.objectName(), "ui.sounds");
    EXPECT_TRUE(control.isChecked());

    model.setActions(&shell);
    test::click(&control);
    ASSERT_EQ(shell.patchLists.size(), 1u);
    EXPECT_EQ(FakePanelActions::describe(shell.patchLists[0]), "ui.sounds=false");
    // The model has not changed: the switch still says on.
    EXPECT_TRUE(control.isChecked());

    // The shell's refresh: the switch follows, and a refresh sends nothing.
    model.set(&PanelModel::State::sounds, false);
    // Refreshing directly needs no turn of the scheduler.
    control.refresh();
    EXPECT_FALSE(control.isChecked());
    EXPECT_EQ(shell.patchLists.size(), 1u);

    // Flipping back is a second patch, not coalesced with the first.
    test::click(&control);
    ASSERT_EQ(shell.patchLists.size(), 2u);
    EXPECT_EQ(FakePanelActions::describe(shell.patchLists[1]), "ui.sounds=true");
}

// setActions() is never called here, so neither control has anyone to ask.
TEST_F(SettingBindingTest, WithoutAShellNothingIsSentAndTheControlSnapsBack)
{
    Switch control;
    SettingBinding::bind(control, model, &PanelModel::State::pauseMedia, {"audio", "pauseMedia"});
    MenuPicker picker;
    picker.setOptions({{"aiAndCode", "AI and code apps"}, {"always", "Everywhere"}});
    // This form of bind takes a function that reads the value in place of a pointer to the member.
    SettingBinding::bind(
        picker, model, [](const PanelModel::State& s) { return s.includeCopied; }, {"output", "includeCopied"});
    test::click(&control);
    EXPECT_FALSE(control.isChecked());
    test::click(&picker);
    ASSERT_NE(picker.openMenu(), nullptr);
    // Index 1 is "always". Without a shell the choice is dropped and the stored "aiAndCode" stays
    // current.
    picker.openMenu()->actions().at(1)->trigger();
    EXPECT_EQ(picker.current(), "aiAndCode");
    EXPECT_TRUE(shell.calls.empty());
}

struct DaysCase {
    const char* name;
    std::int64_t stored;
    std::string shown; // the selected option's title
    std::vector<std::string> titles;
};

// Zero and negative counts both show as Off. Any other count that isn't offered gets an item in
// its sorted place: 14 lands between 7 and 30, 365 after 90.
TEST_F(SettingBindingTest, DayCountsOutsideTheChoicesGetTheirOwnItem)
{
    const std::vector<SettingBinding::DayChoice> history
        = {{0, "Off"}, {1, "1 day"}, {7, "7 days"}, {30, "30 days"}, {90, "90 days"}};
    const DaysCase cases[] = {
        {"a choice", 7, "7 days", {"Off", "1 day", "7 days", "30 days", "90 days"}},
        {"zero", 0, "Off", {"Off", "1 day", "7 days", "30 days", "90 days"}},
        {"negative", -3, "Off", {"Off", "1 day", "7 days", "30 days", "90 days"}},
        {"between", 14, "14 days", {"Off", "1 day", "7 days", "14 days", "30 days", "90 days"}},
        {"beyond", 365, "365 days", {"Off", "1 day", "7 days", "30 days", "90 days", "365 days"}},
    };
    for (const DaysCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Set before the picker is bound, so the extra item must already be there at the first
        // display.
        model.set(&PanelModel::State::historyKeepDays, c.stored);
        MenuPicker picker;
        SettingBinding::bindDays(
            picker, model, [](const PanelModel::State& s) { return s.historyKeepDays; }, history,
            [](PanelActions& shell, std::int64_t days) { shell.settings.setHistoryKeepDays(days); },
            QStringLiteral("history.keepDays"));
        std::vector<std::string> titles;
        std::string shown;
        for (const auto& option : picker.options()) {
            titles.push_back(option.title);
            // The picker's current value is an id, so the title has to be looked up.
            if (option.id == picker.current())
                shown = option.title;
        }
        EXPECT_EQ(titles, c.titles);
        EXPECT_EQ(shown, c.shown);
    }
}

TEST_F(SettingBindingTest, AHiddenRowTakesTheDividerBeforeItWithIt)
{
    bool second = true;
    bool last = true;
    SettingsCard card;
    card.addRow(new QWidget);
    card.addRow(new QWidget, [&] { return second; });
    // An attached widget belongs to the row above: it hides with it and counts as neither a row
    // nor a divider. That is why five widgets give 4 rows and 3 dividers.
    card.addAttached(new QWidget, [&] { return second; });
    card.addRow(new QWidget);
    card.addRow(new QWidget, [&] { return last; });
    const std::tuple<bool, bool, std::size_t, int> cases[] = {
        {true, true, 4, 3},
        {false, true, 3, 2},
        {true, false, 3, 2},
        {false, false, 2, 1},
    };
    // The conditions capture second and last by reference, and refresh() asks them again. Hiding
    // the last row must also remove the divider before it, or one would be left at the card's end.
    for (const auto& [withSecond, withLast, rows, dividers] : cases) {
        second = withSecond;
        last = withLast;
        card.refresh();
        EXPECT_EQ(card.shownRows().size(), rows);
        EXPECT_EQ(card.shownDividers(), dividers);
    }
}

} // namespace
} // namespace tamblor
