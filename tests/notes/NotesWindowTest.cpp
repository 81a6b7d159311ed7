/*
 * Drives the notes window, the notes tab, the header and the latest-note card over a real inbox
 * and panel model, and reads back what a person would see. A test changes the inbox or the model,
 * or clicks a widget, then calls turn() so the posted change notices reach the views before it
 * looks. Two model fields carry state between the views: openNoteID asks for a note to be shown,
 * windowNoteID reports which one the window has selected. Requests meant for the application end
 * up in the recording actions object, where the tests read their names and arguments.
 */
#include "notes/NotesViewFixture.h"
#include "notes/views/LatestNoteCard.h"
#include "notes/views/NoteDetailView.h"
#include "notes/views/NoteRow.h"
#include "notes/views/NotesHeader.h"
#include "notes/views/NotesList.h"
#include "notes/views/NotesTab.h"
#include "notes/views/NotesViewSupport.h"
#include "notes/views/NotesWindow.h"
#include "notes/views/NotesWindowView.h"
#include "panel/kit/KeyCap.h"
#include "panel/kit/PlainButton.h"
#include "panel/kit/TextLabel.h"

#include <QPushButton>
#include <QVBoxLayout>

namespace tamblor::test {
namespace {

using namespace std::chrono_literals;

std::string idText(const QUuid& id)
{
    return str(id.toString(QUuid::WithoutBraces));
}

class NotesWindowTest : public NotesViewFixture {
protected:
    // The view takes openNoteID as it stands when it is built, so a test that wants an opened note
    // sets the field before calling this.
    std::unique_ptr<NotesWindowView> makeWindowView()
    {
        auto view = std::make_unique<NotesWindowView>(model, *inbox, scheduler);
        view->resize(900, 600);
        view->show();
        settle();
        turn();
        return view;
    }

    std::unique_ptr<NotesTab> makeTab()
    {
        auto tab = std::make_unique<NotesTab>(model, *inbox, scheduler);
        tab->resize(360, 700);
        tab->show();
        settle();
        return tab;
    }

    static bool showsNote(const NotesWindowView& view, const QUuid& id)
    {
        return view.detail() && shows(view.detail(), view) && view.detail()->noteID() == id;
    }
};

TEST_F(NotesWindowTest, FirstSelectionComesFromTheOpenedNoteElseTheNewestNote)
{
    struct Case {
        std::string name;
        bool caughtOnly;
        bool empty;
        bool openCaught;
        bool openOlderNote;
        std::optional<int> expected; // 0 newest note, 1 older note, 2 caught; none: nothing selected
    };
    const std::vector<Case> cases{
        {"empty inbox", false, true, false, false, std::nullopt},
        {"caught only", true, false, false, false, std::nullopt},
        {"newest note", false, false, false, false, 0},
        {"opened caught entry", false, false, true, false, 2},
        {"opened older note", false, false, false, true, 1},
    };
    for (const Case& c : cases) {
        inbox->setEntries({});
        // Inbox and model are shared by the cases, so both are put back first. The random
        // windowNoteID is a leftover that the new view must overwrite; without it a view that
        // never wrote the field could pass the cases that expect no selection.
        model.modify([](PanelModel::State& state) {
            state.openNoteID.reset();
            state.windowNoteID = QUuid::createUuid();
        });
        std::vector<QUuid> ids(3);
        if (!c.empty) {
            // add() puts each entry at the front, so adding from oldest to newest leaves the list
            // newest first.
            ids[2] = add(caught("caught", "Slack", now - 3h));
            if (!c.caughtOnly) {
                ids[1] = add(note("older", now - 2h, "Older"));
                ids[0] = add(note("newest", now - 1h, "Newest"));
            }
            // A caught dictation newer than every note is never picked by itself.
            add(caught("newer caught", "Slack", now - 10min));
        }
        if (c.openCaught)
            model.set(&PanelModel::State::openNoteID, ids[2]);
        if (c.openOlderNote)
            model.set(&PanelModel::State::openNoteID, ids[1]);
        auto view = makeWindowView();
        const std::optional<QUuid> expected
            = c.expected ? std::optional<QUuid>(ids[std::size_t(*c.expected)]) : std::nullopt;
        EXPECT_EQ(view->selected(), expected) << c.name;
        EXPECT_EQ(model->windowNoteID, expected) << c.name;
        EXPECT_EQ(shows(find(*view, "selectNote"), *view), !expected) << c.name;
        if (expected) {
            EXPECT_TRUE(showsNote(*view, *expected)) << c.name;
        }
    }
}

TEST_F(NotesWindowTest, OpenNoteRequestsFollowOnlyNewValuesAndKeepTheUsersPick)
{
    const QUuid a = add(note("a", now - 3h, "A"));
    const QUuid b = add(note("b", now - 2h, "B"));
    const QUuid c = add(note("c", now - 1h, "C"));
    model.set(&PanelModel::State::openNoteID, a);
    auto view = makeWindowView();
    EXPECT_EQ(view->selected(), a);

    // The user picks another note in the list.
    NoteRow* rowB = nullptr;
    for (NoteRow* row : view->list()->rows()) {
        if (row->entry().id == b)
            rowB = row;
    }
    ASSERT_NE(rowB, nullptr);
    click(rowB);
    EXPECT_EQ(view->selected(), b);
    EXPECT_EQ(model->windowNoteID, b);
    EXPECT_TRUE(rowB->isSelected());

    // The same openNoteID again, and other fields changing: the pick stays.
    model.set(&PanelModel::State::openNoteID, a);
    // The model still says a while the window shows b. A view that compared openNoteID with its
    // own selection would jump back to a here; it has to compare with the last value it was given.
    model.set(&PanelModel::State::noteHotkeyName, std::string("Right Ctrl"));
    turn();
    EXPECT_EQ(view->selected(), b);

    // A new value is a request.
    model.set(&PanelModel::State::openNoteID, c);
    turn();
    EXPECT_EQ(view->selected(), c);
    EXPECT_EQ(model->windowNoteID, c);
    EXPECT_TRUE(showsNote(*view, c));

    // Back in the tab (openNoteID cleared) leaves the window as it is.
    model.set(&PanelModel::State::openNoteID, std::nullopt);
    turn();
    EXPECT_EQ(view->selected(), c);
}

TEST_F(NotesWindowTest, DeletedSelectionShowsThePlaceholderAndKeepsTheSelection)
{
    const QUuid a = add(note("a", now - 2h, "A"));
    const QUuid b = add(note("b", now - 1h, "B"));
    auto view = makeWindowView();
    ASSERT_EQ(view->selected(), b);
    // The selection is an id and can outlive its entry. Note a is still in the inbox, yet the
    // window doesn't move on to it; the placeholder stands in for the missing detail.
    inbox->deleteEntry(b);
    turn();
    EXPECT_EQ(view->selected(), b);
    EXPECT_EQ(model->windowNoteID, b);
    EXPECT_TRUE(shows(find(*view, "selectNote"), *view));
    EXPECT_FALSE(showsNote(*view, b));
    (void)a;
}

TEST_F(NotesWindowTest, WindowKeepsItsMinimumHidesOnCloseAndReportsActivity)
{
    // Declared before the window, whose saveFrame callback writes to it, so it is still there
    // while the window is being destroyed.
    std::vector<QRect> saved;
    NotesWindow::Setup setup;
    setup.title = QStringLiteral("Tamblor Notes");
    // Smaller than the minimum in both directions: 500 by 300 has to come out as at least 760 by
    // 480.
    setup.firstSize = QSize(500, 300);
    setup.saveFrame = [&saved](const QRect& frame) { saved.push_back(frame); };
    NotesWindow window(model, *inbox, scheduler, setup);
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Tamblor Notes"));
    EXPECT_GE(window.width(), 760);
    EXPECT_GE(window.height(), 480);
    window.open();
    settle();
    window.resize(600, 300);
    EXPECT_GE(window.width(), 760);
    EXPECT_GE(window.height(), 480);
    window.resize(1000, 700);
    ASSERT_FALSE(saved.empty());
    EXPECT_EQ(saved.back().size(), QSize(1000, 700));
    // Closing hides the window and leaves the object usable, so open() brings the same one back
    // with the size it had.
    window.close();
    EXPECT_FALSE(window.isVisible());
    EXPECT_FALSE(window.isVisibleAndActive());
    window.open();
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.size(), QSize(1000, 700));

    NotesWindow::Setup remembered;
    remembered.savedFrame = QRect(40, 50, 900, 650);
    NotesWindow again(model, *inbox, scheduler, remembered);
    EXPECT_EQ(again.geometry(), QRect(40, 50, 900, 650));
}

TEST_F(NotesWindowTest, TabShowsTheOpenedNoteOrTheListAndItsButtonsAskTheApplication)
{
    const QUuid a = add(note("a", now - 2h, "A"));
    const QUuid b = add(note("b", now - 1h, "B"));
    auto tab = makeTab();
    ASSERT_EQ(tab->detail(), nullptr);
    EXPECT_TRUE(shows(tab->list(), *tab));
    EXPECT_TRUE(shows(find(*tab, "openNotesWindow"), *tab));

    // Rows are newest first, so row 1 is a. The click writes openNoteID straight away; the detail
    // view is checked after turn() has run the change notice.
    click(tab->list()->rows().at(1));
    EXPECT_EQ(model->openNoteID, a);
    turn();
    ASSERT_NE(tab->detail(), nullptr);
    EXPECT_EQ(tab->detail()->noteID(), a);
    EXPECT_FALSE(shows(tab->list(), *tab));

    find<PlainButton>(*tab, "openInWindow")->click();
    EXPECT_EQ(actions.last("panelOpenNotesWindow").arguments, std::vector<std::string>{idText(a)});
    find<PlainButton>(*tab, "backToNotes")->click();
    turn();
    EXPECT_EQ(model->openNoteID, std::nullopt);
    EXPECT_TRUE(shows(tab->list(), *tab));

    // An opened note that no longer exists shows the list.
    model.set(&PanelModel::State::openNoteID, b);
    turn();
    ASSERT_NE(tab->detail(), nullptr);
    inbox->deleteEntry(b);
    turn();
    EXPECT_EQ(tab->detail(), nullptr);
    EXPECT_TRUE(shows(tab->list(), *tab));

    find<PlainButton>(*tab, "openNotesWindow")->click();
    // From the list no particular note is meant, which is recorded as "nil" in place of an id.
    EXPECT_EQ(actions.last("panelOpenNotesWindow").arguments, std::vector<std::string>{"nil"});
}

TEST_F(NotesWindowTest, HeaderSwitchesBetweenNewNoteAndStopAndSave)
{
    NotesHeader header(model, false);
    header.show();
    struct Case {
        bool recording;
        std::optional<std::string> key;
        std::string text;
        std::string tooltip;
        bool keyCap;
        std::string call;
    };
    const std::vector<Case> cases{
        {false, "Right Ctrl", "New note", "Records hands-free. Stop with Right Ctrl or Stop & save.", true,
            "panelStartNote"},
        {false, std::nullopt, "New note", "Records hands-free. Stop with the note key or Stop & save.", false,
            "panelStartNote"},
        {true, "Right Ctrl", "Stop & save", "", true, "panelStopNote"},
    };
    // One header goes through the cases in turn, so the key cap is hidden in the second and has to
    // come back in the third.
    for (const Case& c : cases) {
        model.modify([&c](PanelModel::State& state) {
            state.isRecordingNote = c.recording;
            state.noteHotkeyName = c.key;
        });
        turn();
        QPushButton* button = header.noteButton();
        // In a button's text Qt reads a single & as the mark of a shortcut letter, so a literal
        // one is written &&. "Stop && save" becomes "Stop & save" before the comparison.
        EXPECT_EQ(str(button->text().replace(QStringLiteral("&&"), QStringLiteral("&"))), c.text);
        EXPECT_EQ(str(button->toolTip()), c.tooltip);
        EXPECT_EQ(shows(find(header, "noteKeyCap"), header), c.keyCap);
        actions.clear();
        button->click();
        EXPECT_EQ(actions.operations(), std::vector<std::string>{c.call});
    }
    EXPECT_EQ(actions.last("panelStopNote").arguments, std::vector<std::string>{});
    EXPECT_EQ(header.findChild<QWidget*>(QStringLiteral("openNotesWindow")), nullptr);
}

// A long note's two preview lines wrap within the card: the card never asks for more width than
// the panel's column gives it.
TEST_F(NotesWindowTest, LatestNoteCardKeepsALongNoteWithinThePanelWidth)
{
    std::string text;
    for (int k = 0; k < 40; ++k)
        text += "sourdough carousel ";
    add(note(text, now - 1h, "Bakery Campaign Ideas"));
    // In a column, as Home's "Recent" holds it.
    QWidget slot;
    auto* column = new QVBoxLayout(&slot);
    column->setContentsMargins(0, 0, 0, 0);
    auto* card = new LatestNoteCard(model, *inbox, scheduler);
    column->addWidget(card);
    slot.resize(320, 160);
    slot.show();
    turn();
    // The column's minimum follows from the card's. A preview that asked for its unwrapped line
    // would push this over 320.
    EXPECT_LE(slot.minimumSizeHint().width(), 320);
    EXPECT_LE(find(*card, "latestPreview")->width(), 320);
}

TEST_F(NotesWindowTest, LatestNoteCardCountsNotesAndOpensTheNewest)
{
    add(caught("caught", "Slack", now - 10min));
    LatestNoteCard card(model, *inbox, scheduler);
    card.resize(340, 120);
    card.show();
    EXPECT_EQ(str(find<TextLabel>(card, "noteCount")->text()), "0 notes");
    EXPECT_TRUE(shows(find(card, "latestEmpty"), card));
    // An id of no entry, so that the click visibly clears it: with no notes the card leads to the
    // list.
    model.set(&PanelModel::State::openNoteID, QUuid::createUuid());
    card.click();
    EXPECT_EQ(model->tab, PanelModel::Tab::notes);
    EXPECT_EQ(model->openNoteID, std::nullopt);

    connectNotesModel();
    standin.hold();
    const QUuid id = add(note("one two three four five six seven", now - 1h));
    turn();
    EXPECT_EQ(str(find<TextLabel>(card, "noteCount")->text()), "1 note");
    EXPECT_EQ(
        str(find<TextLabel>(card, "latestTitle")->text()), NoteAI::fallbackTitle("one two three four five six seven"));
    inbox->generate(id, NoteAction::builtIn()[0], true).detach();
    turn();
    EXPECT_TRUE(shows(find(card, "spinner"), card));
    EXPECT_FALSE(shows(find(card, "latestTime"), card));
    // Set while the answer is still held. The part after TITLE: becomes the note's title, the part
    // after the dashes its first output.
    standin.answerByDefault(ChatStandin::completion("TITLE: Fresh title\n---\nThe structured text."));
    standin.release();
    // The answer comes through the worker pool, so waiting for the inbox to report no work in
    // progress comes before the turn() that updates the card.
    EXPECT_TRUE(scheduler.waitUntil([this] { return inbox->working().empty(); }));
    turn();
    EXPECT_EQ(str(find<TextLabel>(card, "latestTitle")->text()), "Fresh title");
    EXPECT_EQ(str(find<TextLabel>(card, "latestPreview")->text()), inbox->entry(id)->outputs.at(0).text);
    EXPECT_TRUE(shows(find(card, "latestTime"), card));
    add(note("second", now - 30min, "Second"));
    turn();
    EXPECT_EQ(str(find<TextLabel>(card, "noteCount")->text()), "2 notes");
    card.click();
    // add() puts new entries in front, so front() is the note titled Second, dated 30 minutes ago.
    // The caught entry is dated later but lies behind both notes.
    EXPECT_EQ(model->openNoteID, inbox->entries().front().id);
}

} // namespace
} // namespace tamblor::test
