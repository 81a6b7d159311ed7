// The key gestures' decisions on their own: key events on the virtual clock into GestureDecisions,
// with a stand-in for the controller that records what it was asked. These are the decisions the
// controller's own tests cannot reach easily: presses beside running jobs, the other trigger key
// during a recording, Control after a tap, refused starts and key-combination note keys.
#include "dictation/DictationJobQueue.h"
#include "dictation/DictationTimings.h"
#include "dictation/GestureDecisions.h"
#include "dictation/GestureHost.h"
#include "platform/KeyEvents.h"
#include "platform/sim/SimKeyState.h"
#include "settings/LogLines.h"
#include "settings/TestHome.h"
#include "support/VirtualScheduler.h"

#include <fmt/format.h>
#include <gmock/gmock.h>

#include <functional>
#include <sstream>

namespace tamblor::test {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAreArray;

// Records each request with its time ("0.10 state awaitingSecondTap") and changes its state as
// the controller would, so that the next key event meets the state the request left.
class HostStandIn final : public GestureHost {
public:
    explicit HostStandIn(VirtualScheduler& scheduler)
        : jobs(scheduler)
        , m_scheduler(scheduler)
        , m_start(scheduler.now())
    {
    }

    DictationState current = DictationState::idle();
    bool on = true;
    bool capturingHotkey = false;
    RecordingKind recordingKind = RecordingKind::dictation;
    bool edit = false;
    bool polish = false;
    Config settings;
    DictationTimings times = DictationTimings::from(settings, false);
    DictationJobQueue jobs;
    bool running = false;
    std::optional<QUuid> noteOpen;
    bool refuseStart = false;
    std::vector<std::string> asked;

    const DictationState& state() const override { return current; }
    bool enabled() const override { return on; }
    bool suspended() const override { return capturingHotkey; }
    RecordingKind kind() const override { return recordingKind; }
    bool isEdit() const override { return edit; }
    bool polishArmed() const override { return polish; }
    const Config& config() const override { return settings; }
    const DictationTimings& timings() const override { return times; }
    const DictationJobQueue& queue() const override { return jobs; }
    bool recorderRunning() const override { return running; }
    std::optional<QUuid> openNote() const override { return noteOpen; }

    void setState(DictationState state) override
    {
        note("state " + state.description());
        current = state;
    }
    void setIsEdit(bool isEdit) override
    {
        note(isEdit ? "edit on" : "edit off");
        edit = isEdit;
    }
    void setPolishArmed(bool armed) override
    {
        note(armed ? "polish on" : "polish off");
        polish = armed;
    }
    bool startRecording(const RecordingPlan& plan) override
    {
        if (refuseStart) {
            note("refused");
            return false;
        }
        note(fmt::format("start {}{}{}{}{}", plan.kind == RecordingKind::note ? "note" : "dictation",
            plan.isEdit ? " edit" : "", plan.polishArmed ? " polish" : "", plan.carrySend ? " carry" : "",
            plan.appendTarget ? " +note" : ""));
        recordingKind = plan.kind;
        edit = plan.isEdit;
        polish = plan.polishArmed;
        running = true;
        current = DictationState::recording(RecordingMode::hold);
        return true;
    }
    void goHandsFree(bool resumeCopyWatch) override
    {
        note(resumeCopyWatch ? "hands-free, copies resumed" : "hands-free");
        current = DictationState::recording(RecordingMode::handsFree);
    }
    void finishRecording() override { stop("finish"); }
    void discardRecording() override { stop("discard"); }
    void polishSelection() override { stop("polish"); }
    void cancelEverything(bool) override { stop("cancel"); }
    void checkForFixes() override { note("fixes"); }
    void showPill(const PillModel::Phase&) override { note("pill"); }
    void playSound(const std::string& name) override { note("sound " + name); }
    void setMuted(bool muted) override { note(muted ? "mute" : "unmute"); }
    bool setSendArmed(bool) override { return false; }

private:
    void note(const std::string& what) { asked.push_back(fmt::format("{:.2f} {}", seconds(), what)); }
    void stop(const std::string& what)
    {
        note(what);
        running = false;
        edit = false;
        polish = false;
        current = jobs.empty() ? DictationState::idle() : DictationState::processing();
    }
    double seconds() const { return m_scheduler.secondsSince(m_start); }

    VirtualScheduler& m_scheduler;
    Scheduler::TimePoint m_start;
};

struct Step {
    double at = 0;
    // "hotkey down", "hotkey down @0.40" (the event's own time), "hotkey up", "note down",
    // "note up", "ctrl down", "ctrl up", "key 8", "escape", "escape elsewhere" (another window
    // took it), "refuse" (the next start is refused).
    std::string action;
};

struct Row {
    std::string name;
    std::vector<Step> steps;
    double until = 0;
    std::vector<std::string> asked;
    std::function<void(HostStandIn&)> before = {};
    std::string noteKey = "right_control";
    std::vector<std::string> logs = {};
};

class Play {
public:
    explicit Play(const Row& row)
        : m_start(m_scheduler.now())
    {
        m_gestures.setKeys(*Hotkey::parse("right_option"), Hotkey::parse(row.noteKey));
        if (row.before) {
            row.before(m_host);
        }
        for (const Step& step : row.steps) {
            advanceTo(step.at);
            perform(step.action);
        }
        advanceTo(row.until);
    }

    const HostStandIn& host() const { return m_host; }

private:
    void advanceTo(double at)
    {
        const auto target = m_start + DictationTimings::seconds(at);
        if (m_scheduler.now() < target) {
            m_scheduler.advance(target - m_scheduler.now());
        }
    }

    double eventTime(const std::string& extra) const
    {
        return extra.starts_with("@") ? std::stod(extra.substr(1)) : m_scheduler.secondsSince(m_start);
    }

    void perform(const std::string& action)
    {
        std::istringstream words(action);
        std::string what;
        std::string how;
        std::string extra;
        words >> what >> how >> extra;
        const bool down = how == "down";
        if (what == "hotkey" || what == "note") {
            const RecordingKind key = what == "hotkey" ? RecordingKind::dictation : RecordingKind::note;
            if (what == "hotkey") {
                m_keys.setKeyDown(KeyCodes::rightOption, down);
            }
            down ? m_gestures.keyPressed(key, eventTime(extra)) : m_gestures.keyReleased(key, eventTime(extra));
        } else if (what == "ctrl") {
            m_keys.setFlags(down ? KeyFlags::leftControlDevice | KeyFlags::control : 0);
            if (down) {
                m_gestures.controlPressed();
            }
        } else if (what == "key") {
            m_gestures.otherKeyPressed(std::stoll(how));
        } else if (what == "escape" && how == "elsewhere") {
            m_gestures.escapeTakenElsewhere();
        } else if (what == "escape") {
            m_gestures.escapePressed();
        } else if (what == "refuse") {
            m_host.refuseStart = true;
        } else {
            ADD_FAILURE() << "unknown step " << action;
        }
        m_scheduler.runPending();
    }

    VirtualScheduler m_scheduler;
    Scheduler::TimePoint m_start;
    SimKeyState m_keys;
    HostStandIn m_host{m_scheduler};
    GestureDecisions m_gestures{m_scheduler, m_keys, m_host};
};

void check(const Row& row)
{
    SCOPED_TRACE(row.name);
    testing::TestHome::get();
    const testing::LogLines log;
    const Play play(row);
    EXPECT_THAT(play.host().asked, ElementsAreArray(row.asked));
    for (const std::string& line : row.logs) {
        EXPECT_THAT(log.containing(line), ::testing::SizeIs(1)) << line;
    }
}

void editRunning(HostStandIn& host)
{
    static_cast<void>(host.jobs.begin(QUuid::createUuid(), RecordingKind::dictation, true));
    host.current = DictationState::processing();
}

void dictationRunning(HostStandIn& host)
{
    static_cast<void>(host.jobs.begin(QUuid::createUuid(), RecordingKind::dictation, false));
    host.current = DictationState::processing();
}

TEST(GestureDecisions, PressesThatStartNothingOrStartBesideJobs)
{
    const std::vector<Row> rows{
        {"switched off: a press asks for nothing", {{0.0, "hotkey down"}, {0.5, "hotkey up"}}, 1.0, {},
            [](HostStandIn& h) { h.on = false; }},
        {"capturing a new hotkey: a press asks for nothing", {{0.0, "hotkey down"}, {0.5, "hotkey up"}}, 1.0, {},
            [](HostStandIn& h) { h.capturingHotkey = true; }},
        {"an edit still running: the press is ignored after the fix check", {{0.0, "hotkey down"}, {0.5, "hotkey up"}},
            1.0, {"0.00 fixes"}, editRunning, "right_control", {"Ignored: an edit is still running"}},
        {"a dictation still running: a new recording beside it, carrying its send window",
            {{0.0, "hotkey down"}, {1.0, "hotkey up"}}, 1.5,
            {"0.00 fixes", "0.00 start dictation carry", "1.00 finish"}, dictationRunning, "right_control",
            {"New recording while 1 earlier one(s) are still being transcribed"}},
        {"the note key with a note open adds to it", {{0.0, "note down"}, {1.0, "note up"}}, 1.5,
            {"0.00 fixes", "0.00 start note +note", "1.00 finish"},
            [](HostStandIn& h) { h.noteOpen = QUuid::createUuid(); }},
        {"Control held with the dictation key and polish on tap off: a tap is a single tap",
            {{0.0, "ctrl down"}, {0.1, "hotkey down"}, {0.2, "hotkey up"}, {0.3, "ctrl up"}}, 1.0,
            {"0.10 fixes", "0.10 start dictation edit", "0.20 state awaitingSecondTap", "0.70 discard"},
            [](HostStandIn& h) { h.settings.output.polishOnTap = false; }},
        {"a late second tap whose recording is refused: no hands-free",
            {{0.0, "hotkey down"}, {0.1, "hotkey up"}, {0.8, "refuse"}, {0.9, "hotkey down @0.40"}, {1.0, "hotkey up"}},
            1.5,
            {"0.00 fixes", "0.00 start dictation", "0.10 state awaitingSecondTap", "0.60 discard", "0.90 fixes",
                "0.90 refused"}},
        {"the same late second tap accepted: hands-free without resuming the copy watch",
            {{0.0, "hotkey down"}, {0.1, "hotkey up"}, {0.9, "hotkey down @0.40"}, {1.0, "hotkey up"}}, 1.5,
            {"0.00 fixes", "0.00 start dictation", "0.10 state awaitingSecondTap", "0.60 discard", "0.90 fixes",
                "0.90 start dictation", "0.90 hands-free"}},
    };
    for (const Row& row : rows) {
        check(row);
    }
}

TEST(GestureDecisions, TheOtherKeysDuringARecording)
{
    const std::vector<Row> rows{
        {"the note key pressed and let go during a held dictation changes nothing",
            {{0.0, "hotkey down"}, {0.3, "note down"}, {0.5, "note up"}, {1.0, "hotkey up"}}, 1.5,
            {"0.00 fixes", "0.00 start dictation", "1.00 finish"}},
        {"the dictation key during a hands-free note changes nothing; the note key's tap ends it",
            {{0.0, "note down"}, {0.1, "note up"}, {0.3, "note down"}, {0.4, "note up"}, {1.0, "hotkey down"},
                {1.1, "hotkey up"}, {2.0, "note down"}, {2.1, "note up"}},
            2.5,
            {"0.00 fixes", "0.00 start note", "0.10 state awaitingSecondTap", "0.30 hands-free, copies resumed",
                "2.00 finish"}},
        {"Control after a tap marks the edit, and the second tap makes it a hands-free edit",
            {{0.0, "hotkey down"}, {0.1, "hotkey up"}, {0.2, "ctrl down"}, {0.25, "ctrl up"}, {0.3, "hotkey down"},
                {0.4, "hotkey up"}},
            1.0,
            {"0.00 fixes", "0.00 start dictation", "0.10 state awaitingSecondTap", "0.20 edit on",
                "0.30 hands-free, copies resumed"}},
        {"Control during a note: never an edit", {{0.0, "note down"}, {0.3, "ctrl down"}, {1.0, "note up"}}, 1.5,
            {"0.00 fixes", "0.00 start note", "1.00 finish"}},
        {"Control with edit by voice off: never an edit",
            {{0.0, "hotkey down"}, {0.3, "ctrl down"}, {1.0, "hotkey up"}}, 1.5,
            {"0.00 fixes", "0.00 start dictation", "1.00 finish"},
            [](HostStandIn& h) { h.settings.output.editByVoice = false; }},
        {"another key after a tap of a lone-modifier note key: the tap was part of a shortcut",
            {{0.0, "note down"}, {0.1, "note up"}, {0.2, "key 8"}}, 1.0,
            {"0.00 fixes", "0.00 start note", "0.10 state awaitingSecondTap", "0.20 discard"}},
        {"another key after a tap of a key-combination note key: the tap window runs out as usual",
            {{0.0, "note down"}, {0.1, "note up"}, {0.2, "key 8"}}, 1.0,
            {"0.00 fixes", "0.00 start note", "0.10 state awaitingSecondTap", "0.60 discard"}, {}, "ctrl+shift+n"},
        {"Escape after a tap beside a running dictation drops only the tap",
            {{0.0, "hotkey down"}, {0.1, "hotkey up"}, {0.2, "escape"}}, 1.0,
            {"0.00 fixes", "0.00 start dictation carry", "0.10 state awaitingSecondTap", "0.20 discard"},
            dictationRunning},
    };
    for (const Row& row : rows) {
        check(row);
    }
}

// An Escape that another window took too (a menu that held the keyboard at the press, the window
// manager's Alt+Escape while Right Alt is held) cancels whatever records, for the user meant it
// whoever else acted on it; while the text is on its way it closed that window's menu and leaves
// the dictation alone. The program's own Escape cancels in every phase.
TEST(GestureDecisions, AnEscapeAnotherWindowTookTooCancelsARecordingButNotTheTextOnItsWay)
{
    const std::string carriesOn = "Esc went to the window that held the keyboard; the dictation carries on";
    const std::vector<Row> rows{
        {"while the key is held", {{0.0, "hotkey down"}, {0.5, "escape elsewhere"}, {1.0, "hotkey up"}}, 1.5,
            {"0.00 fixes", "0.00 start dictation", "0.50 cancel"}, {}, "right_control",
            {"Esc: cancelled while recording(hold)"}},
        {"hands-free",
            {{0.0, "hotkey down"}, {0.1, "hotkey up"}, {0.3, "hotkey down"}, {0.4, "hotkey up"},
                {1.0, "escape elsewhere"}},
            1.5,
            {"0.00 fixes", "0.00 start dictation", "0.10 state awaitingSecondTap", "0.30 hands-free, copies resumed",
                "1.00 cancel"},
            {}, "right_control", {"Esc: cancelled while recording(handsFree)"}},
        {"in the double-tap window", {{0.0, "hotkey down"}, {0.1, "hotkey up"}, {0.2, "escape elsewhere"}}, 1.0,
            {"0.00 fixes", "0.00 start dictation", "0.10 state awaitingSecondTap", "0.20 cancel"}, {}, "right_control",
            {"Esc: cancelled while awaitingSecondTap"}},
        {"while the key is held beside the text of an earlier dictation: only the recording goes",
            {{0.0, "hotkey down"}, {0.5, "escape elsewhere"}, {1.0, "hotkey up"}}, 1.5,
            {"0.00 fixes", "0.00 start dictation carry", "0.50 discard"}, dictationRunning, "right_control",
            {"Esc: recording discarded; the earlier dictation carries on"}},
        {"while the text is on its way", {{0.5, "escape elsewhere"}}, 1.0, {}, dictationRunning, "right_control",
            {carriesOn}},
        {"the program's own Escape while the text is on its way cancels", {{0.5, "escape"}}, 1.0, {"0.50 cancel"},
            dictationRunning, "right_control", {"Esc: cancelled while processing"}},
    };
    for (const Row& row : rows) {
        check(row);
    }
}

} // namespace
} // namespace tamblor::test
