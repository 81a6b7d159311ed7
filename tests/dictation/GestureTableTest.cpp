// The key gestures, each a script of key events with their times played through the simulated
// keyboard into the real keyboard monitor and on into the controller, on the virtual clock.
#include "dictation/DictationFixture.h"

#include <fmt/format.h>
#include <gmock/gmock.h>

#include <functional>
#include <limits>

namespace tamblor::test {
namespace {

using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// One gesture as data: a script of timed steps and what the controller must do in answer. check()
// plays it in a fixture of its own and compares the results. The rows are filled in by position,
// so a new field belongs at the end, and a row that sets a late field has to write out the ones
// before it, if only as {}.
struct Row {
    std::string name;
    // Each step is a time on the virtual clock and a command. A command ending in "@0.40" is
    // delivered at the step's time but carries the earlier time as the moment of the press: {0.9,
    // "hotkey down @0.40"} is a press handled 0.50 s late.
    std::vector<KeyStep> steps;
    // The run goes on to this time after the last step. It has to lie past the last expected
    // entry: a pill hidden at 7.50 needs a run until 8.0. Whatever happens later than this is not
    // seen by the lists below.
    double until = 0;
    // Compared as a whole and in order, so an extra, missing or repeated call fails the row.
    // Unless a job is scripted otherwise, it ends 1 s after it is handed over, which is why "1.00
    // processing" is followed by "2.00 idle".
    std::vector<std::string> states; // every onStateChange call, with its time
    // Not a copy of the states: waiting for a second tap gives the pill no new phase, while
    // Control turning a hold into an edit gives it "listening(hold)" a second time without a state
    // change.
    std::vector<std::string> pill; // every phase the pill was given, with its time
    // Names in the order played, without times. "Tink" goes with the start of listening and "Pop"
    // with the end of a recording, including one that is then dropped as too short or silent. A
    // single tap, a shortcut and Escape end without a "Pop".
    std::vector<std::string> sounds;
    std::vector<std::string> handed; // what reached the jobs, with its time
    // Looked for as substrings of the whole log, so a beginning such as "Levels: " is enough.
    // Neither their order nor how often they occur is checked.
    std::vector<std::string> logs; // lines that must be there
    // Also substrings: "Esc" rules out every line that contains it, so a short entry forbids more
    // than one message.
    std::vector<std::string> notLogged = {};
    // Settings and the world before the start, and checks of their own after the run.
    std::function<void(Config&, DictationFixture&)> configure = {};
    std::function<void(DictationFixture&)> also = {};
    // With right_control as the note key, Left Ctrl stays free to turn a hold into an edit. A
    // combination with Control in it, such as "ctrl+option+n", takes that away.
    std::optional<std::string> noteKey = "right_control";
    // For hooks that are set on the started controller, such as speechModelProblem. It runs before
    // the first step is played.
    std::function<void(DictationFixture&)> afterStart = {};
};

// Plays the row in a fresh controller and checks everything it says.
void check(const Row& row)
{
    // All rows fail at the same few lines below, so the row's name is the only thing that tells
    // which gesture broke.
    SCOPED_TRACE(row.name);
    DictationFixture f;
    Config config = DictationFixture::defaults();
    if (row.configure) {
        // Has to come before start(), which takes the finished config. The simulated players,
        // permissions and keyboard layout are also set here, so that they are in place from time
        // 0.
        row.configure(config, f);
    }
    f.start(config, "right_option", row.noteKey);
    if (row.afterStart) {
        row.afterStart(f);
    }
    f.run(row.steps, row.until);
    // These are EXPECTs, not ASSERTs, so a row that breaks reports its states, pill, sounds and
    // jobs together, and the differences can be read side by side.
    EXPECT_THAT(f.stateChanges, ElementsAreArray(row.states));
    EXPECT_THAT(f.pill->timeline(), ElementsAreArray(row.pill));
    EXPECT_THAT(f.soundsPlayed(), ElementsAreArray(row.sounds));
    std::vector<std::string> handed;
    for (const auto& entry : f.jobs->handed) {
        // Times are rounded to hundredths with both digits kept, so a row has to say "0.70 polish"
        // and not "0.7 polish".
        handed.push_back(fmt::format("{:.2f} {}", entry.at, entry.what));
    }
    EXPECT_THAT(handed, ElementsAreArray(row.handed));
    const std::string text = f.log.all();
    for (const auto& line : row.logs) {
        EXPECT_NE(text.find(line), std::string::npos) << "missing log line: " << line << "\n" << text;
    }
    for (const auto& line : row.notLogged) {
        EXPECT_EQ(text.find(line), std::string::npos) << "unexpected log line: " << line;
    }
    if (row.also) {
        // Runs last, with the clock at the row's end. It sees what is left after the whole gesture
        // and cannot look at a moment in the middle.
        row.also(f);
    }
}

// A start tone delay of 200 ms and a player that is already playing. A tap released at 0.1 s ends
// before the tone is due, while a hold of 1 s outlasts both the delay and the default hold
// threshold of 300 ms, so the same settings serve the row where nothing may happen and the one
// where everything does.
void pausingMusic(Config& c, DictationFixture& f)
{
    c.ui.startToneDelayMs = 200;
    c.audio.pauseMedia = true;
    f.mediaPlayers.add({"music", "Music"}, SimMediaPlayers::State::playing);
}

// The times follow from two defaults, a hold threshold of 300 ms and a double-tap window of 500
// ms. A release at 1.0 is past the threshold and hands over a dictation. A release at 0.1 is a
// tap, and the window runs from that release: without a second press the state goes idle at 0.1 +
// 0.5 = 0.60, and a press at 0.3 makes the recording hands-free.
TEST(GestureTable, HoldTapAndDoubleTap)
{
    // A late press is judged by when it happened, not by when it was handled. After a tap released
    // at 0.1 the window ends at 0.60: a press handled at 0.9 but stamped 0.40 lies inside and
    // becomes hands-free, passing through a hold at the same 0.90, while one stamped 0.80 stays a
    // hold. If the key is seen down at 0.60 with no press delivered yet, the conclusion is put
    // off. Four rechecks later, at 0.84, it is a single tap after all.
    const std::vector<Row> rows{
        {"hold", {{0.0, "hotkey down"}, {0.0, "speak 1.0"}, {1.0, "hotkey up"}}, 3.0,
            {"0.00 recording(hold)", "1.00 processing", "2.00 idle"},
            {"0.00 listening(hold)", "1.00 transcribing", "2.00 hidden"}, {"Tink", "Pop"}, {"1.00 dictation"},
            {"Hotkey down (idle)", "Mic open: Test Microphone (0.00s)", "Hotkey up after 1.00s", "Levels: "},
            {"Slow press"}},
        {"tap: nothing recorded, no tone with a start tone delay, no model load, no media pause",
            {{0.0, "hotkey down"}, {0.0, "speak 0.1"}, {0.1, "hotkey up"}}, 2.0,
            {"0.00 recording(hold)", "0.10 awaitingSecondTap", "0.60 idle"}, {"0.00 listening(hold)", "0.60 hidden"},
            {}, {}, {"Hotkey up after 0.10s", "Single tap: nothing recorded"}, {"Paused"}, pausingMusic,
            [](DictationFixture& f) {
                // The tap is over at 0.1 s, before the hold threshold, so the speech model must
                // not have been prepared for it.
                EXPECT_THAT(f.speechPreparations, IsEmpty());
                // The player was playing all along, so an empty list means that the tap left it
                // alone, not that there was nothing to pause.
                EXPECT_THAT(f.mediaPlayers.requests(), IsEmpty());
            }},
        {"a hold with a start tone delay plays the tone after it, then loads the model and pauses media",
            {{0.0, "hotkey down"}, {0.0, "speak 1.0"}, {1.0, "hotkey up"}}, 3.0,
            {"0.00 recording(hold)", "1.00 processing", "2.00 idle"},
            {"0.00 listening(hold)", "1.00 transcribing", "2.00 hidden"}, {"Tink", "Pop"}, {"1.00 dictation"},
            {"Paused Music while recording", "Resumed Music"}, {}, pausingMusic,
            [](DictationFixture& f) {
                // 0.30 is the hold threshold, not the 0.20 of the tone delay: the model is loaded
                // once the press has proved to be a hold.
                EXPECT_THAT(f.speechPreparations, ElementsAreArray({"0.30"}));
                // One pause and one play, in this order: the player stopped for the recording is
                // started again, and no request is sent twice.
                EXPECT_THAT(f.mediaPlayers.requests(), ElementsAreArray({"pause music", "play music"}));
            }},
        {"double tap: hands-free with the tone, its release ignored, a third press ends it",
            {{0.0, "hotkey down"}, {0.0, "speak 0.1"}, {0.1, "hotkey up"}, {0.3, "hotkey down"}, {0.3, "speak 2.0"},
                {0.4, "hotkey up"}, {2.5, "hotkey down"}, {2.6, "hotkey up"}},
            4.0,
            {"0.00 recording(hold)", "0.10 awaitingSecondTap", "0.30 recording(handsFree)", "2.50 processing",
                "3.50 idle"},
            {"0.00 listening(hold)", "0.30 listening(handsFree)", "2.50 transcribing", "3.50 hidden"},
            {"Tink", "Tink", "Pop"}, {"2.50 dictation"},
            {"Hotkey down (awaitingSecondTap)", "Hands-free recording", "Hotkey down (recording(handsFree))"}},
        {"late double tap: handled after the window closed, but pressed within it",
            {{0.0, "hotkey down"}, {0.0, "speak 0.1"}, {0.1, "hotkey up"}, {0.9, "hotkey down @0.40"},
                {0.9, "speak 1.0"}, {1.0, "hotkey up"}, {2.0, "hotkey down"}, {2.1, "hotkey up"}},
            3.5,
            {"0.00 recording(hold)", "0.10 awaitingSecondTap", "0.60 idle", "0.90 recording(hold)",
                "0.90 recording(handsFree)", "2.00 processing", "3.00 idle"},
            {"0.00 listening(hold)", "0.60 hidden", "0.90 listening(hold)", "0.90 listening(handsFree)",
                "2.00 transcribing", "3.00 hidden"},
            {"Tink", "Tink", "Tink", "Pop"}, {"2.00 dictation"},
            {"Single tap: nothing recorded", "Hotkey press handled 0.50s after it happened",
                "Double tap: the second tap was handled late, but came in time; hands-free"}},
        {"late second tap more than 2 s after the tap was concluded: a new hold",
            {{0.0, "hotkey down"}, {0.0, "speak 0.1"}, {0.1, "hotkey up"}, {2.7, "hotkey down @2.65"},
                {2.7, "speak 1.0"}, {3.7, "hotkey up"}},
            5.0,
            {"0.00 recording(hold)", "0.10 awaitingSecondTap", "0.60 idle", "2.70 recording(hold)", "3.70 processing",
                "4.70 idle"},
            {"0.00 listening(hold)", "0.60 hidden", "2.70 listening(hold)", "3.70 transcribing", "4.70 hidden"},
            {"Tink", "Tink", "Pop"}, {"3.70 dictation"}, {}, {"hands-free"}},
        {"late second tap pressed after the window: a new hold",
            {{0.0, "hotkey down"}, {0.0, "speak 0.1"}, {0.1, "hotkey up"}, {0.9, "hotkey down @0.80"},
                {0.9, "speak 1.0"}, {1.9, "hotkey up"}},
            3.5,
            {"0.00 recording(hold)", "0.10 awaitingSecondTap", "0.60 idle", "0.90 recording(hold)", "1.90 processing",
                "2.90 idle"},
            {"0.00 listening(hold)", "0.60 hidden", "0.90 listening(hold)", "1.90 transcribing", "2.90 hidden"},
            {"Tink", "Tink", "Pop"}, {"1.90 dictation"}, {}, {"hands-free"}},
        {"key still down when the window ends: the conclusion waits for the late press",
            {{0.0, "hotkey down"}, {0.0, "speak 0.1"}, {0.1, "hotkey up"}, {0.55, "hotkey held"},
                {0.7, "hotkey down @0.55"}, {0.7, "speak 1.0"}, {0.8, "hotkey up"}, {2.0, "hotkey down"},
                {2.05, "hotkey up"}},
            3.5,
            {"0.00 recording(hold)", "0.10 awaitingSecondTap", "0.70 recording(handsFree)", "2.00 processing",
                "3.00 idle"},
            {"0.00 listening(hold)", "0.70 listening(handsFree)", "2.00 transcribing", "3.00 hidden"},
            {"Tink", "Tink", "Pop"}, {"2.00 dictation"},
            {"Double tap: the second press came in while the app was busy; waiting for it", "Hands-free recording"},
            {"Single tap"}},
        {"key still down but no press comes: four rechecks, then a single tap",
            {{0.0, "hotkey down"}, {0.0, "speak 0.1"}, {0.1, "hotkey up"}, {0.55, "hotkey held"}}, 2.0,
            {"0.00 recording(hold)", "0.10 awaitingSecondTap", "0.84 idle"}, {"0.00 listening(hold)", "0.84 hidden"},
            {"Tink"}, {},
            {"Double tap: the second press came in while the app was busy; waiting for it",
                "Single tap: nothing recorded"}},
        {"note key hold after a dictation, timed by the note key's own events",
            {{0.0, "hotkey down"}, {0.0, "speak 1.0"}, {1.0, "hotkey up"}, {3.0, "note down"}, {3.0, "speak 2.0"},
                {5.0, "note up"}},
            7.0,
            {"0.00 recording(hold)", "1.00 processing", "2.00 idle", "3.00 recording(hold)", "5.00 processing",
                "6.00 idle"},
            {"0.00 listening(hold)", "1.00 transcribing", "2.00 hidden", "3.00 listening(hold)", "5.00 transcribing",
                "6.00 hidden"},
            {"Tink", "Pop", "Tink", "Pop"}, {"1.00 dictation", "5.00 note"},
            {"Note key down (idle)", "Hotkey up after 2.00s"}},
    };
    for (const Row& row : rows) {
        check(row);
    }
}

// What other keys do to a recording depends on the time since an earlier press. Super 0.2 s after
// Control (0.3 to 0.5) takes the edit back, and 0.7 s after it (0.3 to 1.0) does not, the limit
// being 0.6 s. Another key 0.5 s after the hotkey drops the recording at once, without waiting for
// the release, and 2.0 s after it changes nothing, the limit being 1.5 s.
TEST(GestureTable, ControlOtherKeysAndSpace)
{
    // Makes a check for a row's "also". The inner lambda captures expected by value because it is
    // called long after this outer call has returned. It reads the model when the pill is already
    // hidden, so it tells what the last recording left there.
    const auto isEdit = [](bool expected) {
        return [expected](DictationFixture& f) { EXPECT_EQ(f.pill->model().isEdit(), expected); };
    };
    // The polish rows show two ways to the same job. Tapped with Control, the hotkey is released
    // at 0.2 and the job is handed over only at 0.70, since a second tap could still come until
    // then. Held with Control in silence, it is handed over at the release, 1.10, where silence
    // without Control would have been dropped.
    const std::vector<Row> rows{
        {"Left Ctrl during a hold turns it into an edit (Right Ctrl is the note key)",
            {{0.0, "hotkey down"}, {0.0, "speak 1.0"}, {0.3, "ctrl down"}, {0.4, "ctrl up"}, {1.0, "hotkey up"}}, 3.0,
            {"0.00 recording(hold)", "1.00 processing", "2.00 idle"},
            {"0.00 listening(hold)", "0.30 listening(hold)", "1.00 transcribing", "2.00 hidden"}, {"Tink", "Pop"},
            {"1.00 edit"}, {"Control held: editing the selection"}, {}, {}, isEdit(true)},
        {"Control followed by Super within 0.6 s was a shortcut: still a dictation",
            {{0.0, "hotkey down"}, {0.0, "speak 1.0"}, {0.3, "ctrl down"}, {0.5, "super down"}, {0.6, "super up"},
                {0.6, "ctrl up"}, {1.0, "hotkey up"}},
            3.0, {"0.00 recording(hold)", "1.00 processing", "2.00 idle"},
            {"0.00 listening(hold)", "0.30 listening(hold)", "0.51 listening(hold)", "1.00 transcribing",
                "2.00 hidden"},
            {"Tink", "Pop"}, {"1.00 dictation"},
            {"Control held: editing the selection",
                "Control was part of a shortcut (⇧, ⌘ or ⌥ followed): still a dictation"},
            {}, {}, isEdit(false)},
        {"Super more than 0.6 s after Control: the edit stays",
            {{0.0, "hotkey down"}, {0.0, "speak 1.5"}, {0.3, "ctrl down"}, {1.0, "super down"}, {1.1, "super up"},
                {1.1, "ctrl up"}, {1.5, "hotkey up"}},
            3.5, {"0.00 recording(hold)", "1.50 processing", "2.50 idle"},
            {"0.00 listening(hold)", "0.30 listening(hold)", "1.50 transcribing", "2.50 hidden"}, {"Tink", "Pop"},
            {"1.50 edit"}, {"Control held: editing the selection"}, {"part of a shortcut"}},
        {"Control pressed while Shift is down: a shortcut, never an edit",
            {{0.0, "hotkey down"}, {0.0, "speak 1.0"}, {0.2, "shift down"}, {0.3, "ctrl down"}, {0.4, "ctrl up"},
                {0.4, "shift up"}, {1.0, "hotkey up"}},
            3.0, {"0.00 recording(hold)", "1.00 processing", "2.00 idle"},
            {"0.00 listening(hold)", "1.00 transcribing", "2.00 hidden"}, {"Tink", "Pop"}, {"1.00 dictation"},
            {"Control with ⇧, ⌘ or ⌥: a shortcut, still a dictation"}},
        {"a note key pressed with Control: Control never turns a recording into an edit",
            {{0.0, "hotkey down"}, {0.0, "speak 1.0"}, {0.3, "ctrl down"}, {0.4, "ctrl up"}, {1.0, "hotkey up"}}, 3.0,
            {"0.00 recording(hold)", "1.00 processing", "2.00 idle"},
            {"0.00 listening(hold)", "1.00 transcribing", "2.00 hidden"}, {"Tink", "Pop"}, {"1.00 dictation"}, {},
            {"editing"}, {}, {}, "ctrl+option+n"},
        {"hotkey tapped while Control is held: polish",
            {{0.0, "ctrl down"}, {0.1, "hotkey down"}, {0.1, "speak 0.1"}, {0.2, "hotkey up"}, {0.3, "ctrl up"}}, 2.5,
            {"0.10 recording(hold)", "0.20 awaitingSecondTap", "0.70 idle", "0.70 processing", "1.70 idle"},
            {"0.10 listening(hold)", "0.70 transcribing", "1.70 hidden"}, {"Tink"}, {"0.70 polish"},
            {"Hotkey with Control: editing the selection", "Hotkey + Control tapped: polishing the selection"}},
        {"Control held with the hotkey and nothing said: polish instead of \"No speech heard\"",
            {{0.0, "ctrl down"}, {0.1, "hotkey down"}, {0.1, "silence 1.0"}, {1.1, "hotkey up"}, {1.2, "ctrl up"}}, 3.0,
            {"0.10 recording(hold)", "1.10 processing", "2.10 idle"},
            {"0.10 listening(hold)", "1.10 transcribing", "2.10 hidden"}, {"Tink", "Pop"}, {"1.10 polish"},
            {"Hotkey + Control held 1.0s with nothing said: polishing the selection"}, {"No speech heard"}},
        {"Right Alt+C within 1.5 s of the press: a shortcut, the recording is dropped",
            {{0.0, "hotkey down"}, {0.0, "speak 0.5"}, {0.5, "key 8"}, {0.6, "hotkey up"}}, 2.0,
            {"0.00 recording(hold)", "0.50 idle"}, {"0.00 listening(hold)", "0.50 hidden"}, {"Tink"}, {},
            {"Hotkey used in a shortcut (key 8): dropped"}},
        {"Right Alt+C after 1.5 s: the recording goes on",
            {{0.0, "hotkey down"}, {0.0, "speak 3.0"}, {2.0, "key 8"}, {3.0, "hotkey up"}}, 5.0,
            {"0.00 recording(hold)", "3.00 processing", "4.00 idle"},
            {"0.00 listening(hold)", "3.00 transcribing", "4.00 hidden"}, {"Tink", "Pop"}, {"3.00 dictation"}, {},
            {"shortcut"}},
        {"other keys during a hands-free recording: it goes on",
            {{0.0, "hotkey down"}, {0.0, "speak 0.1"}, {0.1, "hotkey up"}, {0.3, "hotkey down"}, {0.3, "speak 1.0"},
                {0.4, "hotkey up"}, {0.8, "key 8"}, {2.0, "hotkey down"}, {2.1, "hotkey up"}},
            4.0,
            {"0.00 recording(hold)", "0.10 awaitingSecondTap", "0.30 recording(handsFree)", "2.00 processing",
                "3.00 idle"},
            {"0.00 listening(hold)", "0.30 listening(handsFree)", "2.00 transcribing", "3.00 hidden"},
            {"Tink", "Tink", "Pop"}, {"2.00 dictation"}, {}, {"shortcut"}},
        {"another key inside the double-tap window: the tap was part of a shortcut",
            {{0.0, "hotkey down"}, {0.0, "speak 0.1"}, {0.1, "hotkey up"}, {0.3, "key 8"}}, 1.5,
            {"0.00 recording(hold)", "0.10 awaitingSecondTap", "0.30 idle"}, {"0.00 listening(hold)", "0.30 hidden"},
            {"Tink"}, {}, {"Hotkey used in a shortcut (key 8): dropped"}, {"Single tap"}},
        {"Space held in hold mode mutes nothing",
            {{0.0, "hotkey down"}, {0.0, "speak 3.0"}, {2.0, "space down"}, {2.5, "space up"}, {3.0, "hotkey up"}}, 5.0,
            {"0.00 recording(hold)", "3.00 processing", "4.00 idle"},
            {"0.00 listening(hold)", "3.00 transcribing", "4.00 hidden"}, {"Tink", "Pop"}, {"3.00 dictation"}, {},
            {"Muted"}, [](Config& c, DictationFixture&) { c.audio.holdSpaceToMute = true; }},
        {"Space held in hands-free mode mutes at once and shows it after 250 ms",
            {{0.0, "hotkey down"}, {0.0, "speak 0.1"}, {0.1, "hotkey up"}, {0.3, "hotkey down"}, {0.3, "speak 1.0"},
                {0.4, "hotkey up"}, {1.0, "space down"}, {2.0, "space up"}, {3.0, "hotkey down"}, {3.1, "hotkey up"}},
            5.0,
            {"0.00 recording(hold)", "0.10 awaitingSecondTap", "0.30 recording(handsFree)", "3.00 processing",
                "4.00 idle"},
            {"0.00 listening(hold)", "0.30 listening(handsFree)", "3.00 transcribing", "4.00 hidden"},
            {"Tink", "Tink", "Pop"}, {"3.00 dictation"}, {"Muted (Space held)", "Unmuted"}, {},
            [](Config& c, DictationFixture&) { c.audio.holdSpaceToMute = true; }},
    };
    for (const Row& row : rows) {
        check(row);
    }
}

// Where the layout makes Right Alt AltGr, a press is often the start of typing "@" or "€": the
// microphone opens at once, but nothing is heard or seen until the press has become a hold.
TEST(GestureTable, AltGrIsSilentUntilItIsAHold)
{
    // Tells the simulated keyboard state that Right Alt shifts characters, as AltGr does. The last
    // row of the table leaves it out and plays the same steps as the first, so the two differ only
    // in the layout.
    const auto altGr
        = [](Config&, DictationFixture& f) { f.keyState.setShiftsCharacters(KeyCodes::rightOption, true); };
    // The states still begin at 0.00, because the recording does; only the pill and the tone wait.
    // A hold shows them at 0.30, the hold threshold, and a second tap shows them at once, with a
    // single "Tink" since the first press made none. A press that is dropped leaves a lone
    // "hidden" in the timeline, so that entry does not mean a pill was seen.
    const std::vector<Row> rows{
        {"AltGr+Q: no pill, no tone, dropped as a shortcut",
            {{0.0, "hotkey down"}, {0.0, "speak 0.3"}, {0.1, "key 12"}, {0.15, "hotkey up"}}, 2.0,
            {"0.00 recording(hold)", "0.10 idle"}, {"0.10 hidden"}, {}, {},
            {"everything but the microphone waits until it is held", "Hotkey used in a shortcut (key 12): dropped"}, {},
            altGr},
        {"AltGr held: the pill and the tone at the hold threshold",
            {{0.0, "hotkey down"}, {0.0, "speak 1.0"}, {1.0, "hotkey up"}}, 3.0,
            {"0.00 recording(hold)", "1.00 processing", "2.00 idle"},
            {"0.30 listening(hold)", "1.00 transcribing", "2.00 hidden"}, {"Tink", "Pop"}, {"1.00 dictation"}, {}, {},
            altGr},
        {"AltGr tapped alone: nothing at all", {{0.0, "hotkey down"}, {0.0, "speak 0.1"}, {0.1, "hotkey up"}}, 1.5,
            {"0.00 recording(hold)", "0.10 awaitingSecondTap", "0.60 idle"}, {"0.60 hidden"}, {}, {},
            {"Single tap: nothing recorded"}, {}, altGr},
        {"AltGr tapped twice: hands-free with its pill and tone",
            {{0.0, "hotkey down"}, {0.0, "speak 0.1"}, {0.1, "hotkey up"}, {0.3, "hotkey down"}, {0.3, "speak 1.0"},
                {0.4, "hotkey up"}, {2.0, "hotkey down"}, {2.1, "hotkey up"}},
            4.0,
            {"0.00 recording(hold)", "0.10 awaitingSecondTap", "0.30 recording(handsFree)", "2.00 processing",
                "3.00 idle"},
            {"0.30 listening(handsFree)", "2.00 transcribing", "3.00 hidden"}, {"Tink", "Pop"}, {"2.00 dictation"}, {},
            {}, altGr},
        {"Right Alt as Alt: the pill and the tone at the press, as always",
            {{0.0, "hotkey down"}, {0.0, "speak 0.3"}, {0.1, "key 12"}, {0.15, "hotkey up"}}, 2.0,
            {"0.00 recording(hold)", "0.10 idle"}, {"0.00 listening(hold)", "0.10 hidden"}, {"Tink"}, {},
            {"Hotkey used in a shortcut (key 12): dropped"}, {"waits until it is held"}},
    };
    for (const Row& row : rows) {
        check(row);
    }
}

// The mute moments of the hands-free row above, in between.
TEST_F(DictationTest, SpaceMutesTheMicrophoneAtOnceAndThePillAfter250ms)
{
    Config config = defaults();
    config.audio.holdSpaceToMute = true;
    start(config);
    // The run stops at the very moment Space goes down, so the checks below see the state before
    // any of the 250 ms has passed. A table row could not do this, as its checks come after the
    // whole run.
    run({{0.0, "hotkey down"}, {0.1, "hotkey up"}, {0.3, "hotkey down"}, {0.4, "hotkey up"}, {1.0, "space down"}}, 1.0);
    EXPECT_TRUE(controller->recorder().isMuted());
    EXPECT_FALSE(pill->model().isMuted());
    // Space went down at 1.0, so the pill is due to change at 1.25. Looking at 1.24 and again at
    // 1.25 pins the delay from both sides.
    advanceTo(1.24);
    EXPECT_FALSE(pill->model().isMuted());
    advanceTo(1.25);
    EXPECT_TRUE(pill->model().isMuted());
    // Letting go has no delay: the microphone and the pill are both unmuted at the time of the
    // release.
    run({{2.0, "space up"}}, 2.0);
    EXPECT_FALSE(controller->recorder().isMuted());
    EXPECT_FALSE(pill->model().isMuted());
    EXPECT_EQ(pill->resizes, 2);
}

// The first job of these rows takes 3 s, so that a second recording happens beside it.
void slowFirstJob(Config&, DictationFixture& f)
{
    JobScript slow;
    // Handed over at 1.0, the job ends at 4.0 instead of 2.0. The rows that use it have their
    // later gestures in between and expect idle at 4.00.
    slow.transcribeSeconds = 3;
    f.jobs->script(slow);
}

// Recordings that end in some other way than by a normal release: cancelled, timed out, refused or
// dropped. When an earlier job is still running, the end of a new recording returns the state to
// processing instead of idle and the pill to transcribing, with no message over it. The state goes
// idle only when that job is done.
TEST(GestureTable, EscapeLimitsMicrophoneAndDrops)
{
    // How long the pill keeps a text depends on its kind. "Cancelled" stays 0.9 s (0.50 to 1.40)
    // and the messages about a dropped recording 1.4 s (0.20 to 1.60). An error is counted from
    // the release of the key, not from when it appeared: shown at 3.00 with the key let go at 4.5,
    // it is hidden at 7.50. The time limit counts from the first press, so the hands-free note
    // that began at 0.0 stops at 60.00 although its second tap came at 0.30.
    const std::vector<Row> rows{
        {"Escape while idle does nothing", {{0.5, "escape"}}, 1.0, {}, {}, {}, {}, {}, {"Esc"}},
        {"Escape while recording with no job: everything cancelled, \"Cancelled\" for 0.9 s",
            {{0.0, "hotkey down"}, {0.0, "speak 0.5"}, {0.5, "escape"}, {0.8, "hotkey up"}}, 2.0,
            {"0.00 recording(hold)", "0.50 idle"}, {"0.00 listening(hold)", "0.50 message: Cancelled", "1.40 hidden"},
            {"Tink"}, {}, {"Esc: cancelled while recording(hold)"}},
        {"Escape while a job runs and nothing records: the job stops silently, \"Cancelled\" for 0.9 s",
            {{0.0, "hotkey down"}, {0.0, "speak 1.0"}, {1.0, "hotkey up"}, {1.5, "escape"}}, 3.0,
            {"0.00 recording(hold)", "1.00 processing", "1.50 idle"},
            {"0.00 listening(hold)", "1.00 transcribing", "1.50 message: Cancelled", "2.40 hidden"}, {"Tink", "Pop"},
            {"1.00 dictation"}, {"Esc: cancelled while processing"}, {"Earlier dictation finished"}, {},
            [](DictationFixture& f) {
                // The job was cancelled at 1.50, half a second before it would have ended, so no
                // paste may follow in the rest of the run.
                EXPECT_THAT(f.posted, IsEmpty()) << "nothing pasted";
                // The full list of what the job went through: it was started and cancelled, with
                // nothing after that.
                EXPECT_THAT(*f.jobs->events, ElementsAreArray({"1.00 start hello", "1.50 cancelled hello"}));
            }},
        {"Escape beside a live job: only the new recording is dropped",
            {{0.0, "hotkey down"}, {0.0, "speak 1.0"}, {1.0, "hotkey up"}, {1.5, "hotkey down"}, {1.5, "speak 0.5"},
                {2.0, "escape"}, {2.5, "hotkey up"}},
            5.0, {"0.00 recording(hold)", "1.00 processing", "1.50 recording(hold)", "2.00 processing", "4.00 idle"},
            {"0.00 listening(hold)", "1.00 transcribing", "1.50 listening(hold)", "2.00 transcribing", "4.00 hidden"},
            {"Tink", "Pop", "Tink"}, {"1.00 dictation"},
            {"New recording while 1 earlier one(s) are still being transcribed",
                "Esc: recording discarded; the earlier dictation carries on"},
            {}, slowFirstJob, [](DictationFixture& f) { EXPECT_THAT(f.posted, ElementsAreArray({"4.00 ctrl+v"})); }},
        {"a dictation stops itself at 300 s; the release of the still-held key is ignored",
            {{0.0, "hotkey down"}, {0.0, "speak 1.0"}, {300.5, "hotkey up"}}, 302.0,
            {"0.00 recording(hold)", "300.00 processing", "301.00 idle"},
            {"0.00 listening(hold)", "300.00 transcribing", "301.00 hidden"}, {"Tink", "Pop"}, {"300.00 dictation"},
            {"Auto-stop after 300s"}, {"Hotkey up after"}, {},
            [](DictationFixture& f) {
                // The default limit of 300 s is what the pill was told to count towards.
                EXPECT_EQ(f.pill->model().limit(), 300);
                // The run goes on to 302 s, but the pill's time stays at the moment the recording
                // stopped.
                EXPECT_EQ(f.pill->model().elapsed(), 300);
            }},
        {"a hands-free note records for at least a minute, even with notes.maxMinutes 0.5",
            {{0.0, "note down"}, {0.0, "speak 1.0"}, {0.1, "note up"}, {0.3, "note down"}, {0.4, "note up"}}, 62.0,
            {"0.00 recording(hold)", "0.10 awaitingSecondTap", "0.30 recording(handsFree)", "60.00 processing",
                "61.00 idle"},
            {"0.00 listening(hold)", "0.30 listening(handsFree)", "60.00 transcribing", "61.00 hidden"},
            {"Tink", "Tink", "Pop"}, {"60.00 note"}, {"Auto-stop after 60s"}, {},
            [](Config& c, DictationFixture&) { c.notes.maxMinutes = 0.5; },
            [](DictationFixture& f) { EXPECT_EQ(f.pill->model().limit(), 60); }},
        {"the microphone never opens: given up after 3 s, its late answer ignored, the error up until 3 s after "
         "the key is let go",
            {{0.0, "mic hold"}, {0.0, "hotkey down"}, {4.0, "mic release"}, {4.5, "hotkey up"}}, 8.0,
            {"0.00 recording(hold)", "3.00 idle"},
            {"0.00 listening(hold)", "3.00 error: Microphone not responding", "7.50 hidden"}, {"Tink"}, {},
            {"Microphone didn't open within 3 s (sound server not responding); gave up"},
            {"Mic open", "Hotkey up after"}},
        {"a hold too short to transcribe: \"Hold a little longer\"",
            {{0.0, "hotkey down"}, {0.0, "speak 0.2"}, {0.2, "hotkey up"}}, 2.0, {"0.00 recording(hold)", "0.20 idle"},
            {"0.00 listening(hold)", "0.20 message: Hold a little longer", "1.60 hidden"}, {"Tink", "Pop"}, {},
            {"Dropped: too short (0.20s of audio)"}, {"mic hadn't opened"},
            [](Config& c, DictationFixture&) {
                c.minRecordingMs = 300;
                // Below the 0.2 s of the press, so that it counts as a hold. With the default of
                // 300 ms it would be a tap and wait for a second one, and the minimum of 300 ms
                // above would never be asked about.
                c.holdThresholdMs = 150;
            }},
        {"a hands-free recording too short: \"Too short to transcribe\"",
            {{0.0, "hotkey down"}, {0.0, "speak 0.2"}, {0.1, "hotkey up"}, {0.3, "hotkey down"}, {0.4, "hotkey up"},
                {0.6, "hotkey down"}, {0.7, "hotkey up"}},
            2.5, {"0.00 recording(hold)", "0.10 awaitingSecondTap", "0.30 recording(handsFree)", "0.60 idle"},
            {"0.00 listening(hold)", "0.30 listening(handsFree)", "0.60 message: Too short to transcribe",
                "2.00 hidden"},
            {"Tink", "Tink", "Pop"}, {}, {"Dropped: too short (0.20s of audio)"}},
        {"silence: \"No speech heard\"", {{0.0, "hotkey down"}, {0.0, "silence 1.0"}, {1.0, "hotkey up"}}, 3.0,
            {"0.00 recording(hold)", "1.00 idle"},
            {"0.00 listening(hold)", "1.00 message: No speech heard", "2.40 hidden"}, {"Tink", "Pop"}, {},
            {"Dropped: silent (1.0s, mic: Test Microphone; "}},
        {"drops beside a live job show the working pill and keep the state",
            {{0.0, "hotkey down"}, {0.0, "speak 1.0"}, {1.0, "hotkey up"}, {1.2, "hotkey down"}, {1.2, "silence 1.0"},
                {2.2, "hotkey up"}, {2.5, "hotkey down"}, {2.5, "speak 0.1"}, {2.6, "hotkey up"}},
            5.0,
            {"0.00 recording(hold)", "1.00 processing", "1.20 recording(hold)", "2.20 processing",
                "2.50 recording(hold)", "2.60 awaitingSecondTap", "3.10 processing", "4.00 idle"},
            {"0.00 listening(hold)", "1.00 transcribing", "1.20 listening(hold)", "2.20 transcribing",
                "2.50 listening(hold)", "3.10 transcribing", "4.00 hidden"},
            {"Tink", "Pop", "Tink", "Pop", "Tink"}, {"1.00 dictation"},
            {"Dropped: silent", "Single tap: nothing recorded"}, {"No speech heard"}, slowFirstJob},
        {"a missing speech model: its text for 3 s after the key is let go, the microphone never opened",
            {{0.0, "hotkey down"}, {0.5, "hotkey up"}}, 4.0, {},
            {"0.00 error: Download the speech model first", "3.50 hidden"}, {}, {},
            {"Not recording: Download the speech model first"}, {}, {},
            [](DictationFixture& f) { EXPECT_EQ(f.microphone.openCount(), 0); }, "right_control",
            [](DictationFixture& f) {
                // The controller asks this at the press. An answer with a text refuses the
                // recording and is shown as the error; an empty optional would let it go ahead.
                f.controller->speechModelProblem
                    = [] { return std::optional<std::string>("Download the speech model first"); };
            }},
        {"microphone access refused: the press refused", {{0.0, "hotkey down"}, {0.5, "hotkey up"}}, 4.0, {},
            {"0.00 error: Microphone access denied", "3.50 hidden"}, {}, {},
            {"Recording failed to start: microphone access not granted"}, {},
            [](Config&, DictationFixture& f) { f.microphone.setPermission(AudioInput::Permission::denied); },
            [](DictationFixture& f) { EXPECT_EQ(f.microphone.openCount(), 0); }},
        {"the sound server unreachable at the last attempt: asked again as the microphone opens",
            {{0.0, "hotkey down"}, {0.0, "speak 1.0"}, {1.0, "hotkey up"}}, 3.0,
            {"0.00 recording(hold)", "1.00 processing", "2.00 idle"},
            {"0.00 listening(hold)", "1.00 transcribing", "2.00 hidden"}, {"Tink", "Pop"}, {"1.00 dictation"},
            {"Mic open: Test Microphone"}, {"not granted"},
            [](Config&, DictationFixture& f) {
                // Unlike a denied permission, an undetermined one does not refuse the press. The
                // controller asks once more, which the check below counts, and the recording goes
                // on as usual.
                f.microphone.setPermission(AudioInput::Permission::notDetermined, true);
            },
            [](DictationFixture& f) { EXPECT_EQ(f.microphone.permissionRequests(), 1); }},
    };
    for (const Row& row : rows) {
        check(row);
    }
}

// A press that is refused (here: the speech model is missing) must leave the running job's
// enter-to-send window open: a Return pressed afterwards is still held back for that job.
TEST_F(DictationTest, ARefusedPressChangesNothingOfTheRunningJob)
{
    start();
    JobScript slow;
    // The job is handed over at 1.0 and so runs until 4.0. Everything up to the Return at 2.0
    // happens while it is still at work.
    slow.transcribeSeconds = 3;
    jobs->script(slow);
    const QUuid openNote = QUuid::createUuid();
    // An open note gives the note key something to append to. Without it, the check further down
    // that there is no append target would pass whether or not the press was refused.
    controller->openNoteProvider = [openNote] { return std::optional(openNote); };
    run({{0.0, "hotkey down"}, {0.0, "speak 1.0"}, {1.0, "hotkey up"}}, 1.5);
    // An ASSERT, because the rest of the test is about this window staying open and would mean
    // nothing if it had never opened.
    ASSERT_TRUE(controller->queue().enterToSend().isOpen);

    // Set only now, since the first recording had to be accepted. From here on a press is refused.
    controller->speechModelProblem = [] { return std::optional<std::string>("Download the speech model first"); };
    run({{1.5, "note down"}, {1.6, "note up"}}, 2.0);
    EXPECT_TRUE(controller->queue().enterToSend().isOpen) << "the Return capture stays on";
    // The refused press was on the note key, so a kind of note here would mean that it had
    // overwritten what belongs to the running dictation.
    EXPECT_EQ(controller->kind(), DictationController::RecordingKind::dictation);
    EXPECT_FALSE(controller->appendTarget());
    EXPECT_FALSE(controller->isEdit());
    EXPECT_EQ(controller->state(), DictationController::State::processing());

    // Forgets the events of the earlier steps, so the loop below looks only at what the Return
    // press lets through.
    keyEvents.clearDelivered();
    run({{2.0, "key 36"}}, 5.0);
    for (const KeyEvent& event : keyEvents.delivered()) {
        EXPECT_NE(event.keyCode, KeyCodes::returnKey) << "Return reached the application before the paste";
    }
    // The job ends at 1.0 + 3 = 4.0 and is pasted then. The Return pressed at 2.0 comes out 0.12 s
    // after the paste, sent by the controller and not by the key itself.
    EXPECT_THAT(posted, ElementsAreArray({"4.00 ctrl+v", "4.12 Return"}));
    EXPECT_THAT(logged("Enter to send: fired (Return pressed after the paste)"), ::testing::SizeIs(1));
}

// Time settings out of range are bounded where they are used; the file keeps them.
TEST(DictationTimings, BoundsEveryTimeSetting)
{
    // Hides the Row of the gesture tables inside this test. Here a row changes one setting of a
    // default config and checks the timings worked out from it.
    struct Row {
        std::string name;
        std::function<void(Config&)> set;
        std::function<void(const DictationTimings&)> expect;
        // Whether a line about the bounded setting is expected. It is false for the defaults, and
        // also for the start tone delay and the note limit, which are capped without a word.
        bool logged;
    };
    using std::chrono::milliseconds;
    // The rows go past both ends where there are two. The hold threshold is kept within 50 to 2000
    // ms, the double-tap window within 100 to 2000 ms, the minimum recording within 0 to 5 s and
    // the maximum within 5 to 3600 s. The settings are in milliseconds, seconds or minutes, and
    // the recording limits come out in seconds: a minimum of 60000 ms is 60 s and becomes 5.
    const std::vector<Row> rows{
        {"defaults", [](Config&) {},
            [](const DictationTimings& t) {
                EXPECT_EQ(t.holdThreshold, milliseconds(300));
                EXPECT_EQ(t.doubleTapWindow, milliseconds(500));
                EXPECT_EQ(t.minRecordingSeconds, 0.3);
                EXPECT_EQ(t.maxRecordingSeconds, 300);
                // No delay is an empty optional, not a delay of zero.
                EXPECT_FALSE(t.startToneDelay);
                EXPECT_EQ(t.noteLimitSeconds, 1800);
            },
            false},
        {"every press a tap, every hold endless", [](Config& c) { c.holdThresholdMs = 10'000'000'000; },
            [](const DictationTimings& t) { EXPECT_EQ(t.holdThreshold, milliseconds(2000)); }, true},
        {"no hold threshold", [](Config& c) { c.holdThresholdMs = 0; },
            [](const DictationTimings& t) { EXPECT_EQ(t.holdThreshold, milliseconds(50)); }, true},
        {"double-tap window", [](Config& c) { c.doubleTapWindowMs = -1; },
            [](const DictationTimings& t) { EXPECT_EQ(t.doubleTapWindow, milliseconds(100)); }, true},
        {"long double-tap window", [](Config& c) { c.doubleTapWindowMs = 60000; },
            [](const DictationTimings& t) { EXPECT_EQ(t.doubleTapWindow, milliseconds(2000)); }, true},
        {"negative minimum", [](Config& c) { c.minRecordingMs = -300; },
            [](const DictationTimings& t) { EXPECT_EQ(t.minRecordingSeconds, 0); }, true},
        {"minimum of a minute", [](Config& c) { c.minRecordingMs = 60000; },
            [](const DictationTimings& t) { EXPECT_EQ(t.minRecordingSeconds, 5); }, true},
        {"no time limit at all", [](Config& c) { c.maxRecordingSeconds = 0; },
            [](const DictationTimings& t) { EXPECT_EQ(t.maxRecordingSeconds, 5); }, true},
        {"a time limit of ages", [](Config& c) { c.maxRecordingSeconds = 1e300; },
            [](const DictationTimings& t) { EXPECT_EQ(t.maxRecordingSeconds, 3600); }, true},
        {"start tone after ages: saturates, never wraps",
            [](Config& c) { c.ui.startToneDelayMs = std::numeric_limits<std::int64_t>::max(); },
            [](const DictationTimings& t) {
                // Guards the dereference in the next line. A failed ASSERT leaves only this
                // lambda, so the remaining rows are still checked.
                ASSERT_TRUE(t.startToneDelay);
                // The largest 64-bit number of milliseconds comes out as 365 days. Had it wrapped
                // on the way, the result could be negative or short and the tone would come at
                // once.
                EXPECT_EQ(*t.startToneDelay, std::chrono::hours(24 * 365));
            },
            false},
        {"note limit of ages", [](Config& c) { c.notes.maxMinutes = 1e300; },
            [](const DictationTimings& t) { EXPECT_EQ(t.noteLimitSeconds, 365.0 * 24 * 3600); }, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Has to exist before DictationTimings::from() is called, as that is where the lines are
        // written. A new one for each row keeps the count below to that row.
        testing::LogLines log;
        Config config;
        row.set(config);
        const Config before = config;
        row.expect(DictationTimings::from(config, true));
        // The bounded values go into the timings only. If they were written back to the config, a
        // stray setting could be replaced in the user's file.
        EXPECT_EQ(config, before);
        // One line for the one setting that is out of range, and none for those that are fine or
        // capped silently.
        EXPECT_EQ(log.containing("is outside").size(), row.logged ? 1u : 0u);
    }
}

// With a time limit of 0 every recording would stop at its first tick, and with a huge hold
// threshold every press would be a tap: bounded, both still record.
TEST_F(DictationTest, StrayTimeSettingsStillRecord)
{
    Config config = defaults();
    config.maxRecordingSeconds = 0;
    // Bounded to 2000 ms, so the key held for 6 s is still a hold.
    config.holdThresholdMs = 1'000'000;
    start(config);
    // The key is let go at 6.0, after the bounded limit of 5 s, so it must be the limit and not
    // the release that ends the recording.
    run({{0.0, "hotkey down"}, {0.0, "speak 3.0"}, {6.0, "hotkey up"}}, 6.0);
    EXPECT_THAT(logged("Auto-stop after 5s"), ::testing::SizeIs(1));
    // Only asks that the line is there, since the timings may be worked out more than once in a
    // run.
    EXPECT_THAT(logged("Setting maxRecordingSeconds = 0 is outside 5 to 3600; using 5"), ::testing::Not(IsEmpty()));
    ASSERT_EQ(jobs->handed.size(), 1u);
    // Handed over at the limit itself: the 0 in the config was raised to 5 s, and the recording
    // was neither stopped at its first tick nor kept until the release.
    EXPECT_EQ(jobs->handed[0].at, 5.0);
}

// Control can turn a recording into an edit only with a Control key that neither trigger uses. A
// trigger that is one Control key takes just its own side, so left_control leaves the right one. A
// combination with "ctrl" in it takes both, for the hotkey and the note key alike.
TEST(DictationController, ControlIsFreeUnlessATriggerUsesIt)
{
    struct Row {
        std::string hotkey;
        std::optional<std::string> noteKey;
        // A mask of the Control keys that are left for editing, one bit for each side; 0 means
        // that Control never edits.
        std::uint64_t editKeys;
    };
    constexpr auto left = KeyFlags::leftControlDevice;
    constexpr auto right = KeyFlags::rightControlDevice;
    const std::vector<Row> rows{
        {"right_option", std::nullopt, left | right},
        {"right_option", "right_control", left}, // the Linux defaults: Left Ctrl still edits
        {"left_control", std::nullopt, right},
        {"left_control", "right_control", 0},
        {"ctrl+option+v", std::nullopt, 0},
        {"right_option", "ctrl+shift+n", 0},
        {"option+shift+d", "right_option", left | right},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.hotkey + " / " + row.noteKey.value_or("none"));
        // Dereferenced without a check, so a new row needs a hotkey that Hotkey::parse accepts.
        const Hotkey hotkey = *Hotkey::parse(row.hotkey);
        // A row without a note key passes an empty optional on. A note key that could not be
        // parsed would look just the same, so a misspelled one shows up only as a wrong mask.
        const std::optional<Hotkey> note = row.noteKey ? Hotkey::parse(*row.noteKey) : std::nullopt;
        EXPECT_EQ(GestureKeys::editControlKeys(hotkey, note), row.editKeys);
        // The yes-or-no question has to agree with the mask: free as soon as one side is left, as
        // with left_control alone, and not free at 0.
        EXPECT_EQ(DictationController::controlIsFree(hotkey, note), row.editKeys != 0);
    }
}

} // namespace
} // namespace tamblor::test
