/*
 * Drives the notes list as a user does and reads the answer back from its labels. A list test
 * fills the fixture's inbox, builds the widget with makeList, then types, clicks or sends hover
 * events. Changes made through the model or the inbox reach the widgets on the next turn of the
 * main loop, so the tests call turn() before they look. Day grouping is checked directly on the
 * list's static functions, with a fixed clock and calendar. The last test counts the notices of
 * InboxWatcher per turn and destroys watcher and store in both orders.
 */
#include "notes/NotesViewFixture.h"
#include "notes/views/NoteRow.h"
#include "notes/views/NotesList.h"
#include "notes/views/NotesViewSupport.h"
#include "panel/kit/PlainButton.h"
#include "panel/kit/TextLabel.h"

#include <QLineEdit>
#include <QPushButton>

namespace tamblor::test {
namespace {

using namespace std::chrono_literals;
using testing::at;
using Filter = PanelModel::NotesFilter;

class NotesListTest : public NotesViewFixture {
protected:
    // Builds a shown list over the fixture's model and inbox. Tests that need entries from the
    // start add them before this call; later changes need a turn() to show up.
    std::unique_ptr<NotesList> makeList(bool compact = false)
    {
        // The callback captures the fixture, so the list must not outlive it. It stands in for
        // whatever opens a note and just records the id.
        auto list = std::make_unique<NotesList>(
            model, *inbox, scheduler, compact, [this](const QUuid& id) { opened.push_back(id); });
        list->resize(320, 800);
        list->show();
        settle();
        return list;
    }

    // Reads the titles from the row widgets, top to bottom, so a comparison checks both which
    // entries are shown and their order. Each row must have a "rowTitle" label, as the result of
    // findChild is used unchecked.
    static std::vector<std::string> titlesOf(const NotesList& list)
    {
        std::vector<std::string> titles;
        for (NoteRow* row : list.rows())
            titles.push_back(str(row->findChild<TextLabel*>(QStringLiteral("rowTitle"))->text()));
        return titles;
    }

    // Ids handed to the open callback, in call order and with repeats, so that tests can also
    // count how often a note was opened.
    std::vector<QUuid> opened;
};

TEST_F(NotesListTest, SearchAndFilterFindTheRightEntriesThroughTheField)
{
    // This note spreads its words over three fields: "Groceries" is in the title, "buy" in the
    // spoken text and "BREAD" in an output. A search for words from different fields can therefore
    // be told apart from one within a single field.
    InboxEntry groceries = note("buy milk and eggs", now - 1h, "Groceries");
    groceries.outputs.push_back(testing::makeOutput("To-do list", "- Milk\n- Eggs\n- BREAD"));
    add(groceries);
    add(note("Call Anna about the NOTEBOOK", now - 2h, "Phone call"));
    add(caught("meeting at noon", "Slack", now - 3h));
    // With no app name the title ends after the separator, "Caught · ", and the expected lists
    // below rely on that trailing space.
    add(caught("notes of the week", "", now - 4h));

    struct Case {
        Filter filter;
        std::string search;
        std::vector<std::string> titles;
    };
    // The entries are one to four hours old, and the expected titles run from newest to oldest. A
    // note passes when each search word is found somewhere in it: "bread" in the output and
    // "groceries" in the title are enough together.
    const std::vector<Case> cases{
        {Filter::all, "", {"Groceries", "Phone call", "Caught · Slack", "Caught · "}},
        // Two words with spaces around and between, in two fields (title and an output's text).
        {Filter::all, "  bread   groceries ", {"Groceries"}},
        {Filter::all, "GROCERIES bread", {"Groceries"}},
        // Inside longer words; lower-case search finds upper-case text.
        {Filter::all, "note", {"Phone call", "Caught · "}},
        // The app a dictation was caught in.
        {Filter::all, "slack", {"Caught · Slack"}},
        // A word never matches across two fields.
        {Filter::all, "eggsmilk", {}},
        {Filter::mine, "", {"Groceries", "Phone call"}},
        {Filter::mine, "noon", {}},
        {Filter::caught, "", {"Caught · Slack", "Caught · "}},
        {Filter::caught, "groceries", {}},
        // Any white space separates words, and accents don't matter (the history's rule too).
        {Filter::all, "milk\teggs", {"Groceries"}},
        {Filter::all, "c\u00e1ll \u00c1NNA", {"Phone call"}},
    };
    // One list goes through all the cases, so each case also shows that the filter and search of
    // the one before leave nothing behind.
    auto list = makeList();
    for (const Case& c : cases) {
        // The filter lives in the shared model and needs a turn to reach the list. The search text
        // is the list's own and takes effect within setText, which is why no turn follows it.
        model.set(&PanelModel::State::notesFilter, c.filter);
        turn();
        list->searchField()->setText(qs(c.search));
        EXPECT_EQ(titlesOf(*list), c.titles) << "search \"" << c.search << "\" filter " << int(c.filter);
    }
}

TEST_F(NotesListTest, FilterSegmentsCountCaughtEntriesWhateverTheSearchAndSetTheSharedFilter)
{
    add(caught("one", "Slack", now - 1h));
    add(caught("two", "Slack", now - 2h));
    add(note("three", now - 3h));
    auto list = makeList();
    // The search matches just the user's own note, yet the caught count below must stay 2: it
    // counts entries before the search is applied.
    list->searchField()->setText(QStringLiteral("three"));
    EXPECT_EQ(find<QPushButton>(*list, "filterCaught")->text(), QStringLiteral("Caught 2"));
    EXPECT_EQ(find<QPushButton>(*list, "filterMine")->text(), QStringLiteral("My notes"));
    click(find<QPushButton>(*list, "filterMine"));
    // The click writes the filter to the model at once, without a turn, so other views on the same
    // model can follow it.
    EXPECT_EQ(model->notesFilter, Filter::mine);
    // A count of zero is left out: the label is "Caught", not "Caught 0".
    EXPECT_EQ(NotesList::filterLabel(Filter::caught, 0), "Caught");
}

TEST_F(NotesListTest, EmptyStatesSayWhatToDo)
{
    // A missing key means that no note key is set, and a missing hint means that the hint label
    // must be hidden.
    struct Case {
        bool withEntries;
        Filter filter;
        std::string search;
        std::optional<std::string> key;
        std::string title;
        std::optional<std::string> hint;
    };
    const std::string hintWithKey
        = "Hold Right Ctrl and talk, or say \u201Cnote to self, \u2026\u201D while dictating.";
    const std::string hintWithout
        = "Hold the note key and talk, or say \u201Cnote to self, \u2026\u201D while dictating.";
    // The title depends on the search, not on whether the store has entries. In the last case
    // there is a note, but the caught filter hides it; as nothing is searched for, the list says
    // "No notes yet" and not "Nothing found".
    const std::vector<Case> cases{
        {false, Filter::all, "", "Right Ctrl", "No notes yet", hintWithKey},
        {false, Filter::all, "", std::nullopt, "No notes yet", hintWithout},
        {true, Filter::all, "zebra", "Right Ctrl", "Nothing found", std::nullopt},
        {true, Filter::caught, "", "Right Ctrl", "No notes yet", hintWithKey},
    };
    for (const Case& c : cases) {
        // The inbox is shared by the cases, so the note of an earlier case has to go first.
        inbox->setEntries({});
        if (c.withEntries)
            add(note("a note", now - 1h));
        model.modify([&c](PanelModel::State& state) {
            state.notesFilter = c.filter;
            state.noteHotkeyName = c.key;
        });
        auto list = makeList();
        list->searchField()->setText(qs(c.search));
        turn();
        EXPECT_TRUE(shows(find(*list, "emptyState"), *list));
        EXPECT_EQ(str(find<TextLabel>(*list, "emptyTitle")->text()), c.title);
        auto* hint = find<TextLabel>(*list, "emptyHint");
        // The hint has to be hidden, not just empty, and its text is compared only where a hint is
        // expected.
        EXPECT_EQ(shows(hint, *list), c.hint.has_value());
        if (c.hint) {
            EXPECT_EQ(str(hint->text()), *c.hint);
        }
    }
}

TEST_F(NotesListTest, DaysGroupNewestFirstWithLaterEntriesFirstAndTheDstChangeKeptApart)
{
    // Berlin moves to summer time in the night to 30 March 2025.
    scheduler.setWallNow(at("2025-03-30T15:00:00Z"));
    // The test brings its own calendar and locale, so the expected days do not depend on those of
    // the fixture.
    const NoteDates dates(Calendar("Europe/Berlin", Calendar::Weekday::Monday), "en_US");
    InboxEntry morning = note("morning", at("2025-03-30T07:00:00Z"), "09:00"); // 09:00 summer time
    // This is half an hour after the clock's 15:00Z. It still belongs to "Today", because grouping
    // goes by calendar day and not by time passed.
    InboxEntry evening = note("evening", at("2025-03-30T15:30:00Z"), "17:30");
    // The winter offset of one hour must be used here. With the summer offset of two hours, 22:59Z
    // would become 00:59 on the 30th and the note would land under "Today".
    InboxEntry lateNight = note("late", at("2025-03-29T22:59:00Z"), "23:59"); // 23:59 winter time, 29th
    // Just two minutes after lateNight, but past midnight in Berlin. In UTC both fall on the 29th,
    // so grouping by UTC days would put them together.
    InboxEntry afterMidnight = note("early", at("2025-03-29T23:01:00Z"), "00:01"); // 00:01, 30th
    InboxEntry older = note("older", at("2025-03-20T10:00:00Z"), "older");
    InboxEntry tieA = note("tie a", at("2025-03-20T09:00:00Z"), "tie a");
    InboxEntry tieB = note("tie b", at("2025-03-20T09:00:00Z"), "tie b");
    // The order is mixed on purpose: the grouping has to sort by time. The two ties have the same
    // time and are expected in the order in which they stand here.
    const std::vector<InboxEntry> entries{morning, evening, lateNight, afterMidnight, tieA, older, tieB};
    // The groups hold pointers to entries, which are read further down, so the vector must stay
    // alive and unchanged until then.
    const auto groups = NotesList::days(NotesList::filtered(entries, Filter::all, ""), dates, scheduler.wallNow());
    ASSERT_EQ(groups.size(), 3u);
    std::vector<std::pair<std::string, std::vector<std::string>>> shown;
    for (const auto& day : groups) {
        std::vector<std::string> titles;
        // Every note above has a title, which the dereference needs.
        for (const InboxEntry* entry : day.entries)
            titles.push_back(*entry->title);
        shown.emplace_back(day.title, titles);
    }
    using Group = std::pair<std::string, std::vector<std::string>>;
    EXPECT_EQ(shown[0], Group("Today", {"17:30", "09:00", "00:01"}));
    EXPECT_EQ(shown[1], Group("Yesterday", {"23:59"}));
    EXPECT_EQ(shown[2], Group("Thursday 20 March", {"older", "tie a", "tie b"}));
}

TEST_F(NotesListTest, DayTitlesFollowTheLocaleAndShowInUpperCase)
{
    struct Case {
        std::string locale;
        std::string title;
    };
    const std::vector<Case> cases{{"en_US", "THURSDAY 6 MARCH"}, {"de_DE", "DONNERSTAG 6 MÄRZ"}};
    for (const Case& c : cases) {
        // Zone and locale are set by making the inbox anew, so each round adds its own entries and
        // builds its own list.
        makeInbox("Europe/Berlin", c.locale);
        add(note("old", at("2025-03-06T10:00:00Z")));
        add(note("new", now - 1h));
        auto list = makeList();
        std::vector<std::string> titles;
        for (auto* label : list->findChildren<TextLabel*>(QStringLiteral("dayTitle")))
            titles.push_back(str(label->text()));
        // "TODAY" stays English under de_DE while weekday and month follow the locale, and upper
        // case has to work beyond ASCII, as in "MÄRZ". The extra parentheses keep the macro from
        // splitting its arguments at the comma in the braces.
        EXPECT_EQ(titles, (std::vector<std::string>{"TODAY", c.title})) << c.locale;
    }
}

TEST_F(NotesListTest, RowsShowTheirEntryAsPlainText)
{
    // Markup and an ampersand in the title must appear exactly as typed.
    InboxEntry withOutputs = note("the spoken text", now - 1h, "<b>Bold</b> & co");
    withOutputs.outputs
        = {testing::makeOutput("Structured", "first output text"), testing::makeOutput("Dates & deadlines", "x")};
    add(withOutputs);
    add(note("Untitled note text with more than six words in it", now - 2h));
    add(caught("caught text", "", now - 3h, true));
    add(caught("other caught", "Firefox", now - 4h));
    auto list = makeList();
    const auto rows = list->rows();
    ASSERT_EQ(rows.size(), 4u);
    auto text = [](NoteRow* row, const char* name) {
        return str(row->findChild<TextLabel*>(QString::fromLatin1(name))->text());
    };
    EXPECT_EQ(text(rows[0], "rowTitle"), "<b>Bold</b> & co");
    // With an automatic text format Qt could take the tags for rich text and show "Bold" in bold.
    EXPECT_EQ(rows[0]->findChild<TextLabel*>(QStringLiteral("rowTitle"))->textFormat(), Qt::PlainText);
    // The first output is previewed ahead of the spoken text; an entry without outputs, like
    // rows[2], previews its own text.
    EXPECT_EQ(str(rows[0]->previewText()), "first output text");
    EXPECT_EQ(text(rows[0], "rowOutputs"), "Structured · Dates & deadlines");
    // Without a title the row derives one from the text. Comparing with the function itself keeps
    // this test independent of its exact wording.
    EXPECT_EQ(text(rows[1], "rowTitle"), NoteAI::fallbackTitle("Untitled note text with more than six words in it"));
    EXPECT_FALSE(shows(rows[1]->findChild<QWidget*>(QStringLiteral("rowOutputs")), *rows[1]));
    EXPECT_EQ(text(rows[2], "rowTitle"), "Caught · ");
    EXPECT_TRUE(shows(rows[2]->findChild<QWidget*>(QStringLiteral("rowPin")), *rows[2]));
    EXPECT_EQ(str(rows[2]->previewText()), "caught text");
    EXPECT_FALSE(shows(rows[2]->findChild<QWidget*>(QStringLiteral("rowOutputs")), *rows[2]));
    EXPECT_FALSE(shows(rows[3]->findChild<QWidget*>(QStringLiteral("rowPin")), *rows[3]));
    EXPECT_FALSE(shows(rows[0]->findChild<QWidget*>(QStringLiteral("rowPin")), *rows[0]));
}

TEST_F(NotesListTest, ClickOpensAndEditAsksTheNoteViewToEdit)
{
    const QUuid id = add(note("text", now - 1h, "Title"));
    auto list = makeList();
    NoteRow* row = list->rows().at(0);
    click(row);
    EXPECT_EQ(opened, std::vector<QUuid>{id});
    // No real pointer moves in a test, so the hover that brings up the row's buttons is sent by
    // hand.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(row, &enter);
    auto* edit = row->findChild<PlainButton*>(QStringLiteral("rowEdit"));
    ASSERT_TRUE(shows(edit, *row));
    EXPECT_EQ(edit->toolTip(), QStringLiteral("Edit"));
    edit->click();
    EXPECT_EQ(model->editRequest, id);
    // Edit leaves its request in the model and then opens the note through the same callback as a
    // click, hence the second entry.
    EXPECT_EQ(opened.size(), 2u);
}

TEST_F(NotesListTest, DeleteConfirmationEndsAfterFourSecondsOrWhenThePointerLeaves)
{
    const QUuid id = add(note("text", now - 1h, "Title"));
    auto list = makeList();
    NoteRow* row = list->rows().at(0);
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(row, &enter);
    row->findChild<PlainButton*>(QStringLiteral("rowDelete"))->click();
    EXPECT_TRUE(shows(row->findChild<QWidget*>(QStringLiteral("rowConfirmDelete")), *row));
    // Time is moved by hand, so nothing really waits: 3900 ms keeps the question open, and the
    // next 100 ms complete the four seconds.
    scheduler.advance(3900ms);
    EXPECT_TRUE(row->confirmingDelete());
    scheduler.advance(100ms);
    EXPECT_FALSE(row->confirmingDelete());
    EXPECT_TRUE(shows(row->findChild<QWidget*>(QStringLiteral("rowEdit")), *row));
    // Letting the question run out must leave the entry in place.
    EXPECT_TRUE(inbox->entry(id).has_value());

    row->findChild<PlainButton*>(QStringLiteral("rowDelete"))->click();
    // Leaving ends the second question at once, with no time advanced.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(row, &leave);
    EXPECT_FALSE(row->confirmingDelete());
    EXPECT_TRUE(shows(row->findChild<QWidget*>(QStringLiteral("rowTime")), *row));
}

TEST_F(NotesListTest, DeletingFromTheRowRemovesTheEntryAndClearsTheOpenedNote)
{
    const QUuid id = add(note("text", now - 1h, "Title"));
    const QUuid other = add(note("other", now - 30min, "Other"));
    model.set(&PanelModel::State::openNoteID, id);
    auto list = makeList();
    // The other note is newer and takes row 0, so the note to delete is at row 1. The assertion
    // below makes sure of this before anything is deleted.
    NoteRow* row = list->rows().at(1);
    ASSERT_EQ(row->entry().id, id);
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(row, &enter);
    // The first click just asks; the click on the confirm button deletes.
    row->findChild<PlainButton*>(QStringLiteral("rowDelete"))->click();
    row->findChild<QPushButton*>(QStringLiteral("rowConfirmDelete"))->click();
    turn();
    EXPECT_FALSE(inbox->entry(id).has_value());
    EXPECT_EQ(model->openNoteID, std::nullopt);
    ASSERT_EQ(list->rows().size(), 1u);
    // The rows are asked for anew after the turn, since the earlier row pointer belonged to the
    // deleted entry.
    EXPECT_EQ(list->rows()[0]->entry().id, other);
}

TEST_F(NotesListTest, RunningJobShowsItsCaptionInsteadOfTheTime)
{
    connectNotesModel();
    // Holds back the reply so that the job is still running when the row is examined.
    standin.hold();
    const QUuid id = add(note("text", now - 1h, "Title"));
    auto list = makeList();
    // The job runs on without anyone awaiting it, so its end is seen further down by watching
    // working() become empty.
    inbox->generate(id, NoteAction::builtIn()[1], false).detach();
    turn();
    NoteRow* row = list->rows().at(0);
    EXPECT_EQ(str(row->findChild<TextLabel*>(QStringLiteral("rowCaption"))->text()), NoteAction::builtIn()[1].label);
    EXPECT_FALSE(shows(row->findChild<QWidget*>(QStringLiteral("rowTime")), *row));
    standin.release();
    EXPECT_TRUE(scheduler.waitUntil([this] { return inbox->working().empty(); }));
    turn();
    EXPECT_TRUE(shows(list->rows().at(0)->findChild<QWidget*>(QStringLiteral("rowTime")), *list->rows().at(0)));
}

} // namespace
} // namespace tamblor::test

namespace tamblor::test {
namespace {

class InboxWatcherTest : public NotesViewFixture {};

// Views hear of every change of the entries, the running jobs and the failures once per turn of
// the main loop, after the change is in place: also of a job's start, which saves nothing.
TEST_F(InboxWatcherTest, OneNoticePerTurnAfterEntriesJobsAndFailuresChange)
{
    connectNotesModel();
    int notices = 0;
    // Sizes are recorded inside the slot, which proves that the change is already in place when
    // the notice arrives.
    std::vector<std::size_t> seenJobs;
    std::vector<std::size_t> seenEntries;
    auto watcher = std::make_unique<InboxWatcher>(*inbox, scheduler);
    QObject::connect(watcher.get(), &InboxWatcher::changed, [&] {
        ++notices;
        seenJobs.push_back(inbox->working().size());
        seenEntries.push_back(inbox->entries().size());
    });
    const QUuid id = add(note("text", now - 1h, "Title"));
    add(note("more", now - 30min, "More"));
    inbox->rename(id, "Renamed");
    // Two additions and a rename have happened, but they are held until the turn and then make one
    // notice together.
    EXPECT_EQ(notices, 0);
    turn();
    EXPECT_EQ(notices, 1);
    EXPECT_EQ(seenEntries.back(), 2u);

    standin.hold();
    StandinReply failure;
    // The queued reply makes the job fail, so the test also reaches the store's list of errors.
    failure.status = 500;
    failure.body = "{}";
    standin.queue(failure);
    inbox->generate(id, NoteAction::builtIn()[0], false).detach();
    turn();
    EXPECT_EQ(notices, 2);
    EXPECT_EQ(seenJobs.back(), 1u);
    standin.release();
    ASSERT_TRUE(scheduler.waitUntil([this] { return inbox->working().empty(); }));
    turn();
    // The number of notices is not checked here, just the last state seen: no job is left.
    EXPECT_EQ(seenJobs.back(), 0u);
    EXPECT_EQ(inbox->errors().count(id), 1u);

    // A watcher that is gone is not told, and its listener leaves the store.
    watcher.reset();
    const int before = notices;
    inbox->rename(id, "Again");
    turn();
    EXPECT_EQ(notices, before);

    // A watcher that outlives the store leaves quietly.
    auto late = std::make_unique<InboxWatcher>(*inbox, scheduler);
    // The watcher was built on a reference to this store, so its destructor must cope with the
    // store being gone. The fixture has no inbox after this, so it has to be the last step.
    inbox.reset();
    late.reset();
}

} // namespace
} // namespace tamblor::test
