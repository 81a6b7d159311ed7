// The gate that decides whether and where a dictation's keys go out, on the virtual clock with a
// simulated desktop: the field, the program's own key, another window's keyboard and menus, the
// earlier text and the caret, each case as the desktop shows it while the text is on its way.
#include "dictation/DeliveryGate.h"

#include "platform/sim/SimAccessibility.h"
#include "platform/sim/SimKeyPoster.h"
#include "platform/sim/SimKeyboardGrab.h"
#include "platform/sim/SimOwnPopup.h"
#include "platform/sim/SimWorkspace.h"
#include "settings/LogLines.h"
#include "settings/TestHome.h"
#include "Polling.h"
#include "support/Text.h"
#include "support/VirtualScheduler.h"
#include "support/WorkerPool.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tamblor {
namespace {

using namespace std::chrono_literals;
using Place = DeliveryGate::Place;
using Reason = DeliveryGate::Reason;

constexpr std::int32_t editorPid = 1234;
const std::string combo = "_NET_WM_WINDOW_TYPE_COMBO";

// A desktop with an editor in front whose field holds "Hello world. " with the caret at its end,
// the program's own keys, and the keyboard as the test sets it. Times are seconds from the
// recording's start.
struct GateDesk {
    GateDesk()
    {
        testing::TestHome::get();
        workspace.setFrontmost(RunningApplication{editorPid, "org.example.Editor", "Editor", "editor", "Editor", ""});
        focus(field);
        hold->setKeys({"Right Alt", 30s}, {"Right Ctrl", 60s});
    }

    TextDesktop desktop()
    {
        TextDesktop d;
        d.accessibility = &accessibility;
        d.workspace = &workspace;
        d.keys = &keys;
        d.scheduler = &scheduler;
        d.background = &pool;
        d.pause = [](std::chrono::milliseconds) {};
        d.keyboardGrab = &keyboard;
        d.ownPopup = &ownPopup;
        return d;
    }

    void focus(SimAccessibility::ElementPtr element)
    {
        accessibility.setSystemFocus(element);
        accessibility.setApplicationFocus(editorPid, element);
    }
    // GTK under another client's grab: nothing has the focus.
    void focusNothing()
    {
        accessibility.setSystemFocus(nullptr, Accessibility::noValue);
        accessibility.setApplicationFocus(editorPid, nullptr, Accessibility::noValue);
    }
    // A push button of a GTK 3 popover: no window of its own, the focus in it.
    void focusPopoverItem()
    {
        auto item = std::make_shared<SimAccessibility::Element>();
        item->pid = editorPid;
        item->role = "AXButton";
        item->inMenu = true;
        focus(item);
    }

    double now() const { return std::chrono::duration<double>(scheduler.now() - start).count(); }
    void settle()
    {
        do {
            if (!readsHeld)
                pool.waitForIdle();
        } while (scheduler.runPending() > 0);
    }
    void advanceTo(double at)
    {
        const auto target = start + std::chrono::round<Scheduler::Duration>(std::chrono::duration<double>(at));
        settle();
        while (scheduler.now() < target) {
            scheduler.advance(std::min<Scheduler::Duration>(10ms, target - scheduler.now()));
            settle();
        }
    }

    VirtualScheduler scheduler;
    Scheduler::TimePoint start = scheduler.now();
    WorkerPool pool{&scheduler, 2, "gate-test"};
    SimAccessibility accessibility;
    SimWorkspace workspace;
    SimKeyPoster keys;
    SimKeyboardGrab keyboard;
    SimOwnPopup ownPopup;
    SimAccessibility::ElementPtr field = SimAccessibility::textField(editorPid, u"Hello world. ", {13, 0});
    // What the keyboard says of the program's own key.
    bool keyDown = true;
    std::shared_ptr<HotkeyHold> hold
        = HotkeyHold::create([](bool) {}, [this](RecordingKind) { return keyDown; }, [] {});
    std::shared_ptr<HeldKeyboard> held = HeldKeyboard::create(scheduler, [] {});
    // Reads on the background executor are held back by the test (settle() doesn't wait for them).
    bool readsHeld = false;
};

struct Step {
    double at;
    std::function<void(GateDesk&)> act;
};

struct Expected {
    Expected(Place place, Reason reason, double at, std::string logLine = {})
        : place(place)
        , reason(reason)
        , at(at)
        , logLine(std::move(logLine))
    {
    }
    Place place;
    Reason reason;
    double at; // when the decision came
    std::string logLine; // logged on the way (empty: nothing checked)
};

using Check = std::function<void(GateDesk&, const DeliveryGate::Decision&)>;

struct Row {
    Row(std::string name,
        std::vector<Step> steps,
        Expected expected,
        Check check = nullptr,
        DeliveryGate::Delivery delivery = {true, false, true, true})
        : name(std::move(name))
        , steps(std::move(steps))
        , expected(std::move(expected))
        , check(std::move(check))
        , delivery(delivery)
    {
    }
    std::string name;
    std::vector<Step> steps; // "0" is before the recording starts
    Expected expected;
    Check check;
    DeliveryGate::Delivery delivery;
};

// The recording starts at 0 (the keyboard looked at), its key goes up at 1.0 (the field read
// while the speech is transcribed) and the text is ready at 1.5.
struct Played {
    std::optional<DeliveryGate::Decision> decision;
    double at = 0;
};

Played play(GateDesk& desk, const Row& row)
{
    std::vector<Step> steps = row.steps;
    std::stable_sort(steps.begin(), steps.end(), [](const Step& a, const Step& b) { return a.at < b.at; });
    auto next = steps.begin();
    const auto runUntil = [&](double at) {
        for (; next != steps.end() && next->at <= at; ++next) {
            desk.advanceTo(next->at);
            next->act(desk);
        }
        desk.advanceTo(at);
    };
    runUntil(0.0);
    desk.held->lookAtRecordingStart(desk.desktop());
    runUntil(1.0);
    auto gate = std::make_shared<DeliveryGate>(
        DeliveryGate::Setup{desk.desktop(), desk.hold, desk.held, desk.held->atRecordingStart()});
    gate->readField();
    runUntil(1.5);
    auto played = std::make_shared<Played>();
    CancellationSource cancel;
    [](std::shared_ptr<DeliveryGate> gate, DeliveryGate::Delivery delivery, CancellationToken token,
        std::shared_ptr<Played> out, GateDesk* desk) -> Task<void> {
        DeliveryGate::Decision decision = co_await gate->decide(delivery, token);
        out->at = desk->now();
        out->decision = std::move(decision);
    }(gate, row.delivery, cancel.token(), played, &desk)
                                                            .detach();
    for (int step = 150; !played->decision && step < 7000; ++step)
        runUntil(step / 100.0);
    cancel.cancel();
    desk.settle();
    return *played;
}

std::string contextBefore(const DeliveryGate::Decision& decision)
{
    return decision.context ? decision.context->before : "(none)";
}

const std::vector<Row> rows = {
    {"a field, nothing in the way: into it at once, fitted to the caret", {}, {Place::field, Reason::none, 1.5},
        [](GateDesk&, const DeliveryGate::Decision& d) { EXPECT_EQ(contextBefore(d), "Hello world. "); }},

    // a. Windows of no type over the focused window.
    {"a. another program's window of no type over the focused window (an input method's, an overlay): no menu, "
     "into the field at once",
        {{0.0,
            [](GateDesk& desk) {
                desk.keyboard.showPopups({{{}, false}});
            }}},
        {Place::field, Reason::none, 1.5}},
    {"a. the focused application's own window of no type over it (an old toolkit's menu): held, then the Inbox",
        {{0.0,
            [](GateDesk& desk) {
                desk.keyboard.showPopups({{{}, true}});
            }}},
        {Place::inbox, Reason::keyboardHeld, 11.5, "A menu or pop-up is open over the focused window"}},

    // b. A combo box's list and an entry's suggestions, both COMBO.
    {"b. a combo box's list open at the press and at delivery, holding the keyboard: a menu, not the application's "
     "own grab: held, then the Inbox",
        {{0.0,
            [](GateDesk& desk) {
                desk.keyboard.showPopups({{{combo}, true}});
                desk.keyboard.setHeldElsewhere(true);
            }}},
        {Place::inbox, Reason::keyboardHeld, 11.5, "A menu or pop-up is open over the focused window"},
        [](GateDesk&, const DeliveryGate::Decision& d) { EXPECT_FALSE(d.throughFocusedGrab); }},
    {"b. a combo box's list that closes while the text waits: into the field once it is gone",
        {{0.0,
             [](GateDesk& desk) {
                 desk.keyboard.showPopups({{{combo}, true}});
                 desk.keyboard.setHeldElsewhere(true);
             }},
            {3.05,
                [](GateDesk& desk) {
                    desk.keyboard.showPopups({});
                    desk.keyboard.setHeldElsewhere(false);
                }}},
        {Place::field, Reason::none, 3.1, "The keyboard is free again after 1.6s"}},
    {"b. an entry's suggestion list (COMBO, holding no keyboard): the entry keeps the keys, into it at once",
        {{0.0,
            [](GateDesk& desk) {
                desk.keyboard.showPopups({{{combo}, true}});
            }}},
        {Place::field, Reason::none, 1.5}},
    {"b. the focused application's own grab from before the recording, no list over it (a console): into it at once",
        {{0.0, [](GateDesk& desk) { desk.keyboard.setHeldElsewhere(true); }}}, {Place::field, Reason::none, 1.5},
        [](GateDesk&, const DeliveryGate::Decision& d) { EXPECT_TRUE(d.throughFocusedGrab); }},

    // c. A popover without a window of its own, seen over the accessibility bus.
    {"c. a GTK 3 popover menu open at the press (the focus on one of its buttons): held as a menu, then the Inbox",
        {{0.0, [](GateDesk& desk) { desk.focusPopoverItem(); }}},
        {Place::inbox, Reason::keyboardHeld, 11.5, "A menu or pop-up is open over the focused window"}},
    {"c. a popover menu opened while the speech is transcribed and closed 2 s later: into the field once it is gone",
        {{1.2, [](GateDesk& desk) { desk.focusPopoverItem(); }},
            {3.15, [](GateDesk& desk) { desk.focus(desk.field); }}},
        {Place::field, Reason::none, 3.2, "The keyboard is free again"}},
    {"c. a menu item with the focus (its role says so): held as a menu",
        {{1.2,
            [](GateDesk& desk) {
                auto item = std::make_shared<SimAccessibility::Element>();
                item->pid = editorPid;
                item->role = Accessibility::menuItemRole;
                desk.focus(item);
            }}},
        {Place::inbox, Reason::keyboardHeld, 11.5}},

    // d. The caret moved after the field was read.
    {"d. a click between \"Hello\" and \" world.\" after the key went up: fitted where the caret is now",
        {{1.2,
            [](GateDesk& desk) {
                desk.field->selection = TextRange{5, 0};
            }}},
        {Place::field, Reason::none, 1.5},
        [](GateDesk&, const DeliveryGate::Decision& d) {
            ASSERT_TRUE(d.context);
            EXPECT_EQ(d.context->before, "Hello");
            EXPECT_EQ(d.context->after, " world. ");
            EXPECT_TRUE(d.context->isMidSentence());
        }},
    {"d. the focus moved to another field after the key went up: fitted to that one",
        {{1.2,
            [](GateDesk& desk) {
                desk.focus(SimAccessibility::textField(editorPid, u"Dear Anna,\n", {11, 0}, "AXTextArea"));
            }}},
        {Place::field, Reason::none, 1.5},
        [](GateDesk&, const DeliveryGate::Decision& d) { EXPECT_EQ(contextBefore(d), "Dear Anna,\n"); }},

    // f. The program's own key grab holds the keyboard as the field is read.
    {"f. the field read while the program's own key grab held the keyboard (nothing focused meanwhile): unknown, "
     "read again once the key is up, into the field",
        {{0.0,
             [](GateDesk& desk) {
                 desk.hold->pressed(RecordingKind::dictation);
                 desk.keyboard.setHeldByOwnKey(true);
                 desk.focusNothing();
             }},
            {4.0,
                [](GateDesk& desk) {
                    desk.keyboard.setHeldByOwnKey(false);
                    desk.focus(desk.field);
                    desk.keyDown = false;
                    desk.hold->released(RecordingKind::dictation);
                }}},
        {Place::field, Reason::none, 4.0, "read while the program's own key held the keyboard"},
        [](GateDesk&, const DeliveryGate::Decision& d) { EXPECT_EQ(contextBefore(d), "Hello world. "); }},
    {"f. the program's own grab still there when the field is read again: never a reason for the Inbox",
        {{0.0,
            [](GateDesk& desk) {
                desk.keyboard.setHeldByOwnKey(true);
                desk.focusNothing();
            }}},
        {Place::field, Reason::none, 1.5, "read while the program's own key held the keyboard"}},

    // g. Waits say what they wait for, and end.
    {"g. the program's own key held for the next recording: \"Waiting for Right Alt\" after 2 s, into the field at "
     "its release",
        {{0.8, [](GateDesk& desk) { desk.hold->pressed(RecordingKind::dictation); }},
            {3.49, [](GateDesk& desk) { EXPECT_EQ(desk.hold->shownWait(), std::nullopt); }},
            {3.5, [](GateDesk& desk) { EXPECT_EQ(desk.hold->shownWait(), "Right Alt"); }},
            {6.0,
                [](GateDesk& desk) {
                    desk.keyDown = false;
                    desk.hold->released(RecordingKind::dictation);
                }}},
        {Place::field, Reason::none, 6.0, "The dictation key was released after 4.5s"},
        [](GateDesk& desk, const DeliveryGate::Decision&) { EXPECT_EQ(desk.hold->shownWait(), std::nullopt); }},
    {"g. a key the keyboard still reports down after its recording's limit: the clipboard, with the key's name",
        {{0.8, [](GateDesk& desk) { desk.hold->pressed(RecordingKind::dictation); }}},
        {Place::clipboard, Reason::keyStillDown, 31.5, "was still down after 30s"},
        [](GateDesk& desk, const DeliveryGate::Decision& d) {
            EXPECT_EQ(d.key, "Right Alt");
            EXPECT_EQ(desk.hold->shownWait(), std::nullopt);
        }},
    {"g. the note key held past its longer limit: the clipboard, with its name",
        {{0.8, [](GateDesk& desk) { desk.hold->pressed(RecordingKind::note); }}},
        {Place::clipboard, Reason::keyStillDown, 61.5},
        [](GateDesk&, const DeliveryGate::Decision& d) { EXPECT_EQ(d.key, "Right Ctrl"); }},
    {"g. another window's grab that stays: waits 10 s, then the Inbox",
        {{1.2, [](GateDesk& desk) { desk.keyboard.setHeldElsewhere(true); }}},
        {Place::inbox, Reason::keyboardHeld, 11.5, "The keyboard is held by another window"}},
    {"g. the same with the inbox off: the clipboard",
        {{1.2, [](GateDesk& desk) { desk.keyboard.setHeldElsewhere(true); }}},
        {Place::clipboard, Reason::keyboardHeld, 11.5}, nullptr, {true, false, false, true}},

    // i. The key still down after Escape dropped its recording.
    {"i. the key still down after Escape dropped its recording (no release yet): the text waits for the release",
        {{0.8, [](GateDesk& desk) { desk.hold->pressed(RecordingKind::dictation); }},
            {2.0, [](GateDesk&) { /* Escape drops the recording; the key stays down */ }},
            {5.0,
                [](GateDesk& desk) {
                    desk.keyDown = false;
                    desk.hold->released(RecordingKind::dictation);
                }}},
        {Place::field, Reason::none, 5.0, "The dictation key was released after 3.5s"}},

    // j. A text kept after a wait reached no caret.
    {"j. a menu over the whole wait, the caret mid-sentence: kept, with no caret to fit to",
        {{0.0, [](GateDesk& desk) { desk.field->text = u"I think "; }},
            {0.0,
                [](GateDesk& desk) {
                    desk.field->selection = TextRange{8, 0};
                }},
            {1.2, [](GateDesk& desk) { desk.keyboard.setMenuOpen(true); }}},
        {Place::inbox, Reason::keyboardHeld, 11.5},
        [](GateDesk&, const DeliveryGate::Decision& d) { EXPECT_FALSE(d.context); }},

    // The field and the inbox.
    {"a button focused in the application in front: the Inbox at once, without waiting",
        {{0.0,
            [](GateDesk& desk) {
                auto button = std::make_shared<SimAccessibility::Element>();
                button->pid = editorPid;
                button->role = "AXButton";
                desk.focus(button);
            }}},
        {Place::inbox, Reason::noTextField, 1.5}},
    {"a note phrase: the Inbox whatever the field", {}, {Place::inbox, Reason::note, 1.5}, nullptr,
        {true, true, true, true}},
    {"Return alone (no text) while another window holds the keyboard: waits, then kept",
        {{1.2, [](GateDesk& desk) { desk.keyboard.setHeldElsewhere(true); }}},
        {Place::clipboard, Reason::keyboardHeld, 11.5}, nullptr, {false, false, true, true}},
};

TEST(DeliveryGate, DecidesWhetherAndWhereTheKeysGoOut)
{
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        GateDesk desk;
        const testing::LogLines log;
        const Played played = play(desk, row);
        ASSERT_TRUE(played.decision) << "no decision within a minute";
        EXPECT_EQ(played.decision->place, row.expected.place);
        EXPECT_EQ(played.decision->reason, row.expected.reason);
        EXPECT_NEAR(played.at, row.expected.at, 0.06);
        if (!row.expected.logLine.empty()) {
            EXPECT_FALSE(log.containing(row.expected.logLine).empty()) << row.expected.logLine;
        }
        if (row.check)
            row.check(desk, *played.decision);
        EXPECT_TRUE(desk.keys.posted().empty()) << "the gate posts no key";
    }
}

// The earlier dictation's text is looked for on the wall clock: a look that hangs (an application
// that doesn't answer) ends the wait at its limit all the same, not after as many looks of up to a
// quarter of a second each as were planned.
TEST(DeliveryGate, TheWaitForTheEarlierTextEndsOnTime)
{
    GateDesk desk;
    const testing::LogLines log;
    std::mutex mutex;
    std::condition_variable released;
    bool answer = false;
    int looks = 0;
    desk.accessibility.beforeFocusAnswer = [&] {
        std::unique_lock lock(mutex);
        ++looks;
        released.wait(lock, [&] { return answer; });
    };
    DeliveryGate gate({desk.desktop(), desk.hold, desk.held, nullptr});
    bool ended = false;
    [](DeliveryGate* gate, bool* ended) -> Task<void> {
        // Named before the co_await: GCC 12 mishandles a temporary with a string in it there.
        std::optional<DeliveryGate::EarlierText> earlier = DeliveryGate::EarlierText{"Second one. ", editorPid};
        co_await gate->untilEarlierTextShows(std::move(earlier), {});
        *ended = true;
    }(&gate, &ended)
                                               .detach();
    desk.readsHeld = true;
    // The look is under way on its worker (and held there) before the clock moves on.
    ASSERT_TRUE(test::pollUntil(
        [&] {
            std::lock_guard lock(mutex);
            return looks == 1;
        },
        20s));
    desk.advanceTo(1.49);
    EXPECT_FALSE(ended);
    desk.advanceTo(1.5);
    EXPECT_TRUE(ended) << "the wait outlived its limit";
    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(looks, 1);
        answer = true;
    }
    released.notify_all();
    desk.readsHeld = false;
    desk.settle();
    EXPECT_EQ(log.containing("The earlier dictation's text isn't in the field yet").size(), 1u);

    // Shown at once: no wait at all.
    DeliveryGate shown({desk.desktop(), desk.hold, desk.held, nullptr});
    const double from = desk.now();
    bool seen = false;
    [](DeliveryGate* gate, bool* ended) -> Task<void> {
        std::optional<DeliveryGate::EarlierText> earlier = DeliveryGate::EarlierText{"world. ", editorPid};
        co_await gate->untilEarlierTextShows(std::move(earlier), {});
        *ended = true;
    }(&shown, &seen)
                                               .detach();
    desk.settle();
    EXPECT_TRUE(seen);
    EXPECT_EQ(desk.now(), from);
}

} // namespace
} // namespace tamblor
