/*
 * Drives a NoteDetailView over an in-memory inbox and panel model, and checks what it shows, what
 * it changes and which application calls it makes. Tests add an entry, build the view on its id,
 * then click or type through widgets found by object name. Results are read back from the widgets,
 * the inbox entry or the recorded actions. A change to the model or inbox is normally followed by
 * turn() before the view is checked. Tests that need a job in progress call standin.hold() before
 * starting it, then standin.release() and a wait until inbox->working() is empty. Timed states are
 * stepped with scheduler.advance().
 */
#include "notes/NotesViewFixture.h"
#include "notes/views/CreateOutputBar.h"
#include "notes/views/NoteDetailView.h"
#include "notes/views/NoteTextView.h"
#include "notes/views/NotesViewSupport.h"
#include "notes/views/RefineBox.h"
#include "panel/kit/KeyCap.h"
#include "panel/kit/PillButton.h"
#include "panel/kit/PlainButton.h"
#include "panel/kit/TextLabel.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <algorithm>

namespace tamblor::test {
namespace {

using namespace std::chrono_literals;
using testing::at;
using testing::makeOutput;

// Adds the helpers shared by the tests below. Widgets are looked up by object name, so renaming
// one in the view breaks these tests even when the behaviour is unchanged.
class NoteDetailTest : public NotesViewFixture {
protected:
    // The caller owns the view. Held in a local of the test body, it is destroyed before the
    // fixture's inbox, scheduler and model, which it was built on.
    std::unique_ptr<NoteDetailView> makeView(const QUuid& id, bool compact = false)
    {
        auto view = std::make_unique<NoteDetailView>(model, *inbox, scheduler, id, compact);
        view->resize(560, 900);
        view->show();
        settle();
        return view;
    }

    static std::string text(const QWidget& root, const char* name)
    {
        // The same name may belong to a NoteTextView or to a plain label, so the text view is
        // tried first: findChild returns null when no child of that type has the name, and the
        // lookup then falls through to QLabel.
        if (auto* view = root.findChild<NoteTextView*>(QString::fromLatin1(name)))
            return str(view->text());
        return str(find<QLabel>(root, name)->text());
    }

    static std::vector<std::string> tabTitles(const NoteDetailView& view)
    {
        // Titles come back in the order of tabButtons(), so comparing the whole vector checks the
        // order and the number of tabs as well as their words.
        std::vector<std::string> titles;
        for (QAbstractButton* tab : view.tabButtons())
            titles.push_back(str(tab->text()));
        return titles;
    }

    // The note with two outputs: Structured, then a custom "Q&A".
    QUuid noteWithOutputs()
    {
        InboxEntry entry = note("my own words", now - 1h, "Plans");
        // The order matters to the tests that index into it: the view puts Original at tab 0, so
        // outputs[0] is tab 1 (Structured) and outputs[1] is tab 2 (Q&A).
        entry.outputs = {makeOutput("Structured", "structured text"), makeOutput("Q&A", "questions")};
        return add(entry);
    }

    PillButton* pill(const QWidget& root, const char* name) { return find<PillButton>(root, name); }
};

TEST_F(NoteDetailTest, CaughtDictationShowsPlainTextAndTurnsIntoANote)
{
    connectNotesModel();
    // Held from the start, so that work begun when the entry becomes a note cannot finish between
    // the checks; the test releases it and waits at the end.
    standin.hold();
    const QUuid id = add(caught("the caught words", "Firefox", now - 1h));
    auto view = makeView(id);
    EXPECT_EQ(text(*view, "noteTitle"), "Caught dictation");
    EXPECT_FALSE(shows(find(*view, "renameButton"), *view));
    EXPECT_EQ(find(*view, "deleteNote")->toolTip(), QStringLiteral("Delete"));
    // These parts belong to notes and stay hidden for a caught dictation. The loop streams the
    // name so that a failure says which one was visible.
    for (const char* hidden : {"addMore", "tabStrip", "outdatedNotice", "createOutputBar"})
        EXPECT_FALSE(shows(find(*view, hidden), *view)) << hidden;
    EXPECT_TRUE(shows(find(*view, "makeNote"), *view));
    EXPECT_EQ(str(pill(*view, "pinButton")->text()), "Keep");

    pill(*view, "pinButton")->click();
    turn();
    EXPECT_EQ(str(pill(*view, "pinButton")->text()), "Unpin");
    EXPECT_EQ(pill(*view, "pinButton")->symbol(), "pin.slash");

    // The entry keeps its id when its kind changes, so the view that is already open must switch
    // to the note layout without being rebuilt.
    find<QPushButton>(*view, "makeNote")->click();
    turn();
    EXPECT_EQ(inbox->entry(id)->kind, Kind::note);
    EXPECT_TRUE(shows(find(*view, "createOutputBar"), *view));
    EXPECT_TRUE(shows(find(*view, "addMore"), *view));
    // Release and wait before leaving, so that no held job outlives the view and the fixture.
    standin.release();
    EXPECT_TRUE(scheduler.waitUntil([this] { return inbox->working().empty(); }));
}

TEST_F(NoteDetailTest, HeaderTitleRenameAndMetaLine)
{
    // One row per language code, with the expected end of the meta line. Only "de" adds a language
    // name here; "en" and "fr" both end at the app name, so being a language other than English is
    // not enough to be named.
    struct Case {
        std::string language;
        std::string metaEnd;
    };
    for (const Case& c : std::vector<Case>{{"de", "Mail · Deutsch"}, {"en", "Mail"}, {"fr", "Mail"}}) {
        // No title is passed, so the heading has to come from NoteAI::fallbackTitle. The expected
        // value is computed with the same function, which keeps the test independent of how many
        // words it takes.
        InboxEntry entry = note("one two three four five six seven", now - 1h);
        entry.language = c.language;
        const QUuid id = add(entry);
        auto view = makeView(id);
        // The leading separator is part of the match: for "en" the line must end in " · Mail",
        // which fails if anything follows the app name.
        EXPECT_TRUE(text(*view, "metaLine").ends_with(" · " + c.metaEnd)) << text(*view, "metaLine");
        EXPECT_EQ(text(*view, "noteTitle"), NoteAI::fallbackTitle(entry.text));
        find<PlainButton>(*view, "renameButton")->click();
        auto* field = find<QLineEdit>(*view, "titleField");
        // The rename field starts with the fallback title the user sees, even though the entry was
        // created without one.
        EXPECT_EQ(str(field->text()), NoteAI::fallbackTitle(entry.text));
        field->setText(QStringLiteral("Renamed"));
        // Return in the field saves, just as a click on saveTitle would start a save; the stored
        // title is read only after turn().
        QTest::keyClick(field, Qt::Key_Return);
        turn();
        EXPECT_EQ(inbox->entry(id)->title, "Renamed");
        EXPECT_FALSE(view->editingTitle());
        EXPECT_EQ(text(*view, "noteTitle"), "Renamed");
    }
}

TEST_F(NoteDetailTest, AddMoreFollowsTheNoteRecording)
{
    const QUuid id = add(note("text", now - 1h, "Title"));
    const QUuid other = add(note("other", now - 2h, "Other"));
    auto view = makeView(id);
    // The first three fields are the panel state to set, the last three what the view must then
    // show. A missing key means that no hotkey name is known.
    struct Case {
        bool recording;
        std::optional<QUuid> target;
        std::optional<std::string> key;
        bool addMoreShown;
        bool addMoreEnabled;
        bool keyCap;
    };
    // The button is enabled only when nothing records. A recording for another note, or one
    // without a target, leaves it visible but disabled; a recording for this very note replaces it
    // with the stop button and the listening line. The last row also expects no key cap although a
    // key is set, because the button is gone.
    const std::vector<Case> cases{
        {false, std::nullopt, "Right Ctrl", true, true, true},
        {false, std::nullopt, std::nullopt, true, true, false},
        {true, other, "Right Ctrl", true, false, true},
        {true, std::nullopt, "Right Ctrl", true, false, true},
        {true, id, "Right Ctrl", false, false, false},
    };
    for (const Case& c : cases) {
        // All three fields are set in one modify call, so a row never mixes with values left by
        // the row before it.
        model.modify([&c](PanelModel::State& state) {
            state.isRecordingNote = c.recording;
            state.recordingNoteTarget = c.target;
            state.noteHotkeyName = c.key;
        });
        turn();
        auto* addMore = find<QPushButton>(*view, "addMore");
        EXPECT_EQ(shows(addMore, *view), c.addMoreShown);
        EXPECT_EQ(addMore->isEnabled(), c.addMoreEnabled);
        EXPECT_EQ(shows(find(*view, "addMoreKeyCap"), *view), c.keyCap);
        EXPECT_EQ(shows(find(*view, "stopAdd"), *view), !c.addMoreShown);
        EXPECT_EQ(shows(find(*view, "listening"), *view), !c.addMoreShown);
        // Checked for every row, including the one where the button is hidden. With a key it reads
        // "Or hold Right Ctrl while it's open."; without one, "the note key" takes its place.
        EXPECT_EQ(str(addMore->toolTip()),
            "Keep talking: what you say is added to this note. Or hold " + (c.key ? *c.key : "the note key")
                + " while it's open.");
    }
    // The last row left the button hidden by a recording. Going back to the default state brings
    // it back so that it can be clicked.
    model.modify([](PanelModel::State& state) { state = {}; });
    turn();
    find<QPushButton>(*view, "addMore")->click();
    // Ids are passed to the application as text without braces, so the expected argument has to be
    // formatted the same way.
    EXPECT_EQ(
        actions.last("panelStartNote").arguments, std::vector<std::string>{str(id.toString(QUuid::WithoutBraces))});
}

TEST_F(NoteDetailTest, TabsShowOutputsAndEditingSavesToTheTabItStartedOn)
{
    const QUuid id = noteWithOutputs();
    auto view = makeView(id);
    EXPECT_EQ(tabTitles(*view), (std::vector<std::string>{"Original", "Structured", "Q&A"}));
    // A new view starts on Original. The refine box works on an output, so it is hidden as long as
    // none is chosen.
    EXPECT_EQ(text(*view, "noteText"), "my own words");
    EXPECT_FALSE(shows(find(*view, "refineBox"), *view));

    // Tab 2 is outputs[1], since Original takes tab 0.
    view->tabButtons()[2]->click();
    EXPECT_EQ(text(*view, "noteText"), "questions");
    EXPECT_EQ(str(pill(*view, "deleteOutput")->text()), "Delete Q&A");
    EXPECT_EQ(text(*view, "outputCaption"), "Made with test/model");

    // Editing the output saves to the output.
    pill(*view, "editButton")->click();
    find<QPlainTextEdit>(*view, "noteEditor")->setPlainText(QStringLiteral("new questions"));
    find<QPushButton>(*view, "saveEdit")->click();
    turn();
    EXPECT_EQ(inbox->entry(id)->outputs[1].text, "new questions");
    // Checked along with the output to show that the draft went to one place only.
    EXPECT_EQ(inbox->entry(id)->text, "my own words");

    // Editing the Original saves to the note's own text.
    view->tabButtons()[0]->click();
    pill(*view, "editButton")->click();
    find<QPlainTextEdit>(*view, "noteEditor")->setPlainText(QStringLiteral("my new words"));
    find<QPushButton>(*view, "saveEdit")->click();
    turn();
    EXPECT_EQ(inbox->entry(id)->text, "my new words");

    // Cancel keeps the stored text.
    pill(*view, "editButton")->click();
    find<QPlainTextEdit>(*view, "noteEditor")->setPlainText(QStringLiteral("dropped"));
    find<QPushButton>(*view, "cancelEdit")->click();
    // Cancel is checked against the text saved a moment ago, not the one the note began with, so a
    // cancel that restored an older text would fail too.
    EXPECT_EQ(inbox->entry(id)->text, "my new words");
    EXPECT_FALSE(view->editing());
}

// The editor saves to the text the edit started on. When that output was deleted in the other window
// while the editor was open, Save writes nothing (the note's own text must not take the draft) and the
// editor stays open with the draft.
TEST_F(NoteDetailTest, SavingAnEditWhoseOutputVanishedKeepsTheSpokenNote)
{
    const QUuid id = noteWithOutputs();
    auto view = makeView(id);
    // Tab 1 is Structured, outputs[0], the one deleted below while its editor is open.
    view->tabButtons()[1]->click();
    pill(*view, "editButton")->click();
    find<QPlainTextEdit>(*view, "noteEditor")->setPlainText(QStringLiteral("draft of the output"));
    // Deleting straight through the inbox stands for the other window: the view did not ask for it
    // and only learns of it afterwards.
    inbox->deleteOutput(id, inbox->entry(id)->outputs[0].id);
    turn();
    find<QPushButton>(*view, "saveEdit")->click();
    turn();
    EXPECT_EQ(inbox->entry(id)->text, "my own words");
    EXPECT_EQ(inbox->entry(id)->outputs.size(), 1u);
    // After the deletion "Q&A" has moved to index 0, where the edited output used to be. A save
    // that remembered the position instead of the id would overwrite "questions" here.
    EXPECT_EQ(inbox->entry(id)->outputs[0].text, "questions");
    EXPECT_TRUE(view->editing());
    EXPECT_EQ(str(find<QPlainTextEdit>(*view, "noteEditor")->toPlainText()), "draft of the output");
}

TEST_F(NoteDetailTest, DeletedOutputsReturnToOriginalOrLeaveNoTabHighlighted)
{
    const QUuid id = noteWithOutputs();
    auto view = makeView(id);
    view->tabButtons()[2]->click();
    pill(*view, "deleteOutput")->click();
    turn();
    // std::nullopt stands for Original. Deleting through the view's own button clears the choice,
    // unlike the deletion through the inbox further down.
    EXPECT_EQ(view->selectedTab(), std::nullopt);
    EXPECT_EQ(tabTitles(*view), (std::vector<std::string>{"Original", "Structured"}));

    // Removed elsewhere: the choice stays, the own text shows, no tab is highlighted.
    view->tabButtons()[1]->click();
    // Q&A is gone by now, so outputs[0] is Structured. The id is copied before the deletion
    // because the check afterwards needs it.
    const QUuid chosen = inbox->entry(id)->outputs[0].id;
    inbox->deleteOutput(id, chosen);
    turn();
    EXPECT_EQ(view->selectedTab(), chosen);
    EXPECT_EQ(text(*view, "noteText"), "my own words");
    // Both controls act on an output, so they must go once the chosen id no longer matches one,
    // even though selectedTab() still holds it.
    EXPECT_FALSE(shows(find(*view, "refineBox"), *view));
    EXPECT_FALSE(shows(find(*view, "deleteOutput"), *view));
    // "Original" is not chosen either: the chosen id names no output.
    EXPECT_EQ(view->tabButtons().size(), 1u);
}

TEST_F(NoteDetailTest, DeleteConfirmationCopyAndTheirTimers)
{
    const QUuid id = noteWithOutputs();
    // Set so that the end of the test can show that deleting the open note also clears openNoteID.
    model.set(&PanelModel::State::openNoteID, id);
    auto view = makeView(id);
    EXPECT_EQ(find(*view, "deleteNote")->toolTip(), QStringLiteral("Delete note"));
    find<PlainButton>(*view, "deleteNote")->click();
    EXPECT_TRUE(shows(find(*view, "confirmDelete"), *view));
    // An unanswered confirmation lapses by itself: after 4000 ms the delete button is back and
    // nothing has been deleted.
    scheduler.advance(4000ms);
    EXPECT_FALSE(view->confirmingDelete());
    EXPECT_TRUE(shows(find(*view, "deleteNote"), *view));

    pill(*view, "copyButton")->click();
    EXPECT_EQ(actions.last("panelCopy").arguments, std::vector<std::string>{"my own words"});
    EXPECT_EQ(str(pill(*view, "copyButton")->text()), "Copied");
    // Two steps pin the time down: still confirmed at 1100 ms, over at 1100 + 100 = 1200 ms.
    // Changing the delay in the view outside that range breaks one of the two checks.
    scheduler.advance(1100ms);
    EXPECT_TRUE(view->copied());
    scheduler.advance(100ms);
    EXPECT_FALSE(view->copied());
    EXPECT_EQ(str(pill(*view, "copyButton")->text()), "Copy");

    // The first confirmation has lapsed, so the delete button has to be pressed again before
    // confirmDelete can be used.
    find<PlainButton>(*view, "deleteNote")->click();
    find<QPushButton>(*view, "confirmDelete")->click();
    turn();
    EXPECT_FALSE(inbox->entry(id).has_value());
    EXPECT_EQ(model->openNoteID, std::nullopt);
    // The view outlives its note and must show the deleted state instead of reading an entry that
    // no longer exists.
    EXPECT_TRUE(shows(find(*view, "deletedNote"), *view));
}

// Ctrl+C in the note's text copies the selection through the application, as the Copy button
// does, and nothing without a selection; the clipboard itself is the application's.
TEST_F(NoteDetailTest, CtrlCCopiesTheSelectedTextThroughTheApplication)
{
    const QUuid id = noteWithOutputs();
    model.set(&PanelModel::State::openNoteID, id);
    auto view = makeView(id);
    auto* noteText = view->findChild<NoteTextView*>(QStringLiteral("noteText"));
    ASSERT_NE(noteText, nullptr);
    // A known text is put on the clipboard first. If the text widget handled Ctrl+C itself, as Qt
    // text widgets do by default, the text would be replaced and the last clipboard check would
    // fail.
    QGuiApplication::clipboard()->setText(QStringLiteral("the user's own"));
    // Counts afresh at each call, so the same lambda gives 0 before the selection and 1 after it.
    const auto copies = [&] { return std::ranges::count(actions.operations(), std::string("panelCopy")); };
    QTest::keyClick(noteText, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(copies(), 0) << "nothing selected, nothing copied";
    QTest::keyClick(noteText, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(noteText, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(copies(), 1);
    EXPECT_EQ(actions.last("panelCopy").arguments, std::vector<std::string>{"my own words"});
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("the user's own"));
    EXPECT_FALSE(view->copied()) << "the Copy button's confirmation is for the button";
}

TEST_F(NoteDetailTest, EditRequestsOpenTheEditorOnlyForTheirNote)
{
    const QUuid id = noteWithOutputs();
    const QUuid other = add(note("other", now - 2h, "Other"));
    // The request is in place before the view exists and names another note. The view must neither
    // open its editor nor clear the request, which is still waiting for the view of that note.
    model.set(&PanelModel::State::editRequest, other);
    auto view = makeView(id);
    EXPECT_FALSE(view->editing());
    EXPECT_EQ(model->editRequest, other);

    // Choosing an output first shows that an edit request goes back to Original and opens the
    // note's own text, not the tab that happened to be selected.
    view->tabButtons()[1]->click();
    model.set(&PanelModel::State::editRequest, id);
    turn();
    EXPECT_TRUE(view->editing());
    EXPECT_EQ(view->selectedTab(), std::nullopt);
    // A request is used up once it has been answered; left in place, it would still ask for an
    // edit after the editor is closed.
    EXPECT_EQ(model->editRequest, std::nullopt);
    EXPECT_EQ(str(find<QPlainTextEdit>(*view, "noteEditor")->toPlainText()), "my own words");
}

TEST_F(NoteDetailTest, OutdatedNoticeHidesWhileAJobRunsAndErrorsShow)
{
    connectNotesModel();
    InboxEntry entry = note("text", now - 1h, "Title");
    entry.outputs = {makeOutput("Structured", "s")};
    entry.outputsOutdated = true;
    const QUuid id = add(entry);
    auto view = makeView(id);
    EXPECT_TRUE(shows(find(*view, "outdatedNotice"), *view));
    // The click is checked only as a recorded call to the application. The job itself is started
    // by hand below, where its reply can be controlled.
    find<QPushButton>(*view, "updateOutputs")->click();
    EXPECT_EQ(
        actions.last("panelUpdateOutputs").arguments, std::vector<std::string>{str(id.toString(QUuid::WithoutBraces))});

    standin.hold();
    StandinReply failure;
    failure.status = 500;
    failure.body = "{}";
    // The failing reply is queued before updateOutputs starts, so it is ready for the job's
    // request. With replies held, the job stays in its working state until release() and can be
    // looked at first.
    standin.queue(failure);
    inbox->updateOutputs(id).detach();
    turn();
    EXPECT_FALSE(shows(find(*view, "outdatedNotice"), *view));
    EXPECT_TRUE(shows(find(*view, "workingCaption"), *view));
    EXPECT_TRUE(text(*view, "workingCaption").ends_with("\u2026"));
    standin.release();
    EXPECT_TRUE(scheduler.waitUntil([this] { return inbox->working().empty(); }));
    turn();
    // A failed job leaves the outputs outdated, so the notice returns, now next to the error.
    EXPECT_TRUE(shows(find(*view, "outdatedNotice"), *view));
    EXPECT_TRUE(shows(find(*view, "errorLine"), *view));
    // Errors are kept per note id; the line shows the text stored for this note unchanged.
    EXPECT_EQ(text(*view, "errorLine"), inbox->errors().at(id));
}

TEST_F(NoteDetailTest, RefineBoxRulesAndTheFieldSurvivesARefusedReturn)
{
    connectNotesModel();
    const QUuid id = noteWithOutputs();
    auto view = makeView(id);
    view->tabButtons()[1]->click();
    auto* box = find<RefineBox>(*view, "refineBox");
    const QUuid output = inbox->entry(id)->outputs[0].id;
    const std::string outputArg = str(output.toString(QUuid::WithoutBraces));
    const std::string noteArg = str(id.toString(QUuid::WithoutBraces));

    // Only spaces: the button stays off, Return does nothing and keeps them.
    box->field()->setText(QStringLiteral("   "));
    EXPECT_FALSE(box->refineButton()->isEnabled());
    QTest::keyClick(box->field(), Qt::Key_Return);
    EXPECT_EQ(box->field()->text(), QStringLiteral("   "));
    EXPECT_TRUE(actions.callsOf("panelRefine").empty());

    // A quick instruction over a half-typed one sends the quick one and empties the field.
    box->field()->setText(QStringLiteral("add a clo"));
    // The first quick button sends "Shorter". The half-typed "add a clo" must be neither sent nor
    // left behind.
    box->quickButtons()[0]->click();
    EXPECT_EQ(actions.last("panelRefine").arguments, (std::vector<std::string>{noteArg, outputArg, "Shorter"}));
    EXPECT_TRUE(box->field()->text().isEmpty());

    // While a job runs the button is off, and Return keeps what was typed.
    standin.hold();
    // detach() lets the job run on without being awaited, so the test can go on while it is held.
    inbox->generate(id, NoteAction::builtIn()[0], false).detach();
    turn();
    box->field()->setText(QStringLiteral("add a closing line"));
    EXPECT_FALSE(box->refineButton()->isEnabled());
    EXPECT_FALSE(box->quickButtons()[0]->isEnabled());
    QTest::keyClick(box->field(), Qt::Key_Return);
    EXPECT_EQ(box->field()->text(), QStringLiteral("add a closing line"));
    // Still the one call from the quick button above: Return during a job adds none.
    EXPECT_EQ(actions.callsOf("panelRefine").size(), 1u);
    standin.release();
    EXPECT_TRUE(scheduler.waitUntil([this] { return inbox->working().empty(); }));
    turn();
    EXPECT_TRUE(box->refineButton()->isEnabled());
    // The job's output is the newest, so it is the one shown and refined now.
    ASSERT_TRUE(view->selectedTab().has_value());
    EXPECT_NE(*view->selectedTab(), output);
    // The text kept through the job is sent now without being typed again, and to the output shown
    // at this moment rather than the one shown when it was typed.
    QTest::keyClick(box->field(), Qt::Key_Return);
    EXPECT_EQ(actions.last("panelRefine").arguments,
        (std::vector<std::string>{
            noteArg, str(view->selectedTab()->toString(QUuid::WithoutBraces)), "add a closing line"}));
    EXPECT_TRUE(box->field()->text().isEmpty());
    EXPECT_EQ(str(box->field()->placeholderText()),
        "Change this\u2026 e.g. add a closing line (or hold Right Alt and say it)");
}

TEST_F(NoteDetailTest, CreateBarButtonsTooltipsAndTheKeyMessage)
{
    // Set before the view is built, so that the bar has the custom action among its buttons from
    // the start.
    inbox->notesSettings.customActions = {{.name = "Email", .instruction = "mail", .model = "vendor/own-model"}};
    const QUuid id = noteWithOutputs();
    auto view = makeView(id);
    auto* bar = find<CreateOutputBar>(*view, "createOutputBar");
    // No notes client: every pill is off and the message shows.
    EXPECT_TRUE(shows(bar->keyMessage(), *view));
    for (PillButton* button : bar->actionButtons())
        EXPECT_FALSE(button->isEnabled());

    connectNotesModel(false);
    turn();
    // refresh() is called directly after the connection changes, so these checks don't depend on
    // the bar noticing the change by itself.
    bar->refresh();
    EXPECT_TRUE(shows(bar->keyMessage(), *view));

    connectNotesModel(true);
    bar->refresh();
    EXPECT_FALSE(shows(bar->keyMessage(), *view));
    // Seven buttons, with the custom action last: index 6 is "Email", after the six others. Adding
    // or removing a built-in action changes both the count and that index.
    ASSERT_EQ(bar->actionButtons().size(), 7u);
    EXPECT_EQ(bar->actionButtons()[0]->symbol(), "list.bullet.rectangle");
    EXPECT_EQ(bar->actionButtons()[0]->toolTip(), QStringLiteral("Uses your Notes model"));
    EXPECT_EQ(str(bar->actionButtons()[6]->text()), "Email");
    EXPECT_EQ(bar->actionButtons()[6]->symbol(), "sparkles");
    // An action with its own model names it in the tooltip; the first button, which has none,
    // points to the Notes model instead.
    EXPECT_EQ(bar->actionButtons()[6]->toolTip(), QStringLiteral("Uses vendor/own-model"));
    EXPECT_TRUE(bar->actionButtons()[0]->isEnabled());

    // A running job: pills off, no message.
    standin.hold();
    inbox->generate(id, NoteAction::builtIn()[0], false).detach();
    turn();
    EXPECT_FALSE(bar->actionButtons()[0]->isEnabled());
    // A disabled pill has two possible causes, and only the missing connection calls for the
    // message. During a job it would mislead.
    EXPECT_FALSE(shows(bar->keyMessage(), *view));
    standin.release();
    EXPECT_TRUE(scheduler.waitUntil([this] { return inbox->working().empty(); }));
    turn();

    bar->extractToggle()->click();
    EXPECT_TRUE(bar->showingExtract());
    bar->extractButtons()[1]->click();
    // Picking a ready-made extraction closes the list as well as sending the action.
    EXPECT_FALSE(bar->showingExtract());
    EXPECT_EQ(actions.noteActions.back(), NoteAction::extract("Dates & deadlines"));

    bar->extractToggle()->click();
    // The spaces at both ends are there to show trimming: "  all prices  " is sent as "all
    // prices".
    bar->extractField()->setText(QStringLiteral("  all prices  "));
    QTest::keyClick(bar->extractField(), Qt::Key_Return);
    EXPECT_EQ(actions.noteActions.back(), NoteAction::extract("all prices"));
    EXPECT_TRUE(bar->extractField()->text().isEmpty());
    EXPECT_FALSE(bar->showingExtract());
}

TEST_F(NoteDetailTest, ExtractReturnWhileAJobRunsKeepsTheTypedText)
{
    connectNotesModel();
    const QUuid id = noteWithOutputs();
    auto view = makeView(id);
    auto* bar = find<CreateOutputBar>(*view, "createOutputBar");
    bar->extractToggle()->click();
    standin.hold();
    inbox->generate(id, NoteAction::builtIn()[0], false).detach();
    turn();
    bar->extractField()->setText(QStringLiteral("all prices"));
    QTest::keyClick(bar->extractField(), Qt::Key_Return);
    EXPECT_EQ(bar->extractField()->text(), QStringLiteral("all prices"));
    // Nothing at all may have been recorded, since this test has sent no other note action before
    // the Return.
    EXPECT_TRUE(actions.noteActions.empty());
    standin.release();
    EXPECT_TRUE(scheduler.waitUntil([this] { return inbox->working().empty(); }));
}

TEST_F(NoteDetailTest, NewestOutputBecomesTheShownTabWithTiesToTheEarlierOne)
{
    const QUuid id = noteWithOutputs();
    auto view = makeView(id);
    InboxEntry entry = *inbox->entry(id);
    NoteOutput first = makeOutput("Bullets", "b");
    NoteOutput second = makeOutput("Journal", "j");
    // Equal dates make a tie. The one that comes first in the list, Bullets, must win, so picking
    // the last of the newest would fail.
    first.date = second.date = at("2025-03-14T11:00:00Z");
    entry.outputs.push_back(first);
    entry.outputs.push_back(second);
    // Both outputs arrive in a single replacement of the entries, so the view goes from two
    // outputs to four at once and has to choose between the new ones.
    inbox->setEntries({entry});
    turn();
    EXPECT_EQ(view->selectedTab(), first.id);
    EXPECT_EQ(text(*view, "noteText"), "b");

    // Fewer outputs select nothing new.
    view->tabButtons()[0]->click();
    // Going from four outputs to three is a change too, but only a growing list may move the
    // selection; Original stays chosen.
    inbox->deleteOutput(id, second.id);
    turn();
    EXPECT_EQ(view->selectedTab(), std::nullopt);
}

TEST_F(NoteDetailTest, TypingIsKeptWhileAJobEndsAndARefreshArrives)
{
    connectNotesModel();
    const QUuid id = noteWithOutputs();
    auto view = makeView(id);
    view->tabButtons()[1]->click();
    auto* box = find<RefineBox>(*view, "refineBox");
    box->field()->setFocus();
    box->field()->setText(QStringLiteral("make it warm"));
    // In "make it warm" position 5 is the "i", so a length of 2 selects "it". A selection in the
    // middle also reveals a field that was refilled with the same text, since that would lose it.
    box->field()->setSelection(5, 2);
    standin.hold();
    inbox->generate(id, NoteAction::builtIn()[2], false).detach();
    turn();
    // An unrelated model change while the job is held adds a second refresh on top of the one from
    // the job's end.
    model.set(&PanelModel::State::noteHotkeyName, std::string("Right Ctrl"));
    standin.release();
    EXPECT_TRUE(scheduler.waitUntil([this] { return inbox->working().empty(); }));
    turn();
    // The new output became the shown tab; the field is the same one with the same text and selection.
    EXPECT_EQ(box, find<RefineBox>(*view, "refineBox"));
    EXPECT_EQ(box->field()->text(), QStringLiteral("make it warm"));
    EXPECT_EQ(box->field()->selectionStart(), 5);
    EXPECT_EQ(box->field()->selectedText(), QStringLiteral("it"));
    // Where the platform gives no window the focus, focusWidget() is null and the check passes;
    // otherwise the field must still have it.
    EXPECT_TRUE(box->field()->hasFocus() || !QApplication::focusWidget());
}

TEST_F(NoteDetailTest, PreviewRendererChoosesTheOutputTabByLabel)
{
    const QUuid id = noteWithOutputs();
    struct Case {
        std::optional<std::string> label;
        std::optional<std::size_t> output;
    };
    for (const Case& c :
        std::vector<Case>{{"Q&A", 1}, {"Nothing like it", std::nullopt}, {std::nullopt, std::nullopt}}) {
        // The label is static and shared by all views, so it is set before the view is built.
        // "Q&A" selects outputs[1]; an unknown label and no label both leave Original chosen.
        NoteDetailView::previewOutputLabel = c.label;
        auto view = makeView(id);
        const std::optional<QUuid> expected
            = c.output ? std::optional<QUuid>(inbox->entry(id)->outputs[*c.output].id) : std::nullopt;
        EXPECT_EQ(view->selectedTab(), expected);
    }
    // Being static, the label would otherwise carry over to views built by later tests in the same
    // process.
    NoteDetailView::previewOutputLabel.reset();
}

TEST_F(NoteDetailTest, WithoutTheApplicationNothingIsChangedButTheViewStateStillMoves)
{
    // With no actions to call, the view's requests go nowhere. Everything below separates what the
    // view keeps itself, such as open fields and confirmations, from what only the application can
    // change.
    model.setActions(nullptr);
    const QUuid id = noteWithOutputs();
    auto view = makeView(id);
    find<PlainButton>(*view, "renameButton")->click();
    find<QLineEdit>(*view, "titleField")->setText(QStringLiteral("New"));
    find<QPushButton>(*view, "saveTitle")->click();
    EXPECT_FALSE(view->editingTitle());
    EXPECT_EQ(inbox->entry(id)->title, "Plans");
    pill(*view, "copyButton")->click();
    // The confirmation follows the click, not the result, so it appears even though no application
    // received the copy.
    EXPECT_TRUE(view->copied());
    find<PlainButton>(*view, "deleteNote")->click();
    find<QPushButton>(*view, "confirmDelete")->click();
    EXPECT_TRUE(inbox->entry(id).has_value());
    // The confirmation closes although the note is still there, so the view is not left waiting
    // for a deletion that will not come.
    EXPECT_FALSE(view->confirmingDelete());
}

} // namespace
} // namespace tamblor::test
