// The pill window controller on the virtual clock, with simulated screens and accessibility and
// real (offscreen) windows.
#include "PillTestSupport.h"

#include "pill/PillWindow.h"
#include "pill/PillWindowController.h"
#include "platform/sim/SimAccessibility.h"
#include "platform/sim/SimScreens.h"
#include "platform/sim/SimWorkspace.h"
#include "support/VirtualScheduler.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QCoreApplication>
#include <QPaintEvent>

namespace tamblor {
namespace {

using Strings = std::vector<std::string>;
// Drives a PillWindowController through showing, hiding and placement, and checks its model, its
// window and the timers it leaves behind. Time stands still until a test advances the virtual
// scheduler, and caret lookups wait in the manual executor until a test runs them. An answer
// therefore reaches the pill in two steps: the background function runs first, then the scheduler
// delivers its result. Caret rectangles go in with y down, while frames and anchors come out with
// y up, so the expected numbers are flipped against the screen's height.
constexpr std::int32_t editorPid = 1234;

// Holds the simulated desktop and a controller working on it. The desktop description stores
// pointers to the fixture's own members, so these have to outlive the controller.
class PillWindowControllerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { test::ensurePillApplication(); }

    PillWindowControllerTest()
    {
        // The pill goes to the screen under the mouse, so the mouse starts on the only one.
        screens.setMouseLocation({700, 400});
        RunningApplication editor;
        editor.pid = editorPid;
        editor.identifier = "org.example.Editor";
        // The frontmost application has the process id that caretAt() gives its field, so both
        // describe the same editor.
        workspace.setFrontmost(editor);
        TextDesktop desktop;
        desktop.accessibility = &accessibility;
        desktop.workspace = &workspace;
        desktop.scheduler = &scheduler;
        desktop.background = &background;
        pill = std::make_unique<PillWindowController>(scheduler, screens, desktop);
    }

    void advance(double seconds)
    {
        scheduler.advance(std::chrono::duration_cast<Scheduler::Duration>(std::chrono::duration<double>(seconds)));
    }
    // Moves the clock to an absolute time since the test began.
    void advanceTo(double seconds)
    {
        // Works from the distance to start, so the given times must not go backwards within a
        // test. A test that makes a new controller can reset start and count from zero again.
        advance(seconds - std::chrono::duration<double>(scheduler.now() - start).count());
    }

    // A focused text field whose caret is at this rectangle (desktop coordinates, y down).
    void caretAt(ScreenRect rect)
    {
        auto field = SimAccessibility::textField(editorPid, u"hello", {5, 0});
        // Gives the same rectangle for whatever range is asked. It is captured by value because
        // the field keeps the function after caretAt() has returned.
        field->bounds = [rect](TextRange) { return std::optional<ScreenRect>(rect); };
        accessibility.setSystemFocus(field);
        accessibility.setApplicationFocus(editorPid, field);
    }

    // Phase and visibility are checked together because they can differ: with cursor placement the
    // phase is set while the window still waits for the caret.
    bool shows(const PillModel::Phase& phase) const
    {
        return pill->model().phase() == phase && pill->panel().isVisible();
    }
    bool isHidden() const { return pill->model().phase() == PillModel::Phase{PillModel::Hidden{}}; }

    VirtualScheduler scheduler;
    // Initialised from the scheduler, so it must stay declared after it.
    Scheduler::TimePoint start = scheduler.now();
    SimScreens screens{{SimScreens::plain({0, 0, 1440, 900}, 70, 25)}};
    SimAccessibility accessibility;
    SimWorkspace workspace;
    test::ManualExecutor background{&scheduler};
    // Declared last and so destroyed first, while the scheduler, screens and executor it was given
    // still exist.
    std::unique_ptr<PillWindowController> pill;
};

// Stored as Phase rather than as the single alternative, so that they compare directly with what
// the model returns.
const PillModel::Phase hold = PillModel::Listening{RecordingMode::hold};
const PillModel::Phase handsFree = PillModel::Listening{RecordingMode::handsFree};
const PillModel::Phase transcribing = PillModel::Transcribing{};
const PillModel::Phase done = PillModel::Message{"Done", false};

TEST_F(PillWindowControllerTest, AFreshRecordingResetsTheRecordingState)
{
    PillModel& model = pill->model();
    // The reset belongs to entering listening from another phase, so the test starts from
    // transcribing and fills in the state there.
    pill->show(transcribing);
    model.push(0.5f);
    model.setElapsed(12);
    model.setIsMuted(true);
    model.setSendArmed(true);
    model.setCopiedCount(2);
    model.setLiveWords({"old"});
    model.liveTarget = {"old"};
    model.setIsNote(true);
    pill->show(hold);
    // The value-initialised array is 14 zeros, so the level pushed above must be gone.
    EXPECT_EQ(model.levels(), (std::array<float, 14>{}));
    EXPECT_EQ(model.elapsed(), 0);
    EXPECT_FALSE(model.isMuted());
    EXPECT_FALSE(model.sendArmed());
    EXPECT_EQ(model.copiedCount(), 0);
    EXPECT_TRUE(model.liveWords().empty());
    EXPECT_TRUE(model.liveTarget.empty());
    EXPECT_TRUE(model.isNote()); // the owner's fields stay

    // From listening to listening nothing is reset.
    model.push(0.5f);
    model.setElapsed(3);
    model.setIsMuted(true);
    pill->show(handsFree);
    // push() puts the newest level at the end, so 0.5 still being there shows the levels were
    // kept.
    EXPECT_EQ(model.levels().back(), 0.5f);
    EXPECT_EQ(model.elapsed(), 3);
    EXPECT_TRUE(model.isMuted());
    EXPECT_TRUE(shows(handsFree));
}

// A compositing manager may start or stop while the program runs: every show draws glass only
// while one blends the pill with the desktop.
TEST_F(PillWindowControllerTest, GlassFollowsTheCompositingManagerAtEveryShow)
{
    pill->model().setLook("glass");
    // Going on, off and on again covers a change in both directions.
    for (const bool blends : {true, false, true}) {
        screens.setBlendsTranslucentWindows(blends);
        pill->show(PillModel::Transcribing{});
        EXPECT_EQ(pill->model().hasGlassEffects, blends);
        EXPECT_EQ(pill->drawsGlass(), blends);
        EXPECT_EQ(pill->model().usesChip(), blends);
        // Hiding makes the next show() a new presentation.
        pill->hide();
    }
}

TEST_F(PillWindowControllerTest, ShowingCancelsAPendingHide)
{
    pill->show(done);
    pill->scheduleHide(1.4);
    // Stops before the hide is due at 1.4, so the next show() meets one that is still waiting.
    advanceTo(1.0);
    pill->show(PillModel::Message{"Copied", false});
    advanceTo(5);
    EXPECT_TRUE(shows(PillModel::Message{"Copied", false}));
    pill->scheduleHide(1.4);
    // The second hide was made at 5 seconds and is due at 5 + 1.4 = 6.4.
    advanceTo(6.4);
    EXPECT_TRUE(isHidden());
    EXPECT_FALSE(pill->panel().isVisible());
}

TEST_F(PillWindowControllerTest, AReplacedHideNeverHidesANewerPhase)
{
    pill->show(done);
    // Two hides are requested, due at 3 and at 1.4; the second replaces the first instead of
    // joining it.
    pill->scheduleHide(3);
    pill->scheduleHide(1.4);
    advanceTo(1.4);
    EXPECT_TRUE(isHidden()); // the later-made, earlier-due hide ran
    advanceTo(2);
    pill->show(hold);
    advanceTo(3);
    EXPECT_TRUE(shows(hold)); // the first hide belonged to the message
    advanceTo(60);
    EXPECT_TRUE(shows(hold));
}

TEST_F(PillWindowControllerTest, PreviewShowsMovingLevelsThenHides)
{
    pill->preview(2);
    EXPECT_TRUE(shows(hold));
    EXPECT_TRUE(pill->isPreviewing());
    // 1.25 / 0.08 gives 15 whole steps, one more than the 14 levels kept. The zeros from the start
    // have all been pushed out by then, or they would fail the lower bound.
    advanceTo(1.25); // 15 made-up levels, one every 0.08 s
    for (const float level : pill->model().levels()) {
        EXPECT_GE(level, 0.05f);
        EXPECT_LE(level, 0.8f);
    }
    // A preview does nothing while listening.
    pill->preview(10);
    advanceTo(2);
    EXPECT_TRUE(isHidden());
    EXPECT_FALSE(pill->isPreviewing());
    // Neither the level timer nor the hide may be left behind.
    EXPECT_EQ(scheduler.timerCount(), 0u);
}

TEST_F(PillWindowControllerTest, APreviewNeverHidesARecordingThatFollowsIt)
{
    pill->preview(2);
    advanceTo(1);
    // The preview already shows this same phase, so the controller cannot tell the recording from
    // an unchanged phase alone; it has to end the preview and drop its hide.
    pill->show(hold);
    EXPECT_FALSE(pill->isPreviewing());
    const auto levels = pill->model().levels();
    // Passes 2 seconds, when the preview would have hidden the pill.
    advanceTo(2.5);
    EXPECT_TRUE(shows(hold));
    EXPECT_EQ(pill->model().levels(), levels); // the made-up levels stopped
}

TEST_F(PillWindowControllerTest, LiveWordsArriveOneByOneWithGapsByBacklog)
{
    struct Row {
        int words;
        double secondWordAt; // the first word shows on the first tick, 0.03 s in
    };
    // After the first word: 10 waiting need 0.07 s, 2 need 0.14 s, 20 need 0.045 s, each shown on
    // the first 0.03 s tick at or after the gap.
    const Row rows[] = {{11, 0.12}, {3, 0.18}, {21, 0.09}};
    // For 11 words the gap ends at 0.03 + 0.07 = 0.10 s, between the ticks at 0.09 and 0.12, so
    // the second word shows at 0.12. For 3 words it ends at 0.17 and the word shows at 0.18; for
    // 21 it ends at 0.075 and the word shows at 0.09.
    for (const Row& row : rows) {
        // A new controller for each row starts without words, and resetting start makes the row's
        // times count from zero. No text desktop is given, as these rows need no caret.
        pill = std::make_unique<PillWindowController>(scheduler, screens, std::nullopt);
        start = scheduler.now();
        pill->show(hold);
        std::string settled;
        for (int i = 1; i <= row.words; ++i)
            settled += "w" + std::to_string(i) + " ";
        std::vector<double> reveals;
        // Notes a time when the word count has grown past the times noted so far, so other model
        // changes add nothing.
        pill->model().observe([&] {
            if (reveals.size() < pill->model().liveWords().size())
                reveals.push_back(std::chrono::duration<double>(scheduler.now() - start).count());
        });
        pill->setLive(settled, "");
        EXPECT_TRUE(pill->model().liveWords().empty());
        // One millisecond early, to prove that the second word does not come sooner.
        advanceTo(row.secondWordAt - 0.001);
        ASSERT_EQ(reveals.size(), 1u) << row.words;
        EXPECT_NEAR(reveals[0], 0.03, 1e-9);
        advanceTo(row.secondWordAt);
        ASSERT_EQ(reveals.size(), 2u) << row.words;
        EXPECT_NEAR(reveals[1], row.secondWordAt, 1e-9);
        advanceTo(5);
        EXPECT_EQ(int(pill->model().liveWords().size()), row.words);
        EXPECT_EQ(scheduler.timerCount(), 0u) << "the reveal timer stops when all words show";
    }
    // The values fit 0.7 divided by the backlog, held between 0.045 and 0.14: 0.7 / 10 = 0.07,
    // while 0.7 / 20 = 0.035 is raised to 0.045.
    EXPECT_DOUBLE_EQ(PillWindowController::revealGap(5), 0.14);
    EXPECT_DOUBLE_EQ(PillWindowController::revealGap(10), 0.07);
    EXPECT_DOUBLE_EQ(PillWindowController::revealGap(20), 0.045);
}

TEST_F(PillWindowControllerTest, ARevisedGuessIsReplacedInPlace)
{
    pill->show(hold);
    pill->setLive("hello", "wor");
    EXPECT_TRUE(pill->model().liveWords().empty());
    // The size follows the words on show, not the words waiting, so nothing widens before the
    // first tick.
    EXPECT_EQ(pill->size(), (PillModel::Size{260, 40}));
    advance(0.03);
    EXPECT_EQ(pill->model().liveWords(), Strings{"hello"});
    EXPECT_EQ(pill->size(), (PillModel::Size{420, 44})); // the first word widens the pill
    advance(0.3);
    EXPECT_EQ(pill->model().liveWords(), (Strings{"hello", "wor"}));
    // The number of words stays at two, so the changed word is swapped at once without waiting for
    // a tick.
    pill->setLive("hello world", "");
    EXPECT_EQ(pill->model().liveWords(), (Strings{"hello", "world"}));
    // A shorter target also takes effect at once; only added words wait for the reveal.
    pill->setLive("hello", "");
    EXPECT_EQ(pill->model().liveWords(), Strings{"hello"});
    pill->show(transcribing);
    // Live text that comes after listening has ended is dropped: both the shown words and the
    // target keep their one word.
    pill->setLive("more words here", "");
    EXPECT_EQ(pill->model().liveWords(), Strings{"hello"});
    EXPECT_TRUE(pill->model().liveTarget.size() == 1);
}

TEST_F(PillWindowControllerTest, TheWindowDescribesWhatItShowsToAssistiveTools)
{
    // What a screen reader reads of the window, as Qt's accessibility layer hands it on.
    const auto described = [&] {
        advance(0.001); // the window takes a burst of model changes in one go
        // Qt's accessibility cache owns the interface, so it is not deleted here.
        QAccessibleInterface* window = QAccessible::queryAccessibleInterface(&pill->panel());
        return window ? window->text(QAccessible::Description).toStdString() : "<no accessible window>";
    };
    pill->show(hold);
    EXPECT_EQ(described(), "Listening");
    pill->setLive("hello there", "wor");
    // Long enough for all three words to be revealed; the description holds the shown words, not
    // the target.
    advance(2);
    EXPECT_EQ(described(), "hello there wor");
    // Still three words, so the last is replaced in place and no reveal has to be waited for.
    pill->setLive("hello there world.", "");
    EXPECT_EQ(described(), "hello there world.");
    pill->model().setIsMuted(true);
    EXPECT_EQ(described(), "Muted");
    pill->show(transcribing);
    EXPECT_EQ(described(), "Transcribing");
    pill->show(done);
    EXPECT_EQ(described(), "Done");
    pill->show(PillModel::Notice{"Copied", "doc.on.doc"});
    EXPECT_EQ(described(), "Copied");
    pill->show(PillModel::Compare{"Edited", "pencil", "before", "after"});
    EXPECT_EQ(described(), "Edited");
    pill->hide();
    EXPECT_EQ(described(), "");
}

TEST_F(PillWindowControllerTest, WindowSizesFollowThePhase)
{
    pill->show(hold);
    EXPECT_EQ(pill->panel().contentSize(), (PillModel::Size{260, 40}));
    pill->model().setCopiedCount(1);
    // The badge widens the pill from 260 to 340, and resize() applies the new size to the window
    // without another show().
    pill->resize();
    EXPECT_EQ(pill->panel().contentSize(), (PillModel::Size{340, 40}));
    pill->show(PillModel::Compare{"Edited", "pencil", "a", "b"});
    EXPECT_EQ(pill->panel().contentSize(), (PillModel::Size{380, 112}));
    pill->show(done);
    // The 260-wide pill is centred on the 1440-wide screen at (1440 - 260) / 2 = 590, after widths
    // of 340 and 380 in between.
    EXPECT_EQ(pill->panel().contentSize(), (PillModel::Size{260, 40}));
    // Resizing keeps the pill centred where it was placed.
    EXPECT_EQ(pill->frame(), (GlobalRect{590, 86, 260, 40}));
}

TEST_F(PillWindowControllerTest, PlacementAtTheEdges)
{
    struct Row {
        std::string position;
        GlobalRect frame;
    };
    // The y values count up from the screen's bottom. At the bottom the pill sits 16 above the
    // 70-point inset: 86. At the top it ends 8 below the 25-point inset: 900 - 25 - 8 - 40 = 827.
    // Without a notch the notch position gives the same place as the top.
    const Row rows[] = {
        {"bottom", {590, 86, 260, 40}}, {"top", {590, 827, 260, 40}},
        {"notch", {590, 827, 260, 40}}, // a screen without a notch
    };
    for (const Row& row : rows) {
        // Hidden first, so that show() places the pill anew at the changed position.
        pill->hide();
        pill->setPosition(row.position);
        pill->show(hold);
        EXPECT_EQ(pill->frame(), row.frame) << row.position;
        EXPECT_FALSE(pill->hasNotchPanel());
    }
    // The screen under the mouse.
    screens.setScreens({SimScreens::plain({0, 0, 1440, 900}, 70, 25), SimScreens::plain({1440, 0, 1920, 1080})});
    screens.setMouseLocation({2000, 500});
    pill->hide();
    pill->setPosition("bottom");
    pill->show(done);
    // Centred on the second screen: 1440 + (1920 - 260) / 2 = 2270. That screen has no inset, so
    // the pill is 16 above its edge.
    EXPECT_EQ(pill->frame(), (GlobalRect{2270, 16, 260, 40}));
    EXPECT_EQ(pill->debugDescription(), "window at x 2270 y 16, 260\u00d740, visible yes, alpha 1.00, notch shape no");
}

TEST_F(PillWindowControllerTest, CursorPlacementFollowsTheCaretLookup)
{
    caretAt({700, 100, 2, 18}); // 100 below the top of the 900-high screen
    pill->setPosition("cursor");
    pill->show(hold);
    EXPECT_FALSE(pill->panel().isVisible()); // waits for the lookup, at most 0.15 s
    // An assertion that stops the test, because runOldest() on an empty queue would be undefined
    // behaviour.
    ASSERT_EQ(background.pending(), 1u);
    background.runOldest();
    // The lookup's answer comes back through the scheduler; until this runs, the controller does
    // not know it.
    scheduler.runPending();
    EXPECT_TRUE(pill->panel().isVisible());
    // Flipped to y up: 900 - 100 - 18 = 782.
    EXPECT_EQ(pill->anchor(), (GlobalRect{700, 782, 2, 18}));
    // Centred on the caret's middle, 701 - 130 = 571, with its top 2 below the caret: 782 - 2 - 40
    // = 740.
    EXPECT_EQ(pill->frame(), (GlobalRect{571, 740, 260, 40}));

    // A slow lookup: the pill shows at the bottom after 0.15 s and glides to the caret.
    pill->hide();
    pill->show(hold);
    // The lookup is still queued, so reaching the limit exactly is what shows the pill.
    advance(0.15);
    EXPECT_TRUE(pill->panel().isVisible());
    EXPECT_EQ(pill->frame(), (GlobalRect{590, 86, 260, 40}));
    background.runOldest();
    // Delivers the answer and gives the glide time to finish, so the frame can be compared
    // exactly.
    advance(1);
    EXPECT_EQ(pill->frame(), (GlobalRect{571, 740, 260, 40}));
}

TEST_F(PillWindowControllerTest, WithoutACaretCursorPlacementIsTheBottom)
{
    // A caret does exist here, so it is the missing accessibility permission alone that leaves the
    // lookup without an answer.
    accessibility.setTrusted(false);
    caretAt({700, 100, 2, 18});
    pill->setPosition("cursor");
    pill->show(handsFree);
    background.runOldest();
    scheduler.runPending();
    EXPECT_EQ(pill->anchor(), std::nullopt);
    EXPECT_EQ(pill->frame(), (GlobalRect{590, 86, 260, 40}));
}

TEST_F(PillWindowControllerTest, LateCaretAnswersAreIgnored)
{
    pill->setPosition("cursor");
    caretAt({100, 100, 2, 18});
    pill->show(hold); // lookup 1
    pill->hide();
    caretAt({700, 100, 2, 18});
    pill->show(hold); // lookup 2
    background.runOldest(); // lookup 1 answers after lookup 2 began
    scheduler.runPending();
    EXPECT_EQ(pill->anchor(), std::nullopt);
    // The clock has not moved, so the 0.15 s limit cannot have shown the window: it stays hidden
    // because the old answer was ignored.
    EXPECT_FALSE(pill->panel().isVisible());
    background.runOldest();
    scheduler.runPending();
    EXPECT_EQ(pill->anchor(), (GlobalRect{700, 782, 2, 18}));

    // An answer after hide() neither shows nor moves anything.
    pill->hide();
    pill->show(hold);
    pill->hide();
    background.runOldest();
    scheduler.runPending();
    // Goes past the 0.15 s limit as well, so the fallback showing must have been cancelled along
    // with the lookup.
    advance(1);
    EXPECT_FALSE(pill->panel().isVisible());
    EXPECT_TRUE(isHidden());
}

TEST_F(PillWindowControllerTest, NotchPanelLifecycle)
{
    screens.setScreens({SimScreens::notched({0, 0, 1440, 900}, 200, 32)});
    pill->setPosition("notch");
    pill->show(hold);
    EXPECT_EQ(pill->model().notch(), (NotchGeometry{720, 200, 32}));
    // The shape adds the row to the notch: 32 + 40 = 72 high. The comparison card below gives 32 +
    // 112 = 144.
    EXPECT_EQ(pill->model().notchShape(), (PillModel::Size{296, 72}));
    EXPECT_EQ(pill->size(), (PillModel::Size{444, 144}));
    ASSERT_TRUE(pill->hasNotchPanel());
    EXPECT_TRUE(pill->isShownInNotch());
    // The canvas is centred on the notch, 720 - 222 = 498, and touches the top of the screen, 900
    // - 144 = 756.
    EXPECT_EQ(pill->frame(), (GlobalRect{498, 756, 444, 144}));
    // Kept to check by address that later phases and recordings use this same window.
    PillWindow* notchPanel = &pill->panel();

    // Phases change only the backdrop's shape; the canvas stays.
    pill->show(PillModel::Compare{"Edited", "pencil", "a", "b"});
    EXPECT_EQ(pill->model().notchShape(), (PillModel::Size{404, 144}));
    EXPECT_EQ(pill->panel().contentSize(), (PillModel::Size{444, 144}));

    // Hidden in the notch: the panel stays while the backdrop fades; the next recording reuses it.
    pill->hide();
    EXPECT_FALSE(pill->isShownInNotch());
    EXPECT_TRUE(notchPanel->isVisible());
    advance(0.2);
    EXPECT_EQ(notchPanel->currentLayout().backdrop->opacity, 0);
    // Once the fade has ended no timer may go on, although the window itself is still visible.
    EXPECT_EQ(scheduler.timerCount(), 0u);
    pill->show(hold);
    EXPECT_EQ(&pill->panel(), notchPanel);
    EXPECT_TRUE(pill->isShownInNotch());

    // Setting the position it already has must not drop the panel.
    pill->setPosition("notch");
    EXPECT_TRUE(pill->hasNotchPanel());
    // Leaving the notch gives the panel up, so notchPanel must not be used from here on.
    pill->setPosition("top");
    EXPECT_FALSE(pill->hasNotchPanel());
    EXPECT_EQ(pill->model().notch(), std::nullopt);
    EXPECT_FALSE(pill->panel().isVisible());
    pill->show(hold);
    EXPECT_EQ(pill->frame(), (GlobalRect{590, 820, 260, 40})); // 8 below the visible frame's top
}

TEST_F(PillWindowControllerTest, AFreshRecordingOnAScreenWithoutNotchLeavesTheNotch)
{
    screens.setScreens({SimScreens::notched({0, 0, 1440, 900}, 200, 32), SimScreens::plain({1440, 0, 1920, 1080})});
    pill->setPosition("notch");
    pill->show(hold);
    ASSERT_TRUE(pill->hasNotchPanel());
    pill->hide();
    // The mouse moves while the pill is hidden, so the next recording has to choose its screen
    // again.
    screens.setMouseLocation({2000, 500});
    pill->show(hold);
    EXPECT_FALSE(pill->hasNotchPanel());
    EXPECT_EQ(pill->model().notch(), std::nullopt);
    // Here the position falls back to the top: 1080 - 8 - 40 = 1032.
    EXPECT_EQ(pill->frame(), (GlobalRect{2270, 1032, 260, 40}));
}

TEST_F(PillWindowControllerTest, NoTimerRunsWhileHidden)
{
    pill->show(hold);
    pill->setLive("one two three four", "");
    pill->model().setSendArmed(true);
    // One tick has passed, so a single word shows and the reveal timer is still running when the
    // phase changes.
    advance(0.05);
    pill->show(transcribing);
    advance(0.5);
    EXPECT_GT(scheduler.timerCount(), 0u); // the thinking bars
    pill->scheduleHide(1.4);
    advance(1.4);
    EXPECT_TRUE(isHidden());
    EXPECT_EQ(scheduler.timerCount(), 0u);
}

// The glass looks are drawn only where a compositing manager lets the desktop show through.
TEST_F(PillWindowControllerTest, DrawsItsLooksOnlyWhereTranslucentWindowsBlend)
{
    pill->model().setLook("glass");
    screens.setBlendsTranslucentWindows(false);
    pill->show(done);
    // Runs what show() posted, so the window has caught up before it is checked.
    scheduler.runPending();
    EXPECT_FALSE(pill->model().hasGlassEffects);
    EXPECT_FALSE(pill->model().usesChip());
    pill->hide();
    screens.setBlendsTranslucentWindows(true); // a compositing manager started
    pill->show(done);
    scheduler.runPending();
    EXPECT_TRUE(pill->model().hasGlassEffects);
}

TEST_F(PillWindowControllerTest, ShapedAndOpaqueWhereNothingBlends)
{
    screens.setBlendsTranslucentWindows(false);
    pill->show(done);
    scheduler.runPending();
    EXPECT_TRUE(pill->panel().isOpaque());
    const QRegion mask = pill->panel().mask();
    EXPECT_FALSE(mask.isEmpty());
    EXPECT_FALSE(mask.contains(QPoint(0, 0)));
    // The middle of the 260 by 40 window, inside the rounded shape; the corner above lies outside
    // it.
    EXPECT_TRUE(mask.contains(QPoint(130, 20)));
    // Checked at each presentation.
    pill->hide();
    screens.setBlendsTranslucentWindows(true);
    pill->show(done);
    scheduler.runPending();
    EXPECT_FALSE(pill->panel().isOpaque());
    EXPECT_TRUE(pill->panel().mask().isEmpty());
}

// Timers that fire well after they are due, as on a busy machine.
class LateScheduler final : public Scheduler {
public:
    // Keeps a reference to the clock, which therefore has to outlive this scheduler.
    LateScheduler(VirtualScheduler& clock, Duration lateness)
        : m_clock(clock)
        , m_lateness(lateness)
    {
    }
    // Posted functions are passed on without delay; just the timers come late.
    void post(std::function<void()> fn) override { m_clock.post(std::move(fn)); }
    TimerId schedule(Duration after, std::function<void()> fn) override
    {
        return m_clock.schedule(after + m_lateness, std::move(fn));
    }
    void cancelTimer(TimerId id) override { m_clock.cancelTimer(id); }
    // The true time, not shifted, so the code being driven can see how late its timer came.
    TimePoint now() const override { return m_clock.now(); }
    WallTime wallNow() const override { return m_clock.wallNow(); }
    bool isMainThread() const override { return m_clock.isMainThread(); }

private:
    VirtualScheduler& m_clock;
    Duration m_lateness;
};

// The window's paint events: when each came and what it covered.
class PaintLog final : public QObject {
public:
    struct Paint {
        Scheduler::TimePoint at;
        QRegion region;
    };
    PaintLog(QWidget& widget, const Scheduler& clock)
        : m_clock(clock)
    {
        // The filter sees the widget's events before the widget does, and Qt removes it when this
        // object is destroyed.
        widget.installEventFilter(this);
    }
    bool eventFilter(QObject*, QEvent* event) override
    {
        // The type is tested first because the cast to QPaintEvent is unchecked.
        if (event->type() == QEvent::Paint)
            paints.push_back({m_clock.now(), static_cast<QPaintEvent*>(event)->region()});
        // Returning true would swallow the event and the window would not paint at all.
        return false;
    }
    std::vector<Paint> paints;

private:
    const Scheduler& m_clock;
};

// A change between two phases cross-fades; when the first frame after it comes only once the fade
// is already over, the window is still drawn whole in the new phase, never left half-faded.
TEST_F(PillWindowControllerTest, AChangeWhoseFrameComesLateIsStillDrawnWholeOnceSettled)
{
    screens.setBlendsTranslucentWindows(true); // as under a compositing manager: no shape to follow
    // Declared before the controller that uses it, so it is destroyed after it.
    LateScheduler late(scheduler, std::chrono::milliseconds(500));
    PillWindowController lateFrames(late, screens, std::nullopt);
    // Moves in small steps and lets Qt handle events after each one. Qt merges repaint requests
    // until its events are processed, so a single long step could turn several frames into one
    // paint.
    const auto run = [&](double seconds) {
        for (double t = 0; t < seconds; t += 0.05) {
            advance(0.05);
            QCoreApplication::processEvents();
        }
    };
    lateFrames.show(PillModel::Message{"No speech heard", false});
    // Lets the first message settle before the log starts, so the log holds just the paints that
    // follow the change.
    run(2);
    PaintLog log(lateFrames.panel(), scheduler);
    const Scheduler::TimePoint changed = scheduler.now();
    lateFrames.show(PillModel::Message{"Transcription failed: the service answered HTTP 500", true});
    run(2);
    // back() on an empty list would be undefined, so the test stops here when nothing was painted.
    ASSERT_FALSE(log.paints.empty());
    const PaintLog::Paint& last = log.paints.back();
    EXPECT_GE(std::chrono::duration<double>(last.at - changed).count(), PillView::phaseSeconds);
    // Subtracting the last painted region from the window leaves nothing only if that paint
    // covered all of it. A smaller one would leave pixels from the middle of the fade on screen.
    EXPECT_TRUE((QRegion(lateFrames.panel().rect()) - last.region).isEmpty()) << last.region.boundingRect().width();
    lateFrames.hide();
    run(1);
}

} // namespace
} // namespace tamblor
