/*
 * Checks the settings card for notes and the custom actions editor inside it. The card reads its
 * state from the shared model and sends what the user does to the application's actions, which a
 * fake records here. The fake does not write back to the model, so a test that needs the result of
 * a save sets it itself, as reloadCustomActions does. After each change of the model a turn of the
 * main loop is needed before the widgets are examined.
 */
#include "notes/NotesViewFixture.h"
#include "notes/views/CustomActionsEditor.h"
#include "notes/views/NotesSettingsCard.h"
#include "notes/views/NotesViewSupport.h"
#include "panel/kit/KeyCap.h"
#include "panel/kit/MenuPicker.h"
#include "panel/kit/NavigationRow.h"
#include "panel/kit/PlainButton.h"
#include "panel/kit/TextLabel.h"

#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>

namespace tamblor::test {
namespace {

using CustomAction = Config::NotesSettings::CustomAction;

// Builds a new action on each call and leaves its other members at their defaults. The reload
// helper relies on this to get actions that are not copies of the saved ones.
CustomAction customAction(std::string name, std::string instruction, std::string model = {})
{
    CustomAction action;
    action.name = std::move(name);
    action.instruction = std::move(instruction);
    action.model = std::move(model);
    return action;
}

class NotesSettingsTest : public NotesViewFixture {
protected:
    // State set on the model before this call is shown from the start; what is set later needs a
    // turn().
    std::unique_ptr<NotesSettingsCard> makeCard()
    {
        auto card = std::make_unique<NotesSettingsCard>(model);
        card->resize(420, 700);
        card->show();
        settle();
        return card;
    }

    // Picks the option with this title from the picker's menu.
    static void choose(MenuPicker* picker, const std::string& title)
    {
        // The picker makes its menu when clicked, so the check for null comes after. The check
        // ends this helper alone, not the test that called it. If no option has the title, nothing
        // is picked, and the caller notices by the missing patch.
        picker->click();
        ASSERT_NE(picker->openMenu(), nullptr);
        for (QAction* action : picker->openMenu()->actions()) {
            // Menu texts double an ampersand so that it shows as typed.
            if (str(action->text().replace(QStringLiteral("&&"), QStringLiteral("&"))) == title) {
                action->trigger();
                break;
            }
        }
        // Triggering an action from code does not close the menu as a mouse click would.
        picker->openMenu()->close();
    }

    // What the shell does after a save: the list comes back with fresh ids.
    void reloadCustomActions(const std::vector<CustomAction>& saved)
    {
        // The actions are built anew and not copied, since a copy would keep its id and an open
        // edit form would still find its action.
        std::vector<CustomAction> reloaded;
        for (const CustomAction& action : saved)
            reloaded.push_back(customAction(action.name, action.instruction, action.model));
        model.set(&PanelModel::State::notesCustomActions, reloaded);
        turn();
    }

    // Keeps the order, so a comparison also shows whether an action has moved.
    static std::vector<std::string> namesOf(const std::vector<CustomAction>& actions)
    {
        std::vector<std::string> names;
        for (const CustomAction& action : actions)
            names.push_back(action.name);
        return names;
    }
};

TEST_F(NotesSettingsTest, NoteKeyRowStatesAndTheirCalls)
{
    auto card = makeCard();
    // The first three members are put into the model; the other six say which parts of the row
    // must then be visible.
    struct Case {
        std::optional<std::string> key;
        bool isDefault;
        bool capturing;
        bool keyCap, off, backToDefault, turnOff, hint, pressAKey;
    };
    // "Back to default" is offered unless the default key is set, and "turn off" just when there
    // is a key. During capture the prompt replaces everything else, even though F9 is still set.
    const std::vector<Case> cases{
        {std::nullopt, false, false, false, true, true, false, true, false},
        {"Right Ctrl", true, false, true, false, false, true, true, false},
        {"F9", false, false, true, false, true, true, true, false},
        {"F9", false, true, false, false, false, false, false, true},
    };
    // One card goes through the states in turn, so parts that were shown for one case must be
    // hidden again for the next.
    for (const Case& c : cases) {
        model.modify([&c](PanelModel::State& state) {
            state.noteHotkeyName = c.key;
            state.noteHotkeyIsDefault = c.isDefault;
            state.capturingNoteHotkey = c.capturing;
        });
        turn();
        EXPECT_EQ(shows(find(*card, "noteKeyCap"), *card), c.keyCap);
        EXPECT_EQ(shows(find(*card, "noteKeyOff"), *card), c.off);
        EXPECT_EQ(shows(find(*card, "backToDefaultNoteKey"), *card), c.backToDefault);
        EXPECT_EQ(shows(find(*card, "turnOffNoteKey"), *card), c.turnOff);
        EXPECT_EQ(shows(find(*card, "noteKeyHint"), *card), c.hint);
        EXPECT_EQ(shows(find(*card, "pressAKey"), *card), c.pressAKey);
    }
    // The last case left the card capturing, which is when cancelling applies.
    find<QPushButton>(*card, "cancelNoteKey")->click();
    EXPECT_EQ(actions.last("endHotkeyCapture").arguments, std::vector<std::string>{"nil"});
    // The fake just recorded the cancel, so the capture has to be ended by hand. The row then
    // shows F9 again, with both of the buttons used below.
    model.set(&PanelModel::State::capturingNoteHotkey, false);
    turn();
    find<QPushButton>(*card, "changeNoteKey")->click();
    EXPECT_EQ(actions.operations().back(), "panelBeginNoteKeyCapture");
    find<PlainButton>(*card, "backToDefaultNoteKey")->click();
    // The key is sent by its configuration name, not by the "Right Ctrl" shown to the user.
    EXPECT_EQ(actions.last("panelSetNoteHotkey").arguments, std::vector<std::string>{"right_control"});
    find<PlainButton>(*card, "turnOffNoteKey")->click();
    EXPECT_EQ(actions.last("panelSetNoteHotkey").arguments, std::vector<std::string>{""});
}

TEST_F(NotesSettingsTest, PickersSendOnePatchEach)
{
    // Set before the card is built, so that the custom action is among the options. Its ampersand
    // also tests the doubling in menu texts.
    model.set(&PanelModel::State::notesCustomActions, std::vector<CustomAction>{customAction("Q&A", "questions")});
    auto card = makeCard();
    struct Case {
        MenuPicker* picker;
        std::string title;
        std::string patch;
    };
    const std::vector<Case> cases{
        {card->firstOutputPicker(), "None", "notes.defaultAction=\"none\""},
        {card->firstOutputPicker(), "Q&A", "notes.defaultAction=\"custom:Q&A\""},
        {card->routingPicker(), "Balanced", "notes.routing=\"\""},
        {card->routingPicker(), "Cheapest", "notes.routing=\"price\""},
        {card->routingPicker(), "Lowest Latency", "notes.routing=\"latency\""},
        {card->longestPicker(), "60 min", "notes.maxMinutes=60"},
    };
    for (const Case& c : cases) {
        // Forgets the earlier choices, so the count below stands for this one choice.
        actions.clear();
        choose(c.picker, c.title);
        ASSERT_EQ(actions.patchLists.size(), 1u) << c.title;
        // The description keeps the type visible: text is quoted, while the 60 minutes are a bare
        // number.
        EXPECT_EQ(FakePanelActions::describe(actions.patchLists[0]), c.patch);
    }
    // The first output offers None, the six built-in actions, then the custom one.
    const auto& options = card->firstOutputPicker()->options();
    // One for None, six built in and one custom make eight.
    ASSERT_EQ(options.size(), 8u);
    EXPECT_EQ(options.back().id, "custom:Q&A");
}

TEST_F(NotesSettingsTest, StoredValuesOutsideTheChoicesLeaveThePickersEmpty)
{
    model.modify([](PanelModel::State& state) {
        // Neither the removed action nor 45 minutes is among the options. The pickers must then
        // select nothing rather than show a value that is not the stored one.
        state.notesDefaultAction = "custom:Removed";
        state.notesMaxMinutes = 45;
    });
    auto card = makeCard();
    EXPECT_EQ(card->firstOutputPicker()->current(), "");
    EXPECT_EQ(card->longestPicker()->current(), "");
    EXPECT_EQ(card->routingPicker()->current(), "");
    model.modify([](PanelModel::State& state) {
        state.notesDefaultAction = "todo";
        state.notesMaxMinutes = 10;
        state.notesRouting = OpenRouterRouting::throughput;
    });
    turn();
    EXPECT_EQ(card->firstOutputPicker()->current(), "todo");
    EXPECT_EQ(card->longestPicker()->current(), "10");
    EXPECT_EQ(card->routingPicker()->current(), "throughput");
    // Showing stored values must not count as a choice: if filling the pickers sent patches,
    // opening the card could overwrite the settings.
    EXPECT_TRUE(actions.patchLists.empty());
}

TEST_F(NotesSettingsTest, ModelRowShowsTheNameWithoutVendorAndOpensThePicker)
{
    auto card = makeCard();
    // While just the id is known, the row shows it as it is.
    model.set(&PanelModel::State::notesModelID, std::string("unknown/model-id"));
    turn();
    EXPECT_EQ(str(card->modelRow()->value()), "unknown/model-id");
    OpenRouterModel known;
    known.id = "anthropic/claude";
    // The name has two colons, and the cut is at the first: "Anthropic: " goes and "Claude:
    // Sonnet" stays.
    known.name = "Anthropic: Claude: Sonnet";
    model.set(&PanelModel::State::notesModel, known);
    turn();
    EXPECT_EQ(str(card->modelRow()->value()), "Claude: Sonnet");
    card->modelRow()->click();
    EXPECT_TRUE(model->showingModelPicker);
    // The target tells the model picker which setting the chosen model is for.
    EXPECT_EQ(model->modelPickerTarget, PanelModel::ModelTarget::notes);
}

TEST_F(NotesSettingsTest, WithoutTheApplicationTheCardDoesNothing)
{
    // Taken away before the card is built, so the card never has anything to call.
    model.setActions(nullptr);
    model.set(&PanelModel::State::noteHotkeyIsDefault, false);
    auto card = makeCard();
    choose(card->routingPicker(), "Cheapest");
    card->modelRow()->click();
    find<PlainButton>(*card, "backToDefaultNoteKey")->click();
    EXPECT_FALSE(model->showingModelPicker);
    // The picker did not take over "Cheapest" by itself, as its selection comes from the model.
    EXPECT_EQ(card->routingPicker()->current(), "");
    EXPECT_TRUE(actions.calls.empty());
}

TEST_F(NotesSettingsTest, CustomActionsEditorAddsEditsAndRemoves)
{
    auto card = makeCard();
    CustomActionsEditor* editor = card->editor();
    // The hint fills the place of the empty list and gives way as soon as the form opens.
    EXPECT_TRUE(shows(find(*editor, "customActionsHint"), *editor));
    editor->addButton()->click();
    EXPECT_TRUE(shows(editor->form(), *editor));
    EXPECT_FALSE(shows(find(*editor, "customActionsHint"), *editor));
    EXPECT_FALSE(shows(editor->addButton(), *editor));

    // Blank name or instruction: Save stays off.
    editor->nameField()->setText(QStringLiteral("   "));
    editor->instructionField()->setPlainText(QStringLiteral("Write it"));
    EXPECT_FALSE(editor->saveButton()->isEnabled());
    editor->nameField()->setText(QStringLiteral("  Email  "));
    editor->instructionField()->setPlainText(QStringLiteral("\t \t"));
    EXPECT_FALSE(editor->saveButton()->isEnabled());
    // Spaces and tabs at both ends are removed before saving, while the spaces between the words
    // stay.
    editor->instructionField()->setPlainText(QStringLiteral("  A short email\t"));
    editor->modelField()->setText(QStringLiteral(" vendor/model "));
    ASSERT_TRUE(editor->saveButton()->isEnabled());
    editor->saveButton()->click();
    ASSERT_EQ(actions.customActionLists.size(), 1u);
    EXPECT_EQ(actions.customActionLists[0].at(0).name, "Email");
    EXPECT_EQ(actions.customActionLists[0].at(0).instruction, "A short email");
    EXPECT_EQ(actions.customActionLists[0].at(0).model, "vendor/model");
    // The form closes with the save itself and does not wait for the reload.
    EXPECT_FALSE(shows(editor->form(), *editor));
    // The reloaded list has more than the one action saved, to give the steps below several rows
    // to work on.
    reloadCustomActions(
        {customAction("Email", "A short email"), customAction("Summary", "Sum up"), customAction("Q&A", "Ask")});
    ASSERT_EQ(editor->rows().size(), 3u);
    EXPECT_EQ(str(editor->rows()[2]->findChild<TextLabel*>(QStringLiteral("customActionRowName"))->text()), "Q&A");

    // Editing keeps the position; the edited row is replaced by the form.
    editor->rows()[1]->findChild<PlainButton*>(QStringLiteral("editCustomAction"))->click();
    // Of three actions one is in the form, which leaves two rows. Row numbers below therefore
    // count without the action being edited.
    EXPECT_EQ(editor->rows().size(), 2u);
    EXPECT_EQ(editor->nameField()->text(), QStringLiteral("Summary"));
    // Edit on another row moves the form and loads its values.
    editor->rows()[0]->findChild<PlainButton*>(QStringLiteral("editCustomAction"))->click();
    EXPECT_EQ(editor->nameField()->text(), QStringLiteral("Email"));
    editor->nameField()->setText(QStringLiteral("Mail"));
    editor->saveButton()->click();
    // The whole list is sent, not just the change. "Summary" is unchanged, since its form was left
    // without saving.
    EXPECT_EQ(namesOf(actions.customActionLists.back()), (std::vector<std::string>{"Mail", "Summary", "Q&A"}));
    reloadCustomActions(actions.customActionLists.back());

    // Remove sends the list without that action.
    editor->rows()[1]->findChild<PlainButton*>(QStringLiteral("removeCustomAction"))->click();
    // Row 1 was "Summary"; its neighbours keep their order.
    EXPECT_EQ(namesOf(actions.customActionLists.back()), (std::vector<std::string>{"Mail", "Q&A"}));
}

TEST_F(NotesSettingsTest, ReloadWhileAFormIsOpen)
{
    // There is no card yet, so this just fills the model.
    reloadCustomActions({customAction("One", "1"), customAction("Two", "2")});
    auto card = makeCard();
    CustomActionsEditor* editor = card->editor();

    // An edit form loses its action on reload (ids are new): no form, and "Add" stays hidden.
    editor->rows()[0]->findChild<PlainButton*>(QStringLiteral("editCustomAction"))->click();
    editor->nameField()->setText(QStringLiteral("Typed"));
    // An action named "One" is still there, but with a new id, so the form does not find it and
    // what was typed is dropped.
    reloadCustomActions({customAction("One", "1")});
    EXPECT_FALSE(shows(editor->form(), *editor));
    EXPECT_FALSE(shows(editor->addButton(), *editor));
    // With the form gone, the action is back as an ordinary row and can be edited again.
    EXPECT_EQ(editor->rows().size(), 1u);
    editor->rows()[0]->findChild<PlainButton*>(QStringLiteral("editCustomAction"))->click();
    EXPECT_TRUE(shows(editor->form(), *editor));
    // Cancelling ends the editing state, which is what brings the add button back.
    editor->findChild<QPushButton*>(QStringLiteral("cancelCustomAction"))->click();
    EXPECT_TRUE(shows(editor->addButton(), *editor));

    // A form for a new action stays open, with what was typed.
    editor->addButton()->click();
    editor->nameField()->setText(QStringLiteral("New one"));
    reloadCustomActions({customAction("One", "1"), customAction("Three", "3")});
    EXPECT_TRUE(shows(editor->form(), *editor));
    EXPECT_EQ(editor->nameField()->text(), QStringLiteral("New one"));
    // A form for a new action stands for no existing one, so both actions keep their rows.
    EXPECT_EQ(editor->rows().size(), 2u);
}

TEST_F(NotesSettingsTest, RenamedCustomActionLeavesTheFirstOutputWithoutSelection)
{
    model.modify([](PanelModel::State& state) {
        state.notesCustomActions = {customAction("Email", "mail")};
        // The setting refers to the custom action by name, not by id.
        state.notesDefaultAction = "custom:Email";
    });
    auto card = makeCard();
    EXPECT_EQ(card->firstOutputPicker()->current(), "custom:Email");
    // The instruction is the same, but "custom:Email" no longer matches an option. The selection
    // does not follow the rename, so the picker ends up with none.
    model.set(&PanelModel::State::notesCustomActions, std::vector<CustomAction>{customAction("Mail", "mail")});
    turn();
    EXPECT_EQ(card->firstOutputPicker()->current(), "");
}

} // namespace
} // namespace tamblor::test
