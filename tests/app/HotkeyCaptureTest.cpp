// Setting the dictation key and the note key by pressing them: keys played through the simulated
// key source, time on the virtual clock, the log in a private home.
#include "app/HotkeyCapture.h"
#include "panel/PanelModel.h"
#include "platform/sim/SimKeyEvents.h"
#include "settings/LogLines.h"
#include "settings/TestHome.h"
#include "support/VirtualScheduler.h"

#include <gtest/gtest.h>

namespace tamblor {
namespace {

using namespace std::chrono_literals;
using testing::LogLines;
using testing::TestHome;

// Key codes of the keys the cases press.
constexpr std::int64_t keyV = 9;
// Zero is a real key code here: pressing it must bring up the hint for a plain letter, so it can't
// stand for "no key".
constexpr std::int64_t keyA = 0;
constexpr std::int64_t keyF5 = 96;

// Holds one capture wired to fakes. What the capture does to the outside shows up in two lists:
// each suspend or resume call in `suspended`, each setting written in `stored`.
class HotkeyCaptureTest : public ::testing::Test {
public:
    void SetUp() override { TestHome::get(); }

    // The two getters read the fixture's fields when they are called, so a test can assign
    // `hotkey` or `noteHotkey` between captures without building a new one. Stored entries carry
    // the setting's name as a prefix, so one list shows both what was written and to which key.
    HotkeyCapture::Hooks hooks()
    {
        return {
            .setSuspended = [this](bool on) { suspended.push_back(on); },
            .hotkey = [this] { return hotkey; },
            .noteHotkey = [this] { return noteHotkey; },
            .storeHotkey = [this](std::string key) { stored.push_back("hotkey=" + key); },
            .storeNoteHotkey = [this](std::string key) { stored.push_back("notes.hotkey=" + key); },
        };
    }

    // Plays an event on the key source and lets the main thread take it.
    void press(std::int64_t keyCode, std::uint64_t flags = 0)
    {
        keys.keyDown(keyCode, flags);
        keys.keyUp(keyCode, flags);
        // Played events reach the capture only when the scheduler runs. The test for keys after
        // the end depends on this gap and so calls the key source itself.
        scheduler.runPending();
    }
    void flags(std::int64_t keyCode, std::uint64_t flags)
    {
        keys.flagsChanged(keyCode, flags);
        scheduler.runPending();
    }
    // Right Alt (or any lone modifier) down and up again.
    void tapModifier(std::int64_t keyCode, std::uint64_t down)
    {
        flags(keyCode, down);
        // Zero flags mean that no modifier is held any more. A lone modifier is taken on this
        // release, since until then a letter could still make it a combination.
        flags(keyCode, 0);
    }

    // Order matters: members are built from top to bottom, and `capture` at the end takes the
    // model, the key source, the scheduler and the hooks. It is also destroyed first, while
    // everything it was given still exists.
    VirtualScheduler scheduler;
    PanelModel model{scheduler};
    SimKeyEvents keys;
    std::string hotkey = "right_option";
    std::string noteHotkey = "right_control";
    std::vector<bool> suspended;
    std::vector<std::string> stored;
    HotkeyCapture capture{model, keys, scheduler, hooks()};
};

TEST_F(HotkeyCaptureTest, TheNextUsableKeyOrALoneModifierBecomesTheKey)
{
    // A modifier tapped alone is stored with its side (right_command), while in a combination the
    // side is dropped: left Alt with A gives option+a.
    constexpr std::uint64_t rightSuper = KeyFlags::command | KeyFlags::rightCommandDevice;
    constexpr std::uint64_t leftAlt = KeyFlags::option | KeyFlags::leftOptionDevice;
    constexpr std::uint64_t rightShift = KeyFlags::shift | KeyFlags::rightShiftDevice;
    struct Case {
        const char* name;
        std::function<void(HotkeyCaptureTest&)> keys;
        std::optional<std::string> stored; // none: still capturing
    };
    const std::vector<Case> cases = {
        {"Right Super alone", [](auto& t) { t.tapModifier(KeyCodes::rightCommand, rightSuper); },
            "hotkey=right_command"},
        {"Ctrl+Alt+V", [](auto& t) { t.press(keyV, KeyFlags::control | KeyFlags::option); }, "hotkey=ctrl+option+v"},
        {"an F-key alone", [](auto& t) { t.press(keyF5); }, "hotkey=f5"},
        {"Alt then a letter is the combination",
            [](auto& t) {
                t.flags(KeyCodes::leftOption, leftAlt);
                t.press(keyA, leftAlt);
                // This release comes after the letter has already ended the capture. It must not
                // be taken as a lone Alt: the loop expects exactly one stored entry.
                t.flags(KeyCodes::leftOption, 0);
            },
            "hotkey=option+a"},
        {"Shift+Escape is offered as a combination, and is none",
            [](auto& t) { t.press(KeyCodes::escape, KeyFlags::shift); }, std::nullopt},
        {"a plain letter keeps capturing", [](auto& t) { t.press(keyA); }, std::nullopt},
        {"a second modifier down takes over the pending name",
            [](auto& t) {
                t.flags(KeyCodes::leftOption, leftAlt);
                // Right Shift is now the pending name, so the release of Alt that follows isn't
                // its release and stores nothing. Shift never comes up in this case, which leaves
                // the capture running.
                t.flags(KeyCodes::rightShift, leftAlt | rightShift);
                t.flags(KeyCodes::leftOption, rightShift); // the first comes up: nothing
            },
            std::nullopt},
    };
    // All cases share one capture, so each has to leave it ended and with no resume due.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        stored.clear();
        capture.begin();
        EXPECT_TRUE(model->capturingHotkey);
        c.keys(*this);
        if (c.stored) {
            EXPECT_EQ(stored, std::vector<std::string>{*c.stored});
            EXPECT_FALSE(capture.isCapturing());
            EXPECT_FALSE(model->capturingHotkey);
            EXPECT_EQ(keys.listenerCount(), 0u);
        } else {
            EXPECT_TRUE(stored.empty());
            EXPECT_TRUE(capture.isCapturing());
            // Needed before the next case: a begin during a running capture changes nothing, so
            // the old one would carry on.
            capture.end(std::nullopt);
        }
        // Longer than the 400 ms after which dictation resumes, so the resume falls within this
        // case and not in the next.
        scheduler.advance(1s);
    }
}

TEST_F(HotkeyCaptureTest, APlainLetterShowsTheHintAndEscapeCancels)
{
    capture.begin();
    press(keyA);
    EXPECT_EQ(model->hotkeyCaptureHint,
        std::optional<std::string>(
            "That key alone would stop you typing it. Add Ctrl, Alt or Super, or use an F-key."));
    EXPECT_TRUE(capture.isCapturing());
    // The capture consumes key-downs and lets modifier changes pass.
    KeyEvent letter;
    letter.keyCode = keyA;
    // Called directly, not through the key source, to see the return value: true means the event
    // is consumed.
    EXPECT_TRUE(capture.handle(letter));
    KeyEvent shiftDown;
    shiftDown.type = KeyEvent::Type::flagsChanged;
    shiftDown.keyCode = KeyCodes::leftShift;
    shiftDown.flags = KeyFlags::shift | KeyFlags::leftShiftDevice;
    EXPECT_FALSE(capture.handle(shiftDown));

    // Escape cancels only without a real modifier; with Shift, in the table above, the capture
    // goes on.
    press(KeyCodes::escape, KeyFlags::numericPad | KeyFlags::secondaryFn); // those flags don't count
    EXPECT_FALSE(capture.isCapturing());
    EXPECT_FALSE(model->capturingHotkey);
    EXPECT_EQ(model->hotkeyCaptureHint, std::nullopt);
    EXPECT_TRUE(stored.empty());
}

TEST_F(HotkeyCaptureTest, TheSameKeyWritesNothingAndNoteAndDictationKeysStayApart)
{
    struct Case {
        const char* name;
        std::string hotkey;
        std::string noteHotkey;
        bool noteKey;
        std::string key;
        std::vector<std::string> stored;
        const char* logged; // the one line logged, or none (no hotkey line at all)
    };
    // Modifier order doesn't count when keys are compared: option+ctrl+v equals ctrl+option+v, so
    // nothing is written. An empty note key means it is off and clashes with nothing.
    const std::vector<Case> cases = {
        {"the current dictation key", "right_option", "right_control", false, "right_option", {}, nullptr},
        {"the current key in another order", "ctrl+option+v", "right_control", false, "option+ctrl+v", {}, nullptr},
        {"a new dictation key", "right_option", "right_control", false, "ctrl+shift+d", {"hotkey=ctrl+shift+d"},
            "Hotkey changed to ctrl+shift+d from the panel"},
        {"the note key as dictation key", "right_option", "right_control", false, "right_control", {},
            "Hotkey can't be the same as the note key"},
        {"the note key in another order", "right_option", "ctrl+shift+n", false, "shift+ctrl+n", {},
            "Hotkey can't be the same as the note key"},
        {"any key while the note key is off", "right_option", "", false, "right_control", {"hotkey=right_control"},
            "Hotkey changed to right_control from the panel"},
        {"the dictation key as note key", "right_option", "right_control", true, "right_option", {},
            "Note key can't be the same as the dictation hotkey"},
        {"the dictation key in another order as note key", "ctrl+option+v", "right_control", true, "option+ctrl+v", {},
            "Note key can't be the same as the dictation hotkey"},
        {"a new note key", "right_option", "right_control", true, "f6", {"notes.hotkey=f6"}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        stored.clear();
        hotkey = c.hotkey;
        noteHotkey = c.noteHotkey;
        // Made anew before each capture: the last case expects no hotkey line, although earlier
        // cases logged some.
        const LogLines log;
        c.noteKey ? capture.beginNoteKey() : capture.begin();
        // The name is passed in directly because pressed keys give ctrl+option+v, and some cases
        // need the modifiers in another order.
        capture.end(c.key);
        EXPECT_EQ(stored, c.stored);
        if (c.logged) {
            EXPECT_EQ(log.containing(c.logged).size(), 1u) << log.all();
        } else {
            EXPECT_TRUE(log.containing("Hotkey").empty()) << log.all();
            // Checked separately because the note key's refusal spells "hotkey" in lower case,
            // which the search for "Hotkey" would miss.
            EXPECT_TRUE(log.containing("Note key").empty()) << log.all();
        }
        scheduler.advance(1s);
    }
}

TEST_F(HotkeyCaptureTest, ANoteKeyCaptureShowsOnTheNotesCardOnly)
{
    capture.beginNoteKey();
    EXPECT_FALSE(model->capturingHotkey);
    EXPECT_TRUE(model->capturingNoteHotkey);
    EXPECT_TRUE(capture.isNoteKeyCapture());
    // A second begin of the dictation key changes nothing while it runs.
    capture.begin();
    EXPECT_TRUE(capture.isNoteKeyCapture());
    // Still one listener: the refused begin didn't add a second.
    EXPECT_EQ(keys.listenerCount(), 1u);
    tapModifier(KeyCodes::leftShift, KeyFlags::shift | KeyFlags::leftShiftDevice);
    EXPECT_EQ(stored, std::vector<std::string>{"notes.hotkey=left_shift"});
    EXPECT_FALSE(model->capturingNoteHotkey);
    EXPECT_FALSE(capture.isNoteKeyCapture());
}

TEST_F(HotkeyCaptureTest, DictationResumesFourTenthsOfASecondAfterTheCaptureEnds)
{
    capture.begin();
    EXPECT_EQ(suspended, std::vector<bool>{true});
    press(keyV, KeyFlags::control | KeyFlags::option);
    // Playing keys doesn't move the virtual clock, so the delay counts from the press: nothing at
    // 399 ms, the resume at 400 ms.
    scheduler.advance(399ms);
    EXPECT_EQ(suspended, std::vector<bool>{true});
    scheduler.advance(1ms);
    EXPECT_EQ(suspended, (std::vector<bool>{true, false}));

    // A capture begun while the last one's resume is due stays suspended to its end.
    suspended.clear();
    capture.begin();
    capture.end(std::nullopt);
    scheduler.advance(200ms);
    // The first capture ended at 0 ms, so its resume was due at 400 ms. This begin at 200 ms has
    // to void it, or a false would appear during the second that follows. The second capture ends
    // at 1200 ms and resumes at 1600 ms.
    capture.begin();
    scheduler.advance(1s);
    EXPECT_EQ(suspended, (std::vector<bool>{true, true}));
    EXPECT_TRUE(capture.isCapturing());
    capture.end(std::nullopt);
    scheduler.advance(400ms);
    EXPECT_EQ(suspended, (std::vector<bool>{true, true, false}));
}

TEST_F(HotkeyCaptureTest, KeysAfterTheEndOrOfAnEndedCaptureAreIgnored)
{
    capture.begin();
    // An event the key source handed over just before the cancel arrives after it.
    keys.keyDown(keyF5);
    capture.end(std::nullopt);
    // Delivers the F5 queued before the cancel. F5 alone is a usable key, so a capture that still
    // listened would store it.
    scheduler.runPending();
    EXPECT_TRUE(stored.empty());
    EXPECT_EQ(keys.listenerCount(), 0u);
    press(keyF5);
    EXPECT_TRUE(stored.empty());
}

} // namespace
} // namespace tamblor
