// The last dictation card and its word fixer: each state, the view timers on the virtual clock,
// and what reaches the application.
#include "HomeTestSupport.h"

#include "panel/home/FixWordView.h"
#include "panel/home/LastDictationCard.h"
#include "panel/kit/PillButton.h"
#include "panel/kit/PlainButton.h"
#include "panel/kit/TextLabel.h"
#include "settings/DictationHistory.h"

#include <QAction>
#include <QPushButton>
#include <QTemporaryDir>

namespace tamblor {
namespace {

using namespace std::chrono_literals;
using test::click;
using test::pressReturn;
using test::type;

// Builds an earlier dictation stamped with the current time. Leaving out the original means there
// is no heard text, which gives the row a shorter tooltip and one menu entry less. The id isn't
// set here, so a test that needs it reads it from the item.
DictationHistoryItem item(std::string text, std::optional<std::string> original = std::nullopt)
{
    DictationHistoryItem i;
    i.text = std::move(text);
    i.original = std::move(original);
    i.date = std::chrono::system_clock::now();
    return i;
}

// Tests set the model state first, call show(), then look widgets up by object name. The model,
// the scheduler and the recorded actions come from HomeFixture; the history and the card belong to
// this class.
class LastDictationCardTest : public test::HomeFixture {
protected:
    LastDictationCardTest()
        : history((folder.path() + "/history.json").toStdString())
    {
        history.previewOnly = true;
    }

    // Runs the work already queued before it builds the card, so that work can't arrive in the
    // middle of a test. The card is given a plain pointer to the history, which therefore has to
    // outlive it.
    LastDictationCard& show()
    {
        scheduler.runPending();
        card = std::make_unique<LastDictationCard>(model, scheduler, &history);
        card->resize(340, 600);
        test::showInPanel(*card);
        return *card;
    }

    // Looks the widget up by object name and type and gives null when either doesn't match.
    // Callers dereference the result at once, so a renamed widget crashes the test instead of
    // failing an expectation.
    template <class W = QWidget>
    W* child(const char* name) const
    {
        return card->findChild<W*>(QString::fromLatin1(name));
    }
    // A missing widget counts as not shown, so a false result doesn't tell a hidden row from one
    // that was never built. isVisibleTo() asks about visibility relative to the card, whatever the
    // state of the windows above it.
    bool shows(const char* name) const
    {
        QWidget* w = child(name);
        return w && w->isVisibleTo(card.get());
    }
    // Looks the rows up afresh on each call. The card may rebuild its rows after a click or a
    // state change, so tests call this again instead of holding on to the pointers.
    QList<QWidget*> earlierRows() const
    {
        reap();
        QList<QWidget*> rows = card->findChildren<QWidget*>(QStringLiteral("earlierRow"));
        // A collapsed list may still own its rows. Dropping the hidden ones makes "collapsed" and
        // "no rows" both come out as an empty list.
        rows.removeIf([&](QWidget* w) { return !w->isVisibleTo(card.get()); });
        return rows;
    }

    // The order of these three matters. The constructor builds the history's path from folder, so
    // folder comes first; the card points at history, so it comes last and is destroyed first.
    QTemporaryDir folder;
    DictationHistory history;
    std::unique_ptr<LastDictationCard> card;
};

// No state is set, so this checks the defaults: the three buttons exist but are disabled, while
// the optional rows and hints aren't shown at all.
TEST_F(LastDictationCardTest, BeforeTheFirstDictation)
{
    show();
    EXPECT_TRUE(shows("transcriptPlaceholder"));
    EXPECT_EQ(child<TextLabel>("transcriptPlaceholder")->text(), "Your last dictation will appear here.");
    EXPECT_FALSE(child<PillButton>("copyLast")->isEnabled());
    EXPECT_FALSE(child<PillButton>("fixWord")->isEnabled());
    EXPECT_FALSE(child<PillButton>("retryLast")->isEnabled());
    EXPECT_FALSE(shows("pasteAgainHint"));
    EXPECT_FALSE(shows("duration"));
    EXPECT_FALSE(shows("originalRow"));
    EXPECT_FALSE(shows("earlierToggle"));
    EXPECT_FALSE(shows("seeAll"));
    EXPECT_FALSE(shows("learnedRow"));
}

TEST_F(LastDictationCardTest, DurationRoundsToWholeSeconds)
{
    // Rounding comes before the split into minutes: 59.5 becomes 60 seconds and so 1:00, not 0:60.
    // Halves go up (9.5 gives 0:10), and minutes aren't folded into hours, so 3725 seconds are
    // 62:05.
    const std::vector<std::pair<double, QString>> cases
        = {{59.5, "1:00"}, {125.4, "2:05"}, {3725, "62:05"}, {0.4, "0:00"}, {9.5, "0:10"}};
    for (const auto& [seconds, text] : cases)
        EXPECT_EQ(LastDictationCard::duration(seconds), text) << seconds;
    change([](PanelModel::State& s) { s.lastRecordingSeconds = 125.4; });
    show();
    EXPECT_TRUE(shows("duration"));
    EXPECT_EQ(child<TextLabel>("duration")->text(), "2:05");
}

TEST_F(LastDictationCardTest, ADictationWithItsHeardTextAndHints)
{
    change([](PanelModel::State& s) {
        s.lastTranscript = "Meet at the Café at 5.";
        s.lastOriginal = "meet at the cafe at five";
        s.pasteAgainShortcut = "Ctrl+Alt+V";
        s.canRetry = true;
        s.learnedFix = "cafe → Café";
    });
    show();
    EXPECT_EQ(child<TextLabel>("transcript")->text(), "Meet at the Café at 5.");
    EXPECT_EQ(child<TextLabel>("pasteAgainHint")->text(), "Ctrl+Alt+V pastes it again");
    EXPECT_TRUE(shows("originalRow"));
    // The heard text starts collapsed: its row is there, but the text appears after a click on the
    // toggle.
    EXPECT_FALSE(shows("originalText"));
    click(child("originalToggle"));
    EXPECT_TRUE(shows("originalText"));
    EXPECT_EQ(child<TextLabel>("originalText")->text(), "meet at the cafe at five");
    EXPECT_EQ(child<PlainButton>("originalToggle")->symbol(), "chevron.down");

    // This copies the heard text, not the transcript, through the general panelCopy call. The
    // label then reads "Copied" for 1.2 seconds: still set at 1199 ms, gone at 1200 ms.
    click(child("originalCopy"));
    EXPECT_EQ(actions.last("panelCopy").arguments, std::vector<std::string>{"meet at the cafe at five"});
    EXPECT_EQ(child<PlainButton>("originalCopy")->text(), "Copied");
    scheduler.advance(1199ms);
    EXPECT_TRUE(card->copiedOriginal());
    scheduler.advance(1ms);
    EXPECT_EQ(child<PlainButton>("originalCopy")->text(), "Copy");

    click(child("retryLast"));
    EXPECT_EQ(actions.last("panelRetryLast").operation, "panelRetryLast");
    EXPECT_EQ(child<TextLabel>("learnedFix")->text(), "Learned cafe → Café");
    click(child("learnedUndo"));
    EXPECT_EQ(actions.last("panelUndoLearnedFix").operation, "panelUndoLearnedFix");
    // The undo click just sends the request. The row follows the state, so it goes away once
    // learnedFix is cleared there.
    change([](PanelModel::State& s) { s.learnedFix.reset(); });
    EXPECT_FALSE(shows("learnedRow"));
}

TEST_F(LastDictationCardTest, CopyShowsCopiedFor1Point2SecondsEvenWithoutActions)
{
    change([](PanelModel::State& s) { s.lastTranscript = "Hello"; });
    show();
    auto* copy = child<PillButton>("copyLast");
    click(copy);
    // Comparing the whole list also proves that one click sends exactly one call.
    EXPECT_EQ(actions.operations(), std::vector<std::string>{"copyLast"});
    EXPECT_EQ(copy->text(), "Copied");
    EXPECT_EQ(copy->symbol(), "checkmark");
    scheduler.advance(1199ms);
    EXPECT_TRUE(card->copied());
    scheduler.advance(1ms);
    EXPECT_EQ(copy->text(), "Copy");

    // Without actions the click has nobody to call, yet the feedback still runs, since the card
    // keeps it itself. The call count stays at 1 from the first click.
    model.setActions(nullptr);
    click(copy);
    EXPECT_EQ(copy->text(), "Copied");
    EXPECT_EQ(actions.calls.size(), 1u);
    scheduler.advance(1200ms);
    EXPECT_FALSE(card->copied());
}

TEST_F(LastDictationCardTest, EarlierRowsKeepTheirOwnCopiedFeedback)
{
    // The line break matters twice: the row shows it as a space to stay on one line, while copying
    // must send the text with the break intact.
    const DictationHistoryItem a = item("first line\nsecond line", "first line second line um");
    const DictationHistoryItem b = item("Bee");
    change([&](PanelModel::State& s) {
        s.lastTranscript = "Newest";
        s.earlierDictations = {a, b};
    });
    show();
    EXPECT_EQ(child<PlainButton>("earlierToggle")->text(), "Earlier (2)");
    EXPECT_TRUE(earlierRows().empty());
    click(child("earlierToggle"));
    test::settle();
    ASSERT_EQ(earlierRows().size(), 2);
    EXPECT_EQ(earlierRows()[0]->findChild<TextLabel*>(QStringLiteral("earlierText"))->text(), "first line second line");
    EXPECT_EQ(earlierRows()[0]->toolTip(), "Click to copy · right-click for what you said");
    EXPECT_EQ(earlierRows()[1]->toolTip(), "Click to copy");

    // The timeline: A is clicked at 0 ms and B at 600 ms. A's 1.2 seconds end at 1200 ms and must
    // not clear B's mark, which lasts until 1800 ms. A timer that cleared whatever is marked would
    // fail here.
    click(earlierRows()[0]); // A
    reap();
    scheduler.advance(600ms);
    click(earlierRows()[1]); // B, within 1.2 s
    reap();
    EXPECT_EQ(card->copiedEarlier(), b.id);
    scheduler.advance(600ms); // A's timer: B keeps its feedback
    EXPECT_EQ(card->copiedEarlier(), b.id);
    // While a row is marked, "Copied" stands in the label that otherwise holds its time.
    EXPECT_EQ(earlierRows()[1]->findChild<TextLabel*>(QStringLiteral("earlierTime"))->text(), "Copied");
    scheduler.advance(600ms);
    EXPECT_EQ(card->copiedEarlier(), std::nullopt);
    EXPECT_EQ(actions.operations(), (std::vector<std::string>{"panelCopy", "panelCopy"}));
    EXPECT_EQ(actions.calls[0].arguments, std::vector<std::string>{"first line\nsecond line"});

    // The context menu: Copy and, with a heard text, Copy what you said; neither shows "Copied".
    QList<QAction*> menu = earlierRows()[0]->actions();
    // Stops the test on a wrong size, because menu[1] is read next.
    ASSERT_EQ(menu.size(), 2);
    EXPECT_EQ(menu[1]->text(), "Copy what you said");
    menu[1]->trigger();
    EXPECT_EQ(actions.calls.back().arguments, std::vector<std::string>{"first line second line um"});
    EXPECT_EQ(earlierRows()[1]->actions().size(), 1);
    EXPECT_EQ(card->copiedEarlier(), std::nullopt);
}

TEST_F(LastDictationCardTest, TheWordFixerOpensClosesAndIsReplaced)
{
    const DictationHistoryItem a = item("Other text");
    change([&](PanelModel::State& s) {
        s.lastTranscript = "Newest text";
        s.earlierDictations = {a};
    });
    show();
    click(child("fixWord"));
    ASSERT_NE(card->fixWordView(), nullptr);
    EXPECT_EQ(card->fixWordView()->text(), "Newest text");
    // The same button closes the fixer again, so it is a toggle and not just an opener.
    click(child("fixWord"));
    reap();
    EXPECT_EQ(card->fixWordView(), nullptr);

    click(child("earlierToggle"));
    click(child("earlierFix"));
    reap();
    ASSERT_NE(card->fixWordView(), nullptr);
    EXPECT_EQ(card->fixWordView()->text(), "Other text");
    // Selects a word, so the editor has something to lose when it is closed.
    card->fixWordView()->tap(0);
    click(child("fixWord")); // open for another text: closes (the button toggles)
    reap();
    EXPECT_EQ(card->fixWordView(), nullptr);
    click(child("earlierFix"));
    reap();
    FixWordView* first = card->fixWordView();
    first->tap(0);
    // The selection made in the first editor must not carry over to a text whose words are
    // different. After this call the first pointer may be dangling, so the editor is fetched from
    // the card again.
    card->toggleFixing(std::string("Newest text")); // another text: a fresh editor
    reap();
    ASSERT_NE(card->fixWordView(), nullptr);
    EXPECT_EQ(card->fixWordView()->selection(), std::nullopt);
    // The fixer is open for "Newest text", so this click swaps it to "Other text". The next click
    // asks for the text already open and closes it.
    click(child("earlierFix"));
    reap();
    click(child("earlierFix")); // the same text again: closes
    reap();
    EXPECT_EQ(card->fixWordView(), nullptr);
}

TEST_F(LastDictationCardTest, TeachingShowsTheConfirmationForFourSeconds)
{
    change([](PanelModel::State& s) { s.lastTranscript = "Deploy to kubernetes now"; });
    show();
    click(child("fixWord"));
    FixWordView* fixer = card->fixWordView();
    // Chips count from 0, so chip 2 of "Deploy to kubernetes now" is "kubernetes". The field is
    // then filled with that word, which is why it is cleared before typing.
    click(fixer->chip(2));
    fixer->correctField()->clear();
    type(fixer->correctField(), "Kubernetes");
    pressReturn(fixer->correctField());
    reap();
    EXPECT_EQ(actions.last("panelTeachWord").arguments, (std::vector<std::string>{"kubernetes", "Kubernetes"}));
    EXPECT_EQ(card->fixWordView(), nullptr);
    EXPECT_TRUE(shows("taught"));
    EXPECT_EQ(child<TextLabel>("taught")->text(), "Saved: kubernetes → Kubernetes. See the Words tab.");
    scheduler.advance(3999ms);
    EXPECT_TRUE(shows("taught"));
    scheduler.advance(1ms);
    EXPECT_FALSE(shows("taught"));

    // Without the application: nothing is taught, the confirmation still shows.
    model.setActions(nullptr);
    click(child("fixWord"));
    // Selecting "Deploy" fills the field with it; typing one more letter makes it differ from the
    // heard word, which is what enables Save.
    card->fixWordView()->tap(0);
    type(card->fixWordView()->correctField(), "x");
    click(card->fixWordView()->saveButton());
    reap();
    // The one call is the earlier lesson; nothing was added after the actions were taken away.
    EXPECT_EQ(actions.callsOf("panelTeachWord").size(), 1u);
    EXPECT_TRUE(shows("taught"));
}

TEST_F(LastDictationCardTest, SeeAllNeedsHistoryOnAndEntries)
{
    change([](PanelModel::State& s) {
        s.lastTranscript = "Hi";
        s.earlierDictations = {item("A")};
        s.historyKeepDays = 7;
    });
    show();
    EXPECT_FALSE(shows("seeAll")) << "an empty history";
    SavedDictation one, two;
    one.text = "one";
    two.text = "two";
    // The entries are set after the card is on screen, so the button can appear only if the card
    // follows the history.
    history.setEntries({one, two}); // the card redraws when the history changes
    EXPECT_TRUE(shows("seeAll"));
    EXPECT_EQ(child<PlainButton>("seeAll")->text(), "See all (2)");
    EXPECT_EQ(child("seeAll")->toolTip(), "Your dictations from the last 7 days, saved on this computer");
    change([](PanelModel::State& s) { s.historyKeepDays = 1; });
    EXPECT_EQ(child("seeAll")->toolTip(), "Your dictations from the last day, saved on this computer");
    click(child("seeAll"));
    EXPECT_TRUE(model->showingHistory);
    // Zero days means the history is off: the button goes although two entries are still there.
    change([](PanelModel::State& s) { s.historyKeepDays = 0; });
    EXPECT_FALSE(shows("seeAll"));
}

// --- fix a word ------------------------------------------------------------------------------------

class FixWordViewTest : public test::HomeFixture {
protected:
    // Opens the editor without a card around it. The callbacks just record, so neither Save nor
    // Cancel closes the view and a test can go on using it. They capture the fixture, which
    // outlives the view held in the test body.
    std::unique_ptr<FixWordView> open(std::string text)
    {
        auto view = std::make_unique<FixWordView>(
            std::move(text), [this] { ++cancels; },
            [this](const std::string& heard, const std::string& correct) { saved.emplace_back(heard, correct); });
        view->resize(320, 200);
        test::showInPanel(*view);
        return view;
    }

    int cancels = 0;
    std::vector<std::pair<std::string, std::string>> saved;
};

TEST_F(FixWordViewTest, TapsGrowShrinkAndRestartTheSelection)
{
    using Sel = std::optional<FixWordView::Selection>;
    struct Case {
        const char* name;
        std::vector<int> taps;
        Sel selection;
        QString field;
    };
    // Words are numbered a=0 to e=4 and both ends of a selection are included. A neighbour on
    // either side extends it, up to four words: with b to e selected, a touches the left end but
    // starts anew at {0, 0}. Tapping a lone selected word clears it.
    const std::vector<Case> cases = {
        {"b c d e: four words", {1, 2, 3, 4}, Sel({1, 4}), "b c d e"},
        {"a after four: only a", {1, 2, 3, 4, 0}, Sel({0, 0}), "a"},
        {"d then c", {3, 2}, Sel({2, 3}), "c d"},
        {"b twice: nothing", {1, 1}, std::nullopt, ""},
        {"inside a pair: that word", {1, 2, 1}, Sel({1, 1}), "b"},
        {"a gap: restart", {0, 2}, Sel({2, 2}), "c"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto view = open("a b  c\td\ne");
        // Two spaces, a tab and a line break each separate words without making empty ones. The
        // field joins the chosen words with single spaces, whatever stood between them.
        ASSERT_EQ(view->words().size(), 5);
        for (int tap : c.taps)
            click(view->chip(tap));
        EXPECT_EQ(view->selection(), c.selection);
        EXPECT_EQ(view->correctField()->text(), c.field);
        EXPECT_EQ(view->findChild<TextLabel*>(QStringLiteral("fixInstruction"))->text(),
            c.selection ? "How should it be written?"
                        : "Click the word that came out wrong. For two words, click the next one too.");
    }
}

TEST_F(FixWordViewTest, SaveNeedsAChangedCorrection)
{
    auto view = open("Hello world.");
    QPushButton* save = view->saveButton();
    click(view->chip(1));
    // The full stop of "world." is trimmed, so the lesson is about the word alone.
    EXPECT_EQ(view->heard(), "world");
    EXPECT_EQ(view->correctField()->text(), "world");
    EXPECT_FALSE(save->isEnabled());
    pressReturn(view->correctField());
    EXPECT_TRUE(saved.empty()) << "Return while Save is disabled does nothing";

    const std::vector<std::tuple<QString, bool>> fields = {
        {"World", true}, // a change of case only
        {"   ", false}, // blank
        {"world", false}, // unchanged
        {"Welt ", true}, // saved without the space
    };
    // The order counts: the last entry, "Welt ", stays in the field, and the Return below saves it
    // as "Welt".
    for (const auto& [text, enabled] : fields) {
        view->correctField()->setText(text);
        EXPECT_EQ(save->isEnabled(), enabled) << text.toStdString();
    }
    pressReturn(view->correctField());
    EXPECT_EQ(saved, (std::vector<std::pair<std::string, std::string>>{{"world", "Welt"}}));
    click(view->findChild<QPushButton*>(QStringLiteral("fixCancel")));
    EXPECT_EQ(cancels, 1);
}

TEST_F(FixWordViewTest, AnEmptyTextHasNoChips)
{
    for (const char* text : {"", "  \n\t "}) {
        auto view = open(text);
        EXPECT_TRUE(view->words().isEmpty());
        EXPECT_FALSE(view->saveButton()->isEnabled());
    }
    // Dashes and dots still make a chip, but trimming leaves nothing to teach, so a selected chip
    // alone isn't enough for Save.
    auto punctuation = open("— …");
    click(punctuation->chip(0));
    EXPECT_EQ(punctuation->heard(), std::nullopt) << "nothing left once trimmed";
    EXPECT_FALSE(punctuation->saveButton()->isEnabled());
}

TEST_F(FixWordViewTest, AskingForAChipPastTheWordsFindsNone)
{
    const struct {
        const char* text;
        std::vector<int> missing;
    } cases[] = {
        {"a b c", {-1, 3, 4, 1000}},
        {"", {0, -1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto view = open(c.text);
        for (int i = 0; i < view->words().size(); ++i)
            EXPECT_NE(view->chip(i), nullptr) << i;
        for (int index : c.missing)
            EXPECT_EQ(view->chip(index), nullptr) << index;
        // The word count is one past the last valid index, and 0 for an empty text. Such a tap
        // must leave the selection empty instead of reading past the words.
        view->tap(view->words().size());
        EXPECT_EQ(view->selection(), std::nullopt);
    }
}

} // namespace
} // namespace tamblor
